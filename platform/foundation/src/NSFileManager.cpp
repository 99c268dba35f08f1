// NSFileManager.cpp: the file manager over POSIX calls.
//
// Sidecars. Core Services keeps an item's Finder information and resource fork in the
// AppleDouble file "._name" beside it. Foundation sits below Core Services and cannot call
// it, and carrying a sidecar needs nothing but its name and a look at its first eight bytes
// (the AppleDouble magic and version), so this file does that itself: the top item of a copy,
// move or removal takes its sidecar along; the items inside a folder are copied, moved or
// removed together with their sidecars anyway, since those lie in the same folder. A file of
// a sidecar's name that is not AppleDouble is never carried, replaced or removed.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Keys of the attributes dictionary that applyAttributes reads.
const CFStringRef NSFilePosixPermissions = CFSTR("NSFilePosixPermissions");
const CFStringRef NSFileModificationDate = CFSTR("NSFileModificationDate");
const CFStringRef NSFileOwnerAccountID = CFSTR("NSFileOwnerAccountID");
const CFStringRef NSFileGroupOwnerAccountID = CFSTR("NSFileGroupOwnerAccountID");

namespace {

// ---- Paths ------------------------------------------------------------------------------

bool fsPath(const NSString *path, std::string *out) {
  // Same unwrapping as elsewhere: *out is untouched on failure.
  std::optional<std::string> p = ps::fsPath(path);
  if (p) *out = std::move(*p);
  return p.has_value();
}

// Returns a +1 string, or null when the bytes are not text in the file-system encoding; the
// listing code skips such names.
CFStringRef newString(const std::string &s) { return CFStringCreateWithFileSystemRepresentation(nullptr, s.c_str()); }

using ps::pooled;

// Drops trailing slashes but keeps a lone "/": "/a/b//" becomes "/a/b", "/" stays "/".
std::string stripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Expects a stripped path: "a" gives ".", "/a" gives "/", "/a/b" gives "/a".
std::string parentOf(const std::string &p) {
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// "/a/b" gives "b"; a path without a slash is its own leaf.
std::string leafOf(const std::string &p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Avoids a double slash under the root: join("/", "x") is "/x".
std::string join(const std::string &dir, const std::string &name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Needs at least one character after "._", so a name that is just "._" is not a sidecar name.
bool isSidecarName(const std::string &name) { return name.size() > 2 && name[0] == '.' && name[1] == '_'; }

// The names inside a folder, sorted; sidecars left out unless asked for.
bool entriesOf(const std::string &dir, bool withSidecars, std::vector<std::string> *out) {
  // On failure *out is left as it was and errno is the one from opendir, which callers pass to the
  // handler.
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  out->clear();
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || (!withSidecars && isSidecarName(n))) continue;
    out->push_back(std::move(n));
  }
  closedir(d);
  // Sorting makes the order of copying, removing and listing the same from run to run.
  std::sort(out->begin(), out->end());
  return true;
}

// ---- Sidecars ---------------------------------------------------------------------------

std::string sidecarOf(const std::string &path) {
  // "/a/b.txt/" gives "/a/._b.txt".
  std::string p = stripSlashes(path);
  return join(parentOf(p), "._" + leafOf(p));
}

// True when path is a regular file that starts with the AppleDouble magic and version.
bool isSidecarFile(const std::string &path) {
  // O_NOFOLLOW makes a symbolic link with a sidecar's name fail to open, so it never counts as a
  // sidecar.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  static const unsigned char kHead[8] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  unsigned char head[8];
  struct stat st;
  // fstat and pread both use the same descriptor, so the type check and the byte check apply to
  // the same file.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, head, 8, 0) == 8 && memcmp(head, kHead, 8) == 0;
  close(fd);
  return ok;
}

bool exists(const std::string &path) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as existing. fileExistsAtPath_ uses stat and
  // would say NO.
  return lstat(path.c_str(), &st) == 0;
}

// ---- Handlers ---------------------------------------------------------------------------

struct Operation {
  const NSFileManager *manager;
  // May be nil; each callback first checks that the handler responds.
  id handler;

  void willProcess(const std::string &path) const {
    static const SEL sel = PS_SEL("fileManager:willProcessPath:");
    if (!handler || !handler->respondsToSelector(sel)) return;
    ps::CFRef<CFStringRef> p(newString(path));
    ps::send<void>(handler, sel, manager, static_cast<const NSString *>(p.get()));
  }

  // Reports a failure (errno) on an item; true when the handler says to go on.
  bool proceed(const std::string &path, const std::string *to, int err) const {
    // Without a handler, or one that does not respond, every failure stops the operation.
    static const SEL sel = PS_SEL("fileManager:shouldProceedAfterError:");
    if (!handler || !handler->respondsToSelector(sel)) return false;
    ps::CFRef<CFStringRef> p(newString(path));
    ps::CFRef<CFStringRef> reason(CFStringCreateWithCString(nullptr, strerror(err), kCFStringEncodingUTF8));
    ps::CFRef<CFStringRef> t(to ? newString(*to) : nullptr);
    const void *keys[3] = {CFSTR("Path"), CFSTR("Error"), CFSTR("ToPath")};
    // Empty strings stand in for failed conversions, so the first two values are never null.
    // ToPath is last, so a count of 2 leaves it out when there is no destination.
    const void *values[3] = {p.get() ? static_cast<CFTypeRef>(p.get()) : CFSTR(""),
                             reason.get() ? static_cast<CFTypeRef>(reason.get()) : CFSTR(""), t.get()};
    ps::CFRef<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, t ? 3 : 2, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks));
    return ps::send<BOOL>(handler, sel, manager, static_cast<const NSDictionary *>(info.get())) != NO;
  }
};

// ---- Copying ----------------------------------------------------------------------------

void keepOwner(const char *path, const struct stat &st) {
  // Runs before the mode is set in each caller, since a change of owner may clear set-id bits.
  if (geteuid() == 0) (void)!lchown(path, st.st_uid, st.st_gid);  // only the administrator can give files away
}

int copyFileBytes(const std::string &src, const std::string &dst, const struct stat &st) {
  int in = open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  // O_EXCL never overwrites an existing file. Mode 0600 keeps the partial copy private until
  // fchmod applies the source's mode.
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  int err = 0;
  std::vector<char> buf(128 * 1024);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      // Short writes resume at `done`. A zero-byte write is turned into EIO so the loop ends.
      ssize_t w = write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : EIO;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  if (!err) {
    keepOwner(dst.c_str(), st);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Owner, then mode, then times, all applied after the data is written, so the final bytes do
    // not disturb the copied times.
    if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) err = errno;
  }
  // A close error counts only when nothing failed earlier, so the first error is the one reported.
  if (close(out) != 0 && !err) err = errno;
  close(in);
  // Any failure removes the partial destination, and the result is that errno value (0 on
  // success).
  if (err) unlink(dst.c_str());
  return err;
}

// Copies one item (a folder with its contents, sidecars included); false when the operation
// must stop.
bool copyItem(const Operation &op, const std::string &src, const std::string &dst) {
  op.willProcess(src);
  struct stat st;
  int err = 0;
  // lstat, so a symbolic link is copied as a link and never followed.
  if (lstat(src.c_str(), &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    // 0700 keeps the new folder writable while its children are added. If the folder cannot be
    // made, its contents are not tried.
    if (mkdir(dst.c_str(), 0700) != 0) return op.proceed(src, &dst, errno);
    std::vector<std::string> names;
    // Sidecars are included here, so each child carries its own sidecar along.
    if (!entriesOf(src, true, &names)) {
      if (!op.proceed(src, &dst, errno)) return false;
    } else {
      for (const std::string &n : names)
        if (!copyItem(op, join(src, n), join(dst, n))) return false;
    }
    // Owner, mode and times are set after the children, because adding children changes the
    // folder's times and a read-only mode would block them.
    keepOwner(dst.c_str(), st);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (chmod(dst.c_str(), st.st_mode & 07777) != 0 || utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) err = errno;
  } else if (S_ISREG(st.st_mode)) {
    err = copyFileBytes(src, dst, st);
  } else if (S_ISLNK(st.st_mode)) {
    // A size of 0 (reported by some file systems) falls back to PATH_MAX. The extra byte holds the
    // terminator that readlink does not write.
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(src.c_str(), target.data(), target.size() - 1);
    if (n < 0) {
      err = errno;
    } else {
      target[size_t(n)] = '\0';
      if (symlink(target.data(), dst.c_str()) != 0) {
        err = errno;
      } else {
        keepOwner(dst.c_str(), st);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        // Sets the link's own times; a failure here is ignored.
        utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
    }
  } else if (S_ISFIFO(st.st_mode)) {
    // A fresh FIFO with the source's mode; owner and times are not carried over.
    if (mkfifo(dst.c_str(), st.st_mode & 07777) != 0) err = errno;
  } else {
    err = ENOTSUP;  // devices and sockets are not copied
  }
  // A failure the handler accepts lets the operation go on with the next item.
  return err == 0 || op.proceed(src, &dst, err);
}

// After the top item of a copy or move reached dst: give it src's sidecar, or remove a stale
// one dst's name still had. `move` renames instead of copying.
void carrySidecar(const std::string &src, const std::string &dst, bool move) {
  std::string from = sidecarOf(src), to = sidecarOf(dst);
  bool toExists = exists(to);
  // A non-AppleDouble file at the destination's sidecar name is someone's own file: nothing is
  // carried and nothing is removed.
  if (toExists && !isSidecarFile(to)) return;  // someone's own file: leave both alone
  if (!isSidecarFile(from)) {
    // The source has no sidecar, so a stale one at the destination is dropped.
    if (toExists) unlink(to.c_str());
    return;
  }
  // A move tries rename first. If that fails (for example across file systems) it falls through to
  // copy and unlink.
  if (move && rename(from.c_str(), to.c_str()) == 0) return;
  if (toExists) unlink(to.c_str());
  struct stat st;
  // The source sidecar is removed only after a complete copy, and only for a move.
  if (lstat(from.c_str(), &st) == 0 && copyFileBytes(from, to, st) == 0 && move) unlink(from.c_str());
}

// ---- Removing ---------------------------------------------------------------------------

bool removeItem(const Operation &op, const std::string &path) {
  op.willProcess(path);
  struct stat st;
  // lstat, so a symbolic link is unlinked and its target is left alone.
  if (lstat(path.c_str(), &st) != 0) return op.proceed(path, nullptr, errno);
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (!entriesOf(path, true, &names)) return op.proceed(path, nullptr, errno);
    // Children go first so that rmdir can succeed. If the handler accepted a child's failure, the
    // rmdir below then fails and the handler is asked again for the folder.
    for (const std::string &n : names)
      if (!removeItem(op, join(path, n))) return false;
    if (rmdir(path.c_str()) != 0) return op.proceed(path, nullptr, errno);
    return true;
  }
  if (unlink(path.c_str()) != 0) return op.proceed(path, nullptr, errno);
  return true;
}

// True when `inner` is `outer` or lies inside it (both existing or their parents existing).
bool isInside(const std::string &inner, const std::string &outer) {
  // If `outer` cannot be resolved, the answer is "not inside".
  char *o = realpath(outer.c_str(), nullptr);
  if (!o) return false;
  std::string op = o;
  free(o);
  std::string probe = inner;
  std::string tail;
  char *i = nullptr;
  // The destination does not exist yet: resolve its folder.
  while (!(i = realpath(probe.c_str(), nullptr))) {
    if (probe == "/" || probe == ".") return false;
    tail = "/" + leafOf(probe) + tail;
    probe = parentOf(probe);
  }
  std::string ip = std::string(i) + tail;
  free(i);
  // The prefix must end at a '/' boundary: "/data/srcx" is not inside "/data/src". Every path is
  // inside "/".
  return ip == op || (ip.size() > op.size() && ip.compare(0, op.size(), op) == 0 && (op == "/" || ip[op.size()] == '/'));
}

// ---- Listing ----------------------------------------------------------------------------

void listTree(const std::string &dir, const std::string &rel, CFMutableArrayRef out,
              std::set<std::pair<dev_t, ino_t>> *ancestors) {
  std::vector<std::string> names;
  // Sidecars are left out of the listing. Names are given relative to the top, such as "a/b".
  if (!entriesOf(dir, false, &names)) return;  // an unreadable folder is listed without contents
  for (const std::string &n : names) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    ps::CFRef<CFStringRef> s(newString(r));
    if (!s) continue;  // a name that is no text in the file-system encoding
    CFArrayAppendValue(out, s.get());
    std::string full = join(dir, n);
    struct stat st;
    // lstat means a linked folder is listed but not entered. The (device, inode) set holds only
    // the folders on the current branch, so a folder reached again below itself is not re-entered,
    // while sibling branches may still list it.
    if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ancestors->insert({st.st_dev, st.st_ino}).second) {
      listTree(full, r, out, ancestors);
      ancestors->erase({st.st_dev, st.st_ino});
    }
  }
}

// ---- Attributes -------------------------------------------------------------------------

bool numberFor(CFDictionaryRef attrs, CFStringRef key, long long *out) {
  CFTypeRef v = CFDictionaryGetValue(attrs, key);
  // Only a CFNumber is accepted, and the value must convert to long long.
  return v && CFGetTypeID(v) == CFNumberGetTypeID() && CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberLongLongType, out);
}

bool applyAttributes(const std::string &path, const NSDictionary *attributes) {
  // No dictionary means nothing to change, which counts as success.
  if (!attributes) return true;
  const char *p = path.c_str();
  long long v;
  // Each step that fails returns at once, leaving any earlier changes in place.
  if (numberFor(attributes, NSFilePosixPermissions, &v) && chmod(p, mode_t(v) & 07777) != 0) return false;
  long long uid = -1, gid = -1;
  bool hasUid = numberFor(attributes, NSFileOwnerAccountID, &uid), hasGid = numberFor(attributes, NSFileGroupOwnerAccountID, &gid);
  // An id of -1 leaves that id unchanged. lchown changes a link itself, while the chmod and
  // utimensat calls follow links.
  if ((hasUid || hasGid) && lchown(p, hasUid ? uid_t(uid) : uid_t(-1), hasGid ? gid_t(gid) : gid_t(-1)) != 0) return false;
  CFTypeRef date = CFDictionaryGetValue(attributes, NSFileModificationDate);
  if (date && CFGetTypeID(date) == CFDateGetTypeID()) {
    // Converts to seconds since 1970, the epoch utimensat uses.
    double t = CFDateGetAbsoluteTime(static_cast<CFDateRef>(date)) + kCFAbsoluteTimeIntervalSince1970;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT keeps the access time and sets only the modification time.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(t);
    times[1].tv_nsec = long((t - double(times[1].tv_sec)) * 1e9);
    // Truncation toward zero can leave negative nanoseconds. For example, t = -1.25 gives sec -1
    // and nsec -250000000, which becomes sec -2 and nsec 750000000.
    if (times[1].tv_nsec < 0) {
      times[1].tv_sec -= 1;
      times[1].tv_nsec += 1000000000L;
    }
    if (utimensat(AT_FDCWD, p, times, 0) != 0) return false;
  }
  return true;
}

bool accessible(const NSString *path, int mode) {
  std::string p;
  // access(2) checks against the real user and group ids, not the effective ones.
  return fsPath(path, &p) && access(p.c_str(), mode) == 0;
}

// The file manager object: nothing but its class; there is one per process.
// A file manager holds no state: the shared one is immortal, and alloc makes others (of the
// class it is sent to) that live by their count.
class PSFileManager final : public NSFileManager {
 public:
  // The immortal instance used by defaultManager.
  PSFileManager() : NSFileManager(NSFileManager::class_()) { makeImmortal(); }
  // An instance of the class passed in, made by alloc and living by its count.
  explicit PSFileManager(const NSClass *cls) : NSFileManager(cls) {}
};

}  // namespace

const NSClass *NSFileManager::class_() {
  // The class is built once. Its allocator makes a PSFileManager of whichever class is asked for.
  static const NSClass *c = [] {
    auto *cls = new NSClass("NSFileManager", NSObject::class_(), kPSTypeIDFileManager,
                            [](const NSClass *k) -> NSObject * { return new PSFileManager(k); });
    return cls;
  }();
  return c;
}

NSFileManager *NSFileManager::defaultManager() {
  // Made at the first call and never destroyed.
  static PSFileManager *m = new PSFileManager;
  return m;
}
PS_CLASS_METHOD(NSFileManager, defaultManager);

BOOL NSFileManager::fileExistsAtPath_(const NSString *path) const {
  std::string p;
  struct stat st;
  // stat follows links, so a dangling link gives NO.
  return fsPath(path, &p) && stat(p.c_str(), &st) == 0 ? YES : NO;
}
PS_METHOD(NSFileManager, fileExistsAtPath_);

BOOL NSFileManager::fileExistsAtPath_isDirectory_(const NSString *path, BOOL *isDirectory) const {
  std::string p;
  struct stat st;
  if (!fsPath(path, &p) || stat(p.c_str(), &st) != 0) return NO;
  // Reports on the link's target, because stat follows links.
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode) ? YES : NO;
  return YES;
}
PS_METHOD(NSFileManager, fileExistsAtPath_isDirectory_);

BOOL NSFileManager::isReadableFileAtPath_(const NSString *path) const { return accessible(path, R_OK) ? YES : NO; }
PS_METHOD(NSFileManager, isReadableFileAtPath_);
BOOL NSFileManager::isWritableFileAtPath_(const NSString *path) const { return accessible(path, W_OK) ? YES : NO; }
PS_METHOD(NSFileManager, isWritableFileAtPath_);
BOOL NSFileManager::isExecutableFileAtPath_(const NSString *path) const { return accessible(path, X_OK) ? YES : NO; }
PS_METHOD(NSFileManager, isExecutableFileAtPath_);

BOOL NSFileManager::isDeletableFileAtPath_(const NSString *path) const {
  std::string p;
  struct stat st, dir;
  if (!fsPath(path, &p) || lstat(p.c_str(), &st) != 0) return NO;
  // Removal needs write and search permission on the parent folder.
  std::string parent = parentOf(stripSlashes(p));
  if (access(parent.c_str(), W_OK | X_OK) != 0 || stat(parent.c_str(), &dir) != 0) return NO;
  // In a sticky folder (such as /tmp) only the owners and the administrator may remove.
  uid_t me = geteuid();
  // Sticky folder rule: only the item's owner, the folder's owner or root may remove.
  if ((dir.st_mode & S_ISVTX) && me != 0 && me != st.st_uid && me != dir.st_uid) return NO;
  return YES;
}
PS_METHOD(NSFileManager, isDeletableFileAtPath_);

NSArray *NSFileManager::subpathsAtPath_(const NSString *path) const {
  std::string p;
  struct stat st;
  // Gives nil unless the path (after following links) is a folder.
  if (!fsPath(path, &p) || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nil;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!out) return nil;
  // The starting folder is in the set, so a loop back to it is not entered.
  std::set<std::pair<dev_t, ino_t>> ancestors{{st.st_dev, st.st_ino}};
  listTree(p, "", out, &ancestors);
  return pooled<NSArray>(out);
}
PS_METHOD(NSFileManager, subpathsAtPath_);

NSArray *NSFileManager::directoryContentsAtPath_(const NSString *path) const {
  std::string p;
  std::vector<std::string> names;
  // Lists only the top level, leaves out sidecars, and skips names that do not convert to text.
  if (!fsPath(path, &p) || !entriesOf(p, false, &names)) return nil;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!out) return nil;
  for (const std::string &n : names) {
    ps::CFRef<CFStringRef> s(newString(n));
    if (s) CFArrayAppendValue(out, s.get());
  }
  return pooled<NSArray>(out);
}
PS_METHOD(NSFileManager, directoryContentsAtPath_);

BOOL NSFileManager::createDirectoryAtPath_attributes_(const NSString *path, const NSDictionary *attributes) const {
  std::string p;
  // mkdir fails on an existing path. The mode 0777 is reduced by the umask.
  if (!fsPath(path, &p) || mkdir(p.c_str(), 0777) != 0) return NO;
  std::string sidecar = sidecarOf(p);
  // A new folder should not inherit Finder information left by an earlier item of the same name.
  if (isSidecarFile(sidecar)) unlink(sidecar.c_str());  // left by an earlier item of this name
  return applyAttributes(p, attributes) ? YES : NO;
}
PS_METHOD(NSFileManager, createDirectoryAtPath_attributes_);

BOOL NSFileManager::createFileAtPath_contents_attributes_(const NSString *path, const NSData *contents,
                                                          const NSDictionary *attributes) const {
  std::string p;
  if (!fsPath(path, &p)) return NO;
  // Checked before writing, so an existing file keeps its sidecar; only a newly created file drops
  // a stale one.
  bool existed = exists(p);
  ps::CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(p.data()),
                                                                  CFIndex(p.size()), false));
  ps::CFRef<CFDataRef> empty;
  if (!contents) {
    // A nil contents argument writes an empty file.
    empty.reset(CFDataCreate(nullptr, nullptr, 0));
    contents = empty.get();
  }
  SInt32 code = 0;
  if (!url || !contents || !CFURLWriteDataAndPropertiesToResource(url, contents, nullptr, &code) || code != 0) return NO;
  if (!existed) {
    std::string sidecar = sidecarOf(p);
    if (isSidecarFile(sidecar)) unlink(sidecar.c_str());
  }
  return applyAttributes(p, attributes) ? YES : NO;
}
PS_METHOD(NSFileManager, createFileAtPath_contents_attributes_);

NSData *NSFileManager::contentsAtPath_(const NSString *path) const {
  std::string p;
  if (!fsPath(path, &p)) return nil;
  // open follows links; anything other than a regular file gives nil.
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nil;
  struct stat st;
  std::vector<UInt8> bytes;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // The size is only a hint for the reserve; reading continues to end of file, so a file that
    // changes size is read as it is.
    bytes.reserve(size_t(st.st_size));
    UInt8 buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A read error clears ok and then breaks on the same pass.
      if (n < 0) ok = false;
      if (n <= 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
    }
  }
  close(fd);
  if (!ok) return nil;
  // An empty file gives empty data, not nil.
  return pooled<NSData>(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
}
PS_METHOD(NSFileManager, contentsAtPath_);

BOOL NSFileManager::removeFileAtPath_handler_(const NSString *path, id handler) const {
  std::string p;
  if (!fsPath(path, &p)) return NO;
  p = stripSlashes(p);
  std::string leaf = leafOf(p);
  // Refuses the root and any path ending in "." or "..", such as "/tmp/.".
  if (p == "/" || leaf == "." || leaf == "..") return NO;
  // A missing item gives NO without consulting the handler.
  if (!exists(p)) return NO;
  Operation op{this, handler};
  if (!removeItem(op, p)) return NO;
  // The sidecar is removed only after the whole tree is gone.
  std::string sidecar = sidecarOf(p);
  if (isSidecarFile(sidecar)) unlink(sidecar.c_str());
  return YES;
}
PS_METHOD(NSFileManager, removeFileAtPath_handler_);

BOOL NSFileManager::copyPath_toPath_handler_(const NSString *source, const NSString *destination, id handler) const {
  std::string src, dst;
  if (!fsPath(source, &src) || !fsPath(destination, &dst)) return NO;
  src = stripSlashes(src);
  dst = stripSlashes(dst);
  struct stat st;
  // Both names are stripped, so "dir/" and "dir" name the same item. The destination must not
  // exist.
  if (lstat(src.c_str(), &st) != 0 || exists(dst)) return NO;
  // For example, copying "/a" to "/a/b" would copy the new folder into itself.
  if (S_ISDIR(st.st_mode) && isInside(dst, src)) return NO;  // a folder cannot be copied into itself
  Operation op{this, handler};
  if (!copyItem(op, src, dst)) return NO;
  carrySidecar(src, dst, false);
  return YES;
}
PS_METHOD(NSFileManager, copyPath_toPath_handler_);

BOOL NSFileManager::movePath_toPath_handler_(const NSString *source, const NSString *destination, id handler) const {
  std::string src, dst;
  if (!fsPath(source, &src) || !fsPath(destination, &dst)) return NO;
  src = stripSlashes(src);
  dst = stripSlashes(dst);
  struct stat st;
  if (lstat(src.c_str(), &st) != 0 || exists(dst)) return NO;
  if (S_ISDIR(st.st_mode) && isInside(dst, src)) return NO;
  Operation op{this, handler};
  // Announced once, for the top item: a rename moves the whole tree at once.
  op.willProcess(src);
  // RENAME_NOREPLACE refuses to overwrite atomically. When the flag is unsupported, an existence
  // check followed by a plain rename stands in.
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0 ||
      ((errno == EINVAL || errno == ENOSYS) && !exists(dst) && rename(src.c_str(), dst.c_str()) == 0)) {
    carrySidecar(src, dst, true);
    return YES;
  }
  // Any error other than EXDEV goes to the handler, and its answer becomes the result.
  if (errno != EXDEV) return op.proceed(src, &dst, errno) ? YES : NO;
  // Another file system: copy, then remove the original only when the copy is complete.
  Operation quiet{this, nullptr};
  if (!copyItem(quiet, src, dst)) {
    // A partial copy is removed, and the source is left untouched.
    removeItem(quiet, dst);
    return NO;
  }
  carrySidecar(src, dst, true);
  // If the source cannot be removed, the result is NO even though the full copy stays at the
  // destination.
  if (!removeItem(quiet, src)) return NO;
  return YES;
}
PS_METHOD(NSFileManager, movePath_toPath_handler_);

NSString *NSFileManager::displayNameAtPath_(const NSString *path) const {
  std::string p;
  if (!fsPath(path, &p)) return nil;
  p = stripSlashes(p);
  // The root shows the root volume's name instead of "/".
  if (p == "/") return pooled<NSString>(CFStringCreateWithCString(nullptr, ps::kRootVolumeName, kCFStringEncodingUTF8));
  std::string name = leafOf(p);
  // The Finder flag in the item's sidecar hides its extension, as Launch Services reports it
  // (kLSItemInfoExtensionIsHidden): "Report.pdf" shows as "Report".
  std::optional<uint16_t> flags = ps::sidecarFinderFlags(p);
  size_t dot = name.rfind('.');
  // The extension is hidden only when the dot is neither first nor last: ".profile" and "name."
  // keep their names.
  if (flags && (*flags & ps::kFinderFlagExtensionHidden) && dot != std::string::npos && dot != 0 && dot + 1 < name.size())
    name.resize(dot);
  // A ':' in a file-system name is shown as '/'.
  for (char &c : name)
    if (c == ':') c = '/';
  return pooled<NSString>(newString(name));
}
PS_METHOD(NSFileManager, displayNameAtPath_);
