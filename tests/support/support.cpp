// support.cpp: the shared test helpers.
#include "testsupport/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Implements the shared test helpers: scratch folders and environment changes that undo themselves
// on destruction, whole-file reads and writes that report failures through the test framework, and
// spawned child programs. Child's constructor opens two close-on-exec temporary files and spawns
// the program with its output and errors sent to them. wait() reaps the process once, then reads
// and deletes those files, and the destructor calls it when the caller did not. Guarded pads a
// buffer with a marker so that guardIntact() can detect writes past its end, and captureStderr
// points descriptor 2 at a scratch file while its function runs.
extern char **environ;

namespace testsupport {

ScratchDir::ScratchDir() {
  const char *tmp = getenv("TMPDIR");
  // mkdtemp replaces the trailing six X's in place, so it needs a writable NUL-terminated copy of
  // the template; an empty TMPDIR is treated as unset.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ps-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    // The whole test program stops here, so no ScratchDir without a folder is ever returned.
    abort();
  }
  path_ = buf.data();
}

ScratchDir::~ScratchDir() { removeTree(path_); }

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
  // The old value is recorded before any change so that the destructor can tell a variable set to
  // "" apart from an unset one.
  const char *old = getenv(name);
  had_ = old != nullptr;
  if (old) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream ss;
  // Streaming the rdbuf copies the whole file, binary bytes included.
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// exists() does not follow links, so a dangling link counts as existing, and readFile then reports
// it as unreadable.
std::string readIfExists(const std::string &path) { return exists(path) ? readFile(path) : std::string(); }

void writeRecorder(const std::string &path, const std::string &record, int status) {
  // printf prints each argument in brackets and echo ends the line, so the arguments a and "b c"
  // record "[a][b c]".
  writeFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record + "'\necho >> '" + record +
                      "'\nexit " + std::to_string(status) + "\n");
  if (chmod(path.c_str(), 0755) != 0) ADD_FAILURE() << "cannot make " << path << " executable";
}

bool exists(const std::string &path) {
  std::error_code ec;
  // An error such as a parent folder that cannot be searched yields false.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

void makeDirs(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void removeTree(const std::string &path) {
  std::error_code ec;
  // Make everything writable first so read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Each real directory gets owner read, write and search rights so that its entries can be
    // listed and unlinked; links are not followed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The top folder needs the same rights, since the iterator covers only entries below it; all
  // errors are ignored, so a missing path does nothing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string realPath(const std::string &path) {
  // realpath with a null buffer allocates its result, hence the free, which does nothing when r is
  // null.
  char *r = realpath(path.c_str(), nullptr);
  std::string s = r ? r : "";
  free(r);
  return s;
}

std::string bundlePath(const std::string &name) { return std::string(PS_BUNDLE_DIR) + "/" + name + ".bundle"; }

std::string bundleExecutable(const std::string &name) { return bundlePath(name) + "/Contents/MacOS/" + name; }

std::string sourcePath(const std::string &rel) { return std::string(PS_SOURCE_DIR) + "/" + rel; }

namespace {

// A new empty temporary file, open; its path goes to *path.
int tempFile(const char *what, std::string *path) {
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ps-child-" + what + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // The adddup2 actions give the child its descriptors 1 and 2 without close-on-exec, while other
  // spawned programs do not inherit these files.
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0)
    ADD_FAILURE() << "mkostemp failed: " << strerror(errno);
  else
    *path = buf.data();
  return fd;
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const ProgramRun &r) {
  return os << "exit " << r.status << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

Child::Child(const std::vector<std::string> &argv, const std::map<std::string, const char *> &env) {
  outFd_ = tempFile("out", &outPath_);
  errFd_ = tempFile("err", &errPath_);
  // In this case pid_ stays -1, and wait() returns status -1 with whatever output files were made.
  if (argv.empty() || outFd_ < 0 || errFd_ < 0) return;

  std::vector<char *> cargv;
  for (const auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    // Inherited entries whose names appear in env are dropped, so a null value removes the
    // variable: {"HOME": nullptr} removes HOME and adds nothing.
    if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto &[name, value] : env)
    if (value) envStrings.push_back(name + "=" + value);
  std::vector<char *> cenv;
  // cenv points into envStrings, which must stay alive until the spawn.
  for (auto &e : envStrings) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outFd_, 1);
  posix_spawn_file_actions_adddup2(&fa, errFd_, 2);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  int rc = posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << strerror(rc);
  }
}

Child::~Child() {
  if (!waited_) wait();
}

ProgramRun Child::wait() {
  ProgramRun run;
  // A second call returns a default run: status -1 and empty output.
  if (waited_) return run;
  waited_ = true;
  if (pid_ > 0) {
    int ws = 0;
    pid_t got;
    while ((got = waitpid(pid_, &ws, 0)) < 0 && errno == EINTR) {
    }
    // A program ended by SIGKILL (9) reports 137.
    if (got == pid_) run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
  }
  // The output is read back by path; the child wrote through its own copies of these descriptors.
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  if (!outPath_.empty()) {
    run.out = readFile(outPath_);
    unlink(outPath_.c_str());
  }
  if (!errPath_.empty()) {
    run.err = readFile(errPath_);
    unlink(errPath_.c_str());
  }
  return run;
}

// With n 4 and guard 64, the buffer holds 68 bytes, and indices 4 to 67 keep 0xA5 after the
// memset.
Guarded::Guarded(std::size_t n, unsigned char fill, std::size_t guard) : n_(n), buf_(n + guard, kMarker) {
  std::memset(buf_.data(), fill, n);
}

bool Guarded::guardIntact() const {
  for (std::size_t i = n_; i < buf_.size(); ++i)
    if (buf_[i] != kMarker) return false;
  return true;
}

std::string captureStderr(const std::function<void()> &fn) {
  ScratchDir dir;
  std::string path = dir.sub("stderr");
  // Flushing before the redirect sends earlier buffered text to the real stderr, and flushing
  // after fn puts its text in the file.
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, STDERR_FILENO);
  close(fd);
  fn();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return readFile(path);
}

}  // namespace testsupport
