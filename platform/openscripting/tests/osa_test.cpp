// osa_test.cpp: the scripting interface: component instances, script IDs, events, storage.
#include <CoreServices/AppleEvents.h>
#include <OpenScripting/OSA.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Copies a descriptor's data bytes into a std::string sized by AEGetDescDataSize, so text results
// compare directly against literals. A descriptor with no data gives an empty string.
// StoreAndLoadRoundTrip also uses it to get raw storage bytes to corrupt.
std::string textOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

// Opens one scripting component instance per test in k. The helpers compile, display and read the
// last script error against that instance, so every ID they return is only valid on k.
class OSATest : public ::testing::Test {
protected:
  void SetUp() override {
    // If the open fails, ASSERT_NE ends SetUp. TearDown then sees a null k and skips the close.
    k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
    ASSERT_NE(k, nullptr);
  }
  void TearDown() override {
    // A test that closes k itself sets it back to nullptr, so the instance is not closed twice.
    if (k) {
      EXPECT_EQ(CloseComponent(k), noErr);
    }
  }
  // Compiles src into a new script ID. A compile failure is reported through EXPECT and
  // kOSANullScript is returned, so later calls get the null ID. The type parameter lets a test
  // pass source as typeChar instead of UTF-8.
  OSAID compile(const std::string &src, DescType type = typeUTF8Text) {
    AEDesc d;
    AECreateDesc(type, src.data(), Size(src.size()), &d);
    OSAID id = kOSANullScript;
    EXPECT_EQ(OSACompile(k, &d, kOSAModeNull, &id), noErr) << src;
    AEDisposeDesc(&d);
    return id;
  }
  // Renders a value ID as UTF-8 text in human display mode, which is why a text result such as
  // "plain" shows without its quotes.
  std::string display(OSAID value) {
    AEDesc t;
    EXPECT_EQ(OSADisplay(k, value, typeUTF8Text, kOSAModeDisplayForHumans, &t), noErr);
    std::string s = textOf(t);
    AEDisposeDesc(&t);
    return s;
  }
  // Reads the message of the most recent script error on k, so it must follow the failing call
  // directly.
  std::string errorMessage() {
    AEDesc t;
    EXPECT_EQ(OSAScriptError(k, kOSAErrorMessage, typeUTF8Text, &t), noErr);
    std::string s = textOf(t);
    AEDisposeDesc(&t);
    return s;
  }
  // Builds an event of class c and ID i addressed by process serial number {0, 2}. The address
  // descriptor is disposed once the event exists, and the caller disposes the returned event.
  AppleEvent event(AEEventClass c, AEEventID i) {
    AppleEvent e;
    ProcessSerialNumber psn = {0, 2};
    AEAddressDesc target;
    AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
    EXPECT_EQ(AECreateAppleEvent(c, i, &target, kAutoGenerateReturnID, kAnyTransactionID, &e), noErr);
    AEDisposeDesc(&target);
    return e;
  }
  ComponentInstance k = nullptr;
};

// Only kOSAComponentType with the script subtype opens. An unknown subtype or a component type of
// 0 yields nullptr.
TEST_F(OSATest, OnlyTheScriptComponentOpens) {
  EXPECT_EQ(OpenDefaultComponent(kOSAComponentType, PS_FOURCC('x', 'x', 'x', 'x')), nullptr);
  EXPECT_EQ(OpenDefaultComponent(0, kAppleScriptSubtype), nullptr);
}

// Each open gives a distinct handle. Once a handle is closed, close, compile and dispose all
// reject it with badComponentInstance, as they do a null or made-up pointer value.
TEST_F(OSATest, InstancesAreCheckedAndNotReused) {
  ComponentInstance other = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, k);
  EXPECT_EQ(CloseComponent(other), noErr);
  EXPECT_EQ(CloseComponent(other), OSErr(badComponentInstance));
  EXPECT_EQ(CloseComponent(nullptr), OSErr(badComponentInstance));
  OSAID id = 1;
  AEDesc d;
  AECreateDesc(typeUTF8Text, "1", 1, &d);
  EXPECT_EQ(OSACompile(other, &d, kOSAModeNull, &id), badComponentInstance);
  // 0x1234 was never returned by an open, and it is rejected the same way as a closed handle.
  EXPECT_EQ(OSACompile(reinterpret_cast<ComponentInstance>(0x1234), &d, kOSAModeNull, &id), badComponentInstance);
  EXPECT_EQ(OSADispose(other, 1), badComponentInstance);
  AEDisposeDesc(&d);
  ComponentInstance again = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  EXPECT_NE(again, other);  // a closed handle never names a new instance
  CloseComponent(again);
}

// A script ID is tied to the instance that made it. An unknown number on k and a valid number used
// on another instance both give errOSAInvalidID.
TEST_F(OSATest, ScriptIDsAreCheckedPerInstance) {
  OSAID s = compile("1 + 1");
  ASSERT_NE(s, kOSANullScript);
  OSAID r = kOSANullScript;
  // s + 100 is a number that was never handed out on k.
  EXPECT_EQ(OSAExecute(k, s + 100, kOSANullScript, kOSAModeNull, &r), errOSAInvalidID);
  ComponentInstance other = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  EXPECT_EQ(OSAExecute(other, s, kOSANullScript, kOSAModeNull, &r), errOSAInvalidID);
  CloseComponent(other);
  EXPECT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), noErr);
  EXPECT_EQ(display(r), "2");
  EXPECT_EQ(OSADispose(k, r), noErr);
  // A dispose frees the ID, so a second dispose, or any later use of it, is errOSAInvalidID.
  EXPECT_EQ(OSADispose(k, r), errOSAInvalidID);
  AEDesc t;
  EXPECT_EQ(OSADisplay(k, r, typeUTF8Text, kOSAModeNull, &t), errOSAInvalidID);
  // On failure the output descriptor is set to typeNull, even though t started uninitialised.
  EXPECT_EQ(t.descriptorType, typeNull);
  // Disposing the null script ID is accepted.
  EXPECT_EQ(OSADispose(k, kOSANullScript), noErr);
}

// Each entry point returns paramErr when a required input or output pointer is null.
TEST_F(OSATest, NullArguments) {
  OSAID id = kOSANullScript;
  EXPECT_EQ(OSACompile(k, nullptr, kOSAModeNull, &id), paramErr);
  AEDesc d;
  AECreateDesc(typeUTF8Text, "1", 1, &d);
  EXPECT_EQ(OSACompile(k, &d, kOSAModeNull, nullptr), paramErr);
  EXPECT_EQ(OSAExecuteEvent(k, nullptr, 1, kOSAModeNull, &id), paramErr);
  EXPECT_EQ(OSADisplay(k, 1, typeUTF8Text, kOSAModeNull, nullptr), paramErr);
  EXPECT_EQ(OSAScriptError(k, kOSAErrorMessage, typeUTF8Text, nullptr), paramErr);
  EXPECT_EQ(OSALoad(k, nullptr, kOSAModeNull, &id), paramErr);
  EXPECT_EQ(OSAStore(k, 1, typeOSAGenericStorage, kOSAModeNull, nullptr), paramErr);
  EXPECT_EQ(OSAGetSource(k, 1, typeUTF8Text, nullptr), paramErr);
  EXPECT_EQ(OSACoerceFromDesc(k, nullptr, kOSAModeNull, &id), paramErr);
  EXPECT_EQ(OSACoerceToDesc(k, 1, typeWildCard, kOSAModeNull, nullptr), paramErr);
  // A script run without a result ID is fine.
  ASSERT_EQ(OSACompile(k, &d, kOSAModeNull, &id), noErr);
  // Compile needs an ID output, but the result pointer of OSAExecute is optional.
  EXPECT_EQ(OSAExecute(k, id, kOSANullScript, kOSAModeNull, nullptr), noErr);
  // Source in a descriptor of a type that is not text.
  AEDesc num;
  SInt32 one = 1;
  AECreateDesc(typeSInt32, &one, 4, &num);
  OSAID other = kOSANullScript;
  // A non-text source descriptor is rejected with errAEWrongDataType, not with a script error.
  EXPECT_EQ(OSACompile(k, &num, kOSAModeNull, &other), errAEWrongDataType);
  AEDisposeDesc(&num);
  AEDisposeDesc(&d);
}

// Source is accepted as UTF-16 typeUnicodeText and as typeChar. Displayed results come back as
// UTF-8 either way.
TEST_F(OSATest, SourceInEveryTextType) {
  const char16_t utxt[] = u"\"\u00e9\" & 1";
  AEDesc d;
  // sizeof utxt includes the two-byte terminating char16_t, so subtracting 2 passes only the
  // characters.
  AECreateDesc(typeUnicodeText, utxt, Size(sizeof utxt - 2), &d);
  OSAID s = kOSANullScript, r = kOSANullScript;
  ASSERT_EQ(OSACompile(k, &d, kOSAModeNull, &s), noErr);
  AEDisposeDesc(&d);
  ASSERT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), noErr);
  // The non-ASCII character given in UTF-16 comes back as UTF-8, followed by the "1" that &
  // appended.
  EXPECT_EQ(display(r), "\xC3\xA9" "1");
  OSAID t = compile("\"plain\"", typeChar);
  ASSERT_EQ(OSAExecute(k, t, kOSANullScript, kOSAModeNull, &r), noErr);
  EXPECT_EQ(display(r), "plain");
  AEDesc src;
  // The source comes back as it was compiled, quotes included, in the requested UTF-8 type.
  ASSERT_EQ(OSAGetSource(k, t, typeUTF8Text, &src), noErr);
  EXPECT_EQ(textOf(src), "\"plain\"");
  AEDisposeDesc(&src);
}

// Passing an existing ID to OSACompile recompiles into that same ID. A failed compile leaves the
// old script in place.
TEST_F(OSATest, CompileReplacesAScriptAndKeepsItOnError) {
  OSAID s = compile("property n : 0\nset n to n + 1\nn");
  OSAID r;
  ASSERT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), noErr);
  ASSERT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), noErr);
  EXPECT_EQ(display(r), "2");  // properties persist across runs of one script ID
  AEDesc d;
  AECreateDesc(typeUTF8Text, "7", 1, &d);
  OSAID same = s;
  // same starts equal to s, so this compile replaces script s instead of allocating a new ID.
  ASSERT_EQ(OSACompile(k, &d, kOSAModeNull, &same), noErr);
  EXPECT_EQ(same, s);
  AEDisposeDesc(&d);
  AECreateDesc(typeUTF8Text, "set", 3, &d);
  // "set" alone fails to compile. The ID still names the "7" script, as the run below shows.
  EXPECT_EQ(OSACompile(k, &d, kOSAModeNull, &same), errOSAScriptError);
  EXPECT_EQ(same, s);
  AEDisposeDesc(&d);
  ASSERT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), noErr);
  EXPECT_EQ(display(r), "7");
}

// A runtime error makes OSAExecute return errOSAScriptError and clear the result ID. The message
// and number stay available through OSAScriptError.
TEST_F(OSATest, ScriptErrorsAreDescribed) {
  OSAID s = compile("error \"bad thing\" number 99");
  // 77 is a sentinel, so the check below proves the error path overwrites the result with
  // kOSANullScript.
  OSAID r = 77;
  EXPECT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), errOSAScriptError);
  EXPECT_EQ(r, kOSANullScript);
  EXPECT_EQ(errorMessage(), "bad thing");
  AEDesc n;
  // With typeWildCard the component picks the type. The test reads the first four bytes as an
  // SInt32 and expects 99.
  ASSERT_EQ(OSAScriptError(k, kOSAErrorNumber, typeWildCard, &n), noErr);
  SInt32 num = 0;
  AEGetDescData(&n, &num, 4);
  EXPECT_EQ(num, 99);
  AEDisposeDesc(&n);
  AEDesc t;
  // Asking for typeChar yields a typeChar descriptor, so the requested text type is honoured.
  ASSERT_EQ(OSAScriptError(k, kOSAErrorMessage, typeChar, &t), noErr);
  EXPECT_EQ(t.descriptorType, typeChar);
  EXPECT_EQ(textOf(t), "bad thing");
  AEDisposeDesc(&t);
  // An unknown selector gives errOSABadSelector.
  EXPECT_EQ(OSAScriptError(k, PS_FOURCC('x', 'x', 'x', 'x'), typeUTF8Text, &t), errOSABadSelector);
}

// OSAExecuteEvent runs the handler matching each event. Open-application reaches run, 'odoc'
// reaches open, a subroutine event reaches the handler named in keyASSubroutineName, and class
// abcd with ID efgh reaches the raw event handler.
TEST_F(OSATest, EventsRunTheirHandlers) {
  OSAID s = compile(
      "on run\nreturn \"ran\"\nend run\n"
      "on open theItems\nreturn (count of theItems) & item 2 of theItems\nend open\n"
      "on addUp(a, b)\nreturn a + b\nend addUp\n"
      "on \xC2\xAB" "event abcdefgh\xC2\xBB x\nreturn x & \"!\"\nend \xC2\xAB" "event abcdefgh\xC2\xBB");
  struct {
    AEEventClass c;
    AEEventID i;
    const char *want;
  } cases[] = {{kCoreEventClass, kAEOpenApplication, "ran"},
               {kCoreEventClass, PS_FOURCC('o', 'd', 'o', 'c'), "{2, \"/tmp/b c\"}"},
               {kASAppleScriptSuite, kASSubroutineEvent, "5"},
               {PS_FOURCC('a', 'b', 'c', 'd'), PS_FOURCC('e', 'f', 'g', 'h'), "hi!"}};
  for (auto &c : cases) {
    AppleEvent e = event(c.c, c.i);
    // The open handler gets a two-item list. Its count and item 2 join into {2, "/tmp/b c"}, with
    // the URL's %20 shown as a space.
    if (c.i == PS_FOURCC('o', 'd', 'o', 'c')) {
      AEDescList l;
      AECreateList(nullptr, 0, false, &l);
      AEPutPtr(&l, 0, typeUTF8Text, "/a", 2);
      AEPutPtr(&l, 0, typeFileURL, "file:///tmp/b%20c", 17);  // files arrive as POSIX paths
      AEPutParamDesc(&e, keyDirectObject, &l);
      AEDisposeDesc(&l);
    } else if (c.c == kASAppleScriptSuite) {
      // The name is sent as "ADDUP" yet reaches addUp, so handler lookup ignores case. The
      // arguments travel as a list in the direct object, and 2 + 3 displays "5".
      AEPutParamPtr(&e, keyASSubroutineName, typeUTF8Text, "ADDUP", 5);
      AEDescList l;
      AECreateList(nullptr, 0, false, &l);
      SInt32 a = 2, b = 3;
      AEPutPtr(&l, 0, typeSInt32, &a, 4);
      AEPutPtr(&l, 0, typeSInt32, &b, 4);
      AEPutParamDesc(&e, keyDirectObject, &l);
      AEDisposeDesc(&l);
    } else if (c.c != kCoreEventClass) {
      // Only the raw event case gets a direct object here, and "hi" comes back as "hi!".
      AEPutParamPtr(&e, keyDirectObject, typeUTF8Text, "hi", 2);
    }
    OSAID r = kOSANullScript;
    EXPECT_EQ(OSAExecuteEvent(k, &e, s, kOSAModeNull, &r), noErr) << c.want;
    EXPECT_EQ(display(r), c.want);
    AEDisposeDesc(&e);
  }
  // No handler for the event, or no handler of the name.
  AppleEvent quit = event(kCoreEventClass, kAEQuitApplication);
  OSAID r = kOSANullScript;
  // A script with no handler for the event gives errAEEventNotHandled, not a script error.
  EXPECT_EQ(OSAExecuteEvent(k, &quit, s, kOSAModeNull, &r), errAEEventNotHandled);
  AEDisposeDesc(&quit);
  AppleEvent call = event(kASAppleScriptSuite, kASSubroutineEvent);
  AEPutParamPtr(&call, keyASSubroutineName, typeUTF8Text, "missing", 7);
  EXPECT_EQ(OSAExecuteEvent(k, &call, s, kOSAModeNull, &r), errAEEventNotHandled);
  // A handler with the wrong number of arguments is a script error.
  AEPutParamPtr(&call, keyASSubroutineName, typeUTF8Text, "addUp", 5);
  EXPECT_EQ(OSAExecuteEvent(k, &call, s, kOSAModeNull, &r), errOSAScriptError);
  AEDisposeDesc(&call);
}

// Compiled scripts and plain values both survive OSAStore followed by OSALoad. The stored bytes
// are then cut, extended, altered and replaced with random data, and each such load must fail.
TEST_F(OSATest, StoreAndLoadRoundTrip) {
  OSAID s = compile("on run\nreturn {1, \"two\"}\nend run");
  AEDesc stored;
  ASSERT_EQ(OSAStore(k, s, typeOSAGenericStorage, kOSAModeNull, &stored), noErr);
  EXPECT_EQ(stored.descriptorType, typeOSAGenericStorage);
  OSAID loaded = kOSANullScript, r = kOSANullScript;
  ASSERT_EQ(OSALoad(k, &stored, kOSAModeNull, &loaded), noErr);
  ASSERT_EQ(OSAExecute(k, loaded, kOSANullScript, kOSAModeNull, &r), noErr);
  EXPECT_EQ(display(r), "{1, \"two\"}");
  // A value stores and loads too.
  AEDesc storedValue;
  // typeWildCard lets the component pick the storage type for a value.
  ASSERT_EQ(OSAStore(k, r, typeWildCard, kOSAModeNull, &storedValue), noErr);
  OSAID v = kOSANullScript;
  ASSERT_EQ(OSALoad(k, &storedValue, kOSAModeNull, &v), noErr);
  EXPECT_EQ(display(v), "{1, \"two\"}");
  AEDisposeDesc(&storedValue);
  // Text is not a storage type, so storing as text is refused with errOSABadStorageType.
  EXPECT_EQ(OSAStore(k, s, typeUTF8Text, kOSAModeNull, &storedValue), errOSABadStorageType);

  std::string bytes = textOf(stored);
  // Loads b as a descriptor of the given type. id starts at 55 so that a failed load is seen to
  // reset it to kOSANullScript.
  auto load = [&](const std::string &b, DescType type = typeOSAGenericStorage) {
    AEDesc d;
    AECreateDesc(type, b.data(), Size(b.size()), &d);
    OSAID id = 55;
    OSAError err = OSALoad(k, &d, kOSAModeNull, &id);
    if (err) {
      EXPECT_EQ(id, OSAID(kOSANullScript));
    }
    AEDisposeDesc(&d);
    return err;
  };
  EXPECT_EQ(load(bytes, typeUTF8Text), errOSABadStorageType);
  // Every strict prefix, from empty to one byte short, must be rejected.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_NE(load(bytes.substr(0, cut)), noErr) << cut;
  // A single trailing extra byte is errOSACorruptData, so data that runs past the stored script is
  // refused.
  EXPECT_EQ(load(bytes + "x"), errOSACorruptData);
  std::string newer = bytes;
  // Setting byte 5 to 2 must be reported as errOSADataFormatTooNew rather than as corrupt data.
  newer[5] = 2;
  EXPECT_EQ(load(newer), errOSADataFormatTooNew);
  std::string flipped = bytes;
  // Flipping one bit of byte 14 must be detected as corruption.
  flipped[14] ^= 0x20;
  EXPECT_EQ(load(flipped), errOSACorruptData);
  // The fixed seed 7 keeps the 200 junk inputs identical on every run. Their lengths range from 0
  // to 63 bytes.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string junk(rng() % 64, '\0');
    for (auto &c : junk) c = char(rng());
    // Odd iterations overwrite up to the first four bytes with "PSOS", or the whole string if it
    // is shorter, and those inputs must fail too.
    if (i % 2) junk.replace(0, std::min<size_t>(4, junk.size()), "PSOS");
    EXPECT_NE(load(junk), noErr);
  }
  AEDisposeDesc(&stored);
}

// OSACoerceFromDesc turns a list of integer, real, boolean and text into a script list.
// OSACoerceToDesc turns values back into descriptors.
TEST_F(OSATest, ValuesToAndFromDescriptors) {
  AEDescList l;
  AECreateList(nullptr, 0, false, &l);
  SInt32 n = 4;
  double r = 2.5;
  Boolean b = 1;
  AEPutPtr(&l, 0, typeSInt32, &n, 4);
  AEPutPtr(&l, 0, typeIEEE64BitFloatingPoint, &r, 8);
  AEPutPtr(&l, 0, typeBoolean, &b, 1);
  AEPutPtr(&l, 0, typeChar, "txt", 3);
  OSAID v = kOSANullScript;
  ASSERT_EQ(OSACoerceFromDesc(k, &l, kOSAModeNull, &v), noErr);
  AEDisposeDesc(&l);
  EXPECT_EQ(display(v), "{4, 2.5, true, \"txt\"}");
  AEDesc back;
  ASSERT_EQ(OSACoerceToDesc(k, v, typeWildCard, kOSAModeNull, &back), noErr);
  // With typeWildCard, a script list comes back as typeAEList with one item per element.
  EXPECT_EQ(back.descriptorType, typeAEList);
  long count = 0;
  AECountItems(&back, &count);
  EXPECT_EQ(count, 4);
  AEDisposeDesc(&back);

  // A record goes to a descriptor and back with its labels and order intact.
  OSAID s = compile("{name:\"x\", size:3}");
  OSAID rec;
  ASSERT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &rec), noErr);
  ASSERT_EQ(OSACoerceToDesc(k, rec, typeWildCard, kOSAModeNull, &back), noErr);
  OSAID again;
  ASSERT_EQ(OSACoerceFromDesc(k, &back, kOSAModeNull, &again), noErr);
  EXPECT_EQ(display(again), "{name:\"x\", size:3}");
  AEDisposeDesc(&back);
  OSAID i;
  ASSERT_EQ(OSAExecute(k, compile("42"), kOSANullScript, kOSAModeNull, &i), noErr);
  // Asking for typeChar converts the integer 42 to its text.
  ASSERT_EQ(OSACoerceToDesc(k, i, typeChar, kOSAModeNull, &back), noErr);
  EXPECT_EQ(textOf(back), "42");
  AEDisposeDesc(&back);
  // s is a compiled script, not a value, so it cannot become a descriptor.
  EXPECT_EQ(OSACoerceToDesc(k, s, typeWildCard, kOSAModeNull, &back), errAECoercionFail);
}

// Twenty scripts and their results are never disposed. Closing the instance must free them, which
// only the leak checker observes.
TEST_F(OSATest, CloseFreesEveryID) {
  // Run under LeakSanitizer: scripts and values still held are freed by CloseComponent.
  for (int n = 0; n < 20; ++n) {
    OSAID s = compile("{1, \"two\", {3}}");
    OSAID r;
    ASSERT_EQ(OSAExecute(k, s, kOSANullScript, kOSAModeNull, &r), noErr);
  }
  EXPECT_EQ(CloseComponent(k), noErr);
  // Clearing k stops TearDown from closing the instance again.
  k = nullptr;
}

}  // namespace
