// plist_measure.cpp: one measurement per process for bench/compare.sh (our reader and writer).
//
//   plist_measure generate RECORDS FILE   writes a registry-shaped XML property list
//   plist_measure parse FILE REPS         reads it REPS times
//   plist_measure serialise FILE REPS     reads it once, then writes it REPS times
//
// Prints "seconds=<best run, processor time> bytes=<bytes per run> maxrss_kb=<peak resident size>
// first=<the first run's time, parse only: a cold process>".
#include "registry_shape.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ctime>

namespace {

// The whole file in one buffer ("" when it cannot be read).
std::string slurp(const char *path) {
  std::string s;
  ps::readFile(path, s);
  return s;
}

// Processor time of this process: the machine may be shared, so wall time would measure
// the neighbours too.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long maxrssKB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::cerr << "usage: plist_measure generate RECORDS FILE | parse FILE REPS | serialise FILE REPS\n";
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "generate") {
    std::string xml = bench::registryXML(std::atol(argv[2]));
    std::ofstream(argv[3], std::ios::binary) << xml;
    return 0;
  }
  std::string file = slurp(argv[2]);
  int reps = std::atoi(argv[3]);
  CFDataRef input = CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8 *>(file.data()),
                                                static_cast<CFIndex>(file.size()), kCFAllocatorNull);
  double best = 1e300, first = 0;
  size_t bytes = 0;
  if (mode == "parse") {
    for (int i = 0; i < reps; ++i) {
      double t0 = cpuSeconds();
      CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, input, kCFPropertyListImmutable, nullptr);
      double t1 = cpuSeconds();
      if (!p) return 1;
      CFRelease(p);
      best = std::min(best, t1 - t0);
      if (i == 0) first = t1 - t0;
    }
    bytes = file.size();
  } else if (mode == "serialise") {
    CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, input, kCFPropertyListImmutable, nullptr);
    if (!p) return 1;
    // Only the tree and its text count for writing: the input goes first.
    CFRelease(input);
    input = nullptr;
    std::string().swap(file);
    for (int i = 0; i < reps; ++i) {
      double t0 = cpuSeconds();
      CFDataRef out = CFPropertyListCreateXMLData(nullptr, p);
      double t1 = cpuSeconds();
      if (!out) return 1;
      bytes = static_cast<size_t>(CFDataGetLength(out));
      CFRelease(out);
      best = std::min(best, t1 - t0);
    }
    CFRelease(p);
  } else {
    return 2;
  }
  if (input) CFRelease(input);
  std::cout << "seconds=" << best << " bytes=" << bytes << " maxrss_kb=" << maxrssKB() << " first=" << first << "\n";
  return 0;
}
