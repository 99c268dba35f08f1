// ToolboxHost.cpp: a host program for the tests. It loads AppToolbox as a host does (dlopen,
// then each export by name) and runs one scenario, so that process-wide state (the debug
// switch, the log text, the autorelease pool) starts fresh in every run.
//
//   toolbox_test_host <AppToolbox executable> <scenario> [arguments]
//
// Results go to standard output, one per line; the toolkit's own output goes to standard
// error. The exit status is 0 unless the bundle or a name could not be found.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSCollectionAdditions.h>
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

// Objects that print "dealloc <name>" when they are deallocated, named by the string they
// hold under the key "name" (a mutable dictionary of a class of the host's own).
const NSClass *exitProbeClass() {
  static const NSClass *c = [] {
    const NSClass *k = NSClass::registerSubclass("ExitProbe", NSMutableDictionary::class_());
    k->addMethod(PS_SEL("dealloc"), +[](id self, SEL cmd) {
      // At exit no pool is in place: nothing here may autorelease.
      char name[64] = "";
      auto label = static_cast<CFStringRef>(static_cast<NSDictionary *>(self)->objectForKey_(CFSTR("name")));
      CFStringGetCString(label, name, sizeof name, kCFStringEncodingUTF8);
      printf("dealloc %s\n", name);
      ps::sendSuper<void>(NSClass::named("ExitProbe"), self, cmd);
    });
    return k;
  }();
  return c;
}

// A new (+1) probe.
id newExitProbe(const char *name) {
  auto *d = static_cast<NSMutableDictionary *>(ps::send<id>(exitProbeClass(), "new"));
  d->setObject_forKey_(NSString::stringWithUTF8String_(name), CFSTR("name"));
  return d;
}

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
  } else if (scenario == "exit-release") {
    // Hands two probes over and returns: exit releases them.
    NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
    FoundationsAdditions::releaseAtExit(newExitProbe("first"));
    FoundationsAdditions::releaseAtExit(newExitProbe("second"));
    CFMutableArrayRef list = TB(gExitReleaseArray);
    printf("handed over %ld\n", list ? CFArrayGetCount(list) : -1L);
    pool->drain();
    printf("returning\n");
  } else if (scenario == "exit-release-twice") {
    // Releases the list by hand twice, then hands over again: a new list, released at exit.
    NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
    auto &list = TB(gExitReleaseArray);
    FoundationsAdditions::releaseAtExit(newExitProbe("first"));
    printf("list %d\n", list != nullptr);
    fflush(stdout);
    TB(ReleaseExitObjects)();
    printf("list %d\n", list != nullptr);
    TB(ReleaseExitObjects)();
    printf("list %d\n", list != nullptr);
    FoundationsAdditions::releaseAtExit(newExitProbe("second"));
    printf("list %d\n", list != nullptr);
    pool->drain();
    printf("returning\n");
  } else if (scenario == "resources") {
    // resources <name>...: for each, what arrayWithResource:ofBundle: and
    // dictionaryWithResource:ofBundle: find in the main bundle (a nil bundle).
    NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
    for (int i = 3; i < argc; ++i) {
      NSString *name = NSString::stringWithUTF8String_(argv[i]);
      NSArray *a = FoundationsAdditions::arrayWithResource_ofBundle_(NSArray::class_(), name, nullptr);
      NSDictionary *d = FoundationsAdditions::dictionaryWithResource_ofBundle_(NSDictionary::class_(), name, nullptr);
      printf("%s: array %s, dictionary %s\n", argv[i], a ? std::to_string(a->count()).c_str() : "nil",
             d ? std::to_string(d->count()).c_str() : "nil");
    }
    pool->drain();
  } else {
    fprintf(stderr, "host: unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  fflush(stdout);
  return 0;
}
