// host.cpp: a small host application for the registry tests. It loads the ProductLedger bundle
// with dlopen, as an installer does, and runs one command:
//   host <bundle executable> autodebug               runs MCAAutoDebug, prints gEnableLog
//   host <bundle executable> count <key>             prints MCARecGetCount(key)
//   host <bundle executable> write <key> <prefix> <n> writes records <prefix>-0 .. <prefix>-(n-1)
//   host <bundle executable> reload <key>            prints MCARecGetCount(key), unloads the bundle
//                                                    (exit 3 if it stays mapped), waits 300 ms, loads
//                                                    it again and prints the count once more
// Exit status 0 on success, 1 when a call failed, 2 on a usage or loading error.
#include <ProductLedger/ProductLedger.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void *gBundle = nullptr;

template <class F>
F lookup(const char *name) {
  void *p = dlsym(gBundle, name);
  if (!p) {
    std::fprintf(stderr, "host: %s not found: %s\n", name, dlerror());
    std::exit(2);
  }
  return reinterpret_cast<F>(p);
}

#define LEDGER_FN(name) lookup<decltype(&name)>(#name)

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: host <bundle executable> <command> [arguments]\n");
    return 2;
  }
  gBundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!gBundle) {
    std::fprintf(stderr, "host: cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  const char *command = argv[2];
  if (std::strcmp(command, "autodebug") == 0) {
    LEDGER_FN(MCAAutoDebug)();
    std::printf("gEnableLog=%d\n", int(*static_cast<Boolean *>(dlsym(gBundle, "gEnableLog"))));
    return 0;
  }
  if (std::strcmp(command, "count") == 0 && argc == 4) {
    std::printf("%d\n", int(LEDGER_FN(MCARecGetCount)(argv[3])));
    return 0;
  }
  if (std::strcmp(command, "write") == 0 && argc == 6) {
    auto write = LEDGER_FN(MCARecWrite);
    const int n = std::atoi(argv[5]);
    int failures = 0;
    for (int i = 0; i < n; ++i) {
      MCARec rec;
      std::memset(&rec, 0, sizeof rec);
      std::snprintf(rec.name, sizeof rec.name, "%s-%d", argv[4], i);
      std::memcpy(rec.version, "100", 4);
      rec.information = static_cast<UInt32>(i);
      if (write(argv[3], &rec) != 1) ++failures;
    }
    return failures ? 1 : 0;
  }
  if (std::strcmp(command, "reload") == 0 && argc == 4) {
    // The count leaves a remembered tree and its idle thread behind; the unload must stop
    // that thread, or it would run unmapped code when it wakes.
    std::printf("%d\n", int(LEDGER_FN(MCARecGetCount)(argv[3])));
    std::fflush(stdout);
    if (dlclose(gBundle) != 0) return 2;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.find("/ProductLedger.bundle/") != std::string::npos) return 3;
    usleep(300 * 1000);
    gBundle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!gBundle) return 2;
    std::printf("%d\n", int(LEDGER_FN(MCARecGetCount)(argv[3])));
    std::fflush(stdout);
    return 0;
  }
  std::fprintf(stderr, "host: unknown command %s\n", command);
  return 2;
}
