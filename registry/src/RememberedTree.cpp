// RememberedTree.cpp: the last immutable root the registry was loaded into, handed out again
// while its file is unchanged, so that consecutive reads (a count, then a read) share one parse.
#include "LedgerInternal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>

namespace ledger {

namespace {

constexpr long kDefaultIdleMillis = 2000;
constexpr long kLongestIdleMillis = 3600L * 1000;

// The widest time stamp granularity, below a second, that a file system may round the change
// time down to.
constexpr long kFinestGranularityNanos = 10 * 1000 * 1000;

// True when every change of the file made from start on gives it another change time than
// changed: changed lies before start by more than the file system's rounding of time stamps
// (whole seconds, or two on some, where the time has no nanoseconds; at most 10 ms else).
// A change in the clock tick of the load itself could otherwise keep the time stamp it had.
bool settledBefore(const struct timespec &changed, const struct timespec &start) {
  if (changed.tv_nsec == 0) return start.tv_sec >= changed.tv_sec + 2;
  const long long c = static_cast<long long>(changed.tv_sec) * 1000000000LL + changed.tv_nsec;
  const long long s = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec;
  return c < s - kFinestGranularityNanos;
}

}  // namespace

long RememberedTree::idleMillis() {
  const char *text = getenv("PLATFORM_REGISTRY_CACHE_IDLE_MS");
  if (!text || !*text) return kDefaultIdleMillis;
  char *end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (errno != 0 || *end != 0 || v < 0) return kDefaultIdleMillis;
  return std::min(v, kLongestIdleMillis);
}

namespace {
// Constructed when the bundle is loaded, destroyed (its thread stopped) when it is unloaded.
RememberedTree gRemembered;
}  // namespace

RememberedTree &rememberedTree() { return gRemembered; }

RememberedTree::RememberedTree() { pthread_atfork(prepareFork, parentAfterFork, childAfterFork); }

RememberedTree::~RememberedTree() {
  pthread_t thread{};
  bool join = false;
  CFDictionaryRef root = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
    join = threadUnjoined_;
    thread = thread_;
    threadUnjoined_ = false;
    root = root_;
    root_ = nullptr;
  }
  wake_.notify_all();
  if (join) pthread_join(thread, nullptr);
  if (root) CFRelease(root);
}

uint64_t RememberedTree::epoch() {
  std::lock_guard<std::mutex> g(lock_);
  return epoch_;
}

CFDictionaryRef RememberedTree::copyIfCurrent(const std::string &path, const FileIdentity &id) {
  CFDictionaryRef hit = nullptr, stale = nullptr;
  pthread_t finished{};
  bool joinFinished = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!root_) return nullptr;
    // (A child after fork has no idle thread until it needs one.)
    if (path_ == path && id_ == id && startIdleThread(&finished, &joinFinished)) {
      lastUse_ = Clock::now();
      CFRetain(root_);
      hit = root_;
    } else {
      // Another version of the file (or no thread to drop the root while the host idles): let
      // it go now, before the caller parses the new one.
      stale = root_;
      root_ = nullptr;
    }
  }
  if (joinFinished) pthread_join(finished, nullptr);
  if (stale) CFRelease(stale);
  return hit;
}

void RememberedTree::remember(CFDictionaryRef root, const std::string &path, const FileIdentity &id,
                              uint64_t epochAtOpen, const struct timespec &loadStart, long idleMillis) {
  if (!root || !id.present || idleMillis <= 0 || !settledBefore(id.changed, loadStart)) return;
  std::string rootPath = path;
  CFRetain(root);
  CFDictionaryRef release[2] = {nullptr, nullptr};
  pthread_t finished{};
  bool joinFinished = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (stopping_ || epoch_ != epochAtOpen) {
      // A write of this process began since the file was opened: the tree may predate it.
      release[0] = root;
    } else {
      release[0] = root_;
      root_ = root;
      path_ = std::move(rootPath);
      id_ = id;
      idle_ = std::chrono::milliseconds(idleMillis);
      lastUse_ = Clock::now();
      if (!startIdleThread(&finished, &joinFinished)) {
        // Without the thread nothing would drop it while the host idles: keep nothing.
        release[1] = root_;
        root_ = nullptr;
      }
    }
  }
  // The idle time may have changed: the thread works out its deadline again.
  wake_.notify_all();
  if (joinFinished) pthread_join(finished, nullptr);
  for (CFDictionaryRef r : release)
    if (r) CFRelease(r);
}

void RememberedTree::forget() {
  CFDictionaryRef dropped = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    ++epoch_;
    dropped = root_;
    root_ = nullptr;
  }
  if (dropped) CFRelease(dropped);
}

bool RememberedTree::startIdleThread(pthread_t *toJoin, bool *mustJoin) {
  if (threadRunning_) return true;
  if (stopping_) return false;
  if (threadUnjoined_) {
    // The last thread let go of its root and is ending: whoever starts the next joins it.
    *toJoin = thread_;
    *mustJoin = true;
    threadUnjoined_ = false;
  }
  // The thread takes no signal the host expects on its own threads.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  const int e = pthread_create(&thread, nullptr, idleThreadMain, this);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (e != 0) return false;
  thread_ = thread;
  threadRunning_ = true;
  threadUnjoined_ = true;
  return true;
}

void *RememberedTree::idleThreadMain(void *self) {
  static_cast<RememberedTree *>(self)->idleLoop();
  return nullptr;
}

// Waits until the root has gone unused for the idle time, drops it, and ends. A root dropped
// by others (a forget, another version of the file) ends it at the deadline it waits for, so
// a root remembered before then needs no new thread; the bundle's unload ends it at once.
void RememberedTree::idleLoop() {
  CFDictionaryRef dropped = nullptr;
  {
    std::unique_lock<std::mutex> g(lock_);
    while (root_ && !stopping_) {
      const Clock::time_point deadline = lastUse_ + idle_;
      if (Clock::now() >= deadline) {
        dropped = root_;
        root_ = nullptr;
        break;
      }
      wake_.wait_until(g, deadline);
    }
    threadRunning_ = false;
  }
  if (dropped) CFRelease(dropped);
}

// fork() copies the lock in whatever state another thread left it, and no thread: the lock is
// held across the fork, and the child starts its own idle thread when it next needs one.
void RememberedTree::prepareFork() { gRemembered.lock_.lock(); }

void RememberedTree::parentAfterFork() { gRemembered.lock_.unlock(); }

void RememberedTree::childAfterFork() {
  gRemembered.threadRunning_ = false;
  gRemembered.threadUnjoined_ = false;
  // The parent's thread may have been waiting on it; no thread of the child is.
  new (&gRemembered.wake_) std::condition_variable();
  gRemembered.lock_.unlock();
}

}  // namespace ledger
