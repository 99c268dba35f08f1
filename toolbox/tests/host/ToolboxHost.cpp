// ToolboxHost.cpp: a host program for the tests. It loads AppToolbox as a host does (dlopen,
// then each export by name) and runs one scenario, so that process-wide state (the debug
// switch, the log text, the autorelease pool) starts fresh in every run.
//
//   toolbox_test_host <AppToolbox executable> <scenario> [arguments]
//
// Results go to standard output, one per line; the toolkit's own output goes to standard
// error. The exit status is 0 unless the bundle or a name could not be found.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void *gBundle = nullptr;

template <class T>
T *sym(const char *name) {
  void *p = dlsym(gBundle, name);
  if (!p) {
    fprintf(stderr, "host: no export %s\n", name);
    exit(3);
  }
  return reinterpret_cast<T *>(p);
}
#define TB(name) (*sym<decltype(name)>(#name))

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <bundle executable> <scenario> [arguments]\n", argv[0]);
    return 2;
  }
  gBundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!gBundle) {
    fprintf(stderr, "host: %s\n", dlerror());
    return 3;
  }
  std::string scenario = argv[2];

  if (scenario == "log") {
    // log <count>: lines "LogScenario(<100 + i>) line <i>".
    int count = argc > 3 ? atoi(argv[3]) : 1;
    for (int i = 1; i <= count; ++i) TB(CFLogCore)("LogScenario", 100 + i, CFSTR("line %d"), i);
  } else if (scenario == "log-text") {
    // log-text <UTF-8 text>: one line "LogScenario(1) <text>".
    TB(CFLogCore)("LogScenario", 1, CFSTR("%s"), argc > 3 ? argv[3] : "");
  } else if (scenario == "log-nulls") {
    TB(CFLogStringCore)(nullptr, 7, nullptr);
    TB(CFLogCore)("NullFormat", 8, nullptr);
  } else if (scenario == "dump") {
    printf("%d\n", TB(WindowDumpControlHierarchy)());
  } else if (scenario == "debug") {
    printf("%d\n", TB(FoundationDebug)());
  } else if (scenario == "debug-preset") {
    sym<Boolean>("gFoundationDebug")[0] = 1;
    printf("%d\n", TB(FoundationDebug)());
  } else if (scenario == "debug-remove") {
    // debug-remove <marker>: asks, removes the marker, asks again.
    printf("%d\n", TB(FoundationDebug)());
    if (argc > 3) remove(argv[3]);
    printf("%d\n", TB(FoundationDebug)());
  } else if (scenario == "cocoa") {
    CFIndex before = PSAutoreleasePoolDepth();
    Boolean first = TB(CocoaInitilize)();
    Boolean second = TB(CocoaInitilize)();
    void *pool = *sym<void *>("gAutoreleasePool");
    printf("%d %d %ld %d\n", first, second, PSAutoreleasePoolDepth() - before, pool != nullptr);
    TB(CocoaFinalize)();
    pool = *sym<void *>("gAutoreleasePool");
    printf("%ld %d\n", PSAutoreleasePoolDepth() - before, pool != nullptr);
    TB(CocoaFinalize)();
    printf("%ld\n", PSAutoreleasePoolDepth() - before);
  } else if (scenario == "gestalt") {
    // Started with the version pinned to "none": asks, pins 10.3.9, asks, pins 10.4.9, asks.
    printf("%d\n", TB(GestaltSystemVersion)());
    setenv("PLATFORM_SYSTEM_VERSION", "1039", 1);
    printf("%d\n", TB(GestaltSystemVersion)());
    setenv("PLATFORM_SYSTEM_VERSION", "1049", 1);
    printf("%d\n", TB(GestaltSystemVersion)());
  } else if (scenario == "create") {
    // create <folder> <UTF-8 name>: FSCreateFile there; prints the result and the new file's path.
    FSRef parent, made;
    CFStringRef name = CFStringCreateWithCString(nullptr, argc > 4 ? argv[4] : "", kCFStringEncodingUTF8);
    UInt8 path[1025] = {};
    const Boolean ok = argc > 4 && FSPathMakeRef(reinterpret_cast<const UInt8 *>(argv[3]), &parent, nullptr) == noErr &&
                       TB(FSCreateFile)(&parent, name, nullptr, &made);
    if (ok) FSRefMakePath(&made, path, sizeof path);
    printf("%d %s\n", ok, reinterpret_cast<const char *>(path));
    if (name) CFRelease(name);
  } else {
    fprintf(stderr, "host: unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  fflush(stdout);
  return 0;
}
