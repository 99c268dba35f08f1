// plist_measure_libplist.cpp: the same measurements as plist_measure, through libplist's
// plist_from_xml / plist_to_xml, for the comparison in bench/compare.sh.
//
//   plist_measure_libplist parse FILE REPS | serialise FILE REPS
#include <plist/plist.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <ctime>
#include <string>

namespace {
// Process processor time, the same clock plist_measure uses, so the two programs' figures compare
// directly.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::cerr << "usage: plist_measure_libplist parse FILE REPS | serialise FILE REPS\n";
    return 2;
  }
  std::string mode = argv[1];
  // Opening at the end makes tellg give the file's size, which sizes the buffer before seeking
  // back to read it.
  std::ifstream f(argv[2], std::ios::binary | std::ios::ate);
  std::string file(static_cast<size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(file.data(), static_cast<std::streamsize>(file.size()));
  int reps = std::atoi(argv[3]);
  double best = 1e300;
  size_t bytes = 0;
  // Only plist_from_xml is timed; plist_free runs outside the measured span, and the best of REPS
  // runs is kept.
  if (mode == "parse") {
    for (int i = 0; i < reps; ++i) {
      plist_t root = nullptr;
      double t0 = cpuSeconds();
      plist_from_xml(file.data(), static_cast<uint32_t>(file.size()), &root);
      double t1 = cpuSeconds();
      if (!root) return 1;
      plist_free(root);
      best = std::min(best, t1 - t0);
    }
    bytes = file.size();
  } else if (mode == "serialise") {
    plist_t root = nullptr;
    plist_from_xml(file.data(), static_cast<uint32_t>(file.size()), &root);
    if (!root) return 1;
    // Swapping with an empty string gives the buffer's memory back, which clear() alone would
    // keep.
    std::string().swap(file);  // only the tree and its text count for writing
    for (int i = 0; i < reps; ++i) {
      char *xml = nullptr;
      uint32_t length = 0;
      double t0 = cpuSeconds();
      plist_to_xml(root, &xml, &length);
      double t1 = cpuSeconds();
      if (!xml) return 1;
      bytes = length;
      std::free(xml);
      best = std::min(best, t1 - t0);
    }
    plist_free(root);
  } else {
    return 2;
  }
  // ru_maxrss is the peak resident size over the process's life so far, in kilobytes on Linux.
  // Unlike plist_measure, no first= field is printed.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::cout << "seconds=" << best << " bytes=" << bytes << " maxrss_kb=" << u.ru_maxrss << "\n";
  return 0;
}
