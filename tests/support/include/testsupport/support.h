// support.h: helpers shared by the test programs (scratch folders, environment, bundles, guards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }
  std::string sub(const std::string &rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// Whole-file helpers; they abort the test on failure.
std::string readFile(const std::string &path);
// Runs fn with standard error sent to a scratch file; returns what was written.
std::string captureStderr(const std::function<void()> &fn);
void writeFile(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);
// The file's bytes, or "" when there is no file.
std::string readIfExists(const std::string &path);
// Writes at path a shell script that appends one line to record per run, each argument in
// brackets, and exits with status: a stand-in for the desktop programs the platform starts
// (openers, file viewers), recording what would have been opened.
void writeRecorder(const std::string &path, const std::string &record, int status = 0);
void makeDirs(const std::string &path);
void removeTree(const std::string &path);
// The canonical spelling of an existing path (links resolved: the scratch folder may lie
// under one); "" when there is no such item.
std::string realPath(const std::string &path);

// Path of a bundle's executable in the build tree: <bundles>/<Name>.bundle/Contents/MacOS/<Name>.
std::string bundleExecutable(const std::string &name);
std::string bundlePath(const std::string &name);
// Source folder of the project (for fixtures).
std::string sourcePath(const std::string &rel);

// What a child program did: its exit status (128 + the signal's number when a signal ended
// it, -1 when it could not be started) and everything it wrote to standard output and error.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};
// Prints the run for failure messages.
std::ostream &operator<<(std::ostream &os, const ProgramRun &r);

// A started child program: argv[0] is its path; standard input is /dev/null, output and errors
// go to temporary files; the environment is this process's with the given variables set (a
// null value unsets one). Several may run at once; the destructor waits for one not waited for.
class Child {
 public:
  explicit Child(const std::vector<std::string> &argv, const std::map<std::string, const char *> &env = {});
  ~Child();
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  // Waits for the program to end and collects its output (once).
  ProgramRun wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  std::string outPath_, errPath_;
  bool waited_ = false;
};

// Runs a program to its end (as Child).
inline ProgramRun runProgram(const std::vector<std::string> &argv,
                             const std::map<std::string, const char *> &env = {}) {
  return Child(argv, env).wait();
}

// A caller buffer of n bytes followed by a guard area filled with a marker, so that a
// callee writing even one byte too many is caught. data() points at the n usable bytes.
class Guarded {
 public:
  explicit Guarded(std::size_t n, unsigned char fill = 0, std::size_t guard = 64);
  unsigned char *data() { return buf_.data(); }
  char *chars() { return reinterpret_cast<char *>(buf_.data()); }
  std::size_t size() const { return n_; }
  bool guardIntact() const;
  static constexpr unsigned char kMarker = 0xA5;

 private:
  std::size_t n_;
  std::vector<unsigned char> buf_;
};

}  // namespace testsupport
