// nslog_test.cpp: the NSLog line format on standard error, and NSProcessInfo.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/support.h"

namespace {

// Builds the regex for one log line: date, time with milliseconds, process name, [pid:tid], then
// the message and a single newline. The name and message go in unescaped, so callers may pass
// regex text such as \d+ on purpose.
std::string linePattern(const std::string &name, const std::string &tid, const std::string &message) {
  return R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )" + name + R"(\[)" + std::to_string(getpid()) + ":" + tid +
         R"(\] )" + message + "\n";
}

// Variadic wrapper that turns its arguments into a va_list so the test can reach NSLogv.
void logv(CFStringRef format, ...) {
  va_list ap;
  va_start(ap, format);
  NSLogv(format, ap);
  va_end(ap);
}

TEST(NSLog, OneLineWithDateProcessAndIds) {
  uintptr_t pool = PSAutoreleasePoolPush();
  int n = 42;
  CFNumberRef num = CFNumberCreate(nullptr, kCFNumberIntType, &n);
  // captureStderr returns what the lambda writes to standard error. Both %@ arguments, a CFString
  // and a CFNumber, are formatted by their descriptions.
  std::string out = testsupport::captureStderr([&] {
    NSLog(CFSTR("value %d of %@ and %@"), 7, CFSTR("text"), num);
  });
  CFRelease(num);
  // The expected thread id is the caller's, so the match relies on captureStderr running the
  // lambda on this thread.
  std::string tid = std::to_string(syscall(SYS_gettid));
  EXPECT_TRUE(std::regex_match(out, std::regex(linePattern(program_invocation_short_name, tid, "value 7 of text and 42"))))
      << out;
  // A message that ends with a newline gets no second one; NSLogv takes a va_list.
  out = testsupport::captureStderr([] { logv(CFSTR("done %s\n"), "now"); });
  EXPECT_TRUE(std::regex_match(out, std::regex(linePattern(program_invocation_short_name, tid, "done now")))) << out;
  // A null format writes nothing at all, not even an empty line.
  out = testsupport::captureStderr([] { NSLog(nullptr); });
  EXPECT_EQ(out, "");
  PSAutoreleasePoolPop(pool);
}

// Four threads log 200 lines each at once; every line in the output must match the whole pattern
// by itself, which fails if two writes are mixed.
TEST(NSLog, LinesFromThreadsNeverInterleave) {
  constexpr int kLines = 200;
  std::string out = testsupport::captureStderr([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) NSLog(CFSTR("thread %d line %d %s"), t, i, "padding padding padding");
      });
    for (auto &th : threads) th.join();
  });
  // The thread id is \d+ here because each thread has its own.
  std::regex line(linePattern(program_invocation_short_name, R"(\d+)", R"(thread \d line \d+ padding padding padding)"));
  size_t count = 0, start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    // Output that does not end in a newline means a line was cut off.
    ASSERT_NE(nl, std::string::npos);
    EXPECT_TRUE(std::regex_match(out.substr(start, nl + 1 - start), line)) << out.substr(start, nl + 1 - start);
    ++count;
    start = nl + 1;
  }
  EXPECT_EQ(count, 4u * kLines);
}

TEST(NSProcessInfo, NameIdentifierEnvironmentAndArguments) {
  uintptr_t pool = PSAutoreleasePoolPush();
  NSProcessInfo *info = NSProcessInfo::processInfo();
  ASSERT_TRUE(info);
  // processInfo returns the same object on every call.
  EXPECT_EQ(info, NSProcessInfo::processInfo());
  EXPECT_EQ(info->processIdentifier(), getpid());
  char buf[256];
  ASSERT_TRUE(CFStringGetCString(info->processName(), buf, sizeof buf, kCFStringEncodingUTF8));
  EXPECT_STREQ(buf, program_invocation_short_name);
  // The variable is set after processInfo was obtained, so environment() must reflect the
  // environment at the time it is called.
  testsupport::ScopedEnv env("PS_NSLOG_TEST_VALUE", "x y");
  CFStringRef v = static_cast<CFStringRef>(CFDictionaryGetValue(info->environment(), CFSTR("PS_NSLOG_TEST_VALUE")));
  ASSERT_TRUE(v);
  EXPECT_EQ(CFStringCompare(v, CFSTR("x y"), 0), kCFCompareEqualTo);
  ASSERT_GE(CFArrayGetCount(info->arguments()), 1);
  EXPECT_NE(info->globallyUniqueString(), nullptr);
  // Each call produces a new unique string.
  EXPECT_FALSE(CFEqual(info->globallyUniqueString(), info->globallyUniqueString()));

  // A new process name shows in the log.
  info->setProcessName_(CFSTR("renamed"));
  std::string out = testsupport::captureStderr([] { NSLog(CFSTR("hi")); });
  EXPECT_TRUE(std::regex_match(out, std::regex(linePattern("renamed", R"(\d+)", "hi")))) << out;
  PSAutoreleasePoolPop(pool);
}

}  // namespace
