// PSUtil.cpp: the shared helpers of CoreFoundation/PSUtil.hpp (a string's UTF-8 text, paths of
// strings, whole-file reads, sidecar Finder flags, detached programs). The URL's path and the
// root volume's name are in CFURL.cpp, beside the URL parser.
#include <CoreFoundation/PSUtil.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ps {

std::optional<std::string> utf8(CFStringRef s) {
  if (!s) return std::nullopt;
  CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  if (max <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(max), '\0');
  if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return std::nullopt;
  out.resize(strlen(out.c_str()));
  return out;
}

std::optional<std::string> utf8Whole(CFStringRef s) {
  if (!s) return std::nullopt;
  const CFIndex length = CFStringGetLength(s);
  CFIndex bytes = 0;
  if (CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0, &bytes) != length)
    return std::nullopt;
  std::string out(static_cast<size_t>(bytes), '\0');
  if (bytes > 0 && CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                                    reinterpret_cast<UInt8 *>(out.data()), bytes, nullptr) != length)
    return std::nullopt;
  return out;
}

std::optional<std::string> fsPath(CFStringRef path) {
  auto out = utf8(path);
  if (!out || out->empty()) return std::nullopt;
  return out;
}

int openForReading(const std::string &path, std::size_t maxBytes, int openFlags, struct stat *opened) {
  const bool limited = maxBytes != kNoSizeLimit;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | openFlags);
  if (fd < 0) return -errno;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (limited && !S_ISREG(st.st_mode))
    err = EINVAL;
  else if (limited && static_cast<std::size_t>(st.st_size) > maxBytes)
    err = EFBIG;
  if (err) {
    close(fd);
    return -err;
  }
  if (opened) *opened = st;
  return fd;
}

int readOpened(int fd, const struct stat &opened, std::string &out, std::size_t maxBytes) {
  out.clear();
  const bool limited = maxBytes != kNoSizeLimit;
  if (S_ISREG(opened.st_mode) && opened.st_size > 0) out.reserve(static_cast<size_t>(opened.st_size));
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    if (limited && out.size() + static_cast<size_t>(n) > maxBytes) {
      err = EFBIG;  // it grew past the limit while being read
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  if (err) out.clear();
  return err;
}

int readFile(const std::string &path, std::string &out, std::size_t maxBytes, int openFlags, struct stat *opened) {
  out.clear();
  struct stat st;
  int fd = openForReading(path, maxBytes, openFlags, &st);
  if (fd < 0) return -fd;
  int err = readOpened(fd, st, out, maxBytes);
  close(fd);
  if (!err && opened) *opened = st;
  return err;
}

// ---- Sidecars ---------------------------------------------------------------------------

namespace {

uint32_t be32(const unsigned char *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool preadAll(int fd, void *dst, size_t n, uint64_t off) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, static_cast<char *>(dst) + got, n - got, off_t(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

}  // namespace

std::optional<uint16_t> sidecarFinderFlags(const std::string &itemPath) {
  std::string p = itemPath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return std::nullopt;
  size_t slash = p.rfind('/');
  std::string sidecar = slash == std::string::npos ? "._" + p : p.substr(0, slash + 1) + "._" + p.substr(slash + 1);

  constexpr uint32_t kMagic = 0x00051607, kVersion = 0x00020000, kFinderInfo = 9;
  constexpr size_t kHeader = 26, kEntry = 12, kFinderInfoSize = 32;
  constexpr uint64_t kMaxEntry = uint64_t(1) << 31;
  int fd = open(sidecar.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<uint16_t> flags;
  struct stat st;
  unsigned char head[kHeader];
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kHeader && preadAll(fd, head, kHeader, 0) &&
      be32(head) == kMagic && be32(head + 4) == kVersion) {
    const uint64_t size = uint64_t(st.st_size);
    const unsigned count = (unsigned(head[24]) << 8) | head[25];
    const uint64_t tableEnd = kHeader + uint64_t(count) * kEntry;
    std::vector<unsigned char> table(size_t(count) * kEntry);
    bool ok = tableEnd <= size && (count == 0 || preadAll(fd, table.data(), table.size(), kHeader));
    uint64_t finderOffset = 0;
    bool hasFinderInfo = false;
    std::vector<uint32_t> ids;
    for (unsigned i = 0; ok && i < count; ++i) {
      const unsigned char *e = table.data() + size_t(i) * kEntry;
      uint32_t id = be32(e), offset = be32(e + 4), length = be32(e + 8);
      if (id == 0 || length > kMaxEntry || (length && (offset < tableEnd || uint64_t(offset) + length > size)) ||
          (id == kFinderInfo && length < kFinderInfoSize)) {
        ok = false;
        break;
      }
      for (uint32_t seen : ids)
        if (seen == id) ok = false;
      ids.push_back(id);
      if (id == kFinderInfo) hasFinderInfo = true, finderOffset = offset;
    }
    unsigned char raw[2] = {0, 0};
    // finderFlags is bytes 8-9 of both FileInfo and FolderInfo, big-endian on disk.
    if (ok && (!hasFinderInfo || preadAll(fd, raw, 2, finderOffset + 8))) flags = uint16_t((raw[0] << 8) | raw[1]);
  }
  close(fd);
  return flags;
}

// ---- Programs ---------------------------------------------------------------------------

namespace {

bool isExecutableFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What the two processes between the caller and the program report through the pipe: a tag
// and a number, written in one piece (shorter than PIPE_BUF, so never interleaved).
struct Report {
  char tag;   // 'E' start failed (value: errno), 'X' ended (value: status as exitStatus gives it),
              // 'P' made (value: the program's process ID)
  int value;
};

void sendReport(int fd, char tag, int value) {
  Report r{tag, value};
  while (write(fd, &r, sizeof r) < 0 && errno == EINTR) {
  }
}

long long monotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// In the program's process, after fork: only async-signal-safe calls from here on.
[[noreturn]] void execProgram(const char *path, char *const *argv, int reportFd) {
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
    sendReport(reportFd, 'E', errno);
    _exit(127);
  }
  // Keep the report pipe (close-on-exec) as descriptor 3 and close everything above it.
  if (reportFd != 3) {
    if (dup3(reportFd, 3, O_CLOEXEC) < 0) {
      sendReport(reportFd, 'E', errno);
      _exit(127);
    }
    reportFd = 3;
  }
  if (close_range(4, ~0U, 0) != 0) {
    for (int fd = 4; fd < 65536; ++fd) close(fd);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // SIGKILL, SIGSTOP: refused, harmless
  if (chdir("/") != 0) {
    // Not fatal: the program still runs where the caller was.
  }
  execv(path, argv);
  sendReport(reportFd, 'E', errno);
  _exit(127);
}

int statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kStillRunning;
}

}  // namespace

std::optional<std::string> findProgram(const std::string &name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    std::string path = name;
    if (path[0] != '/') {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
      path = std::string(cwd) + "/" + path;
    }
    if (!isExecutableFile(path)) return std::nullopt;
    return path;
  }
  const char *env = getenv("PATH");
  std::string dirs = env ? env : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string path = dir + "/" + name;
    if (isExecutableFile(path)) return path;
  }
  return std::nullopt;
}

int spawnDetached(const std::vector<std::string> &args, int waitMillis, int *exitStatus, pid_t *programPid,
                  bool awaitStart) {
  if (exitStatus) *exitStatus = kStillRunning;
  if (programPid) *programPid = 0;
  if (waitMillis > 0) awaitStart = true;
  if (args.empty() || args[0].empty()) return EINVAL;
  // Everything the children need is made before fork: after it only async-signal-safe calls.
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (const std::string &a : args) {
    if (a.find('\0') != std::string::npos) return EINVAL;
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  const char *path = args[0].c_str();

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  // A caller without standard streams gets the pipe at 0-2, where the program's /dev/null
  // goes: move it above them.
  for (int &fd : pipeFds) {
    if (fd > 2) continue;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      int err = errno;
      close(pipeFds[0]);
      close(pipeFds[1]);
      return err;
    }
    close(fd);
    fd = moved;
  }
  pid_t middle = fork();
  if (middle < 0) {
    int err = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return err;
  }
  if (middle == 0) {
    // The middle process: leaves the caller's session, starts the program and, when asked,
    // waits a bounded time for it; its own end lets the system reap the program.
    close(pipeFds[0]);
    signal(SIGCHLD, SIG_DFL);  // a caller that ignores it would have the program reaped unseen
    setsid();
    pid_t program = fork();
    if (program < 0) {
      sendReport(pipeFds[1], 'E', errno);
      _exit(1);
    }
    if (program == 0) execProgram(path, argv.data(), pipeFds[1]);
    sendReport(pipeFds[1], 'P', int(program));
    if (waitMillis > 0) {
      long long deadline = monotonicMillis() + waitMillis;
      for (;;) {
        int status = 0;
        pid_t r = waitpid(program, &status, WNOHANG);
        if (r == program) {
          sendReport(pipeFds[1], 'X', statusOf(status));
          break;
        }
        if (r < 0 && errno != EINTR) break;
        if (monotonicMillis() >= deadline) break;
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
    }
    _exit(0);
  }

  close(pipeFds[1]);
  int status;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe reaches its end once the middle process has ended and the program has run exec
  // (or given up): every write end is gone then. Without awaitStart the middle process's
  // reports (all written before it ended) are enough.
  int err = 0;
  pid_t made = 0;
  Report r;
  size_t got = 0;
  char *buf = reinterpret_cast<char *>(&r);
  for (;;) {
    ssize_t n = read(pipeFds[0], buf + got, sizeof r - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
    if (got < sizeof r) continue;
    got = 0;
    if (r.tag == 'E' && err == 0) err = r.value ? r.value : EIO;
    if (r.tag == 'X' && exitStatus) *exitStatus = r.value;
    if (r.tag == 'P') made = pid_t(r.value);
    if (!awaitStart && (made || err)) break;
  }
  close(pipeFds[0]);
  if (err && exitStatus) *exitStatus = kStillRunning;  // nothing ran: no status to give
  if (programPid) *programPid = err ? 0 : made;
  return err;
}

// ---- Locks ----------------------------------------------------------------------------------

int openLockFile(const std::string &path, bool rootMayOwn) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      (st.st_uid != geteuid() && !(rootMayOwn && st.st_uid == 0))) {
    close(fd);
    return -1;
  }
  if ((st.st_mode & 07777) != 0600 && st.st_uid == geteuid()) (void)fchmod(fd, 0600);
  return fd;
}

bool lockWithin(int fd, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long pauseMicros = 200;
  unsigned jitter = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(fd);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    jitter = jitter * 1103515245u + 12345u;
    long pause = pauseMicros / 2 + static_cast<long>(jitter % static_cast<unsigned>(pauseMicros));
    long left = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count()) + 1;
    usleep(static_cast<useconds_t>(std::min(pause, left)));
    pauseMicros = std::min(pauseMicros * 2, 10000L);
  }
}

}  // namespace ps
