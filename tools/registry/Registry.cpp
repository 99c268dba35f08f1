// Registry.cpp: walking the stored registry with ProductLedger's own load and validity rules.
#include "Registry.hpp"

#include "LockHolder.hpp"

#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/CoreServices.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mcareg {
namespace {

// Holds a +1 reference and releases it.
template <class T>
class Owned {
 public:
  explicit Owned(T ref = nullptr) : ref_(ref) {}
  ~Owned() {
    if (ref_) CFRelease(ref_);
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  T get() const { return ref_; }

 private:
  T ref_;
};

// The string's UTF-8 text; empty for NULL or text that does not convert.
std::string utf8(CFStringRef s) { return ps::utf8(s).value_or(""); }

bool isA(CFTypeRef v, CFTypeID id) { return v && CFGetTypeID(v) == id; }

CFTypeRef member(CFDictionaryRef d, const char *key) {
  Owned<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII));
  return k.get() ? CFDictionaryGetValue(d, k.get()) : nullptr;
}

std::optional<std::string> stringMember(CFDictionaryRef d, const char *key) {
  CFTypeRef v = member(d, key);
  if (!isA(v, CFStringGetTypeID())) return std::nullopt;
  return utf8(static_cast<CFStringRef>(v));
}

StoredRecord describe(const Bundles &b, const std::string &key, CFDictionaryRef d) {
  StoredRecord r;
  r.key = key;
  r.name = stringMember(d, "name").value_or("");
  r.decoded = b.ledger.recordFromDictionary(&r.rec, d);
  if (CFTypeRef app = member(d, "appinfo"); isA(app, CFDictionaryGetTypeID())) {
    r.appPath = stringMember(static_cast<CFDictionaryRef>(app), "path");
    r.appCreator = stringMember(static_cast<CFDictionaryRef>(app), "creator");
  }
  Boolean hasAppInfo = false;
  const bool appOk = b.ledger.isValidAppInfo(d, &hasAppInfo);
  r.hasAppInfo = hasAppInfo;
  const bool valid = b.ledger.isValid(d);
  // The order of the reads' own tests: the application, the validity, then the decoding.
  if (!appOk)
    r.note = "hidden from reads: its application is missing or has another creator code";
  else if (!valid)
    r.note = "hidden from reads: its version is below the minimum this product requires";
  else if (!r.decoded)
    r.note = "reads fail on it: a field is missing or of the wrong type";
  r.readable = r.note.empty();
  return r;
}

}  // namespace

bool Snapshot::hasKey(const std::string &key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

const StoredRecord *Snapshot::find(const std::string &key, const std::string &name) const {
  for (const StoredRecord &r : records)
    if (r.key == key && r.name == name) return &r;
  return nullptr;
}

std::string registryFile(const Bundles &b) {
  constexpr const char *kFile = "/com.talvo.MCA.plist";
  // Asked without creating anything: looking never changes the local domain.
  Owned<CFURLRef> folder(b.ledger.findFolder(kLocalDomain, kPreferencesFolderType, false, nullptr, true));
  if (folder.get()) {
    Owned<CFStringRef> path(CFURLCopyFileSystemPath(folder.get(), kCFURLPOSIXPathStyle));
    return path.get() ? utf8(path.get()) + kFile : std::string();
  }
  // Nothing was saved yet: the preferences folder is where the first save makes it, in the
  // domain's root when that exists, else in the root the domain setting names.
  std::string root;
  FSRef rootRef;
  char rootPath[PATH_MAX];
  if (FSFindFolder(kLocalDomain, kDomainTopLevelFolderType, false, &rootRef) == noErr &&
      FSRefMakePath(&rootRef, reinterpret_cast<UInt8 *>(rootPath), sizeof rootPath) == noErr) {
    root = rootPath;
  } else {
    const char *setting = std::getenv("PLATFORM_LOCAL_DOMAIN");
    root = setting && *setting ? setting : "/var/lib/platform-local";
  }
  if (root.empty() || root[0] != '/') return {};
  if (root.back() == '/') root.pop_back();
  return root + "/Library/Preferences" + kFile;
}

Snapshot loadSnapshot(const Bundles &b) {
  Snapshot s;
  s.file = registryFile(b);
  Boolean exists = false;
  Owned<CFMutableDictionaryRef> root(b.ledger.rootCopyFromFile(false, &exists));
  s.fileExists = exists;
  if (!root.get()) return s;
  s.loaded = true;
  // The bridged classes are opaque here; the mutable tree is read through the immutable face.
  const auto dict = static_cast<CFDictionaryRef>(static_cast<const void *>(root.get()));
  const CFIndex n = CFDictionaryGetCount(dict);
  std::vector<const void *> keys(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  std::vector<std::pair<std::string, CFArrayRef>> arrays;
  for (CFIndex i = 0; i < n; ++i) {
    if (!isA(keys[i], CFStringGetTypeID())) continue;
    std::string key = utf8(static_cast<CFStringRef>(keys[i]));
    s.keys.push_back(key);
    if (isA(values[i], CFArrayGetTypeID())) arrays.emplace_back(key, static_cast<CFArrayRef>(values[i]));
  }
  std::sort(s.keys.begin(), s.keys.end());
  std::sort(arrays.begin(), arrays.end(), [](const auto &a, const auto &c) { return a.first < c.first; });
  for (const auto &[key, array] : arrays) {
    for (CFIndex i = 0, count = CFArrayGetCount(array); i < count; ++i) {
      CFTypeRef e = CFArrayGetValueAtIndex(array, i);
      if (!isA(e, CFDictionaryGetTypeID())) {
        ++s.ignored;
        continue;
      }
      s.records.push_back(describe(b, key, static_cast<CFDictionaryRef>(e)));
    }
  }
  return s;
}

std::string unreadableReason(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link, which the registry never follows";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_nlink > 1) return "it has " + std::to_string(st.st_nlink) + " names (hard links); the registry has one";
  // The same limit as ProductLedger's: 256 MiB, or PLATFORM_REGISTRY_MAX_SIZE bytes.
  unsigned long long limit = 256ULL << 20;
  if (const char *text = std::getenv("PLATFORM_REGISTRY_MAX_SIZE"); text && *text && text[0] != '-') {
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*end == 0 && v > 0) limit = v;
  }
  if (static_cast<unsigned long long>(st.st_size) > limit)
    return "it is " + std::to_string(st.st_size) + " bytes, over the registry's limit of " + std::to_string(limit) +
           " bytes (PLATFORM_REGISTRY_MAX_SIZE sets it)";
  std::string bytes;
  if (int e = ps::readFile(path, bytes, static_cast<size_t>(limit), O_NOFOLLOW | O_NONBLOCK)) {
    if (e != EACCES) return std::strerror(e);
    return "permission denied for user " + userName(static_cast<long>(geteuid()));
  }
  Owned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
  CFStringRef error = nullptr;
  Owned<CFPropertyListRef> plist(data.get() ? CFPropertyListCreateFromXMLData(nullptr, data.get(), 0, &error) : nullptr);
  Owned<CFStringRef> errorText(error);
  if (!plist.get()) {
    const std::string message = error ? utf8(error) : std::string();
    // The reader's message when memory ran out, or no message at all (there was no memory
    // left to make one): the file may well be sound, so say so.
    if (message.empty() || message.rfind("Out of memory", 0) == 0)
      return "memory ran out while reading its " + std::to_string(bytes.size()) +
             " bytes (a memory limit on this process?); the file itself may be sound, so keep it";
    return "it is not a property list: " + message;
  }
  if (!isA(plist.get(), CFDictionaryGetTypeID())) return "its root is not a dictionary";
  return "";
}

}  // namespace mcareg
