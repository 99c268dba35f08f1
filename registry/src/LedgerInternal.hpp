// LedgerInternal.hpp: what the ProductLedger sources share (private to the bundle).
#pragma once

#include <ProductLedger/ProductLedger.h>

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/CoreServices.h>
#include <Foundation/Foundation.h>

#include <cstring>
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
// operation built on another) does not take it again.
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

 private:
  int fd_ = -1;
  bool nested_ = false;
};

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
