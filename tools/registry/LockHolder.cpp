// LockHolder.cpp: the holders of a file lock, read from /proc/locks and /proc/<pid>.
#include "LockHolder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace mcareg {

// True only when taking a shared lock fails because it would block, that is when another open of
// the file holds an exclusive lock; shared holders are not reported.
bool lockIsHeld(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  // Closing gives up the shared lock this test may have taken.
  close(fd);
  return held;
}

namespace {

// Empty when the file cannot be opened.
std::string firstLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The real user ID of a process ("Uid:" in its status), or -1.
long processUser(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 4, "Uid:") == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

}  // namespace

double registryLockTimeout() {
  const char *text = std::getenv("PLATFORM_REGISTRY_LOCK_TIMEOUT");
  // 30 seconds when the variable is unset, empty, not wholly a number, out of range, negative or
  // over a year; "2.5" gives 2.5, "10s" gives 30.
  if (!text || !*text) return 30.0;
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  return errno == 0 && *end == 0 && v >= 0 && v <= 86400.0 * 365 ? v : 30.0;
}

std::string userName(long uid) {
  if (uid < 0) return "an unknown user";
  if (struct passwd *pw = getpwuid(static_cast<uid_t>(uid))) return pw->pw_name;
  return "ID " + std::to_string(uid);
}

std::vector<std::string> lockHolders(const std::string &path) {
  std::vector<std::string> out;
  struct stat st;
  // lstat, so a link's own inode is matched, not its target's.
  if (lstat(path.c_str(), &st) != 0) return out;
  // /proc/locks names the file as "major:minor:inode", the device numbers in hexadecimal:
  //   1: FLOCK  ADVISORY  WRITE 4242 08:01:131077 0 EOF
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::set<long> seen;
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> ") != std::string::npos) continue;  // a waiter, not a holder
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, pid, file;
    // The sixth field is the file's device and inode; lines of other files are skipped.
    if (!(fields >> id >> kind >> advisory >> mode >> pid >> file) || file != device) continue;
    long p = std::strtol(pid.c_str(), nullptr, 10);
    // Skips IDs that are not positive, this process itself, and a process already named for
    // another lock line.
    if (p <= 0 || p == getpid() || !seen.insert(p).second) continue;
    std::string name = firstLine("/proc/" + std::to_string(p) + "/comm");
    out.push_back("process " + std::to_string(p) + (name.empty() ? "" : " (" + name + ")") + " of user " +
                  userName(processUser(p)));
  }
  return out;
}

}  // namespace mcareg
