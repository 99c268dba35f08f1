// NSThread.cpp: the object of the calling thread, the main-thread test, and sleeping until a date.
#include <Foundation/Foundation.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

class PSThread final : public NSThread {
 public:
  PSThread() : NSThread(NSThread::class_()) {}
};

// Each thread's object lives in a key whose destructor releases it when the thread ends.
pthread_key_t threadKey() {
  static pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, [](void *p) { static_cast<PSThread *>(p)->release(); });
    return k;
  }();
  return key;
}

}  // namespace

const NSClass *NSThread::class_() {
  static const NSClass *c = new NSClass("NSThread", NSObject::class_(), kPSTypeIDObject);
  return c;
}

NSThread *NSThread::currentThread() {
  pthread_key_t key = threadKey();
  auto *t = static_cast<PSThread *>(pthread_getspecific(key));
  if (!t) {
    t = new PSThread;
    if (isMainThread()) t->makeImmortal();  // the first thread's key destructor never runs
    pthread_setspecific(key, t);
  }
  return t;
}
PS_CLASS_METHOD(NSThread, currentThread);

BOOL NSThread::isMainThread() { return syscall(SYS_gettid) == getpid() ? YES : NO; }
PS_CLASS_METHOD(NSThread, isMainThread);

void NSThread::sleepUntilDate_(const NSDate *date) {
  if (!date) return;
  double left = CFDateGetAbsoluteTime(date) - CFAbsoluteTimeGetCurrent();
  if (!(left > 0)) return;  // past, now, or not a number
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  // Beyond about 31,000 years the sleep is as good as endless; the cap keeps time_t exact.
  double whole = std::floor(std::min(left, 1e12));
  until.tv_sec += static_cast<time_t>(whole);
  until.tv_nsec += static_cast<long>((std::min(left, 1e12) - whole) * 1e9);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  // An absolute deadline: a signal's interruption resumes the same sleep, not a new one.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
PS_CLASS_METHOD(NSThread, sleepUntilDate_);
