// scripts_test.cpp: the script functions and string operations of the loaded bundle: source
// run to text, compiled script files loaded and run, events handled by a script's handler.
#include <AppToolbox/NSStringSystemAdditions.h>
#include <OpenScripting/OSA.h>

#include <string>

#include "PathFixture.hpp"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::textOf;

namespace {

class Scripts : public PathFixture {
 protected:
  // Compiles source and writes its stored form to path.
  std::string compiledFile(const std::string &path, const std::string &source) {
    // Each call opens and closes its own AppleScript component. The stored bytes are copied into a
    // std::string before the descriptors are disposed, so the returned file does not depend on
    // either descriptor.
    ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
    AEDesc src, stored;
    AECreateDesc(typeUTF8Text, source.data(), Size(source.size()), &src);
    OSAID id = kOSANullScript;
    // EXPECT is used rather than ASSERT because gtest's ASSERT cannot be used in a function that
    // returns a value. If compiling fails, id stays kOSANullScript and the store below fails as
    // well.
    EXPECT_EQ(OSACompile(k, &src, kOSAModeNull, &id), noErr) << source;
    EXPECT_EQ(OSAStore(k, id, typeOSAGenericStorage, kOSAModeNull, &stored), noErr);
    // The string is sized from the descriptor and then filled, so it holds exactly the stored
    // bytes, zero bytes included.
    std::string bytes(size_t(AEGetDescDataSize(&stored)), '\0');
    AEGetDescData(&stored, bytes.data(), Size(bytes.size()));
    AEDisposeDesc(&src);
    AEDisposeDesc(&stored);
    CloseComponent(k);
    return file(path, bytes);
  }
  // The URL is built from the raw path bytes and marked as not a directory. The caller owns the
  // result, which the tests wrap in CFRef.
  static CFURLRef url(const std::string &path) {
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                   CFIndex(path.size()), false);
  }
  static AppleEvent event(AEEventClass c, AEEventID i) {
    AppleEvent e;
    ProcessSerialNumber psn = {0, 2};
    AEAddressDesc target;
    AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
    AECreateAppleEvent(c, i, &target, kAutoGenerateReturnID, kAnyTransactionID, &e);
    AEDisposeDesc(&target);
    return e;
  }
  // Builds the subroutine event used to call a named handler. The name goes in keyASSubroutineName
  // and the direct object is a one-item list holding arg. For example, twice with 21 is doubled by
  // the script to 42.
  static AppleEvent subroutineCall(const char *name, SInt32 arg) {
    AppleEvent e = event(kASAppleScriptSuite, kASSubroutineEvent);
    AEPutParamPtr(&e, keyASSubroutineName, typeUTF8Text, name, Size(strlen(name)));
    AEDescList args;
    AECreateList(nullptr, 0, false, &args);
    // Index 0 appends the item at the end of the list.
    AEPutPtr(&args, 0, typeSInt32, &arg, sizeof arg);
    AEPutParamDesc(&e, keyDirectObject, &args);
    AEDisposeDesc(&args);
    return e;
  }
  static std::string out(CFStringRef s) { return testsupport::takeText(s); }
  // A nil result becomes "<nil>", so it compares differently from an empty string.
  // StringOperations relies on this, where "global g" gives "".
  static std::string ns(NSString *s) { return s ? textOf(s) : "<nil>"; }
};

TEST_F(Scripts, SourceRunsToText) {
  // Only the empty source returns 0. Syntax errors and thrown errors still return 1, and their
  // message is the text.
  struct {
    const char *source;
    Boolean ok;
    const char *text;
  } cases[] = {
      {"return 3", 1, "3"},
      {"3", 1, "3"},
      {"\"a\" & \"b\"", 1, "ab"},  // text displays without quotes
      {"{1, \"a\"}", 1, "{1, \"a\"}"},
      {"set", 1, "Expected expression but found end of script."},  // syntax error: the message
      {"error \"it broke\"", 1, "it broke"},
      {"global g", 1, "<null>"},  // success without a value
      {"", 0, "<null>"},
  };
  for (auto &c : cases) {
    // The out parameter starts at a non-null sentinel, so each check shows that the call wrote it,
    // even when the value written is null.
    CFStringRef text = reinterpret_cast<CFStringRef>(0x1);
    CFRef<CFStringRef> source(str(c.source));
    EXPECT_EQ(TB(CFStringExecuteAppleScript)(source, &text), c.ok) << c.source;
    EXPECT_EQ(out(text), c.text) << c.source;
  }
  CFStringRef text = reinterpret_cast<CFStringRef>(0x1);
  // A null source fails and still clears the out parameter to null.
  EXPECT_EQ(TB(CFStringExecuteAppleScript)(nullptr, &text), 0);
  EXPECT_EQ(text, nullptr);
  CFRef<CFStringRef> source(str("1 + 1"));
  // With a null out pointer the script still runs and the call reports success.
  EXPECT_EQ(TB(CFStringExecuteAppleScript)(source, nullptr), 1);  // the text is released inside
}

TEST_F(Scripts, CompiledFilesLoadAndRun) {
  // The script has both a run handler and a twice handler, so one file serves the run calls and
  // the subroutine calls below.
  std::string path = compiledFile(tmp + "/run.scpt", "on run\nreturn \"ran \" & 2\nend run\non twice(n)\nreturn n * 2\nend twice");
  CFRef<CFURLRef> u(url(path));
  CFStringRef text = nullptr;
  EXPECT_EQ(TB(CFURLExecuteRun)(u, &text), 1);
  EXPECT_EQ(out(text), "ran 2");
  FSRef ref = refOf(path);
  // The FSRef route loads the same file as the URL route and must give the same text.
  EXPECT_EQ(TB(FSExecuteRun)(&ref, &text), 1);
  EXPECT_EQ(out(text), "ran 2");

  // An event handled by the script's handler, and one it has no handler for.
  AppleEvent call = subroutineCall("twice", 21);
  EXPECT_EQ(TB(CFURLExecuteHandler)(u, &call, &text), 1);
  EXPECT_EQ(out(text), "42");
  EXPECT_EQ(TB(FSExecuteHandler)(&ref, &call, &text), 1);
  EXPECT_EQ(out(text), "42");
  AEDisposeDesc(&call);
  AppleEvent quit = event(kCoreEventClass, kAEQuitApplication);
  // An event that no handler matches still returns 1. Its text is the error number, because there
  // is no script message to return.
  EXPECT_EQ(TB(CFURLExecuteHandler)(u, &quit, &text), 1);
  EXPECT_EQ(out(text), "Unknown error (-1708)");  // not a script error: the number
  AEDisposeDesc(&quit);

  // A run-time error of the script comes back as its message.
  std::string failing = compiledFile(tmp + "/fail.scpt", "item 9 of {1}");
  // This script compiles but fails when run, because item 9 of a one-item list does not exist.
  CFRef<CFURLRef> f(url(failing));
  EXPECT_EQ(TB(CFURLExecuteRun)(f, &text), 1);
  EXPECT_EQ(out(text), "Can't get item 9 of {1}.");
}

TEST_F(Scripts, FilesThatDoNotLoad) {
  std::string good = compiledFile(tmp + "/good.scpt", "1");
  // The good file is read back, so the third bad case below is real compiled data minus its last
  // byte.
  std::string bytes = testsupport::readIfExists(good);
  // Four files that must fail through every loading route: an empty file, source text instead of
  // compiled data, compiled data cut short, and a path with no file.
  const std::string bad[] = {file(tmp + "/empty.scpt", ""), file(tmp + "/source.scpt", "return 1"),
                             file(tmp + "/cut.scpt", bytes.substr(0, bytes.size() - 1)), tmp + "/missing.scpt"};
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  for (const auto &path : bad) {
    CFRef<CFURLRef> u(url(path));
    CFStringRef text = reinterpret_cast<CFStringRef>(0x1);
    EXPECT_EQ(TB(CFURLExecuteRun)(u, &text), 0) << path;
    EXPECT_EQ(text, nullptr);
    // Both loaders report failure as kOSANullScript, not as an error code.
    EXPECT_EQ(TB(OSALoadFileFromURL)(k, u), kOSANullScript) << path;
    EXPECT_EQ(OSALoadFile_(s(path), k), kOSANullScript) << path;
    EXPECT_EQ(ns(executeRun(s(path))), "<nil>") << path;
  }
  CFRef<CFURLRef> u(url(good));
  // A null component or a null URL fails in the same way.
  EXPECT_EQ(TB(OSALoadFileFromURL)(nullptr, u), kOSANullScript);
  EXPECT_EQ(TB(OSALoadFileFromURL)(k, nullptr), kOSANullScript);
  // Each successful load gives an ID that must be disposed through the same component before that
  // component is closed.
  OSAID id = TB(OSALoadFileFromURL)(k, u);
  EXPECT_NE(id, kOSANullScript);
  EXPECT_EQ(OSADispose(k, id), noErr);
  FSRef ref = refOf(good);
  id = TB(OSALoadFileFromRef)(k, &ref);
  EXPECT_NE(id, kOSANullScript);
  EXPECT_EQ(OSADispose(k, id), noErr);
  EXPECT_EQ(TB(OSALoadFileFromRef)(k, nullptr), kOSANullScript);
  CFURLRef nullURL = nullptr;
  CFStringRef text = reinterpret_cast<CFStringRef>(0x1);
  // A null URL fails and clears the text even when no event is given.
  EXPECT_EQ(TB(CFURLExecuteHandler)(nullURL, nullptr, &text), 0);
  EXPECT_EQ(text, nullptr);
  CloseComponent(k);
}

TEST_F(Scripts, NullReferenceLeavesTheTextAlone) {
  CFStringRef sentinel = reinterpret_cast<CFStringRef>(0xdeadbeef);
  CFStringRef text = sentinel;
  // With a null FSRef the text is never written, unlike the URL routes, which clear it to null.
  EXPECT_EQ(TB(FSExecuteHandler)(nullptr, nullptr, &text), 0);
  EXPECT_EQ(text, sentinel);
  EXPECT_EQ(TB(FSExecuteRun)(nullptr, &text), 0);
  EXPECT_EQ(text, sentinel);
}

TEST_F(Scripts, StringOperations) {
  EXPECT_EQ(ns(executeAppleScript(s(""))), "<nil>");
  EXPECT_EQ(ns(executeAppleScript(s("1 + 1"))), "2");
  // This differs from CFStringExecuteAppleScript, which gives null for a success without a value.
  EXPECT_EQ(ns(executeAppleScript(s("global g"))), "");  // no value: the empty string
  EXPECT_EQ(ns(executeAppleScript(s("error \"oops\" number 5"))), "oops");
  EXPECT_EQ(ns(executeAppleScript(s("1 +"))), "Expected expression but found end of script.");

  std::string path = compiledFile(tmp + "/ops.scpt", "on run\n\"hello\"\nend run\non twice(n)\nn * 2\nend twice");
  EXPECT_EQ(ns(executeRun(s(path))), "hello");
  AppleEvent call = subroutineCall("twice", 4);
  EXPECT_EQ(ns(executeHandler_(s(path), &call)), "8");
  AEDisposeDesc(&call);
  AppleEvent quit = event(kCoreEventClass, kAEQuitApplication);
  // The Objective-C route reports an unhandled event the same way as the CF route: the error
  // number as text.
  EXPECT_EQ(ns(executeHandler_(s(path), &quit)), "Unknown error (-1708)");
  AEDisposeDesc(&quit);
  EXPECT_EQ(ns(executeRun(s(tmp + "/nothing-here"))), "<nil>");

  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  // A null component gives no script, even for a file that loads with a real component.
  EXPECT_EQ(OSALoadFile_(s(path), nullptr), kOSANullScript);
  OSAID id = OSALoadFile_(s(path), k);
  EXPECT_NE(id, kOSANullScript);
  EXPECT_EQ(OSADispose(k, id), noErr);
  CloseComponent(k);
}

}  // namespace
