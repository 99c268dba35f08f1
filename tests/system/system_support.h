// system_support.h: what the registry's system tests and their helper program share: the
// bundle loaded as a host loads it, a scratch local domain, deterministic records, an
// independent reader of the registry file, and child processes.
#pragma once

#include <ProductLedger/ProductLedger.h>

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace systest {

// ---- The bundle -------------------------------------------------------------------------

inline void *ledgerHandle() {
  static void *handle = [] {
    void *h = dlopen(SYSTEST_LEDGER_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "cannot load %s: %s\n", SYSTEST_LEDGER_EXECUTABLE, dlerror());
      std::abort();
    }
    return h;
  }();
  return handle;
}

template <class F>
F ledgerFunction(const char *name) {
  void *p = dlsym(ledgerHandle(), name);
  if (!p) {
    std::fprintf(stderr, "ProductLedger does not export %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(p);
}

// An export of the loaded bundle, typed by its declaration: PL(MCARecRead)("Key", &rec).
#define PL(name) ::systest::ledgerFunction<decltype(&name)>(#name)

// ---- Records ----------------------------------------------------------------------------

constexpr const char *kRegistryName = "com.talvo.MCA.plist";

inline MCARec makeRec(const std::string &name, const char *region, const char *language, const char *version,
                      UInt32 information) {
  MCARec r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.name, name.data(), name.size() < 31 ? name.size() : 31);
  std::memcpy(r.region, region, strnlen(region, 4));
  std::memcpy(r.language, language, strnlen(language, 4));
  std::memcpy(r.version, version, strnlen(version, 4));
  r.information = information;
  return r;
}

// Record number i of a test's sequence: its name, and fields that differ from record to
// record so that a record carrying another's fields is caught.
inline std::string nameFor(const std::string &prefix, long i) { return prefix + std::to_string(i); }
inline MCARec recordFor(const std::string &prefix, long i) {
  static const char *const regions[] = {"USA", "JPN", "FRA", "DEU", "ITA"};
  static const char *const languages[] = {"EN", "JA", "FR", "DE", "IT", "ES", "NL"};
  char version[4] = {char('0' + i % 10), char('0' + (i / 10) % 10), char('0' + (i / 100) % 10), 0};
  return makeRec(nameFor(prefix, i), regions[i % 5], languages[i % 7], version,
                 static_cast<UInt32>(i * 2654435761u) & 0xFFFFFFFFu);
}
inline std::string keyFor(long i, int keys) { return "Product " + std::to_string(i % keys); }

inline bool sameFields(const MCARec &a, const MCARec &b) {
  return std::memcmp(&a, &b, offsetof(MCARec, reserved)) == 0;
}

// ---- The registry file, read independently of the bundle --------------------------------

// The five fields of a record dictionary as the file holds them; a field that is missing or
// not a 32-bit number is absent.
struct FileRecord {
  std::string name;
  std::optional<int32_t> region, language, version, information;
  bool hasAppInfo = false;
};
using FileRegistry = std::map<std::string, std::vector<FileRecord>>;

// The file's bytes; "" when it cannot be read.
inline std::string readWhole(const std::string &path) {
  std::string out;
  ps::readFile(path, out);
  return out;
}

inline bool writeWhole(const std::string &path, const std::string &bytes, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes.size() && chmod(path.c_str(), mode) == 0;
}

// Parses registry bytes with the platform's reader; nullopt when they do not hold a
// dictionary of arrays of dictionaries.
inline std::optional<FileRegistry> parseRegistry(const std::string &bytes) {
  ps::CFRef<CFDataRef> data(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
  CFStringRef error = nullptr;
  ps::CFRef<CFPropertyListRef> tree(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error));
  if (error) CFRelease(error);
  if (!tree || CFGetTypeID(tree) != CFDictionaryGetTypeID()) return std::nullopt;
  auto root = static_cast<CFDictionaryRef>(tree.get());
  const CFIndex n = CFDictionaryGetCount(root);
  std::vector<const void *> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
  CFDictionaryGetKeysAndValues(root, keys.data(), values.data());
  FileRegistry out;
  auto number = [](CFDictionaryRef d, const char *key) -> std::optional<int32_t> {
    ps::CFRef<CFStringRef> k(CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII));
    CFTypeRef v = CFDictionaryGetValue(d, k);
    int32_t x = 0;
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID() || !CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, &x))
      return std::nullopt;
    return x;
  };
  for (CFIndex i = 0; i < n; ++i) {
    if (CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID() || CFGetTypeID(values[size_t(i)]) != CFArrayGetTypeID())
      return std::nullopt;
    auto array = static_cast<CFArrayRef>(values[size_t(i)]);
    std::vector<FileRecord> &records = out[ps::utf8(static_cast<CFStringRef>(keys[size_t(i)])).value_or("")];
    for (CFIndex j = 0; j < CFArrayGetCount(array); ++j) {
      CFTypeRef e = CFArrayGetValueAtIndex(array, j);
      if (CFGetTypeID(e) != CFDictionaryGetTypeID()) return std::nullopt;
      auto d = static_cast<CFDictionaryRef>(e);
      FileRecord r;
      CFTypeRef name = CFDictionaryGetValue(d, CFSTR("name"));
      if (name && CFGetTypeID(name) == CFStringGetTypeID()) r.name = ps::utf8(static_cast<CFStringRef>(name)).value_or("");
      r.region = number(d, "region");
      r.language = number(d, "language");
      r.version = number(d, "version");
      r.information = number(d, "information");
      r.hasAppInfo = CFDictionaryGetValue(d, CFSTR("appinfo")) != nullptr;
      records.push_back(std::move(r));
    }
  }
  return out;
}

// The number of records of a registry, -1 when it did not load.
inline long recordCount(const std::optional<FileRegistry> &registry) {
  if (!registry) return -1;
  long n = 0;
  for (const auto &entry : *registry) n += static_cast<long>(entry.second.size());
  return n;
}

inline int32_t packed(const char field[4]) {
  const auto *b = reinterpret_cast<const unsigned char *>(field);
  return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
}

// True when the file record holds exactly the record's five fields.
inline bool holds(const FileRecord &f, const MCARec &r) {
  return f.name == std::string(r.name, strnlen(r.name, 32)) && f.region == packed(r.region) &&
         f.language == packed(r.language) && f.version == packed(r.version) &&
         f.information == static_cast<int32_t>(r.information);
}

// The registry XML for a list of (product key, records) in key order.
inline std::string registryXml(const std::vector<std::pair<std::string, std::vector<MCARec>>> &keys) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto &[key, records] : keys) {
    s += "\t<key>" + key + "</key>\n\t<array>\n";
    for (const MCARec &r : records) {
      s += "\t\t<dict>\n\t\t\t<key>information</key>\n\t\t\t<integer>" +
           std::to_string(static_cast<int32_t>(r.information)) + "</integer>\n\t\t\t<key>language</key>\n\t\t\t<integer>" +
           std::to_string(packed(r.language)) + "</integer>\n\t\t\t<key>name</key>\n\t\t\t<string>" +
           std::string(r.name, strnlen(r.name, 32)) + "</string>\n\t\t\t<key>region</key>\n\t\t\t<integer>" +
           std::to_string(packed(r.region)) + "</integer>\n\t\t\t<key>version</key>\n\t\t\t<integer>" +
           std::to_string(packed(r.version)) + "</integer>\n\t\t</dict>\n";
    }
    s += "\t</array>\n";
  }
  return s + "</dict>\n</plist>\n";
}

// ---- Folders ----------------------------------------------------------------------------

// The names in a folder that start with prefix and end with suffix.
inline std::vector<std::string> namesIn(const std::string &folder, const std::string &prefix,
                                        const std::string &suffix) {
  std::vector<std::string> out;
  DIR *d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() >= prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(n);
  }
  closedir(d);
  return out;
}

// The atomic write's temporaries of the registry left in the folder.
inline std::vector<std::string> strayTemporaries(const std::string &prefsDir) {
  return namesIn(prefsDir, std::string(".") + kRegistryName + ".", ".tmp");
}

// Every entry of a folder (not descending): its type and mode, link target or bytes, and
// modification time, so that "nothing here was touched" can be checked.
struct Entry {
  mode_t mode = 0;
  std::string content;  // a file's bytes or a link's target
  long long mtimeNs = 0;
  bool operator==(const Entry &o) const { return mode == o.mode && content == o.content && mtimeNs == o.mtimeNs; }
};
inline std::map<std::string, Entry> snapshot(const std::string &folder) {
  std::map<std::string, Entry> out;
  DIR *d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string path = folder + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    Entry entry;
    entry.mode = st.st_mode;
    entry.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t len = readlink(path.c_str(), target, sizeof target);
      entry.content.assign(target, len > 0 ? static_cast<size_t>(len) : 0);
    } else if (S_ISREG(st.st_mode)) {
      entry.content = readWhole(path);
    }
    out[n] = entry;
  }
  closedir(d);
  return out;
}

inline mode_t modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

inline void makeDirs(const std::string &path, mode_t mode = 0755) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), mode);
  }
}

// Where scratch domains live: $SYSTEST_TMPDIR when set, else /dev/shm when it is a writable
// memory file system, else $TMPDIR or /tmp. These tests kill processes, never machines, so
// what they check does not depend on the flushes reaching a disk; in memory the thousands of
// saves they make cost their computation, not the disk's flush latency.
inline std::string scratchBase() {
  if (const char *s = std::getenv("SYSTEST_TMPDIR"); s && *s) return s;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  const char *tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A scratch local domain (and home) for the lifetime of the object, removed afterwards. The
// folders are open to every user, so that a child running as another user can use them.
class Domain {
 public:
  Domain() {
    std::string tmpl = scratchBase() + "/ps-system-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    root_ = buf.data();
    chmod(root_.c_str(), 0755);
    makeDirs(prefsDir());
    makeDirs(root_ + "/home");
    makeDirs(root_ + "/outside");
    setenv("PLATFORM_LOCAL_DOMAIN", (root_ + "/local").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
  }
  ~Domain() {
    std::string cmd = "chmod -R u+rwX '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", root_.c_str());
  }
  Domain(const Domain &) = delete;
  Domain &operator=(const Domain &) = delete;

  const std::string &root() const { return root_; }
  std::string prefsDir() const { return root_ + "/local/Library/Preferences"; }
  std::string registryPath() const { return prefsDir() + "/" + kRegistryName; }
  std::string lockPath() const { return registryPath() + ".lock"; }
  // A folder beside the local domain, for files that no operation may touch.
  std::string outside(const std::string &name) const { return root_ + "/outside/" + name; }

  std::string registry() const { return readWhole(registryPath()); }
  void writeRegistry(const std::string &bytes, mode_t mode = 0644) const {
    if (!writeWhole(registryPath(), bytes, mode)) std::abort();
  }

 private:
  std::string root_;
};

// ---- Child processes --------------------------------------------------------------------

struct ChildOptions {
  std::vector<std::string> env;  // NAME=value entries added to (or replacing in) the environment
  bool pipeStdin = false;        // give the child a pipe on standard input (closed by release())
};

struct ChildExit {
  bool exited = false;
  int status = -1;  // exit status when exited
  int signal = 0;   // the signal that ended it, when it did not exit
  bool timedOut = false;  // killed for running past its time limit
  long maxRssKb = 0;
  double cpuSeconds = 0;
  std::string out, err;
};

// A started child process: standard output and error go to temporary files.
class Child {
 public:
  Child(const std::vector<std::string> &args, const ChildOptions &options = {}) {
    char outTmpl[] = "/tmp/ps-system-out-XXXXXX";
    char errTmpl[] = "/tmp/ps-system-err-XXXXXX";
    outFd_ = mkstemp(outTmpl);
    errFd_ = mkstemp(errTmpl);
    outPath_ = outTmpl;
    errPath_ = errTmpl;
    int in[2] = {-1, -1};
    if (options.pipeStdin && pipe2(in, O_CLOEXEC) != 0) std::abort();

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto &o : options.env)
        if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(entry);
    }
    for (const auto &o : options.env) env.push_back(o);
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeStdin) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outFd_, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (options.pipeStdin) {
      close(in[0]);
      stdin_ = in[1];
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      wait();
    }
    release();
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  pid_t pid() const { return pid_; }
  // Closes the child's standard input: children waiting on it start.
  void release() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }
  // What the child has written to standard output so far.
  std::string outputSoFar() const { return readWhole(outPath_); }
  void kill9() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
  }

  // Waits for the child's end; with a limit, kills it once the limit (in seconds) has passed.
  ChildExit wait(double limitSeconds = 0) {
    ChildExit r;
    if (pid_ > 0 && !reaped_) {
      int status = 0;
      struct rusage ru;
      std::memset(&ru, 0, sizeof ru);
      struct timespec start;
      clock_gettime(CLOCK_MONOTONIC, &start);
      for (;;) {
        pid_t got = wait4(pid_, &status, limitSeconds > 0 ? WNOHANG : 0, &ru);
        if (got == pid_) break;
        if (got < 0 && errno != EINTR) break;
        if (got == 0) {
          struct timespec now;
          clock_gettime(CLOCK_MONOTONIC, &now);
          if (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9 > limitSeconds) {
            kill(pid_, SIGKILL);
            r.timedOut = true;
            limitSeconds = 0;  // now wait for the end
          } else {
            usleep(2000);
          }
        }
      }
      reaped_ = true;
      r.exited = WIFEXITED(status);
      r.status = r.exited ? WEXITSTATUS(status) : -1;
      r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      r.maxRssKb = ru.ru_maxrss;
      r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    if (outFd_ >= 0) {
      close(outFd_);
      close(errFd_);
      r.out = readWhole(outPath_);
      r.err = readWhole(errPath_);
      unlink(outPath_.c_str());
      unlink(errPath_.c_str());
      outFd_ = errFd_ = -1;
    }
    return r;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int outFd_ = -1, errFd_ = -1, stdin_ = -1;
  std::string outPath_, errPath_;
};

#ifdef SYSTEST_AGENT
// The argument list of one run of the helper program.
inline std::vector<std::string> agentArgs(const std::vector<std::string> &args) {
  std::vector<std::string> full{SYSTEST_AGENT};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}
inline ChildExit runAgent(const std::vector<std::string> &args, const ChildOptions &options = {},
                          double limitSeconds = 0) {
  return Child(agentArgs(args), options).wait(limitSeconds);
}
#endif

// The seed of a randomised test: $RELIAB_SEED when set (to replay a failure), else fresh.
inline unsigned long baseSeed() {
  if (const char *s = std::getenv("RELIAB_SEED")) return std::strtoul(s, nullptr, 10);
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<unsigned long>(ts.tv_nsec ^ (ts.tv_sec << 20) ^ getpid()) % 1000000000UL;
}

// A small deterministic generator (splitmix64), so that a seed names one iteration exactly.
class Random {
 public:
  explicit Random(unsigned long seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  long below(long n) { return n <= 0 ? 0 : static_cast<long>(next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

}  // namespace systest
