// processes.h: test application bundles and their running instances, for the process tests.
// Fake.app/Contents/MacOS/Fake is a copy of a real program (ps_fake_app), so /proc/PID/exe
// of an instance lies inside the bundle; every instance is ended by its process ID.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "testsupport/support.h"

namespace testsupport {

inline std::string fakeAppProgram() { return std::string(PS_TEST_BIN_DIR) + "/ps_fake_app"; }

// Lays out <dir>/<name>.app with an Info.plist (CFBundleName displayName, CFBundleExecutable
// "Fake") and a copy of the fake program; returns the bundle's path.
inline std::string makeFakeApp(const std::string &dir, const std::string &name = "Fake",
                               const std::string &displayName = "Fake Application") {
  std::string app = dir + "/" + name + ".app";
  makeDirs(app + "/Contents/MacOS");
  writeFile(app + "/Contents/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
            "<key>CFBundleName</key><string>" + displayName + "</string>"
            "<key>CFBundleExecutable</key><string>Fake</string>"
            "<key>CFBundleSignature</key><string>FAKE</string>"
            "<key>CFBundlePackageType</key><string>APPL</string>"
            "</dict></plist>");
  std::filesystem::copy_file(fakeAppProgram(), app + "/Contents/MacOS/Fake",
                             std::filesystem::copy_options::overwrite_existing);
  chmod((app + "/Contents/MacOS/Fake").c_str(), 0755);
  return app;
}

// Whether a process exists that is not a zombie.
inline bool isAlive(pid_t pid) {
  std::string stat = readIfExists("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A running instance of a program, a child of the test, ended (and reaped) on destruction.
class Instance {
 public:
  explicit Instance(const std::string &program) {
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      execv(argv[0], argv);
      _exit(127);
    }
    // Wait until the program runs (its exe is no longer the test's).
    std::string mine = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int i = 0; i < 400; ++i) {
      std::error_code ec;
      std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec).string();
      if (!ec && exe != mine) break;
      struct timespec pause = {0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  ~Instance() { end(); }
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;
  pid_t pid() const { return pid_; }
  // Ends the process and reaps it.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Ends a process that is not the test's child (one started detached) and waits, bounded, until
// it is gone.
inline void endDetached(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  for (int i = 0; i < 400 && isAlive(pid); ++i) {
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace testsupport
