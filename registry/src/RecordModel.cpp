// RecordModel.cpp: the registry file and its records: conversion between MCARec and record
// dictionaries, validity rules, loading and saving the root, the lock, and the diagnostics switch.
#include "LedgerInternal.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <unordered_map>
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
PS_STATIC_TLS int tLockFd = -1;
// Set when the outermost operation of this thread wanted the lock and could not take it:
// its save is then refused rather than made unlocked.
PS_STATIC_TLS bool tLockFailed = false;

constexpr double kDefaultLockTimeout = 30.0;

// How long a writer waits for the lock: $PLATFORM_REGISTRY_LOCK_TIMEOUT seconds (a decimal
// number, 0 for one try), else 30.
double lockTimeout() {
  const char *text = getenv("PLATFORM_REGISTRY_LOCK_TIMEOUT");
  if (!text || !*text) return kDefaultLockTimeout;
  char *end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (errno != 0 || *end != 0 || !(v >= 0) || v > 86400.0 * 365) return kDefaultLockTimeout;
  return v;
}

// The lock file's path beside the registry file, or "" when the folder is not found.
std::string lockFilePath() {
  std::string folder = registryFolderPath();
  return folder.empty() ? folder : folder + kLockFileName;
}

}  // namespace

RegistryLock::RegistryLock() {
  if (tLockDepth > 0) {
    // Already held (or already failed) by this thread, through the operation this one is part of.
    nested_ = true;
    ++tLockDepth;
    return;
  }
  rememberedTree().forget();
  std::string path = lockFilePath();
  if (!path.empty()) {
    fd_ = ps::openLockFile(path, true);
    if (fd_ >= 0 && !ps::lockWithin(fd_, lockTimeout())) {
      close(fd_);
      fd_ = -1;
    }
  }
  // A writer that cannot hold the lock must not save: that would reopen the lost-update
  // window the lock exists to close.
  tLockFailed = fd_ < 0;
  tLockDepth = 1;
  tLockFd = fd_;
}

RegistryLock::~RegistryLock() {
  if (nested_) {
    --tLockDepth;
    return;
  }
  tLockDepth = 0;
  tLockFd = -1;
  tLockFailed = false;
  if (fd_ >= 0) close(fd_);  // closing the descriptor releases the lock
  // A load of another thread that ran during the write may have remembered what it replaced.
  rememberedTree().forget();
}

bool RegistryLock::heldExclusively() { return tLockDepth > 0 && tLockFd >= 0; }

bool RegistryLock::exclusiveFailed() { return tLockDepth > 0 && tLockFailed; }

bool RegistryLock::insideWrite() { return tLockDepth > 0; }

namespace {

// A folder others may replace names in: writable by others and without the sticky bit.
bool writableByOthers(const struct stat &st) { return (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX); }

// Says once per process why the registry's folder is refused (every operation then fails).
void reportUnsafeFolder(const std::string &path) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    NSLog(CFSTR("ProductLedger: the registry's folder %s is not used: it or a folder above it in the local "
                "domain is a link or can be changed by other users"),
          path.c_str());
}

}  // namespace

// The local domain's preferences folder, reached from the domain's root one component at a
// time without following links (missing folders are made 0755), and refused when any folder
// of the walk, the root included, lets other users replace names in it: otherwise another user
// could swap in a link or a folder of their own between our checks and our opens.
std::string registryFolderPath(bool create, bool *missing) {
  if (missing) *missing = false;
  FSRef rootRef;
  if (FSFindFolder(kLocalDomain, kDomainTopLevelFolderType, create, &rootRef) != noErr) {
    if (missing && !create) *missing = true;
    return {};
  }
  char rootPath[PATH_MAX];
  if (FSRefMakePath(&rootRef, reinterpret_cast<UInt8 *>(rootPath), sizeof rootPath) != noErr) return {};
  std::string path = rootPath;
  int fd = open(rootPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  bool safe = fstat(fd, &st) == 0 && !writableByOthers(st);
  for (const char *component : {"Library", "Preferences"}) {
    if (!safe) break;
    path += path.back() == '/' ? component : std::string("/") + component;
    int next = openat(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && !create) {
      // Nothing was ever saved here; a reader leaves the domain as it found it.
      if (missing) *missing = true;
      close(fd);
      return {};
    }
    if (next < 0 && errno == ENOENT) {
      // Another writer may make it at the same moment; then its folder is the one to open.
      const bool made = mkdirat(fd, component, 0755) == 0;
      if (made || errno == EEXIST) next = openat(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (made && next >= 0) (void)fchmod(next, 0755);
    }
    const int openError = errno;
    close(fd);
    fd = next;
    if (fd < 0) {
      // A link where a folder belongs (O_NOFOLLOW with O_DIRECTORY says ENOTDIR for one).
      if (openError == ELOOP || openError == ENOTDIR) reportUnsafeFolder(path);
      return {};
    }
    safe = fstat(fd, &st) == 0 && !writableByOthers(st);
  }
  close(fd);
  if (!safe) {
    reportUnsafeFolder(path);
    return {};
  }
  if (path.size() >= PATH_MAX) return {};
  return path + '/';
}

namespace {

// Removes the temporary files that saves interrupted by a crash left beside the registry.
// A temporary is named ".<registry>.<process ID>.<random>.tmp" by the process writing it, so
// only those whose process is gone are removed: a save in flight elsewhere (a writer that
// does not hold the lock, or another program) keeps its file. A name without a process ID
// (an older writer's) goes once it is ten minutes old. Links are removed as names, never
// followed.
void removeStaleTemporaries(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = std::string(".") + kRegistryFileName + ".";
  const time_t now = time(nullptr);
  while (struct dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    size_t dot = middle.find('.');
    bool hasPid = dot != std::string::npos && dot > 0 && dot <= 10 &&
                  middle.find_first_not_of("0123456789") == dot;
    struct stat st;
    std::string path = folder + name;
    if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (hasPid) {
      long pid = strtol(middle.c_str(), nullptr, 10);
      if (pid <= 0 || pid > INT_MAX || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    } else if (now - st.st_mtime < 600) {
      continue;
    }
    unlink(path.c_str());
  }
  closedir(dir);
}

// The identity of what stands at the path now, without following a link.
FileIdentity identityAt(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? FileIdentity::of(st) : FileIdentity{};
}

// The file each root was loaded from, so that a save can tell whether the file changed since:
// keyed by the root's address and checked against a weak reference, so that a freed root's
// entry never speaks for a new object at the same address.
// A root's load: the file's identity then, and how many entries the load could not keep
// (duplicate keys, the last winning; integers out of range, kept as reals), which a save of
// the tree would lose for good.
struct LoadRecord {
  FileIdentity id;
  CFIndex dropped = 0;
};

class LoadedRoots {
 public:
  void remember(CFTypeRef root, const LoadRecord &load) {
    std::lock_guard<std::mutex> g(lock_);
    if (entries_.size() >= pruneAt_) prune();
    Entry &e = entries_[root];
    if (!e.ref) e.ref = std::make_unique<ps::WeakRef>();
    e.ref->store(static_cast<const NSObject *>(root));
    e.load = load;
  }
  std::optional<LoadRecord> find(CFTypeRef root) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(root);
    if (it == entries_.end() || !it->second.ref->refersTo(static_cast<const NSObject *>(root))) return std::nullopt;
    return it->second.load;
  }

 private:
  struct Entry {
    std::unique_ptr<ps::WeakRef> ref;
    LoadRecord load;
  };
  void prune() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      id alive = it->second.ref->loadRetained();
      if (alive) {
        alive->release();
        ++it;
      } else {
        it = entries_.erase(it);
      }
    }
    pruneAt_ = std::max<size_t>(64, entries_.size() * 2);
  }
  std::mutex lock_;
  std::unordered_map<CFTypeRef, Entry> entries_;
  size_t pruneAt_ = 64;
};

LoadedRoots &loadedRoots() {
  static auto *r = new LoadedRoots;  // never destroyed: roots may outlive the bundle's statics
  return *r;
}

// The largest registry file that is read or written: 256 MiB, or $PLATFORM_REGISTRY_MAX_SIZE
// bytes. A bigger file is refused before anything is read, so a huge or hostile file cannot
// exhaust memory, and a save never writes what could not be read back.
size_t registrySizeLimit() {
  constexpr size_t kDefault = size_t(256) << 20;
  const char *text = getenv("PLATFORM_REGISTRY_MAX_SIZE");
  if (!text || !*text) return kDefault;
  char *end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 10);
  if (errno != 0 || *end != 0 || v == 0 || text[0] == '-') return kDefault;
  return static_cast<size_t>(std::min<unsigned long long>(v, SIZE_MAX - 1));  // SIZE_MAX means no limit to readFile
}

// The registry file opened for reading: without following a link or blocking on a FIFO, and
// checked once open (a regular file within the size limit, with no other name; none at all
// when a save replaced it since the open, which still leaves a whole snapshot), so that what
// is read is what was checked. Its identity is known before anything is read, so an unchanged
// file need not be read at all.
class OpenRegistryFile {
 public:
  OpenRegistryFile() = default;
  OpenRegistryFile(const OpenRegistryFile &) = delete;
  OpenRegistryFile &operator=(const OpenRegistryFile &) = delete;
  ~OpenRegistryFile() {
    if (fd_ >= 0) close(fd_);
  }

  // 0, or an errno (ENOENT when there is no file).
  int open(const std::string &path) {
    fd_ = ps::openForReading(path, registrySizeLimit(), O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, &st_);
    if (fd_ < 0) return -fd_;
    if (st_.st_nlink > 1) return EINVAL;
    id_ = FileIdentity::of(st_);
    return 0;
  }

  const FileIdentity &identity() const { return id_; }

  // Reads the whole file through the open descriptor: 0, or an errno (bytes is then empty).
  int read(std::string &bytes) { return ps::readOpened(fd_, st_, bytes, registrySizeLimit()); }

 private:
  int fd_ = -1;
  struct stat st_ = {};
  FileIdentity id_;
};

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
  // An immutable load may be answered from the remembered tree, outside a write of this
  // thread: a write reads what the file holds under the lock. Mutable trees are the caller's
  // to change, so they are always read anew.
  RememberedTree &remembered = rememberedTree();
  const long idleMillis = RememberedTree::idleMillis();
  const bool useRemembered = !mutableTree && !RegistryLock::insideWrite() && idleMillis > 0;
  const uint64_t epoch = useRemembered ? remembered.epoch() : 0;
  struct timespec loadStart = {};
  clock_gettime(CLOCK_REALTIME_COARSE, &loadStart);
  // Reading never creates the registry's folders: a missing folder is a missing registry.
  bool missing = false;
  std::string folder = registryFolderPath(false, &missing);
  if (folder.empty() && !missing) {
    remembered.forget();
    return nullptr;
  }
  const std::string path = folder + kRegistryFileName;
  OpenRegistryFile file;
  // Only a regular file is the registry: a link planted at its name (or a folder, a FIFO, a
  // device) does not load, so no operation reads through it or replaces it.
  int e = missing ? ENOENT : file.open(path);
  if (e != 0) remembered.forget();
  if (e == ENOENT) {
    if (fileExists) *fileExists = false;
    if (!mutableTree) return nullptr;
    CFMutableDictionaryRef empty =
        CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (empty) loadedRoots().remember(empty, LoadRecord{});
    return empty;
  }
  if (e != 0) return nullptr;
  // The file is the one the remembered tree was read from: that tree (whose load record is
  // still the one its parse left) is the answer.
  if (useRemembered)
    if (CFDictionaryRef root = remembered.copyIfCurrent(path, file.identity())) return mutableDictionary(root);
  std::string bytes;
  if (file.read(bytes) != 0) return nullptr;
  ps::CFRef<CFDataRef> data(CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                                        static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
  if (!data) return nullptr;
  CFStringRef errorString = nullptr;
  CFIndex dropped = 0;
  CFPropertyListRef plist = PSPropertyListCreateCountingLosses(
      kCFAllocatorDefault, data, mutableTree ? kCFPropertyListMutableContainersAndLeaves : kCFPropertyListImmutable,
      &dropped, &errorString);
  if (errorString) CFRelease(errorString);
  if (!plist) return nullptr;
  if (!isDictionary(plist)) {
    CFRelease(plist);
    return nullptr;
  }
  const auto root = static_cast<CFDictionaryRef>(plist);
  loadedRoots().remember(root, LoadRecord{file.identity(), dropped});
  if (useRemembered) remembered.remember(root, path, file.identity(), epoch, loadStart, idleMillis);
  // An immutable root is handed out under the mutable type, as the platform's loader does;
  // callers that asked for an immutable tree never change it.
  return mutableDictionary(root);
  PS_GUARD_END(nullptr)
}

// Saves under the lock (taken here when the caller does not hold it), and only over the file
// the root was loaded from: when another writer replaced the registry since, saving this
// tree would drop that writer's records, so the save is refused and nothing is written.
Boolean MCARootSaveToFile(CFDictionaryRef root) {
  if (!root) return false;
  PS_GUARD_BEGIN
  RegistryLock lock;
  if (RegistryLock::exclusiveFailed()) return false;
  std::string folder = registryFolderPath();
  if (folder.empty()) return false;
  const std::string path = folder + kRegistryFileName;
  std::optional<LoadRecord> loaded = loadedRoots().find(root);
  if (loaded && !(loaded->id == identityAt(path))) return false;
  if (loaded && loaded->dropped > 0) {
    NSLog(CFSTR("ProductLedger: %s is not saved: reading it lost %ld entries (duplicate keys, or integers out "
                "of range) that a save would drop for good; repair the file first"),
          path.c_str(), static_cast<long>(loaded->dropped));
    return false;
  }
  ps::CFRef<CFDataRef> xml(CFPropertyListCreateXMLData(kCFAllocatorDefault, root));
  if (!xml || static_cast<size_t>(CFDataGetLength(xml)) > registrySizeLimit()) return false;
  removeStaleTemporaries(folder);
  // The platform's atomic write refuses a registry the caller may not write and a link at its
  // name. A new registry is readable by all and writable by its owner whatever the caller's
  // umask; an existing one keeps its mode.
  struct stat existing;
  const int mode = lstat(path.c_str(), &existing) != 0 && errno == ENOENT ? 0644 : -1;
  if (PSAtomicWriteFile(path.c_str(), CFDataGetBytePtr(xml), static_cast<size_t>(CFDataGetLength(xml)), mode) != 0)
    return false;
  // The tree is now what the file holds: a later save of it is not stale.
  loadedRoots().remember(root, LoadRecord{identityAt(path), 0});
  return true;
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
