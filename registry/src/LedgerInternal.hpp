// LedgerInternal.hpp: what the ProductLedger sources share (private to the bundle).
#pragma once

#include <ProductLedger/ProductLedger.h>

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/CoreServices.h>
#include <Foundation/Foundation.h>

#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace ledger {

// ---- Names and constants ----------------------------------------------------------------

constexpr const char *kRegistryFileName = "com.talvo.MCA.plist";
constexpr const char *kLockFileName = "com.talvo.MCA.plist.lock";
constexpr const char *kProductsFolderName = "Talvo Software";
constexpr UInt32 kNameFieldSize = sizeof(MCARec::name);

// The record dictionary's keys.
CFStringRef keyName();
CFStringRef keyRegion();
CFStringRef keyLanguage();
CFStringRef keyVersion();
CFStringRef keyInformation();
CFStringRef keyAppInfo();
CFStringRef keyPath();
CFStringRef keyCreator();
CFStringRef registryFileName();

// ---- Small helpers ----------------------------------------------------------------------

inline bool isString(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFStringGetTypeID(); }
inline bool isNumber(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFNumberGetTypeID(); }
inline bool isDictionary(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFDictionaryGetTypeID(); }
inline bool isArray(CFTypeRef cf) { return cf && CFGetTypeID(cf) == CFArrayGetTypeID(); }

// The mutable face of a tree loaded for writing (every container of it is mutable then).
inline CFMutableDictionaryRef mutableDictionary(CFDictionaryRef d) {
  return static_cast<CFMutableDictionaryRef>(const_cast<NSDictionary *>(d));
}
inline CFMutableArrayRef mutableArray(CFArrayRef a) { return static_cast<CFMutableArrayRef>(const_cast<NSArray *>(a)); }

// True when the C string ends within the 32-byte name field (at most 31 bytes of text).
inline bool fitsNameField(const char *s) { return s && strnlen(s, kNameFieldSize) < kNameFieldSize; }
// True when the product key ends within the all-read entry's 32-byte key field: only such
// keys are written, and the all-keys operations leave others out.
constexpr size_t kKeyFieldSize = sizeof(MCAKeyedRec::key);
inline bool fitsKeyField(const char *s) { return s && strnlen(s, kKeyFieldSize) < kKeyFieldSize; }

// Releases the strings Launch Services placed in an item-information record.
inline void releaseItemInfoStrings(LSItemInfoRecord &info) {
  if (info.extension) CFRelease(info.extension);
  if (info.iconFileName) CFRelease(info.iconFileName);
  info.extension = nullptr;
  info.iconFileName = nullptr;
}

// A record of 56 zero bytes holding the name (which must fit the field).
inline MCARec recordNamed(const char *name) {
  MCARec r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.name, name, strnlen(name, kNameFieldSize - 1));
  return r;
}

// The record's name as a new string, NULL when the field holds no terminated text or no
// encoding accepts it.
CFStringRef createNameString(const MCARec *record);

// Four field bytes <-> the 32-bit value stored in the file, most significant byte first.
inline SInt32 packField(const char field[4]) {
  const auto *b = reinterpret_cast<const unsigned char *>(field);
  return static_cast<SInt32>((UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | UInt32(b[3]));
}
inline void unpackField(SInt32 value, char field[4]) {
  const UInt32 v = static_cast<UInt32>(value);
  field[0] = static_cast<char>(v >> 24);
  field[1] = static_cast<char>(v >> 16);
  field[2] = static_cast<char>(v >> 8);
  field[3] = static_cast<char>(v);
}

// ---- Diagnostics ------------------------------------------------------------------------

inline bool logEnabled() { return __atomic_load_n(&gEnableLog, __ATOMIC_RELAXED) != 0; }
inline void enableLog() { __atomic_store_n(&gEnableLog, Boolean(1), __ATOMIC_RELAXED); }

// Prints one diagnostic line through the platform's console log while gEnableLog is on.
#define LEDGER_LOG(format, ...)                                   \
  do {                                                            \
    if (::ledger::logEnabled()) NSLog(CFSTR(format), __VA_ARGS__); \
  } while (0)

// ---- Scopes -----------------------------------------------------------------------------

// The scratch-object scope every registry operation runs in: an autorelease pool made at
// entry and released on every path out. ok() is false when the pool could not be made.
class ScratchScope {
 public:
  ScratchScope();
  ~ScratchScope();
  ScratchScope(const ScratchScope &) = delete;
  ScratchScope &operator=(const ScratchScope &) = delete;
  bool ok() const { return pool_ != nullptr; }

 private:
  NSAutoreleasePool *pool_;
};

// The registry's advisory lock: flock() on the lock file beside the registry, exclusive from
// the load to the end of the save of every changing operation. Readers take no lock: saves
// replace the file atomically, so one open and read is one snapshot. The lock file is the
// writers' alone (mode 0600), so a user who may not change the registry cannot hold it
// either, and every wait is bounded (30 s, or $PLATFORM_REGISTRY_LOCK_TIMEOUT seconds): a
// writer that cannot take it in time does not save. Each scope opens its own descriptor, so
// threads of one process exclude each other too; a thread that already holds the lock (an
// operation built on another) does not take it again. Taking it (and letting it go) forgets
// the remembered tree: a write of this process is never answered from a tree read before it.
class RegistryLock {
 public:
  RegistryLock();
  ~RegistryLock();
  RegistryLock(const RegistryLock &) = delete;
  RegistryLock &operator=(const RegistryLock &) = delete;

  // True inside an operation of this thread that holds the lock.
  static bool heldExclusively();
  // True inside an operation of this thread that wanted the lock and failed.
  static bool exclusiveFailed();
  // True inside an operation of this thread that wanted the lock, held or not.
  static bool insideWrite();

 private:
  int fd_ = -1;
  bool nested_ = false;
};

// ---- The registry file and the remembered tree ------------------------------------------

// What identifies one version of the registry file: a save replaces the file, so the name
// then leads to another inode, size or change time; an editor that rewrites it in place
// moves its change time, which no utility can set back.
struct FileIdentity {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {}, changed = {};

  static FileIdentity of(const struct stat &st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileIdentity &o) const {
    if (present != o.present) return false;
    return !present || (device == o.device && inode == o.inode && size == o.size &&
                        modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
                        changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec);
  }
};

// The last immutable root loaded, kept with the path and identity of the file it was read
// from, so that the next immutable load of the unchanged file hands out the same root (+1)
// instead of reading and parsing it again: a check that counts and then reads costs one parse.
//
// - A root is remembered only when the file's change time lies clearly before the clock tick
//   in which its load began: a change made in that same tick could otherwise leave every
//   field of the identity as it was (where the file system hands out no finer time stamps).
// - Every lock-protected write of this process forgets it, when the lock is taken and again
//   when it is let go, and a load that began before either does not remember its tree.
// - It is dropped after $PLATFORM_REGISTRY_CACHE_IDLE_MS milliseconds (default 2000) without a
//   load that used it, by a thread that runs only while a root is remembered; with 0, loads
//   neither use nor remember one. The bundle's unload stops that thread; a child after fork
//   starts its own when it needs one.
class RememberedTree {
 public:
  // The count of forgets so far: a load notes it before opening the file and remembers its
  // root only when it is unchanged.
  uint64_t epoch();
  // The remembered root, +1, when it was read from path and the file opened there now has
  // identity id; NULL otherwise, and a remembered root of another file is dropped.
  CFDictionaryRef copyIfCurrent(const std::string &path, const FileIdentity &id);
  // Remembers root (retained) as read from path with identity id, to be dropped after
  // idleMillis without use, when epochAtOpen is still the epoch and the file's change time
  // lies before loadStart (the coarse clock before the open).
  void remember(CFDictionaryRef root, const std::string &path, const FileIdentity &id, uint64_t epochAtOpen,
                const struct timespec &loadStart, long idleMillis);
  // Drops the remembered root and ends the epoch.
  void forget();

  // The idle time in milliseconds: $PLATFORM_REGISTRY_CACHE_IDLE_MS, else 2000. With 0 no
  // load uses or remembers a tree.
  static long idleMillis();

  RememberedTree();
  ~RememberedTree();  // stops the idle thread and releases the root
  RememberedTree(const RememberedTree &) = delete;
  RememberedTree &operator=(const RememberedTree &) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  static void *idleThreadMain(void *self);
  void idleLoop();
  // Starts the idle thread unless it runs; false when it cannot be started. Called locked;
  // *toJoin receives a finished thread still to be joined (after unlocking).
  bool startIdleThread(pthread_t *toJoin, bool *mustJoin);
  static void prepareFork();
  static void parentAfterFork();
  static void childAfterFork();

  std::mutex lock_;
  std::condition_variable wake_;
  CFDictionaryRef root_ = nullptr;
  std::string path_;
  FileIdentity id_;
  Clock::time_point lastUse_{};
  Clock::duration idle_{};
  uint64_t epoch_ = 0;
  pthread_t thread_{};
  bool threadRunning_ = false;   // its loop has not yet let go of the root
  bool threadUnjoined_ = false;  // a thread was started and not yet joined
  bool stopping_ = false;
};

RememberedTree &rememberedTree();

// ---- The registry on a loaded tree ------------------------------------------------------

// The local preferences folder's path with a trailing '/', or "" when it cannot be found or is
// unsafe: reached through a link, or it or a folder above it in the local domain is writable
// by other users without the sticky bit. With create, missing folders are made (0755);
// without, a missing one gives "" and *missing (when given) is set.
std::string registryFolderPath(bool create = true, bool *missing = nullptr);

// The read engine on an already loaded root (no pool, no lock, no load).
SInt32 readCoreInRoot(CFDictionaryRef root, const char *productKey, SInt32 count, MCARec *records,
                      CFStringRef matchKey, bool usePriority, bool checkApplication, bool missingIsError,
                      bool validate);

// MCARecGetCount's count of one key on an already loaded root, without its log line.
SInt32 countInRoot(CFDictionaryRef root, const char *productKey);

}  // namespace ledger
