// nsthread_test.cpp: the thread object, the main-thread test and sleeping until a date, with
// the date factories it is used with; NSData's copies and NSMutableData's length and bytes.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// The member initializer pushes a pool when the object is built and the destructor pops it, so
// dates autoreleased in a test live until its body ends.
struct Pool {
  uintptr_t token = PSAutoreleasePoolPush();
  ~Pool() { PSAutoreleasePoolPop(token); }
};

// Uses the steady clock, so changes to the wall clock during a sleep do not distort the measured
// time.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(NSThread, CurrentThreadIsOneObjectPerThread) {
  NSThread *mine = NSThread::currentThread();
  EXPECT_EQ(mine, NSThread::currentThread());
  EXPECT_TRUE(NSThread::isMainThread());
  NSThread *other = nullptr;
  BOOL otherIsMain = YES;
  // The lambda runs on a fresh thread and must get its own NSThread object, which differs from the
  // main one. join() comes before the checks, so other and otherIsMain have been written by then.
  std::thread([&] {
    other = NSThread::currentThread();
    EXPECT_EQ(other, NSThread::currentThread());
    otherIsMain = ps::send<BOOL>(NSThread::class_(), "isMainThread");
  }).join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(otherIsMain, NO);
  EXPECT_EQ(ps::send<NSThread *>(NSThread::class_(), "currentThread"), mine);
}

TEST(NSThread, SleepsUntilTheDate) {
  Pool pool;
  for (double ahead : {0.05, 0.2}) {
    NSDate *until = NSDate::dateWithTimeIntervalSinceNow_(ahead);
    auto start = std::chrono::steady_clock::now();
    NSThread::sleepUntilDate_(until);
    EXPECT_GE(secondsSince(start), ahead - 0.002) << ahead;  // the date was made a moment before the start
    // Also checks the absolute clock, so the sleep really reaches the date and not just the
    // measured interval.
    EXPECT_GE(CFAbsoluteTimeGetCurrent(), until->timeIntervalSinceReferenceDate());
  }
  struct Case {
    const char *name;
    NSDate *date;
  };
  // Dates already passed, a NaN interval and nil must each return at once, in under 0.05 s,
  // without sleeping or raising.
  const Case atOnce[] = {{"past", NSDate::dateWithTimeIntervalSinceNow_(-5)},
                         {"distant past", NSDate::distantPast()},
                         {"not a number", NSDate::dateWithTimeIntervalSinceReferenceDate_(std::nan(""))},
                         {"nil", nullptr}};
  for (const Case &c : atOnce) {
    auto start = std::chrono::steady_clock::now();
    ps::send<void>(NSThread::class_(), "sleepUntilDate:", c.date);
    EXPECT_LT(secondsSince(start), 0.05) << c.name;
  }
}

// The handler does nothing; installing it makes SIGALRM interrupt the sleep rather than end the
// process.
void onAlarm(int) {}

TEST(NSThread, SignalsDoNotCutTheSleepShort) {
  Pool pool;
  struct sigaction sa {}, old {};
  sa.sa_handler = onAlarm;  // no SA_RESTART: the sleep sees EINTR
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  // The timer fires every 20 ms, about seven times during the 0.15 s sleep, and the sleep must
  // still last its full time.
  struct itimerval every20ms {{0, 20000}, {0, 20000}}, off {};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every20ms, nullptr), 0);
  auto start = std::chrono::steady_clock::now();
  NSThread::sleepUntilDate_(NSDate::dateWithTimeIntervalSinceNow_(0.15));
  double slept = secondsSince(start);
  // The timer is stopped and the old handler restored before the assertion, so a failure does not
  // leave SIGALRM armed for later tests.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GE(slept, 0.148);
}

TEST(NSDate, SinceNowFactoryAndInitByMessage) {
  Pool pool;
  double now = CFAbsoluteTimeGetCurrent();
  NSDate *d = ps::send<NSDate *>(NSDate::class_(), "dateWithTimeIntervalSinceNow:", 60.0);
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->timeIntervalSinceReferenceDate(), now + 60, 1);
  // An init sent by name to an alloc'd object returns an owned date, so it is released.
  NSDate *e = ps::send<NSDate *>(NSDate::alloc(), "initWithTimeIntervalSinceNow:", -60.0);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->timeIntervalSinceReferenceDate(), now - 60, 1);
  e->release();
}

TEST(NSData, CopiesAndMutableLengths) {
  Pool pool;
  NSData *source = NSData::dataWithBytes_length_("abc", 3);
  NSData *copy = NSData::alloc()->initWithData_(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isEqualToData_(source));
  copy->release();
  // nil data gives an empty object rather than nil; it is owned and is released.
  NSData *empty = NSData::alloc()->initWithData_(nullptr);
  EXPECT_EQ(empty->length(), 0u);
  empty->release();

  // Sent to the mutable class, the factory makes mutable data holding its own bytes.
  auto *m = ps::send<NSMutableData *>(NSMutableData::class_(), "dataWithData:", source);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->isKindOfClass(NSMutableData::class_()));
  // Writing through m leaves source unchanged, which shows that m holds its own bytes.
  static_cast<char *>(m->mutableBytes())[0] = 'X';
  EXPECT_EQ(memcmp(source->bytes(), "abc", 3), 0);
  m->increaseLengthBy_(2);
  EXPECT_EQ(memcmp(m->bytes(), "Xbc\0\0", 5), 0);
  // Shrinking to 1 drops "bc", so growing back to 3 gives zeros, not the old bytes.
  m->setLength_(1);
  m->setLength_(3);  // bytes past the old end come back as zeros
  EXPECT_EQ(memcmp(m->bytes(), "X\0\0", 3), 0);
}

}  // namespace
