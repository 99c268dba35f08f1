// tell_test.cpp: `tell application` sends its commands as Apple events to the running process
// of that name (the peer program of the Core Services tests) and takes the reply as the result.
#include <OpenScripting/OSA.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/child.h"
#include "testsupport/support.h"

namespace {

// Result of one script run. err holds the first failing step's code. text holds the displayed
// value or the error message. number is set only for a script error and otherwise stays 0.
struct Outcome {
  OSAError err;
  std::string text;
  SInt32 number = 0;
};

// Sizes the string to the descriptor's data size and copies the bytes in. No terminator is
// expected in the data.
std::string textOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

// Compiles, then executes only if compiling succeeded. A non-null value is shown in human-readable
// form; for a script error, the message and number are read instead. The component is opened and
// closed on each call.
Outcome run(const std::string &source) {
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  AEDesc src, text;
  AECreateDesc(typeUTF8Text, source.data(), Size(source.size()), &src);
  OSAID script = kOSANullScript, value = kOSANullScript;
  Outcome out{OSACompile(k, &src, kOSAModeNull, &script), ""};
  AEDisposeDesc(&src);
  if (out.err == noErr) out.err = OSAExecute(k, script, kOSANullScript, kOSAModeNull, &value);
  if (out.err == noErr && value != kOSANullScript) {
    OSADisplay(k, value, typeUTF8Text, kOSAModeDisplayForHumans, &text);
    out.text = textOf(text);
    AEDisposeDesc(&text);
  } else if (out.err == errOSAScriptError) {
    OSAScriptError(k, kOSAErrorMessage, typeUTF8Text, &text);
    out.text = textOf(text);
    AEDisposeDesc(&text);
    OSAScriptError(k, kOSAErrorNumber, typeSInt32, &text);
    // Copies exactly four bytes into the SInt32 that the error number was coerced to.
    AEGetDescData(&text, &out.number, sizeof out.number);
    AEDisposeDesc(&text);
  }
  CloseComponent(k);
  return out;
}

class Tell : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the new directory's path.
    char tmpl[] = "/tmp/osatellXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    runtime = tmpl;
    // Each test gets its own fresh XDG_RUNTIME_DIR. TearDown deletes it and unsets the variable.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    testsupport::removeTree(runtime);
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::string runtime;
};

TEST_F(Tell, CommandsGoToTheNamedApplication) {
  testsupport::RunningProgram peer({AE_PEER_EXECUTABLE, "serve"});
  // Waits for the peer's first line before any script runs.
  ASSERT_EQ(peer.readLine(), "ready");
  Outcome o = run("tell application \"ae_peer\"\n\xC2\xAB" "event testecho\xC2\xBB {1, \"two\"}\nend tell");
  EXPECT_EQ(o.err, noErr) << o.text;
  EXPECT_EQ(o.text, "{1, \"two\"}");
  // The peer prints one line for each event it handles, so this checks that the event reached it.
  EXPECT_EQ(peer.readLine(), "handled echo");
  // The name is compared without regard to case; the one-line form works too.
  o = run("tell application \"AE_PEER\" to \xC2\xAB" "event testecho\xC2\xBB \"hi\"");
  EXPECT_EQ(o.text, "hi");
  EXPECT_EQ(peer.readLine(), "handled echo");
  // The application's error becomes the script's error, which try can catch.
  o = run("tell application \"ae_peer\" to \xC2\xAB" "event testfail\xC2\xBB");
  EXPECT_EQ(o.err, errOSAScriptError);
  EXPECT_EQ(o.number, -1234);
  EXPECT_EQ(o.text, "it failed");
  o = run("try\ntell application \"ae_peer\" to \xC2\xAB" "event testfail\xC2\xBB\non error m number n\nn\nend try");
  EXPECT_EQ(o.text, "-1234");
}

TEST_F(Tell, AnApplicationThatIsNotRunning) {
  // Every entry must fail the same way with -600, the plain commands and the raw event alike.
  for (const char *cmd : {"activate", "quit", "run", "open \"/tmp/x\"", "\xC2\xAB" "event abcdefgh\xC2\xBB"}) {
    Outcome o = run(std::string("tell application \"No Such Application Here\"\n") + cmd + "\nend tell");
    EXPECT_EQ(o.err, errOSAScriptError) << cmd;
    EXPECT_EQ(o.number, -600) << cmd;
    EXPECT_EQ(o.text, "Application isn't running.") << cmd;
  }
}

}  // namespace
