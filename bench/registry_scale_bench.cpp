// registry_scale_bench.cpp: the operations that read every product key of the registry
// (MCARecGetAllCount and MCARecAllRead of ProductLedger, ChkVersionOtherProduct and
// ChkLanguageOtherProduct of ProductCheck, which make one of each) against one load of the
// file, on registries of 10, 1,000 and 100,000 records spread over up to 100 product keys.
//
// One load of the file is measured twice: parsing its bytes (CFPropertyListCreateFromXMLData)
// and ProductLedger's MCARootCopyFromFile (finding, reading and parsing the file). After the
// benchmarks the program prints each operation's processor time as a multiple of
// MCARootCopyFromFile's at the same size, from the same run.
//
// ProductLedger hands out the tree of its last load again while the file is unchanged, so
// every iteration of the operations that load the file (MCARootCopyFromFile included) starts
// from a registry saved anew, outside the timing, as a host meets it after an install: the
// first load of an iteration reads and parses, later ones in it may use that tree.
//
// The bundles are loaded as a host loads them: ProductLedger with dlopen, ProductCheck with
// dlopen too, which finds ProductLedger.bundle beside this program's executable (the build
// places a link to the built bundle there).
#include <ProductCheck/ProductCheck.h>
#include <ProductLedger/ProductLedger.h>

#include <CoreFoundation/CoreFoundation.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kProducts = 100;
const long kSizes[] = {10, 1000, 100000};

void *load(const char *path) {
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  return h;
}

void *ledger() {
  static void *h = load(LEDGER_BUNDLE_EXECUTABLE);
  return h;
}
void *check() {
  static void *h = load(CHECK_BUNDLE_EXECUTABLE);
  return h;
}

template <class F>
F fn(void *bundle, const char *name) {
  void *p = dlsym(bundle, name);
  if (!p) {
    std::fprintf(stderr, "no export %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<F>(p);
}
#define PL(name) fn<decltype(&name)>(ledger(), #name)
#define PC(name) fn<decltype(&name)>(check(), #name)

// The temporary local domain of the run; removed at exit.
const std::string &domain() {
  static const std::string path = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/registry-scale-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::exit(1);
    std::string p = buf.data();
    setenv("PLATFORM_LOCAL_DOMAIN", p.c_str(), 1);
    std::filesystem::create_directories(p + "/Library/Preferences");
    std::atexit([] { std::filesystem::remove_all(domain()); });
    return p;
  }();
  return path;
}

std::string registryPath() { return domain() + "/Library/Preferences/com.talvo.MCA.plist"; }

std::string productKey(int p) { return "Product " + std::to_string(p); }
std::string recordName(long r) { return "Record " + std::to_string(r); }

// The registry of n records dealt round min(n, 100) product keys (as the platform writes
// it: keys sorted, one tab per level), written to the domain unless it already holds it.
const std::string &prepare(long n) {
  static long current = -1;
  static std::string xml;
  if (current == n) return xml;
  current = n;
  const int keys = static_cast<int>(n < kProducts ? n : kProducts);
  std::vector<std::string> arrays(static_cast<size_t>(keys));
  for (long r = 0; r < n; ++r) {
    std::string &a = arrays[static_cast<size_t>(r % keys)];
    a += "\t\t<dict>\n\t\t\t<key>information</key>\n\t\t\t<integer>" + std::to_string(r % 1000) +
         "</integer>\n\t\t\t<key>language</key>\n\t\t\t<integer>1701707776</integer>\n"
         "\t\t\t<key>name</key>\n\t\t\t<string>" +
         recordName(r) +
         "</string>\n\t\t\t<key>region</key>\n\t\t\t<integer>1431519488</integer>\n"
         "\t\t\t<key>version</key>\n\t\t\t<integer>875704320</integer>\n\t\t</dict>\n";
  }
  std::map<std::string, int> sorted;
  for (int p = 0; p < keys; ++p) sorted[productKey(p)] = p;
  xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto &[key, p] : sorted) xml += "\t<key>" + key + "</key>\n\t<array>\n" + arrays[size_t(p)] + "\t</array>\n";
  xml += "</dict>\n</plist>\n";
  std::ofstream(registryPath(), std::ios::binary | std::ios::trunc) << xml;
  return xml;
}

// Replaces the registry with a new file of the same bytes (a new inode, as a save makes), then
// waits, untimed, until the coarse clock is 11 ms past the file's change time: ProductLedger
// remembers no tree of a file changed so recently that a change in the same clock tick could
// keep its time stamps.
void saveAnew(benchmark::State &state, const std::string &xml) {
  state.PauseTiming();
  const std::string path = registryPath();
  const std::string temporary = path + ".new";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << xml;
  struct stat st;
  if (std::rename(temporary.c_str(), path.c_str()) != 0 || stat(path.c_str(), &st) != 0) {
    state.SkipWithError("cannot replace the registry");
  } else {
    const long long changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    for (;;) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec * 1000000000LL + now.tv_nsec > changed + 11000000LL) break;
      const struct timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  state.ResumeTiming();
}

void setCounters(benchmark::State &state, long n, size_t bytes) {
  state.counters["records"] = static_cast<double>(n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// ---- One load of the file -----------------------------------------------------------------

void BM_LoadParseBytes(benchmark::State &state) {
  const std::string &xml = prepare(state.range(0));
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(xml.data()), static_cast<CFIndex>(xml.size()));
  for (auto _ : state) {
    CFPropertyListRef tree = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    if (!tree) state.SkipWithError("the registry does not parse");
    CFRelease(tree);
  }
  CFRelease(data);
  setCounters(state, state.range(0), xml.size());
}

void BM_LoadRootCopyFromFile(benchmark::State &state) {
  const std::string &xml = prepare(state.range(0));
  auto copyRoot = PL(MCARootCopyFromFile);
  for (auto _ : state) {
    saveAnew(state, xml);
    CFMutableDictionaryRef root = copyRoot(false, nullptr);
    if (!root) state.SkipWithError("MCARootCopyFromFile failed");
    CFRelease(root);
  }
  setCounters(state, state.range(0), xml.size());
}

// ---- The all-keys operations ----------------------------------------------------------------

void BM_MCARecGetAllCount(benchmark::State &state) {
  const long n = state.range(0);
  const std::string &xml = prepare(n);
  auto allCount = PL(MCARecGetAllCount);
  for (auto _ : state) {
    saveAnew(state, xml);
    if (allCount() != n) state.SkipWithError("MCARecGetAllCount gave the wrong count");
  }
  setCounters(state, n, xml.size());
}

void BM_MCARecAllRead(benchmark::State &state) {
  const long n = state.range(0);
  const std::string &xml = prepare(n);
  auto allRead = PL(MCARecAllRead);
  std::vector<MCAKeyedRec> entries(static_cast<size_t>(n));
  for (auto _ : state) {
    saveAnew(state, xml);
    if (allRead(static_cast<SInt32>(n), entries.data()) != n) state.SkipWithError("MCARecAllRead failed");
    benchmark::DoNotOptimize(entries.data());
  }
  setCounters(state, n, xml.size());
}

// The target: the first record of the first key, one fix level newer (so the version check
// finds it and answers 16384) and of the same region and language (so the language check
// compares it with every record and finds no conflict).
product_info target() {
  product_info t;
  std::memset(&t, 0, sizeof t);
  std::snprintf(t.key, sizeof t.key, "%s", productKey(0).c_str());
  std::snprintf(t.name, sizeof t.name, "%s", recordName(0).c_str());
  std::memcpy(t.region, "USA", 4);
  std::memcpy(t.language, "en\0\0", 4);
  std::memcpy(t.version, "421", 4);
  return t;
}

void BM_ChkVersionOtherProduct(benchmark::State &state) {
  const long n = state.range(0);
  const std::string &xml = prepare(n);
  auto checkVersion = PC(ChkVersionOtherProduct);
  const product_info t = target();
  for (auto _ : state) {
    saveAnew(state, xml);
    product_info installed;
    SInt32 code = -1;
    if (checkVersion(&t, &installed, &code) != 1 || code != 16384) state.SkipWithError("ChkVersionOtherProduct failed");
    benchmark::DoNotOptimize(installed);
  }
  setCounters(state, n, xml.size());
}

void BM_ChkLanguageOtherProduct(benchmark::State &state) {
  const long n = state.range(0);
  const std::string &xml = prepare(n);
  auto checkLanguage = PC(ChkLanguageOtherProduct);
  const product_info t = target();
  for (auto _ : state) {
    saveAnew(state, xml);
    product_info conflict;
    SInt32 code = -1;
    if (checkLanguage(&t, &conflict, &code) != 1 || code != 2) state.SkipWithError("ChkLanguageOtherProduct failed");
    benchmark::DoNotOptimize(conflict);
  }
  setCounters(state, n, xml.size());
}

// Sizes in the outer loop, so that the registry file is written once per size.
void registerAll() {
  struct Entry {
    const char *name;
    void (*fn)(benchmark::State &);
  };
  const Entry entries[] = {{"BM_LoadParseBytes", BM_LoadParseBytes},
                           {"BM_LoadRootCopyFromFile", BM_LoadRootCopyFromFile},
                           {"BM_MCARecGetAllCount", BM_MCARecGetAllCount},
                           {"BM_MCARecAllRead", BM_MCARecAllRead},
                           {"BM_ChkVersionOtherProduct", BM_ChkVersionOtherProduct},
                           {"BM_ChkLanguageOtherProduct", BM_ChkLanguageOtherProduct}};
  for (long n : kSizes)
    for (const Entry &e : entries)
      benchmark::RegisterBenchmark(e.name, e.fn)->Arg(n)->Unit(benchmark::kMillisecond);
}

// Keeps each benchmark's processor time per iteration (steadier than the wall clock on a
// shared machine; every operation here runs on one thread) while the console shows the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatios(const RatioReporter &reporter) {
  const char *const ops[] = {"BM_LoadParseBytes", "BM_MCARecGetAllCount", "BM_MCARecAllRead",
                             "BM_ChkVersionOtherProduct", "BM_ChkLanguageOtherProduct"};
  std::printf("\nProcessor time as a multiple of one load of the file (MCARootCopyFromFile), same run:\n");
  std::printf("%-28s", "operation");
  for (long n : kSizes) std::printf("%14ld", n);
  std::printf("\n");
  for (const char *op : ops) {
    std::printf("%-28s", op + 3);
    for (long n : kSizes) {
      const std::string suffix = "/" + std::to_string(n);
      auto base = reporter.times.find(std::string("BM_LoadRootCopyFromFile") + suffix);
      auto it = reporter.times.find(op + suffix);
      if (base == reporter.times.end() || it == reporter.times.end() || base->second <= 0)
        std::printf("%14s", "-");
      else
        std::printf("%14.2f", it->second / base->second);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  domain();
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
