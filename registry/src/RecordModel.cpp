// RecordModel.cpp: the registry file and its records: conversion between MCARec and record
// dictionaries, validity rules, loading and saving the root, the lock, and the diagnostics switch.
#include "LedgerInternal.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
Boolean gEnableLog = 0;
const char *const kReadPriorityProducts[2] = {"Lumenfold", "Talvo Darkroom"};
const char *const kReadPriorityNames[2] = {"Lumenfold", "Talvo Darkroom"};
}

namespace ledger {

CFStringRef keyName() { return CFSTR("name"); }
CFStringRef keyRegion() { return CFSTR("region"); }
CFStringRef keyLanguage() { return CFSTR("language"); }
CFStringRef keyVersion() { return CFSTR("version"); }
CFStringRef keyInformation() { return CFSTR("information"); }
CFStringRef keyAppInfo() { return CFSTR("appinfo"); }
CFStringRef keyPath() { return CFSTR("path"); }
CFStringRef keyCreator() { return CFSTR("creator"); }
CFStringRef registryFileName() { return CFSTR("com.talvo.MCA.plist"); }

CFStringRef createNameString(const MCARec *record) {
  if (!record || !fitsNameField(record->name)) return nullptr;
  return CFStringCreateWithGenericCString(record->name);
}

CFURLRef copyRegistryFolderURL() {
  return CFURLCreateFromFindFolder(kLocalDomain, kPreferencesFolderType, true, nullptr, false);
}

// ---- Scratch scope ----------------------------------------------------------------------

ScratchScope::ScratchScope() : pool_(nullptr) {
  try {
    if (NSAutoreleasePool *p = NSAutoreleasePool::alloc()) pool_ = p->init();
  } catch (...) {
    pool_ = nullptr;
  }
}

ScratchScope::~ScratchScope() {
  if (pool_) pool_->release();
}

// ---- The registry lock ------------------------------------------------------------------

namespace {

// The bundle is loaded with dlopen, so its per-thread state would live in dynamically
// allocated TLS blocks; these few bytes take the static TLS surplus instead (initial-exec):
// no __tls_get_addr on every operation, and no dynamic block for leak checkers to misread.
#define PS_STATIC_TLS thread_local __attribute__((tls_model("initial-exec")))
PS_STATIC_TLS int tLockDepth = 0;
PS_STATIC_TLS RegistryLock::Mode tLockMode = RegistryLock::kShared;
PS_STATIC_TLS int tLockFd = -1;
// Set when the outermost operation of this thread wanted the exclusive lock and could not
// take it: its save is then refused rather than made unlocked.
PS_STATIC_TLS bool tExclusiveLockFailed = false;

// The lock file's path beside the registry file, or "" when the folder is not found.
std::string lockFilePath() {
  std::string folder = registryFolderPath();
  return folder.empty() ? folder : folder + kLockFileName;
}

// Opens the lock file without following a link planted at its name; only a regular file
// serves as the lock.
int openLockFile(const std::string &path, int flags) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

void lockRetrying(int fd, int op) {
  while (flock(fd, op) != 0 && errno == EINTR) {
  }
}

}  // namespace

RegistryLock::RegistryLock(Mode mode) {
  if (tLockDepth > 0) {
    // Already held by this thread, through the operation this one is part of.
    nested_ = true;
    ++tLockDepth;
    if (mode == kExclusive && tLockMode == kShared && tLockFd >= 0) {
      lockRetrying(tLockFd, LOCK_EX);
      tLockMode = kExclusive;
      upgraded_ = true;
    }
    return;
  }
  std::string path = lockFilePath();
  if (!path.empty()) {
    // Writers create the lock file (once; it is never removed). Readers never create
    // anything: with no lock file no writer has started, and saves replace the registry
    // atomically, so an unlocked read still sees one whole file.
    if (mode == kExclusive) {
      fd_ = openLockFile(path, O_RDWR | O_CREAT);
      if (fd_ < 0) fd_ = openLockFile(path, O_RDONLY);
    } else {
      fd_ = openLockFile(path, O_RDONLY);
    }
    if (fd_ >= 0) lockRetrying(fd_, mode == kExclusive ? LOCK_EX : LOCK_SH);
  }
  // A writer that cannot hold the lock must not save: that would reopen the lost-update
  // window the lock exists to close.
  tExclusiveLockFailed = mode == kExclusive && fd_ < 0;
  tLockDepth = 1;
  tLockMode = mode;
  tLockFd = fd_;
}

RegistryLock::~RegistryLock() {
  if (nested_) {
    --tLockDepth;
    if (upgraded_) {
      lockRetrying(tLockFd, LOCK_SH);
      tLockMode = kShared;
    }
    return;
  }
  tLockDepth = 0;
  tLockFd = -1;
  tExclusiveLockFailed = false;
  if (fd_ >= 0) close(fd_);  // closing the descriptor releases the lock
}

bool RegistryLock::heldExclusively() { return tLockDepth > 0 && tLockMode == kExclusive && tLockFd >= 0; }

bool RegistryLock::exclusiveFailed() { return tLockDepth > 0 && tExclusiveLockFailed; }

std::string registryFolderPath() {
  ps::CFRef<CFURLRef> folder(copyRegistryFolderURL());
  if (!folder) return {};
  auto path = ps::fsPath(folder.get());
  if (!path || path->size() >= PATH_MAX) return {};
  std::string p = path->c_str();
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

namespace {

// Removes the temporary files that saves interrupted by a crash left beside the registry.
// Only writers holding the exclusive lock create such names, so under that lock every one
// found is an orphan. Links are removed as names, never followed.
void removeOrphanedTemporaries(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = std::string(".") + kRegistryFileName + ".";
  while (struct dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    struct stat st;
    std::string path = folder + name;
    if (lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) unlink(path.c_str());
  }
  closedir(dir);
}

}  // namespace

}  // namespace ledger

using namespace ledger;

namespace {

// Reads a number of the 32-bit long type; false when it is not one or does not fit.
bool getLong(CFTypeRef value, SInt32 *out) {
  if (!isNumber(value)) return false;
  SInt32 v = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &v)) return false;
  *out = v;
  return true;
}

bool setLong(CFMutableDictionaryRef dict, CFStringRef key, SInt32 value) {
  ps::CFRef<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, &value));
  if (!number) return false;
  CFDictionarySetValue(dict, key, number);
  return true;
}

}  // namespace

extern "C" {

// ---- Record conversion ------------------------------------------------------------------

Boolean MCARecSetValueFromDictionary(MCARec *record, CFDictionaryRef dict) {
  if (!record || !dict) return false;
  PS_GUARD_BEGIN
  bool ok = true;
  CFTypeRef name = CFDictionaryGetValue(dict, keyName());
  char text[kNameFieldSize];
  if (isString(name) && CFStringGetGenericCString(static_cast<CFStringRef>(name), text, sizeof text))
    std::memcpy(record->name, text, strnlen(text, sizeof text - 1) + 1);
  else
    ok = false;

  struct Field {
    CFStringRef key;
    char *bytes;
  };
  const Field fields[] = {{keyRegion(), record->region}, {keyLanguage(), record->language}, {keyVersion(), record->version}};
  for (const Field &f : fields) {
    SInt32 v;
    if (getLong(CFDictionaryGetValue(dict, f.key), &v))
      unpackField(v, f.bytes);
    else
      ok = false;
  }
  SInt32 info;
  if (getLong(CFDictionaryGetValue(dict, keyInformation()), &info))
    record->information = static_cast<UInt32>(info);
  else
    ok = false;
  return ok;
  PS_GUARD_END(false)
}

Boolean CFDictionarySetValueFromMCARec(CFMutableDictionaryRef dict, const MCARec *record) {
  if (!dict || !record) return false;
  PS_GUARD_BEGIN
  bool ok = true;
  ps::CFRef<CFStringRef> name(createNameString(record));
  if (name)
    CFDictionarySetValue(dict, keyName(), name);
  else
    ok = false;
  ok = setLong(dict, keyRegion(), packField(record->region)) && ok;
  ok = setLong(dict, keyLanguage(), packField(record->language)) && ok;
  ok = setLong(dict, keyVersion(), packField(record->version)) && ok;
  ok = setLong(dict, keyInformation(), static_cast<SInt32>(record->information)) && ok;
  return ok;
  PS_GUARD_END(false)
}

MCARec *MCARecCopy(const MCARec *source, MCARec *destination) {
  if (source && destination) std::memmove(destination, source, sizeof(MCARec));
  return destination;
}

Boolean MCARecIsEqualInKey(const MCARec *record, CFDictionaryRef dict, CFStringRef key) {
  if (!record || !dict || !key) return false;
  PS_GUARD_BEGIN
  CFTypeRef value = CFDictionaryGetValue(dict, key);
  if (!value || !CFEqual(key, keyName())) return false;
  ps::CFRef<CFStringRef> name(createNameString(record));
  return name && CFEqual(value, name);
  PS_GUARD_END(false)
}

UInt32 MCANumberGetInteger(CFNumberRef number) {
  PS_GUARD_BEGIN
  SInt32 v;
  if (!getLong(number, &v)) return 0xFFFFFFFFu;
  char digits[5];
  unpackField(v, digits);
  for (int i = 0; i < 4; ++i)
    if (digits[i] < '0' || digits[i] > '9') digits[i] = '0';
  digits[4] = 0;
  unsigned long result = 0;
  std::sscanf(digits, "%lu", &result);
  return static_cast<UInt32>(result);
  PS_GUARD_END(0xFFFFFFFFu)
}

// ---- Validation -------------------------------------------------------------------------

Boolean MCADictionaryIsValid(CFDictionaryRef dict) {
  if (!dict) return true;
  PS_GUARD_BEGIN
  CFTypeRef name = CFDictionaryGetValue(dict, keyName());
  CFTypeRef version = CFDictionaryGetValue(dict, keyVersion());
  if (!isString(name) || !isNumber(version)) return true;
  if (CFStringCompare(static_cast<CFStringRef>(name), CFSTR("Talvo Darkroom"), 0) != kCFCompareEqualTo) return true;
  const UInt32 v = MCANumberGetInteger(static_cast<CFNumberRef>(version));
  LEDGER_LOG("minimum version (%lu) vs MCA(%lu)", 4200UL, static_cast<unsigned long>(v));
  return v > 4199u;
  PS_GUARD_END(true)
}

Boolean MCADictionaryIsValidAppInfo(CFDictionaryRef dict, Boolean *hasAppInfo) {
  if (!dict) return true;
  PS_GUARD_BEGIN
  CFTypeRef appInfo = CFDictionaryGetValue(dict, keyAppInfo());
  if (!isDictionary(appInfo)) {
    if (hasAppInfo) *hasAppInfo = false;
    return true;
  }
  if (hasAppInfo) *hasAppInfo = true;
  auto info = static_cast<CFDictionaryRef>(appInfo);
  CFTypeRef path = CFDictionaryGetValue(info, keyPath());
  CFTypeRef creator = CFDictionaryGetValue(info, keyCreator());
  if (!isString(path) || !isString(creator)) return false;
  if (!NSFileManager::defaultManager()->fileExistsAtPath_(static_cast<CFStringRef>(path))) return false;
  ps::CFRef<CFStringRef> code(CFStringCopyHFSCreator(static_cast<CFStringRef>(path)));
  return code && CFStringCompare(code, static_cast<CFStringRef>(creator), 0) == kCFCompareEqualTo;
  PS_GUARD_END(false)
}

// ---- Loading and saving -----------------------------------------------------------------

CFMutableDictionaryRef MCARootCopyFromFile(Boolean mutableTree, Boolean *fileExists) {
  if (fileExists) *fileExists = true;
  PS_GUARD_BEGIN
  ps::CFRef<CFURLRef> folder(copyRegistryFolderURL());
  if (!folder) return nullptr;
  CFBooleanRef exists = CFURLContainerIsExists(folder, registryFileName(), false);
  if (!exists) return nullptr;
  // Only a regular file is the registry: a link planted at its name (or a folder, a device)
  // does not load, so no operation reads through it or replaces it.
  if (exists == kCFBooleanTrue) {
    std::string path = registryFolderPath();
    struct stat st;
    if (path.empty() || lstat((path + kRegistryFileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  }
  if (exists != kCFBooleanTrue && fileExists) *fileExists = false;
  if (mutableTree && exists != kCFBooleanTrue)
    return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                     &kCFTypeDictionaryValueCallBacks);
  CFPropertyListRef plist = CFPropertyListCreateWithFileInURL(folder, registryFileName(), mutableTree);
  if (!plist) return nullptr;
  if (!isDictionary(plist)) {
    CFRelease(plist);
    return nullptr;
  }
  // An immutable root is handed out under the mutable type, as the platform's loader does;
  // callers that asked for an immutable tree never change it.
  return mutableDictionary(static_cast<CFDictionaryRef>(plist));
  PS_GUARD_END(nullptr)
}

Boolean MCARootSaveToFile(CFDictionaryRef root) {
  if (!root) return false;
  PS_GUARD_BEGIN
  if (RegistryLock::exclusiveFailed()) return false;
  ps::CFRef<CFURLRef> folder(copyRegistryFolderURL());
  if (!folder) return false;
  // (The platform's whole-file write itself refuses a registry the caller may not write and
  // a link at its name.)
  if (RegistryLock::heldExclusively()) {
    std::string path = registryFolderPath();
    if (!path.empty()) removeOrphanedTemporaries(path);
  }
  return CFPropertyListSaveToFileInURL(root, folder, registryFileName());
  PS_GUARD_END(false)
}

CFArrayRef MCARootGetArrayForName(CFDictionaryRef root, const char *productKey, Boolean create, Boolean *containsKey) {
  if (containsKey) *containsKey = true;
  if (!root || !productKey) return nullptr;
  PS_GUARD_BEGIN
  ps::CFRef<CFStringRef> key(CFStringCreateWithGenericCString(productKey));
  if (!key) return nullptr;
  const bool has = CFDictionaryContainsKey(root, key);
  if (containsKey) *containsKey = has;
  if (create && !has) {
    ps::CFRef<CFMutableArrayRef> array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    if (array) CFDictionarySetValue(mutableDictionary(root), key, array);
  }
  CFTypeRef value = CFDictionaryGetValue(root, key);
  return isArray(value) ? static_cast<CFArrayRef>(value) : nullptr;
  PS_GUARD_END(nullptr)
}

// ---- Diagnostics ------------------------------------------------------------------------

void MCADebug(void) { enableLog(); }

void MCAAutoDebug(void) {
  if (logEnabled()) return;
  PS_GUARD_BEGIN
  CFBundleRef main = CFBundleGetMainBundle();
  if (!main) return;
  if (CFBundleGetValueForInfoDictionaryKey(main, CFSTR("MCADebug")) == kCFBooleanTrue) enableLog();
  PS_GUARD_END_VOID
}

}  // extern "C"
