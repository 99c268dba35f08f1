// NSUserDefaults.cpp: the user's preferences: the search list of domains, the files of the
// application's and the global domain, and synchronize's locked read-merge-write.
//
// The application's domain in memory is the file as last read plus this process's changes
// since; the changes are also kept apart (`pending`, kCFNull marking a removal), so that
// synchronize can put exactly them on top of what the file holds by then. Without that, a
// process would write back its stale copy of keys another process changed meanwhile.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ps::CFRef;
using ps::pooled;

constexpr double kDefaultLockTimeout = 10.0;
// Larger preference files are not read (and so never replaced by a save).
constexpr std::size_t kMaxFileSize = std::size_t(1) << 30;
constexpr int kMaxDepth = 512;
const char kGlobalFileName[] = ".GlobalPreferences";

// ---- Names and places -------------------------------------------------------------------

// A name that can stand as a file's name inside the Preferences folder: not empty, no '/',
// and no leading '.', which would reach the global domain's file, a lock file or "..".
bool isDomainFileName(const std::string &name) {
  return !name.empty() && name.size() <= 200 && name[0] != '.' && name.find('/') == std::string::npos;
}

// The home folder as path strings expand "~" ($HOME, else the password database); "" when
// there is none.
std::string homeFolder() {
  uintptr_t pool = PSAutoreleasePoolPush();
  std::string home;
  try {
    std::optional<std::string> p = ps::fsPath(CFSTR("~")->stringByExpandingTildeInPath());
    if (p && !p->empty() && (*p)[0] == '/') home = *p;
  } catch (...) {
  }
  PSAutoreleasePoolPop(pool);
  return home;
}

// The application's domain: the main bundle's identifier, else the executable's name.
std::string applicationIdentifier() {
  CFBundleRef main = CFBundleGetMainBundle();
  if (std::optional<std::string> id = ps::utf8(main ? CFBundleGetIdentifier(main) : nullptr); id && isDomainFileName(*id))
    return *id;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, size_t(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    std::string name = exe.substr(exe.rfind('/') + 1);
    if (isDomainFileName(name)) return name;
  }
  std::string name = program_invocation_short_name ? program_invocation_short_name : "";
  return isDomainFileName(name) ? name : std::string();
}

CFStringRef newString(const std::string &s) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(s.data()), CFIndex(s.size()),
                                 kCFStringEncodingUTF8, false);
}

CFMutableDictionaryRef newDictionary(CFDictionaryRef from = nullptr) {
  return from ? CFDictionaryCreateMutableCopy(nullptr, 0, from)
              : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// ---- The argument domain ----------------------------------------------------------------

// "-Key value" pairs of /proc/self/cmdline after the program's name. A value that reads as a
// property list (old-style text or XML) is that object; any other is the string itself.
CFDictionaryRef newArgumentDomain() {
  CFMutableDictionaryRef d = newDictionary();
  std::string all;
  if (ps::readFile("/proc/self/cmdline", all) != 0) return d;
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string &a = args[i];
    if (a.size() < 2 || a[0] != '-') continue;
    const std::string &text = args[++i];
    CFRef<CFStringRef> key(newString(a.substr(1)));
    CFRef<CFStringRef> string(newString(text));
    if (!key || !string) continue;  // not UTF-8
    CFRef<CFDataRef> bytes(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(text.data()), CFIndex(text.size())));
    CFRef<CFPropertyListRef> value(
        bytes ? CFPropertyListCreateFromXMLData(nullptr, bytes, kCFPropertyListImmutable, nullptr) : nullptr);
    CFDictionarySetValue(d, key.get(), value ? value.get() : static_cast<CFTypeRef>(string.get()));
  }
  return d;
}

// ---- Values -----------------------------------------------------------------------------

// True for a tree of the property-list types (string, data, number, Boolean, date, array,
// dictionary with string keys), at most kMaxDepth levels deep (so no cycle passes).
bool isPropertyListTree(CFTypeRef v, int depth) {
  if (!v || depth > kMaxDepth) return false;
  CFTypeID t = CFGetTypeID(v);
  if (t == CFStringGetTypeID() || t == CFDataGetTypeID() || t == CFNumberGetTypeID() || t == CFBooleanGetTypeID() ||
      t == CFDateGetTypeID())
    return true;
  if (t == CFArrayGetTypeID()) {
    auto a = static_cast<CFArrayRef>(v);
    for (CFIndex i = 0, n = CFArrayGetCount(a); i < n; ++i)
      if (!isPropertyListTree(CFArrayGetValueAtIndex(a, i), depth + 1)) return false;
    return true;
  }
  if (t == CFDictionaryGetTypeID()) {
    auto d = static_cast<CFDictionaryRef>(v);
    std::vector<const void *> keys(size_t(CFDictionaryGetCount(d))), values(keys.size());
    CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i)
      if (!ps::isType(keys[i], kPSTypeIDString) || !isPropertyListTree(values[i], depth + 1)) return false;
    return true;
  }
  return false;
}

// ---- Files ------------------------------------------------------------------------------

struct DomainFile {
  enum State { kMissing, kRead, kDamaged, kUnreadable } state = kMissing;
  CFRef<CFDictionaryRef> dict;  // kRead only
  struct stat st {};            // what was read (kRead, kDamaged)
};

// Reads a domain's file without following a link at its name or blocking on a FIFO. A file
// that holds no property list, or one whose root is not a dictionary, is damaged; an empty
// file reads as an empty domain.
DomainFile readDomainFile(const std::string &path) {
  DomainFile f;
  std::string bytes;
  int err = ps::readFile(path, bytes, kMaxFileSize, O_NOFOLLOW | O_NONBLOCK, &f.st);
  if (err == ENOENT || err == ENOTDIR) return f;
  if (err != 0) {
    f.state = DomainFile::kUnreadable;
    return f;
  }
  if (bytes.empty()) {
    f.state = DomainFile::kRead;
    f.dict.reset(newDictionary());
    return f;
  }
  CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size())));
  CFPropertyListFormat format = 0;
  CFRef<CFPropertyListRef> root(
      data ? CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, &format, nullptr) : nullptr);
  if (!root || CFGetTypeID(root) != CFDictionaryGetTypeID() || !CFPropertyListIsValid(root, format)) {
    f.state = DomainFile::kDamaged;
    return f;
  }
  f.state = DomainFile::kRead;
  f.dict.reset(static_cast<CFDictionaryRef>(root.release()));
  return f;
}

// Makes ~/Library and ~/Library/Preferences when missing (0700); true when the folder is there.
bool makePreferencesFolder(const std::string &home, const std::string &folder) {
  if (home.empty()) return false;
  for (const std::string &p : {home + "/Library", folder})
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Moves a damaged file aside as "<name>.damaged" (replacing an older one), provided it is
// still the file that was read; says so once.
bool keepDamagedFile(const std::string &path, const struct stat &read) {
  struct stat now;
  if (lstat(path.c_str(), &now) != 0) return errno == ENOENT;
  if (now.st_dev != read.st_dev || now.st_ino != read.st_ino) return false;  // replaced meanwhile: read again
  std::string aside = path + ".damaged";
  if (rename(path.c_str(), aside.c_str()) != 0) return false;
  NSLog(CFSTR("NSUserDefaults: %s is not a property list with a dictionary at its root; it was kept as %s and "
              "is replaced by the current settings"),
        path.c_str(), aside.c_str());
  return true;
}

// ---- The lock ---------------------------------------------------------------------------

// $PLATFORM_DEFAULTS_LOCK_TIMEOUT seconds (a decimal number, 0 for one try), else 10.
double lockTimeout() {
  const char *text = getenv("PLATFORM_DEFAULTS_LOCK_TIMEOUT");
  if (!text || !*text) return kDefaultLockTimeout;
  char *end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (errno != 0 || *end != 0 || !(v >= 0) || v > 3600.0) return kDefaultLockTimeout;
  return v;
}

// ---- The object -------------------------------------------------------------------------

class PSUserDefaults final : public NSUserDefaults {
 public:
  PSUserDefaults()
      : NSUserDefaults(NSUserDefaults::class_()),
        home_(homeFolder()),
        identifier_(applicationIdentifier()),
        lockTimeout_(lockTimeout()),
        arguments_(newArgumentDomain()),
        app_(newDictionary()),
        global_(newDictionary()),
        registration_(newDictionary()),
        pending_(newDictionary()) {
    if (!home_.empty()) folder_ = home_ + "/Library/Preferences";
    reloadLocked();
  }

  // The value for a key along the search list, retained; null when no domain has it.
  CFRef<CFTypeRef> lookup(const NSString *key) const {
    if (!ps::isType(key, kPSTypeIDString)) return {};
    std::lock_guard<std::mutex> g(lock_);
    for (CFDictionaryRef d : {static_cast<CFDictionaryRef>(arguments_.get()), static_cast<CFDictionaryRef>(app_.get()),
                              global_.get(), static_cast<CFDictionaryRef>(registration_.get())})
      if (const void *v = CFDictionaryGetValue(d, key)) return CFRef<CFTypeRef>::retain(v);
    return {};
  }

  // Records a change of the application's domain: value null removes the key.
  void change(const NSString *key, CFTypeRef value) {
    if (!ps::isType(key, kPSTypeIDString)) return;
    CFRef<CFStringRef> k(CFStringCreateCopy(nullptr, key));
    if (!k) return;
    std::lock_guard<std::mutex> g(lock_);
    if (value)
      CFDictionarySetValue(app_.get(), k.get(), value);
    else
      CFDictionaryRemoveValue(app_.get(), k.get());
    CFDictionarySetValue(pending_.get(), k.get(), value ? value : static_cast<CFTypeRef>(kCFNull));
  }

  void registerValues(CFDictionaryRef values) {
    if (!ps::isType(values, kPSTypeIDDictionary)) return;
    std::vector<const void *> keys(size_t(CFDictionaryGetCount(values))), vals(keys.size());
    CFDictionaryGetKeysAndValues(values, keys.data(), vals.data());
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < keys.size(); ++i)
      if (ps::isType(keys[i], kPSTypeIDString)) CFDictionarySetValue(registration_.get(), keys[i], vals[i]);
  }

  CFDictionaryRef copyMerged() const {
    std::lock_guard<std::mutex> g(lock_);
    CFRef<CFMutableDictionaryRef> out(newDictionary(registration_.get()));
    for (CFDictionaryRef d : {global_.get(), static_cast<CFDictionaryRef>(app_.get()),
                              static_cast<CFDictionaryRef>(arguments_.get())}) {
      std::vector<const void *> keys(size_t(CFDictionaryGetCount(d))), vals(keys.size());
      CFDictionaryGetKeysAndValues(d, keys.data(), vals.data());
      for (size_t i = 0; i < keys.size(); ++i) CFDictionarySetValue(out.get(), keys[i], vals[i]);
    }
    return CFDictionaryCreateCopy(nullptr, out.get());
  }

  // A new (+1) dictionary with a stored domain, or null.
  CFDictionaryRef copyDomain(const std::string &name) const {
    std::lock_guard<std::mutex> g(lock_);
    if (!identifier_.empty() && name == identifier_) return CFDictionaryCreateCopy(nullptr, app_.get());
    if (name == "NSGlobalDomain" || name == kGlobalFileName) return CFDictionaryCreateCopy(nullptr, global_.get());
    if (!isDomainFileName(name) || folder_.empty()) return nullptr;
    DomainFile f = readDomainFile(folder_ + "/" + name + ".plist");
    if (f.state == DomainFile::kRead) return f.dict.release();
    return f.state == DomainFile::kDamaged ? newDictionary() : nullptr;
  }

  bool hasChanges() const {
    std::lock_guard<std::mutex> g(lock_);
    return CFDictionaryGetCount(pending_.get()) > 0;
  }

  bool sync() {
    std::lock_guard<std::mutex> g(lock_);
    if (CFDictionaryGetCount(pending_.get()) == 0) {
      reloadLocked();
      return true;
    }
    bool saved = saveLocked();
    if (folder_.empty()) return saved;
    DomainFile global = readDomainFile(folder_ + "/" + kGlobalFileName + ".plist");
    global_.reset(global.state == DomainFile::kRead ? global.dict.release() : newDictionary());
    return saved;
  }

 private:
  std::string appPath() const { return folder_ + "/" + identifier_ + ".plist"; }

  // Reads both files again (no changes of this process are waiting).
  void reloadLocked() {
    if (folder_.empty()) return;
    if (!identifier_.empty()) {
      DomainFile app = readDomainFile(appPath());
      app_.reset(newDictionary(app.state == DomainFile::kRead ? app.dict.get() : nullptr));
    }
    DomainFile global = readDomainFile(folder_ + "/" + kGlobalFileName + ".plist");
    global_.reset(global.state == DomainFile::kRead ? global.dict.release() : newDictionary());
  }

  // Under the file lock: the file as it is now, this process's changes on top, written
  // atomically. On any failure the changes stay waiting and memory is left as it was.
  bool saveLocked() {
    if (identifier_.empty() || !makePreferencesFolder(home_, folder_)) return false;
    const std::string path = appPath();
    int fd = ps::openLockFile(folder_ + "/." + identifier_ + ".plist.lock", false);
    if (fd < 0) return false;
    bool saved = false;
    if (ps::lockWithin(fd, lockTimeout_)) {
      DomainFile file = readDomainFile(path);
      // A file that is there but cannot be read is never replaced: its settings would be lost.
      if (file.state != DomainFile::kUnreadable) {
        CFRef<CFMutableDictionaryRef> merged(newDictionary(file.state == DomainFile::kRead ? file.dict.get() : nullptr));
        std::vector<const void *> keys(size_t(CFDictionaryGetCount(pending_.get()))), vals(keys.size());
        CFDictionaryGetKeysAndValues(pending_.get(), keys.data(), vals.data());
        for (size_t i = 0; i < keys.size(); ++i) {
          if (vals[i] == kCFNull)
            CFDictionaryRemoveValue(merged.get(), keys[i]);
          else
            CFDictionarySetValue(merged.get(), keys[i], vals[i]);
        }
        CFRef<CFDataRef> xml(CFPropertyListCreateXMLData(nullptr, merged.get()));
        if (xml && (file.state != DomainFile::kDamaged || keepDamagedFile(path, file.st)) &&
            PSAtomicWriteFile(path.c_str(), CFDataGetBytePtr(xml), size_t(CFDataGetLength(xml)), 0600) == 0) {
          app_ = merged;
          CFDictionaryRemoveAllValues(pending_.get());
          saved = true;
        }
      }
    }
    close(fd);  // releases the lock
    return saved;
  }

  mutable std::mutex lock_;
  const std::string home_;
  const std::string identifier_;
  const double lockTimeout_;
  std::string folder_;  // "" without a home folder
  CFRef<CFDictionaryRef> arguments_;
  CFRef<CFMutableDictionaryRef> app_;
  CFRef<CFDictionaryRef> global_;
  CFRef<CFMutableDictionaryRef> registration_;
  CFRef<CFMutableDictionaryRef> pending_;
};

PSUserDefaults *impl(const NSUserDefaults *d) { return static_cast<PSUserDefaults *>(const_cast<NSUserDefaults *>(d)); }

// The shared object and its guard (immortal: the exit handler runs during static destruction).
struct Shared {
  std::mutex lock;
  PSUserDefaults *defaults = nullptr;
  bool exitHandlerSet = false;
};
Shared &shared() {
  static Shared *s = new Shared;
  return *s;
}

// Changes still waiting when the process exits normally are written.
void synchronizeAtExit() {
  Shared &s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.defaults) return;
  try {
    if (s.defaults->hasChanges()) s.defaults->sync();
  } catch (...) {
  }
}

CFNumberRef number(CFTypeRef v) {
  return ps::isType(v, kPSTypeIDNumber) || ps::isType(v, kPSTypeIDBoolean) ? static_cast<CFNumberRef>(v) : nullptr;
}

}  // namespace

// There is one shared object: alloc answers it, retained.
const NSClass *NSUserDefaults::class_() {
  static const NSClass *c = new NSClass("NSUserDefaults", NSObject::class_(), kPSTypeIDObject,
                                        [](const NSClass *) -> NSObject * { return standardUserDefaults()->retain(); });
  return c;
}

NSUserDefaults *NSUserDefaults::standardUserDefaults() {
  Shared &s = shared();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.defaults) s.defaults = new PSUserDefaults;
  if (!s.exitHandlerSet) s.exitHandlerSet = atexit(&synchronizeAtExit) == 0;
  return s.defaults;
}
PS_CLASS_METHOD(NSUserDefaults, standardUserDefaults);

void NSUserDefaults::resetStandardUserDefaults() {
  Shared &s = shared();
  PSUserDefaults *old;
  {
    std::lock_guard<std::mutex> g(s.lock);
    old = std::exchange(s.defaults, nullptr);
  }
  if (!old) return;
  old->sync();
  old->release();
}
PS_CLASS_METHOD(NSUserDefaults, resetStandardUserDefaults);

id NSUserDefaults::objectForKey_(const NSString *key) const {
  return pooled<NSObject>(impl(this)->lookup(key).release());
}
PS_METHOD(NSUserDefaults, objectForKey_);

NSString *NSUserDefaults::stringForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  if (ps::isType(v, kPSTypeIDString)) return pooled<NSString>(v.release());
  if (ps::isType(v, kPSTypeIDBoolean))
    return const_cast<NSString *>(static_cast<const NSString *>(CFBooleanGetValue(static_cast<CFBooleanRef>(v.get())) ? CFSTR("1") : CFSTR("0")));
  if (ps::isType(v, kPSTypeIDNumber)) return static_cast<const NSNumber *>(number(v))->stringValue();
  return nil;
}
PS_METHOD(NSUserDefaults, stringForKey_);

NSArray *NSUserDefaults::arrayForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  return ps::isType(v, kPSTypeIDArray) ? pooled<NSArray>(v.release()) : nil;
}
PS_METHOD(NSUserDefaults, arrayForKey_);

NSDictionary *NSUserDefaults::dictionaryForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  return ps::isType(v, kPSTypeIDDictionary) ? pooled<NSDictionary>(v.release()) : nil;
}
PS_METHOD(NSUserDefaults, dictionaryForKey_);

NSData *NSUserDefaults::dataForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  return ps::isType(v, kPSTypeIDData) ? pooled<NSData>(v.release()) : nil;
}
PS_METHOD(NSUserDefaults, dataForKey_);

NSInteger NSUserDefaults::integerForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  if (CFNumberRef n = number(v)) return n->integerValue();
  if (ps::isType(v, kPSTypeIDString)) return static_cast<CFStringRef>(v.get())->integerValue();
  return 0;
}
PS_METHOD(NSUserDefaults, integerForKey_);

float NSUserDefaults::floatForKey_(const NSString *key) const { return static_cast<float>(doubleForKey_(key)); }
PS_METHOD(NSUserDefaults, floatForKey_);

double NSUserDefaults::doubleForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  if (CFNumberRef n = number(v)) return n->doubleValue();
  if (ps::isType(v, kPSTypeIDString)) return static_cast<CFStringRef>(v.get())->doubleValue();
  return 0.0;
}
PS_METHOD(NSUserDefaults, doubleForKey_);

BOOL NSUserDefaults::boolForKey_(const NSString *key) const {
  CFRef<CFTypeRef> v = impl(this)->lookup(key);
  if (CFNumberRef n = number(v)) return n->boolValue();
  if (ps::isType(v, kPSTypeIDString)) return static_cast<CFStringRef>(v.get())->boolValue();
  return NO;
}
PS_METHOD(NSUserDefaults, boolForKey_);

void NSUserDefaults::setObject_forKey_(const NSObject *value, const NSString *key) {
  if (!ps::isType(key, kPSTypeIDString)) return;
  if (!value) {
    impl(this)->change(key, nullptr);
    return;
  }
  // Only what the file can hold is taken: the XML form must exist, or every later
  // synchronize would fail on this one value.
  CFRef<CFPropertyListRef> copy;
  if (isPropertyListTree(value, 1)) copy.reset(CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable));
  CFRef<CFDataRef> xml(copy ? CFPropertyListCreateXMLData(nullptr, copy.get()) : nullptr);
  if (!xml) {
    std::string k = ps::utf8(key).value_or("?");
    NSException::raise(NSInvalidArgumentException,
                       "-[NSUserDefaults setObject:forKey:]: attempt to insert non-property list object of class %s "
                       "for key %s",
                       value->isa()->name(), k.c_str());
  }
  impl(this)->change(key, copy.get());
}
PS_METHOD(NSUserDefaults, setObject_forKey_);

void NSUserDefaults::setBool_forKey_(BOOL v, const NSString *key) { setObject_forKey_(v ? kCFBooleanTrue : kCFBooleanFalse, key); }
PS_METHOD(NSUserDefaults, setBool_forKey_);

void NSUserDefaults::setInteger_forKey_(NSInteger v, const NSString *key) {
  long long n = v;
  CFRef<CFNumberRef> num(CFNumberCreate(nullptr, kCFNumberLongLongType, &n));
  if (num) setObject_forKey_(num.get(), key);
}
PS_METHOD(NSUserDefaults, setInteger_forKey_);

void NSUserDefaults::setFloat_forKey_(float v, const NSString *key) {
  CFRef<CFNumberRef> num(CFNumberCreate(nullptr, kCFNumberFloatType, &v));
  if (num) setObject_forKey_(num.get(), key);
}
PS_METHOD(NSUserDefaults, setFloat_forKey_);

void NSUserDefaults::setDouble_forKey_(double v, const NSString *key) {
  CFRef<CFNumberRef> num(CFNumberCreate(nullptr, kCFNumberDoubleType, &v));
  if (num) setObject_forKey_(num.get(), key);
}
PS_METHOD(NSUserDefaults, setDouble_forKey_);

void NSUserDefaults::removeObjectForKey_(const NSString *key) { impl(this)->change(key, nullptr); }
PS_METHOD(NSUserDefaults, removeObjectForKey_);

void NSUserDefaults::registerDefaults_(const NSDictionary *registration) { impl(this)->registerValues(registration); }
PS_METHOD(NSUserDefaults, registerDefaults_);

NSDictionary *NSUserDefaults::dictionaryRepresentation() const { return pooled<NSDictionary>(impl(this)->copyMerged()); }
PS_METHOD(NSUserDefaults, dictionaryRepresentation);

NSDictionary *NSUserDefaults::persistentDomainForName_(const NSString *name) const {
  std::optional<std::string> n = ps::utf8(name);
  return n ? pooled<NSDictionary>(impl(this)->copyDomain(*n)) : nil;
}
PS_METHOD(NSUserDefaults, persistentDomainForName_);

BOOL NSUserDefaults::synchronize() { return impl(this)->sync() ? YES : NO; }
PS_METHOD(NSUserDefaults, synchronize);
