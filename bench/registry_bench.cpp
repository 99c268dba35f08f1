// registry_bench.cpp: MCARecRead, MCARecWrite and MCARecAllRead of the ProductLedger bundle
// (loaded with dlopen, as a host loads it) on registries of 10, 1,000 and 100,000 records
// spread over up to 100 product keys, in a temporary local domain.
#include <ProductLedger/ProductLedger.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kProducts = 100;

void *ledger() {
  static void *handle = [] {
    void *h = dlopen(LEDGER_BUNDLE_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "cannot load %s: %s\n", LEDGER_BUNDLE_EXECUTABLE, dlerror());
      std::exit(1);
    }
    return h;
  }();
  return handle;
}

template <class F>
F fn(const char *name) {
  void *p = dlsym(ledger(), name);
  if (!p) {
    std::fprintf(stderr, "ProductLedger does not export %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<F>(p);
}
#define PL(name) fn<decltype(&name)>(#name)

// The temporary local domain all benchmarks share; removed at exit. The path is never
// destroyed, so the exit handler can still use it.
const std::string &domain() {
  static const std::string *path = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/registry-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::exit(1);
    auto *p = new std::string(buf.data());
    setenv("PLATFORM_LOCAL_DOMAIN", p->c_str(), 1);
    std::filesystem::create_directories(*p + "/Library/Preferences");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(domain(), ec);
    });
    return p;
  }();
  return *path;
}

std::string productKey(int p) { return "Product " + std::to_string(p); }
std::string recordName(long r) { return "Record " + std::to_string(r); }

// Writes a registry of n records dealt round min(n, 100) product keys, unless the file
// already holds that size.
void prepare(long n) {
  static long current = -1;
  if (current == n) return;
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
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (int p = 0; p < keys; ++p) xml += "\t<key>" + productKey(p) + "</key>\n\t<array>\n" + arrays[size_t(p)] + "\t</array>\n";
  xml += "</dict>\n</plist>\n";
  std::ofstream(domain() + "/Library/Preferences/com.talvo.MCA.plist", std::ios::binary | std::ios::trunc) << xml;
}

void setCounters(benchmark::State &state, long n) {
  state.counters["records"] = static_cast<double>(n);
  state.SetItemsProcessed(state.iterations());
}

// One named record, the last of its key (the longest scan).
void BM_MCARecRead(benchmark::State &state) {
  const long n = state.range(0);
  prepare(n);
  auto read = PL(MCARecRead);
  const int keys = static_cast<int>(n < kProducts ? n : kProducts);
  const long last = n - 1;
  const std::string key = productKey(static_cast<int>(last % keys));
  for (auto _ : state) {
    MCARec r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "%s", recordName(last).c_str());
    if (read(key.c_str(), &r) != 1) state.SkipWithError("MCARecRead failed");
    benchmark::DoNotOptimize(r);
  }
  setCounters(state, n);
}

// An update of an existing record: load, scan, save of the whole file.
void BM_MCARecWrite(benchmark::State &state) {
  const long n = state.range(0);
  prepare(n);
  auto write = PL(MCARecWrite);
  const std::string key = productKey(0);
  MCARec r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.name, sizeof r.name, "%s", recordName(0).c_str());
  std::memcpy(r.region, "USA", 4);
  std::memcpy(r.language, "en\0", 4);
  std::memcpy(r.version, "420", 4);
  for (auto _ : state) {
    if (write(key.c_str(), &r) != 1) state.SkipWithError("MCARecWrite failed");
  }
  setCounters(state, n);
}

// Every record of every key, from one load.
void BM_MCARecAllRead(benchmark::State &state) {
  const long n = state.range(0);
  prepare(n);
  auto allRead = PL(MCARecAllRead);
  std::vector<MCAKeyedRec> entries(static_cast<size_t>(n));
  for (auto _ : state) {
    if (allRead(static_cast<SInt32>(n), entries.data()) != n) state.SkipWithError("MCARecAllRead failed");
    benchmark::DoNotOptimize(entries.data());
  }
  setCounters(state, n);
}

BENCHMARK(BM_MCARecRead)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MCARecWrite)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MCARecAllRead)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
