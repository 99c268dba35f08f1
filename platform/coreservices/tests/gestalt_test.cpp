// gestalt_test.cpp: the system-version selectors and $PLATFORM_SYSTEM_VERSION.
#include <CoreServices/Gestalt.h>
#include <CoreServices/Debugging.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "testsupport/support.h"

namespace {

// The variable is read as hexadecimal digits: "1039" and "0x1040" both parse, and 0x1039 splits
// into major 10, minor 3, bugfix 9. An unset or unparseable value falls back to 0x1049, while
// "none" makes the selector undefined.
TEST(Gestalt, SystemVersionFollowsTheEnvironment) {
  struct Case {
    const char *env;
    OSErr err;
    SInt32 sysv, major, minor, bugfix;
  } cases[] = {
      {nullptr, noErr, 0x1049, 10, 4, 9},
      {"1039", noErr, 0x1039, 10, 3, 9},
      {"0x1040", noErr, 0x1040, 10, 4, 0},
      {"0920", noErr, 0x0920, 9, 2, 0},
      {"none", gestaltUndefSelectorErr, 0, 0, 0, 0},
      {"not hex", noErr, 0x1049, 10, 4, 9},
  };
  for (const Case &c : cases) {
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_VERSION", c.env);
    // v starts at -1 so a failing call can be shown to leave the output untouched.
    SInt32 v = -1;
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &v), c.err) << (c.env ? c.env : "unset");
    if (c.err != noErr) {
      EXPECT_EQ(v, -1);  // left alone
      continue;
    }
    EXPECT_EQ(v, c.sysv);
    Gestalt(gestaltSystemVersionMajor, &v);
    EXPECT_EQ(v, c.major);
    Gestalt(gestaltSystemVersionMinor, &v);
    EXPECT_EQ(v, c.minor);
    Gestalt(gestaltSystemVersionBugFix, &v);
    EXPECT_EQ(v, c.bugfix);
  }
  SInt32 v;
  EXPECT_EQ(Gestalt(PS_FOURCC('z', 'z', 'z', 'z'), &v), gestaltUndefSelectorErr);
  EXPECT_EQ(Gestalt(gestaltSystemVersion, nullptr), paramErr);
}

TEST(Debugging, DebugStrWritesThePascalStringAndALineFeed) {
  testsupport::ScratchDir scratch;
  std::string path = scratch.sub("err");
  fflush(stderr);
  int saved = dup(2);
  FILE *f = fopen(path.c_str(), "w");
  dup2(fileno(f), 2);
  // The leading byte is the length, 5, so only "hello" is written, and the null call at the next
  // line must add nothing but leave the expected text "hello\n".
  const unsigned char msg[] = "\x05hello world";  // only the five bytes the length gives
  DebugStr(msg);
  DebugStr(nullptr);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(f);
  EXPECT_EQ(testsupport::readFile(path), "hello\n");
}

}  // namespace
