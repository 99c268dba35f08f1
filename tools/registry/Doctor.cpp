// Doctor.cpp: the registry's problems and their repair.
#include "Doctor.hpp"

#include "LockHolder.hpp"
#include "Registry.hpp"

#include <CoreFoundation/CFURLAccess.h>
#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/CoreServices.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace mcareg {
namespace {

// The most bytes a record's key or name field holds; fieldProblem measures UTF-8 text against it,
// so a 32-byte name is reported as unreachable by reads.
constexpr std::size_t kFieldBytes = 31;  // a record's key and name fields, less their terminator

// Holds a +1 reference and releases it.
template <class T>
struct Ref {
  // The owned reference, or nullptr when there is nothing to release; copying is deleted so two
  // holders never release the same reference.
  T ref = nullptr;
  explicit Ref(T r = nullptr) : ref(r) {}
  ~Ref() {
    if (ref) CFRelease(ref);
  }
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
};

// False for nullptr as well as for a value of another type, so callers need no separate null test.
bool isA(CFTypeRef v, CFTypeID id) { return v && CFGetTypeID(v) == id; }

// Keeps only the permission, setuid, setgid and sticky bits, so a directory's 040755 prints as
// "0755".
std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a stored key or name cannot stand in a record field; "" when it can. *blocking is set
// when no save of the registry can store it at all.
std::string fieldProblem(const char *what, CFTypeRef value, std::string *text, bool *blocking) {
  // A value that is not a string leaves *text unchanged and *blocking untouched; only text that
  // does not convert to UTF-8 blocks saves. After that, a zero byte is reported before emptiness
  // and emptiness before length.
  if (!isA(value, CFStringGetTypeID())) return value ? std::string("its ") + what + " is not text" : std::string("it has no ") + what;
  std::optional<std::string> utf8 = ps::utf8Whole(static_cast<CFStringRef>(value));
  if (!utf8) {
    *text = "?";
    *blocking = true;
    return std::string("its ") + what + " cannot be written as UTF-8 (it holds half of a surrogate pair), so no save can store it";
  }
  *text = *utf8;
  if (utf8->find('\0') != std::string::npos) return std::string("its ") + what + " holds a zero byte, which no record field can hold";
  if (utf8->empty()) return std::string("its ") + what + " is empty";
  if (utf8->size() > kFieldBytes)
    return std::string("its ") + what + " is " + std::to_string(utf8->size()) + " bytes; the record's field holds at most 31, so reads cannot reach it";
  return "";
}

// The root as read, with what the read lost; nullptr (and why) when it does not read.
CFDictionaryRef readRoot(const std::string &path, std::string &bytes, CFIndex *lost, std::string &why) {
  // The checks and the load are shared with the listing code, so a file they refuse gives the same
  // reason here.
  why = unreadableReason(path);
  if (!why.empty()) return nullptr;
  struct stat st;
  // The whole file is read without a size limit; unreadableReason has already refused files over
  // the registry's limit.
  if (int e = ps::readFile(path, bytes, ps::kNoSizeLimit, O_NOFOLLOW | O_NONBLOCK, &st)) {
    why = std::strerror(e);
    return nullptr;
  }
  // The data borrows the caller's bytes without copying or freeing them, so bytes must outlive it;
  // it is released before this returns.
  Ref<CFDataRef> data(CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                                  static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
  CFStringRef error = nullptr;
  // lost counts entries the load dropped; a root that is not a dictionary fails like a file that
  // does not parse.
  CFPropertyListRef plist = data.ref ? PSPropertyListCreateCountingLosses(nullptr, data.ref, kCFPropertyListImmutable, lost, &error) : nullptr;
  if (error) CFRelease(error);
  if (!isA(plist, CFDictionaryGetTypeID())) {
    if (plist) CFRelease(plist);
    why = "it could not be loaded";
    return nullptr;
  }
  return static_cast<CFDictionaryRef>(plist);
}

// Examines a root; with keep, also builds the root a repair writes (the records not set aside).
void examineRoot(const Bundles &b, CFDictionaryRef root, Examination &x, CFMutableDictionaryRef keep) {
  // Keys are sorted by their UTF-8 text so findings come out in a stable order; keys that are not
  // text or do not convert all sort as "?", and equal texts keep the order of their indexes.
  const CFIndex n = CFDictionaryGetCount(root);
  std::vector<const void *> keys(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
  if (n > 0) CFDictionaryGetKeysAndValues(root, keys.data(), values.data());
  std::vector<std::pair<std::string, CFIndex>> order;
  for (CFIndex i = 0; i < n; ++i)
    order.emplace_back(isA(keys[i], CFStringGetTypeID()) ? ps::utf8Whole(static_cast<CFStringRef>(keys[i])).value_or("?") : "?", i);
  std::sort(order.begin(), order.end());
  for (const auto &[sortKey, i] : order) {
    std::string key;
    // A bad key sets aside the whole key with every record under it, and the key is left out of
    // the rebuilt root.
    std::string problem = fieldProblem("product key", keys[i], &key, &x.savesBlocked);
    if (!problem.empty()) problem = "the whole product key is unusable: " + problem;
    else if (!isA(values[i], CFArrayGetTypeID())) problem = "the product key does not hold a list of records";
    if (!problem.empty()) {
      x.findings.push_back({key, "", problem, true});
      continue;
    }
    const auto array = static_cast<CFArrayRef>(values[i]);
    // Only a repair needs the kept list; when examining, kept stays null and nothing is appended.
    Ref<CFMutableArrayRef> kept(keep ? CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks) : nullptr);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex j = 0; j < count; ++j) {
      CFTypeRef element = CFArrayGetValueAtIndex(array, j);
      std::string name;
      if (!isA(element, CFDictionaryGetTypeID())) {
        problem = "entry " + std::to_string(j + 1) + " of the product key is not a record";
      } else {
        const auto d = static_cast<CFDictionaryRef>(element);
        problem = fieldProblem("name", CFDictionaryGetValue(d, CFSTR("name")), &name, &x.savesBlocked);
        // The name check runs first; ProductLedger's decoding is asked only about records whose
        // name can stand in a field.
        MCARec rec{};
        if (problem.empty() && !b.ledger.recordFromDictionary(&rec, d))
          problem = "a field of the record is missing or of the wrong type (or a number too large)";
      }
      if (!problem.empty()) {
        x.findings.push_back({key, name, problem, true});
        continue;
      }
      ++x.records;
      if (kept.ref) CFArrayAppendValue(kept.ref, element);
    }
    // A key whose records were all set aside goes with them; one that held none stays.
    if (keep && (count == 0 || CFArrayGetCount(kept.ref) > 0)) CFDictionarySetValue(keep, keys[i], kept.ref);
  }
}

// The copy of the file as it was: a new name beside it, never over an earlier copy.
std::string keepCopy(const std::string &path, const std::string &bytes, std::string &error) {
  // Tries path.quarantine, then path.quarantine.2 up to .1000; O_EXCL refuses an existing name, so
  // an earlier copy is never overwritten.
  for (int i = 1; i <= 1000; ++i) {
    std::string copy = path + ".quarantine" + (i == 1 ? std::string() : "." + std::to_string(i));
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = "cannot keep a copy of the registry as " + copy + ": " + std::strerror(errno);
      return "";
    }
    // Sets the mode to exactly 0600, whatever the umask left of the mode open was given.
    bool ok = fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      // An interrupted write is retried; a write of zero bytes counts as a failure so the loop
      // cannot spin.
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += static_cast<std::size_t>(w);
    }
    // The errno of the failed write, taken before fsync and close run.
    const int e = errno;
    ok = ok && fsync(fd) == 0;
    close(fd);
    if (!ok) {
      // A copy that was not fully written and synced is removed, so no partial copy stands beside
      // the registry.
      unlink(copy.c_str());
      error = "cannot keep a copy of the registry as " + copy + ": " + std::strerror(e);
      return "";
    }
    return copy;
  }
  error = "cannot keep a copy of the registry: 1000 earlier copies stand beside it";
  return "";
}

}  // namespace

Examination examine(const Bundles &b, const std::string &path) {
  Examination x;
  x.file = path;
  struct stat st;
  // lstat, so a link at path is judged as a link; a missing file is not an error: exists stays
  // false and unreadable stays empty.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) x.unreadable = std::strerror(errno);
    return x;
  }
  x.exists = true;
  const std::string folder = path.substr(0, path.rfind('/'));
  struct stat fst;
  // World-writable without the sticky bit means another user can rename or replace the registry;
  // repair refuses to write in such a folder.
  if (stat(folder.c_str(), &fst) == 0 && (fst.st_mode & S_IWOTH) && !(fst.st_mode & S_ISVTX)) {
    x.folderUnsafe = true;
    x.findings.push_back({"", "", "the folder " + folder + " (mode " + modeText(fst.st_mode) +
                                      ") lets other users replace the registry; ProductLedger refuses it: make it 0755", false});
  }
  // Any group or other write bit; for example 0664 is reported, 0644 is not. A repair writes the
  // file back as 0644.
  if (S_ISREG(st.st_mode) && (st.st_mode & 022)) {
    x.repairable = true;
    x.findings.push_back({"", "", "the file's mode is " + modeText(st.st_mode) + ": others may change the registry; it should be 0644", false});
  }
  if (DIR *dir = opendir(folder.c_str())) {
    // Matches names such as ".<registry file name>.<something>.tmp"; the size test requires at
    // least one character between the prefix and ".tmp".
    const std::string prefix = "." + path.substr(path.rfind('/') + 1) + ".";
    while (struct dirent *e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0)
        x.findings.push_back({"", "", "a temporary file of a save stands beside the registry: " + folder + "/" + name +
                                          " (the next save removes it once its writer has ended)", false});
    }
    closedir(dir);
  }
  std::string bytes;
  CFIndex lost = 0;
  // readRoot fills x.unreadable with its reason; the findings gathered so far are kept in the
  // result.
  Ref<CFDictionaryRef> root(readRoot(path, bytes, &lost, x.unreadable));
  if (!root.ref) return x;
  // What the load dropped cannot be written back, so a repair keeps it only in its copy of the
  // file.
  if (lost > 0) {
    x.repairable = true;
    x.savesBlocked = true;
    x.findings.push_back({"", "", "reading the file loses " + std::to_string(lost) +
                                      " entries (duplicate keys, or numbers too large to hold), so every save is refused; "
                                      "a repair keeps them in its copy of the file", false});
  }
  examineRoot(b, root.ref, x, nullptr);
  // Any record or key set aside makes the file repairable, besides the mode and losses found
  // above.
  for (const Finding &f : x.findings) x.repairable = x.repairable || f.setAside;
  return x;
}

Repair repair(const Bundles &b, const std::string &path) {
  Repair r;
  // The registry's lock file beside it; Closer closes it on every return, which also gives up the
  // lock.
  const int lock = ps::openLockFile(path + ".lock", true);
  if (lock < 0) {
    r.failure = Repair::Failure::kUnwritable;
    r.error = "cannot open the registry's lock file " + path + ".lock";
    return r;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{lock};
  // Waits at most the timeout ProductLedger's writers use; another writer holding it longer ends
  // the repair with kLocked.
  if (!ps::lockWithin(lock, registryLockTimeout())) {
    r.failure = Repair::Failure::kLocked;
    r.error = "the registry stays locked by another writer";
    return r;
  }
  // Under the lock the file cannot change: examine it again, as it is now.
  r.before = examine(b, path);
  // Everything is decided from this fresh examination, not from one the caller made before taking
  // the lock.
  if (!r.before.exists) {
    r.failure = Repair::Failure::kUnreadable;
    r.error = "there is no registry file at " + path;
    return r;
  }
  if (!r.before.unreadable.empty()) {
    r.failure = Repair::Failure::kUnreadable;
    r.error = "the registry file " + path + " cannot be read: " + r.before.unreadable + "; it cannot be repaired";
    return r;
  }
  if (r.before.folderUnsafe) {
    r.failure = Repair::Failure::kUnwritable;
    r.error = "nothing is written in a folder other users can change";
    return r;
  }
  // Nothing to change: done stays false and failure stays kNone.
  if (!r.before.repairable) return r;

  std::string bytes;
  CFIndex lost = 0;
  std::string why;
  // Read again so the copy keeps exactly these bytes, the file as it is under the lock.
  Ref<CFDictionaryRef> root(readRoot(path, bytes, &lost, why));
  Ref<CFMutableDictionaryRef> keep(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!root.ref || !keep.ref) {
    r.failure = Repair::Failure::kUnreadable;
    r.error = "the registry could not be read again: " + why;
    return r;
  }
  Examination again;
  // Only keep matters here; the second examination's findings are discarded.
  examineRoot(b, root.ref, again, keep.ref);
  // Serialized before anything is written, so a root that cannot be written as a property list
  // leaves no copy and no change.
  Ref<CFDataRef> xml(CFPropertyListCreateXMLData(nullptr, keep.ref));
  if (!xml.ref) {
    r.failure = Repair::Failure::kUnwritable;
    r.error = "the repaired registry could not be written as a property list";
    return r;
  }
  // The copy must exist before the registry is replaced; without it the records set aside would be
  // lost.
  r.copy = keepCopy(path, bytes, r.error);
  if (r.copy.empty()) {
    r.failure = Repair::Failure::kUnwritable;
    return r;
  }
  // Written atomically with mode 0644, which also clears a group- or world-writable mode.
  if (int e = PSAtomicWriteFile(path.c_str(), CFDataGetBytePtr(xml.ref), static_cast<size_t>(CFDataGetLength(xml.ref)), 0644)) {
    r.failure = Repair::Failure::kUnwritable;
    r.error = "the repaired registry could not be written: " + std::string(std::strerror(e));
    return r;
  }
  r.done = true;
  return r;
}

}  // namespace mcareg
