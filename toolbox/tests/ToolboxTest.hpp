// ToolboxTest.hpp: what the AppToolbox tests share: the bundle loaded as a host loads it
// (dlopen from the build tree, each export looked up by name), and the host program run as a
// child process for the scenarios that need a fresh process.
#pragma once

#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <Foundation/Foundation.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "testsupport/support.h"

extern char **environ;

namespace tbtest {

inline void *bundle() {
  static void *handle = [] {
    void *h = dlopen(testsupport::bundleExecutable("AppToolbox").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      ADD_FAILURE() << "cannot load AppToolbox: " << dlerror();
      abort();
    }
    return h;
  }();
  return handle;
}

// The address of an export of the loaded bundle.
template <class T>
T *sym(const char *name) {
  void *p = dlsym(bundle(), name);
  if (!p) {
    ADD_FAILURE() << "AppToolbox does not export " << name;
    abort();
  }
  return reinterpret_cast<T *>(p);
}

}  // namespace tbtest

// An export of the bundle, typed by its declaration in the public header:
//   TB(CFRangeMove)(&r, 3);   TB(gAppResRef) = 0;
#define TB(name) (*::tbtest::sym<std::remove_reference_t<decltype(name)>>(#name))

namespace tbtest {

using ps::CFRef;

inline CFStringRef str(const char *utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

inline FSRef refOf(const std::string &path) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
  return ref;
}

inline std::string pathOf(const FSRef &ref) {
  UInt8 buf[4096];
  if (FSRefMakePath(&ref, buf, sizeof buf) != noErr) return "";
  return reinterpret_cast<const char *>(buf);
}

inline std::string real(const std::string &path) {
  char *r = realpath(path.c_str(), nullptr);
  std::string s = r ? r : "";
  free(r);
  return s;
}

struct HostRun {
  int status = -1;  // exit status
  std::string out, err;
};

// Runs the host program (or a copy of it at hostPath) with one scenario, in an environment
// that is this process's with the given variables set (a null value unsets one).
inline HostRun runHost(const std::vector<std::string> &args, const std::map<std::string, const char *> &env,
                       const std::string &hostPath = TOOLBOX_HOST_EXECUTABLE) {
  testsupport::ScratchDir io;
  std::string outPath = io.sub("out"), errPath = io.sub("err");
  std::vector<std::string> argv = {hostPath, testsupport::bundleExecutable("AppToolbox")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (auto &a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    if (!env.count(s.substr(0, s.find('=')))) envStrings.push_back(s);
  }
  for (auto &[k, v] : env)
    if (v) envStrings.push_back(k + "=" + v);
  std::vector<char *> cenv;
  for (auto &e : envStrings) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  HostRun run;
  int rc = posix_spawn(&pid, hostPath.c_str(), &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "cannot run " << hostPath << ": " << strerror(rc);
    return run;
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  run.out = testsupport::readFile(outPath);
  run.err = testsupport::readFile(errPath);
  return run;
}

// Lays out <dir>/Host.app with a copy of the host program and the given Info.plist text, so
// that the host's main bundle has that information dictionary. Returns the copy's path.
inline std::string makeHostApp(const std::string &dir, const std::string &infoPlist) {
  std::string macos = dir + "/Host.app/Contents/MacOS";
  testsupport::makeDirs(macos);
  std::filesystem::copy_file(TOOLBOX_HOST_EXECUTABLE, macos + "/host",
                             std::filesystem::copy_options::overwrite_existing);
  testsupport::writeFile(dir + "/Host.app/Contents/Info.plist", infoPlist);
  return macos + "/host";
}

}  // namespace tbtest
