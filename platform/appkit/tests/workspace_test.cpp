// workspace_test.cpp: the workspace: opening files and URLs through Launch Services and the
// opener, showing items in the file viewer through each of its seams, finding applications,
// and its methods answering by message.
#include <AppKit/AppKit.h>
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/cf.h"
#include "testsupport/support.h"

using testsupport::readIfExists;
using testsupport::ScopedEnv;
using testsupport::writeRecorder;
using testsupport::ScratchDir;

namespace {

// Builds an NSString from UTF-8 text and autoreleases it into the fixture's pool, so the string
// lives only until TearDown pops that pool and must not be kept past the test.
const NSString *ns(const std::string &s) {
  return static_cast<const NSString *>(ps::obj(CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8))->autorelease());
}

// Parses text as a complete URL string with no base URL; the object is autoreleased into the same
// pool as those from ns.
const NSURL *url(const std::string &text) {
  ps::CFRef<CFStringRef> s = testsupport::cfString(text);
  return static_cast<const NSURL *>(ps::obj(CFURLCreateWithString(nullptr, s, nullptr))->autorelease());
}


// The Info.plist marks the bundle as an application (package type APPL) whose executable is named
// x. Contents/MacOS/x is written only when executable text is given, so the default call leaves a
// bundle that Launch Services cannot start, as Broken.app relies on.
void writeApp(const std::string &bundle, const std::string &executable = "") {
  testsupport::makeDirs(bundle + "/Contents");
  testsupport::writeFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
                         "\t<key>CFBundleExecutable</key>\n\t<string>x</string>\n</dict>\n</plist>\n");
  if (!executable.empty()) testsupport::writeFile(bundle + "/Contents/MacOS/x", executable);
}

// Members initialise in declaration order: dir needs scratch, the other paths need dir, and each
// ScopedEnv passes the c_str of a string declared above it. HOME and the two domain variables
// point the application search into the scratch folder. The opener and the revealer are recording
// programs in dir/bin.
class WorkspaceTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir = testsupport::realPath(scratch.path());
  std::string home = dir + "/home", local = dir + "/local", system = dir + "/system";
  std::string opened = dir + "/opened", revealed = dir + "/revealed";
  ScopedEnv envHome{"HOME", home.c_str()};
  ScopedEnv envLocal{"PLATFORM_LOCAL_DOMAIN", local.c_str()};
  ScopedEnv envSystem{"PLATFORM_SYSTEM_DOMAIN", system.c_str()};
  std::string opener = dir + "/bin/opener", revealer = dir + "/bin/revealer";
  ScopedEnv envOpen{"PLATFORM_OPEN_COMMAND", opener.c_str()};
  ScopedEnv envReveal{"PLATFORM_REVEAL_COMMAND", revealer.c_str()};
  // A null value unsets the variable, so the session-bus step is skipped unless a test sets an
  // address.
  ScopedEnv envBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  NSWorkspace *ws = NSWorkspace::sharedWorkspace();
  uintptr_t pool = 0;

  // The pool is pushed first because every ns and url call autoreleases into it. Each recorder
  // appends one line per run, with each argument in brackets: one path opened gives "[path]\n".
  void SetUp() override {
    pool = PSAutoreleasePoolPush();
    testsupport::makeDirs(dir + "/bin");
    writeRecorder(opener, opened);
    writeRecorder(revealer, revealed);
    testsupport::makeDirs(dir + "/docs");
    testsupport::writeFile(dir + "/docs/a.txt", "x");
  }
  void TearDown() override { PSAutoreleasePoolPop(pool); }
};

// The shared object is the same whether it is reached directly or by message, and openFile: sent
// by selector still reaches the opener.
TEST_F(WorkspaceTest, OneWorkspaceAnsweringByMessage) {
  EXPECT_EQ(NSWorkspace::sharedWorkspace(), ws);
  EXPECT_EQ(ps::send<NSWorkspace *>(NSWorkspace::class_(), "sharedWorkspace"), ws);
  for (const char *sel : {"openFile:", "openURL:", "selectFile:inFileViewerRootedAtPath:", "fullPathForApplication:"})
    EXPECT_TRUE(ws->respondsToSelector(PS_SEL(sel))) << sel;
  EXPECT_TRUE(ps::send<BOOL>(ws, "openFile:", ns(dir + "/docs/a.txt")));
  EXPECT_EQ(readIfExists(opened), "[" + dir + "/docs/a.txt]\n");
}

// The file, the folder, the file URL and the web URL each reach the opener once, in call order,
// with each argument passed unchanged.
TEST_F(WorkspaceTest, OpensFilesAndURLs) {
  const std::string a = dir + "/docs/a.txt";
  EXPECT_TRUE(ws->openFile_(ns(a)));
  EXPECT_TRUE(ws->openFile_(ns(dir + "/docs")));  // a folder
  EXPECT_TRUE(ws->openURL_(url("file://" + a)));
  EXPECT_TRUE(ws->openURL_(url("https://example.com/?q=a&b")));
  EXPECT_EQ(readIfExists(opened), "[" + a + "]\n[" + dir + "/docs]\n[" + a + "]\n[https://example.com/?q=a&b]\n");

  // A missing item, nil or an empty path fails before any program runs, so none of these adds a
  // line to the record.
  EXPECT_FALSE(ws->openFile_(ns(dir + "/docs/missing")));
  EXPECT_FALSE(ws->openFile_(nullptr));
  EXPECT_FALSE(ws->openFile_(ns("")));
  EXPECT_FALSE(ws->openURL_(nullptr));
  // An application starts through Launch Services, never through the opener: this one has no
  // executable, so nothing opens.
  writeApp(dir + "/Broken.app");
  EXPECT_FALSE(ws->openFile_(ns(dir + "/Broken.app")));
  // The opener's failure is the workspace's.
  writeRecorder(opener, opened, 1);
  // The recorder now exits with status 1. It still records the call, which is the fifth line
  // below, yet openFile: answers NO.
  EXPECT_FALSE(ws->openFile_(ns(a)));
  EXPECT_EQ(readIfExists(opened), "[" + a + "]\n[" + dir + "/docs]\n[" + a + "]\n[https://example.com/?q=a&b]\n[" + a + "]\n");
}

// The trailing slash of "docs/" is trimmed before the path is passed on. "a.txt/" fails because
// lstat reports that a file is no folder, so no line is recorded for it.
TEST_F(WorkspaceTest, RevealCommand) {
  const std::string a = dir + "/docs/a.txt";
  EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(a), nullptr));
  EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(dir + "/docs/"), ns(dir)));  // the root is not used then
  EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(dir + "/docs"), ns("")));
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(ns(a + "/"), nullptr));  // a file is no folder
  EXPECT_EQ(readIfExists(revealed), "[" + a + "]\n[" + dir + "/docs]\n[" + dir + "/docs]\n");
  // No item, nothing shown; an empty path with a root opens the root.
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(ns(dir + "/missing"), ns(dir)));
  // An empty or nil path sends the call to the root instead. With no root, or a root that does not
  // exist, it answers NO. An existing root is opened through the opener, not the revealer.
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(nullptr, nullptr));
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(ns(""), ns(dir + "/missing")));
  EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(""), ns(dir + "/docs")));
  EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(nullptr, ns(dir)));
  EXPECT_EQ(readIfExists(opened), "[" + dir + "/docs]\n[" + dir + "]\n");
  // The command's failure is the call's: nothing else is tried.
  writeRecorder(revealer, revealed, 2);
  // The revealer exits with status 2. A command that cannot be found fails too. In both cases the
  // opened record stays the same, which shows that no folder is opened as a fallback.
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(ns(a), nullptr));
  ScopedEnv missing("PLATFORM_REVEAL_COMMAND", (dir + "/bin/missing").c_str());
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(ns(a), nullptr));
  EXPECT_EQ(readIfExists(opened), "[" + dir + "/docs]\n[" + dir + "]\n");
}

TEST_F(WorkspaceTest, RevealThroughTheSessionBusOrTheFolder) {
  ScopedEnv noReveal("PLATFORM_REVEAL_COMMAND", nullptr);
  // The name holds a comma, a space and quotes. CFURL escapes the space as %20, and busURI adds
  // %2C for the comma and %27 for each quote.
  const std::string odd = dir + "/docs/a,b 'c'.txt";
  testsupport::writeFile(odd, "x");
  const std::string oddURI = "file://" + dir + "/docs/a%2Cb%20%27c%27.txt";
  const std::string bus = dir + "/bus", busRecord = dir + "/busRecord";
  testsupport::makeDirs(bus);

  // Without a session bus: the item's folder opens.
  {
    // PATH holds only the recorder folder, so the recorders are the only bus tools the lookup can
    // find. With no bus address, gdbus is never run and its record stays empty.
    ScopedEnv path("PATH", bus.c_str());
    writeRecorder(bus + "/gdbus", busRecord);
    EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(odd), nullptr));
    EXPECT_EQ(readIfExists(opened), "[" + dir + "/docs]\n");
    EXPECT_EQ(readIfExists(busRecord), "");
  }
  // The recorders never connect, so the socket does not need to exist. Only the argument list is
  // checked.
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  {
    ScopedEnv path("PATH", bus.c_str());
    EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(odd), nullptr));
    EXPECT_EQ(readIfExists(busRecord),
              "[call][--session][--dest][org.freedesktop.FileManager1][--object-path][/org/freedesktop/FileManager1]"
              "[--method][org.freedesktop.FileManager1.ShowItems][['" + oddURI + "']][]\n");
    // A failed call (no file manager on the bus) falls back to the folder.
    writeRecorder(bus + "/gdbus", busRecord, 1);
    EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(odd), nullptr));
    EXPECT_EQ(readIfExists(opened), "[" + dir + "/docs]\n[" + dir + "/docs]\n");
    // dbus-send when there is no gdbus.
    ASSERT_EQ(unlink((bus + "/gdbus").c_str()), 0);
    testsupport::removeTree(busRecord);
    writeRecorder(bus + "/dbus-send", busRecord);
    EXPECT_TRUE(ws->selectFile_inFileViewerRootedAtPath_(ns(odd), nullptr));
    EXPECT_EQ(readIfExists(busRecord),
              "[--session][--print-reply][--dest=org.freedesktop.FileManager1][/org/freedesktop/FileManager1]"
              "[org.freedesktop.FileManager1.ShowItems][array:string:" + oddURI + "][string:]\n");
  }
  // Nothing at all: no reveal command, no bus tool, no opener.
  ScopedEnv noOpen("PLATFORM_OPEN_COMMAND", nullptr);
  // With no opener and an empty PATH, neither a bus tool nor a folder open can succeed, so both
  // calls answer NO and the record stays the same.
  ScopedEnv emptyPath("PATH", "");
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(ns(odd), nullptr));
  EXPECT_FALSE(ws->selectFile_inFileViewerRootedAtPath_(nullptr, ns(dir)));
  EXPECT_EQ(readIfExists(opened), "[" + dir + "/docs]\n[" + dir + "/docs]\n");
}

// The applications are placed in the home and system domains, one of them in a nested Tools
// folder. Each name is matched without regard to case, with ".app" optional. textOf shows "<null>"
// for a nil answer, which is expected for a missing name and for an empty one.
TEST_F(WorkspaceTest, FullPathForApplication) {
  writeApp(home + "/Applications/Tools/Darkroom.app");
  writeApp(system + "/Applications/Lumen.app");
  struct Case {
    const char *name;
    std::string path;  // "" : nil
  };
  const Case cases[] = {
      {"Darkroom", home + "/Applications/Tools/Darkroom.app"},
      {"darkroom.APP", home + "/Applications/Tools/Darkroom.app"},
      {"Lumen", system + "/Applications/Lumen.app"},
      {"Missing", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    NSString *path = ws->fullPathForApplication_(ns(c.name));
    EXPECT_EQ(testsupport::textOf(path), c.path.empty() ? "<null>" : c.path) << c.name;
  }
  EXPECT_EQ(ws->fullPathForApplication_(nullptr), nullptr);
}

}  // namespace
