// CFFileIO.cpp: the atomic whole-file write and its fault seam, and the string and errno
// helpers shared by the URL and bundle sources.
#include "CFFileIO.hpp"

#include <CoreFoundation/CFURLAccess.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ps::io {

// ---- Strings ----------------------------------------------------------------------------

CFStringRef makeString(std::string_view bytes) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false);
}

// ---- Errors ---------------------------------------------------------------------------

SInt32 urlErrorForErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
    case ENOTDIR:
      return kCFURLResourceNotFoundError;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
      return kCFURLResourceAccessViolationError;
    default:
      return kCFURLUnknownError;
  }
}

unsigned currentUmask() {
  // /proc/self/status reports the umask without the race of setting it to read it.
  if (FILE *f = fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (fgets(line, sizeof line, f)) {
      if (sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    }
    fclose(f);
    if (found) return mask & 0777;
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  mode_t m = umask(022);
  umask(m);
  return m & 0777;
}

// ---- Fault seam -------------------------------------------------------------------------

namespace {

struct HookSlot {
  std::mutex lock;
  PSAtomicWriteFaultHook hook = nullptr;
  void *context = nullptr;
};

HookSlot &hookSlot() {
  static HookSlot *s = new HookSlot;  // immortal: writes may run during static destruction
  return *s;
}

constexpr int kStepCount = 6;

struct EnvFault {
  bool valid = false;
  int step = -1;
  int err = EIO;
  bool kill = false;
  bool every = false;
  long nth = 1;
};

struct EnvState {
  std::mutex lock;
  std::string value;  // the variable's value the counters belong to
  EnvFault fault;
  long counts[kStepCount] = {};
};

EnvState &envState() {
  static EnvState *s = new EnvState;
  return *s;
}

int errnoNamed(const std::string &name) {
  static const struct {
    const char *name;
    int value;
  } names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
               {"EPERM", EPERM},   {"EROFS", EROFS},   {"EEXIST", EEXIST}, {"ENOENT", ENOENT},
               {"EINTR", EINTR},   {"EFBIG", EFBIG}};
  for (const auto &n : names)
    if (name == n.name) return n.value;
  return 0;
}

bool parseNumber(const std::string &s, long &out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = strtol(s.c_str(), nullptr, 10);
  return true;
}

// <step>[:<errno>|:kill][@<nth>]
EnvFault parseEnvFault(const std::string &v) {
  EnvFault f;
  std::string rest = v;
  std::string nth;
  if (size_t at = rest.find('@'); at != std::string::npos) {
    nth = rest.substr(at + 1);
    rest.resize(at);
  }
  std::string action;
  if (size_t colon = rest.find(':'); colon != std::string::npos) {
    action = rest.substr(colon + 1);
    rest.resize(colon);
  }
  static const char *const steps[kStepCount] = {"create", "created", "write", "flush", "rename", "dirflush"};
  for (int i = 0; i < kStepCount; ++i)
    if (rest == steps[i]) f.step = i;
  long n = 0;
  if (f.step < 0 && parseNumber(rest, n) && n < kStepCount) f.step = static_cast<int>(n);
  if (f.step < 0) return f;
  if (action == "kill") {
    f.kill = true;
  } else if (!action.empty()) {
    if (parseNumber(action, n) && n > 0)
      f.err = static_cast<int>(n);
    else if (int e = errnoNamed(action))
      f.err = e;
    else
      return f;
  }
  if (nth == "*") {
    f.every = true;
  } else if (!nth.empty()) {
    if (!parseNumber(nth, n) || n < 1) return f;
    f.nth = n;
  }
  f.valid = true;
  return f;
}

int envFaultAt(int step) {
  const char *v = getenv("PLATFORM_FAULT_ATOMIC_WRITE");
  if (!v || !*v) return 0;
  EnvState &s = envState();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.value != v) {
    s.value = v;
    s.fault = parseEnvFault(s.value);
    for (long &c : s.counts) c = 0;
    if (!s.fault.valid)
      fprintf(stderr, "*** PLATFORM_FAULT_ATOMIC_WRITE=\"%s\" does not parse; no fault is injected\n", v);
  }
  if (!s.fault.valid || s.fault.step != step) return 0;
  long n = ++s.counts[step];
  if (!s.fault.every && n != s.fault.nth) return 0;
  if (s.fault.kill) {
    kill(getpid(), SIGKILL);
    pause();
  }
  return s.fault.err;
}

// 0 to go on with the step, else the errno it fails with.
int faultAt(int step, const std::string &temporary) {
  HookSlot &h = hookSlot();
  PSAtomicWriteFaultHook hook;
  void *ctx;
  {
    std::lock_guard<std::mutex> g(h.lock);
    hook = h.hook;
    ctx = h.context;
  }
  if (hook) {
    if (int e = hook(step, temporary.c_str(), ctx)) return e;
  }
  return envFaultAt(step);
}

// 12 characters from a 62-letter alphabet (about 71 bits), unpredictable to other processes.
std::string randomSuffix() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[12];
  if (getentropy(raw, sizeof raw) != 0) {
    // No entropy source: mix the clock, the process and a counter. O_EXCL still keeps the
    // write safe; only the name becomes guessable.
    static std::atomic<unsigned long> counter{0};
    unsigned long x = static_cast<unsigned long>(
                          std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (static_cast<unsigned long>(getpid()) << 32) ^ counter.fetch_add(0x9e3779b97f4a7c15UL);
    for (unsigned char &b : raw) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<unsigned char>(x);
    }
  }
  std::string s;
  for (unsigned char b : raw) s.push_back(alphabet[b % 62]);
  return s;
}

int writeAll(int fd, const char *p, size_t n, const std::string &temporary) {
  constexpr size_t kPiece = 65536;
  while (n > 0) {
    if (int e = faultAt(kPSAtomicWriteStepWrite, temporary)) return e;
    ssize_t w = write(fd, p, n < kPiece ? n : kPiece);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

int atomicWrite(const std::string &path, const void *bytes, size_t length, int mode, long owner) {
  if (path.empty() || (!bytes && length > 0)) return EINVAL;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return EISDIR;

  struct stat old;
  bool replacing = lstat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return EISDIR;
  // A symbolic link in the destination's place is neither written through nor replaced: it
  // may lead out of the folder, and whoever placed it meant it to stay.
  if (replacing && S_ISLNK(old.st_mode)) return ELOOP;
  bool replacingFile = replacing && S_ISREG(old.st_mode);
  // A file this process may not write keeps its protection, as an in-place write would.
  if (replacingFile && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  mode_t finalMode;
  if (mode >= 0)
    finalMode = static_cast<mode_t>(mode) & 07777;
  else if (replacingFile)
    finalMode = old.st_mode & 07777;
  else
    finalMode = 0666 & ~currentUmask();

  // The temporary is ".<name>.<process ID>.<random>.tmp", so that a clean-up can tell an
  // orphan (its process is gone) from a save in flight; the stem leaves room for the rest
  // within NAME_MAX.
  std::string stem = name.size() > 226 ? name.substr(0, 226) : name;
  const std::string pid = std::to_string(getpid());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = (folder == "/" ? std::string("/") : folder + "/") + "." + stem + "." + pid + "." + randomSuffix() + ".tmp";
    if (int e = faultAt(kPSAtomicWriteStepCreateTemporary, temporary)) return e;
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  auto fail = [&](int e) {
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return e;
  };
  if (int e = faultAt(kPSAtomicWriteStepTemporaryCreated, temporary)) return fail(e);
  if (int e = writeAll(fd, static_cast<const char *>(bytes), length, temporary)) return fail(e);
  // Owner first: changing the owner clears set-ID bits that fchmod then puts back.
  if (owner >= 0) {
    if (fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(-1)) != 0) return fail(errno);
  } else if (replacingFile && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    // Keep the replaced file's owner and group where this process may; it often may not.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (fchmod(fd, finalMode) != 0) return fail(errno);
  if (int e = faultAt(kPSAtomicWriteStepFlushFile, temporary)) return fail(e);
  if (fsync(fd) != 0) return fail(errno);
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (int e = faultAt(kPSAtomicWriteStepRename, temporary)) return fail(e);
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);

  // The new file is in place; make the rename itself durable.
  if (int e = faultAt(kPSAtomicWriteStepFlushFolder, temporary)) return e;
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  int rc = fsync(dfd) == 0 ? 0 : errno;
  close(dfd);
  // File systems that cannot flush a folder say EINVAL; there is nothing more to do there.
  return rc == EINVAL ? 0 : rc;
}

}  // namespace ps::io

// ---- C exports ----------------------------------------------------------------------------

void PSAtomicWriteSetFaultHook(PSAtomicWriteFaultHook hook, void *context) {
  ps::io::HookSlot &h = ps::io::hookSlot();
  std::lock_guard<std::mutex> g(h.lock);
  h.hook = hook;
  h.context = hook ? context : nullptr;
}

int PSAtomicWriteFile(const char *path, const void *bytes, size_t length, int mode) {
  if (!path) return EINVAL;
  PS_GUARD_BEGIN
  return ps::io::atomicWrite(path, bytes, length, mode, -1);
  PS_GUARD_END(ENOMEM)
}
