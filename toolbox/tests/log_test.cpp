// log_test.cpp: the diagnostic log in console and file mode, the debug switch and the
// framework set-up. Each case runs the host program in a fresh process, since the log text,
// the debug switch and the pool are process-wide.
#include "ToolboxTest.hpp"

#include <regex>

using namespace tbtest;
using testsupport::ScratchDir;

namespace {

const char kOldSystem[] = "0920";  // a 9.2 system: no console, the log goes to the Desktop

class LogTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string home = realPath(scratch.path());
  std::string logFile = home + "/Desktop/CFLog.txt";
  HostRun run(const std::vector<std::string> &args, const char *version = nullptr,
              std::map<std::string, const char *> env = {}) {
    env["HOME"] = home.c_str();
    env["PLATFORM_SYSTEM_VERSION"] = version;
    return runHost(args, env);
  }
};

TEST_F(LogTest, ConsoleModeWritesLinesToStandardErrorAndNoFile) {
  HostRun r = run({"log-nulls"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "(NULL)(7) (NULL)\nNullFormat(8) (NULL)\n");
  r = run({"log", "2"}, "1049");
  EXPECT_EQ(r.err, "LogScenario(101) line 1\nLogScenario(102) line 2\n");
  EXPECT_FALSE(testsupport::exists(home + "/Desktop"));
}

TEST_F(LogTest, FileModeKeepsEveryLineOfTheProcessAndANewProcessReplacesThem) {
  HostRun r = run({"log", "3"}, kOldSystem);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testsupport::readFile(logFile), "LogScenario(101) line 1\nLogScenario(102) line 2\nLogScenario(103) line 3\n");
  run({"log", "1"}, kOldSystem);
  EXPECT_EQ(testsupport::readFile(logFile), "LogScenario(101) line 1\n");
  // A version query that fails counts as an old system too.
  run({"log-nulls"}, "none");
  EXPECT_EQ(testsupport::readFile(logFile), "(NULL)(7) (NULL)\nNullFormat(8) (NULL)\n");
}

TEST_F(LogTest, FileModeWritesInTheFirstEncodingThatHoldsTheText) {
  run({"log-text", "caf\xC3\xA9"}, kOldSystem, {{"PLATFORM_SYSTEM_ENCODING", "MacRoman"}});
  EXPECT_EQ(testsupport::readFile(logFile), "LogScenario(1) caf\x8E\n");
  run({"log-text", "caf\xC3\xA9"}, kOldSystem, {{"PLATFORM_SYSTEM_ENCODING", "ASCII"}});
  EXPECT_EQ(testsupport::readFile(logFile), "LogScenario(1) caf\x8E\n");  // MacRoman, first in the list
}

TEST_F(LogTest, FileModeFailureShowsItsStageThroughDebugStr) {
  // No Desktop folder can be made where a file of that name stands: stage 1.
  testsupport::writeFile(home + "/Desktop", "not a folder");
  HostRun r = run({"log", "1"}, kOldSystem);
  EXPECT_EQ(r.err, "1 CFLogString: Sorry, I couldn't write to file.\n");
  // The log file cannot replace a folder of its name: stage 3.
  remove((home + "/Desktop").c_str());
  testsupport::makeDirs(logFile);
  r = run({"log", "2"}, kOldSystem);
  EXPECT_EQ(r.err, "3 CFLogString: Sorry, I couldn't write to file.\n3 CFLogString: Sorry, I couldn't write to file.\n");
}

TEST_F(LogTest, WindowDumpControlHierarchyOnlyLogsThatItFailed) {
  HostRun r = run({"dump"});
  EXPECT_EQ(r.out, "0\n");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("WindowDumpControlHierarchy\\([0-9]+\\) Sorry, I failed\\.\n"))) << r.err;
}

std::string infoPlistWith(const std::string &debugValue) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.host</string>\n" +
         (debugValue.empty() ? "" : "\t<key>__DEBUG__</key>\n\t" + debugValue + "\n") + "</dict>\n</plist>\n";
}

TEST_F(LogTest, DebugSwitchFromTheDesktopMarkerOrTheHostInfoDictionary) {
  struct Case {
    const char *what;
    const char *marker;  // "file", "folder" or nullptr
    std::string debugValue;
    const char *expect;
  } cases[] = {
      {"nothing", nullptr, "", "0\n"},
      {"marker file", "file", "", "1\n"},
      {"marker folder", "folder", "", "1\n"},
      {"string 1", nullptr, "<string>1</string>", "1\n"},
      {"true", nullptr, "<true/>", "0\n"},
      {"string true", nullptr, "<string>true</string>", "0\n"},
      {"string 01", nullptr, "<string>01</string>", "0\n"},
      {"number 1", nullptr, "<integer>1</integer>", "0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir caseHome;
    std::string desktop = caseHome.path() + "/Desktop";
    testsupport::makeDirs(desktop);
    if (c.marker && std::string(c.marker) == "file") testsupport::writeFile(desktop + "/.debug", "");
    if (c.marker && std::string(c.marker) == "folder") testsupport::makeDirs(desktop + "/.debug");
    std::string host = makeHostApp(caseHome.path(), infoPlistWith(c.debugValue));
    HostRun r = runHost({"debug"}, {{"HOME", caseHome.path().c_str()}}, host);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expect);
  }
}

TEST_F(LogTest, DebugSwitchIsDecidedOncePerProcess) {
  // Set by the host before the first question, it is on without a marker.
  EXPECT_EQ(run({"debug-preset"}).out, "1\n");
  // Removing the marker after the first question leaves it on.
  testsupport::makeDirs(home + "/Desktop");
  testsupport::writeFile(home + "/Desktop/.debug", "");
  EXPECT_EQ(run({"debug-remove", home + "/Desktop/.debug"}).out, "1\n1\n");
  EXPECT_FALSE(testsupport::exists(home + "/Desktop/.debug"));
  EXPECT_EQ(run({"debug"}).out, "0\n");
}

TEST_F(LogTest, CocoaInitilizeTwiceLeavesOnePool) {
  HostRun r = run({"cocoa"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both calls succeed with one pool alive; CocoaFinalize pops it; a second one does nothing.
  EXPECT_EQ(r.out, "1 1 1 1\n0 0\n0\n");
}

}  // namespace
