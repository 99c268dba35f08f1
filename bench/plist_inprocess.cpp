// plist_inprocess.cpp: our property-list reader and writer against libplist's in one process.
//
//   plist_inprocess [--rounds N] [--verbose] [RECORDS...]   (default: 7 rounds; 1000 100000 records)
//
// A host process rarely starts with a fresh heap: another library has usually allocated and
// freed a great deal before our reader runs. This program therefore alternates the two
// libraries in one process, round after round (the order flips each round), on the same
// registry-shaped XML text: parse, serialise, release. It prints each round's ratios
// (libplist's time over ours: above 1 is faster), their median, minimum and maximum, the
// median times, and the time to release a tree (--verbose: each round's parse times too).
// Times are the thread's processor time.
//
// Memory is measured apart: for the largest size, each library reads and writes the file
// once in a fresh process (this program run again with --child), which reports its own
// peak resident size (VmHWM), so that nothing of the other library or of this one's rounds
// counts.
#include "registry_shape.hpp"

#include <CoreFoundation/PSUtil.hpp>
#include <plist/plist.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The peak resident size of this process, in KiB, from /proc/self/status.
long vmHWMKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Times {
  double parse = 0, serialise = 0, release = 0;
  size_t outBytes = 0;
};

Times runOurs(const std::string &xml) {
  Times t;
  CFDataRef input = CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<const UInt8 *>(xml.data()),
                                                static_cast<CFIndex>(xml.size()), kCFAllocatorNull);
  double t0 = threadSeconds();
  CFPropertyListRef tree = CFPropertyListCreateFromXMLData(nullptr, input, kCFPropertyListImmutable, nullptr);
  double t1 = threadSeconds();
  if (!tree) {
    std::fprintf(stderr, "our reader refused the text\n");
    std::exit(1);
  }
  CFDataRef out = CFPropertyListCreateXMLData(nullptr, tree);
  double t2 = threadSeconds();
  if (!out) {
    std::fprintf(stderr, "our writer failed\n");
    std::exit(1);
  }
  t.outBytes = static_cast<size_t>(CFDataGetLength(out));
  CFRelease(out);
  double t3 = threadSeconds();
  CFRelease(tree);
  double t4 = threadSeconds();
  CFRelease(input);
  t.parse = t1 - t0;
  t.serialise = t2 - t1;
  t.release = t4 - t3;
  return t;
}

Times runLibplist(const std::string &xml) {
  Times t;
  plist_t root = nullptr;
  double t0 = threadSeconds();
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  double t1 = threadSeconds();
  if (!root) {
    std::fprintf(stderr, "libplist refused the text\n");
    std::exit(1);
  }
  char *out = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &out, &length);
  double t2 = threadSeconds();
  if (!out) {
    std::fprintf(stderr, "libplist's writer failed\n");
    std::exit(1);
  }
  t.outBytes = length;
  std::free(out);
  double t3 = threadSeconds();
  plist_free(root);
  double t4 = threadSeconds();
  t.parse = t1 - t0;
  t.serialise = t2 - t1;
  t.release = t4 - t3;
  return t;
}

// One parse and serialise of the file in this (fresh) process; prints the peak.
int child(const char *impl, const char *path) {
  std::string xml;
  if (ps::readFile(path, xml) != 0) return 1;
  if (std::strcmp(impl, "ours") == 0)
    runOurs(xml);
  else
    runLibplist(xml);
  std::printf("%ld\n", vmHWMKiB());
  return 0;
}

long childPeak(const char *impl, const std::string &path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl("/proc/self/exe", "plist_inprocess", "--child", impl, path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[64] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atol(buf);
}

struct Summary {
  double median, min, max;
};

Summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3]);
  int rounds = 7;
  bool verbose = false;
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--verbose") == 0)
      verbose = true;
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      sizes.push_back(std::atol(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 100000};

  std::printf("%-9s %-10s %8s %8s %8s   per round (libplist time / ours)\n", "records", "operation", "median",
              "min", "max");
  for (long n : sizes) {
    const std::string xml = bench::registryXML(n);
    // Small files take well under a millisecond: each round repeats them to a steady time.
    const int reps = n >= 100000 ? 1 : static_cast<int>(std::max(1L, 200000 / n));
    std::vector<double> parse, serialise;
    std::vector<double> ourParse, theirParse, ourWrite, theirWrite;
    double ourRelease = 0, theirRelease = 0;
    for (int r = 0; r < rounds; ++r) {
      Times ours, theirs;
      auto add = [reps](Times &sum, const Times &t) {
        sum.parse += t.parse;
        sum.serialise += t.serialise;
        sum.release += t.release;
      };
      for (int k = 0; k < reps; ++k) {
        if ((r + k) % 2 == 0) {
          add(theirs, runLibplist(xml));
          add(ours, runOurs(xml));
        } else {
          add(ours, runOurs(xml));
          add(theirs, runLibplist(xml));
        }
      }
      parse.push_back(theirs.parse / ours.parse);
      if (verbose) std::printf("round %d: ours parse %.1f ms, libplist %.1f ms\n", r, ours.parse * 1e3 / reps, theirs.parse * 1e3 / reps);
      serialise.push_back(theirs.serialise / ours.serialise);
      ourParse.push_back(ours.parse * 1e3 / reps);
      theirParse.push_back(theirs.parse * 1e3 / reps);
      ourWrite.push_back(ours.serialise * 1e3 / reps);
      theirWrite.push_back(theirs.serialise * 1e3 / reps);
      ourRelease += ours.release / reps;
      theirRelease += theirs.release / reps;
    }
    for (auto [name, v] : {std::pair{"parse", &parse}, std::pair{"serialise", &serialise}}) {
      Summary s = summarise(*v);
      std::printf("%-9ld %-10s %7.2fx %7.2fx %7.2fx  ", n, name, s.median, s.min, s.max);
      for (double x : *v) std::printf(" %.2f", x);
      std::printf("\n");
    }
    std::printf("%-9ld %-10s median ms: parse ours %.3f libplist %.3f, serialise ours %.3f libplist %.3f\n", n,
                "times", summarise(ourParse).median, summarise(theirParse).median, summarise(ourWrite).median,
                summarise(theirWrite).median);
    std::printf("%-9ld %-10s ours %.2f ms, libplist %.2f ms (mean per tree)\n", n, "release",
                ourRelease * 1e3 / rounds, theirRelease * 1e3 / rounds);
  }

  // Peak memory of one parse + serialise of the largest file, each library in a fresh process.
  long largest = *std::max_element(sizes.begin(), sizes.end());
  char path[] = "/tmp/plist_inprocess-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 1;
  const std::string xml = bench::registryXML(largest);
  if (write(fd, xml.data(), xml.size()) != static_cast<ssize_t>(xml.size())) return 1;
  close(fd);
  long ourPeak = childPeak("ours", path), theirPeak = childPeak("libplist", path);
  unlink(path);
  std::printf("peak memory, %ld records (file %.1f MiB): ours %.1f MiB, libplist %.1f MiB, ratio %.2f\n", largest,
              static_cast<double>(xml.size()) / 1048576.0, static_cast<double>(ourPeak) / 1024.0,
              static_cast<double>(theirPeak) / 1024.0,
              static_cast<double>(ourPeak) / static_cast<double>(theirPeak));
  return 0;
}
