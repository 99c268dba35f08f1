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
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "testsupport/fsref.h"
#include "testsupport/support.h"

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
using testsupport::pathOf;
using testsupport::realPath;
using testsupport::refOf;

inline CFStringRef str(const char *utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

using HostRun = testsupport::ProgramRun;

// Runs the host program (or a copy of it at hostPath) with one scenario, in an environment
// that is this process's with the given variables set (a null value unsets one).
inline HostRun runHost(const std::vector<std::string> &args, const std::map<std::string, const char *> &env,
                       const std::string &hostPath = TOOLBOX_HOST_EXECUTABLE) {
  std::vector<std::string> argv = {hostPath, testsupport::bundleExecutable("AppToolbox")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProgram(argv, env);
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
