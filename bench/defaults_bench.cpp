// defaults_bench.cpp: synchronize of a 1,000-key user-defaults domain: the locked re-read,
// the merge of this process's changes and the atomic write, with one key changed and with
// every key changed.
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kKeys = 1000;

// A scratch home folder for the whole run, so the benchmark never touches the user's.
struct ScratchHome {
  std::string path;
  ScratchHome() {
    char tmpl[] = "/tmp/defaults-bench-XXXXXX";
    path = mkdtemp(tmpl);
    setenv("HOME", path.c_str(), 1);
    NSUserDefaults::resetStandardUserDefaults();
  }
  ~ScratchHome() { std::filesystem::remove_all(path); }
};

NSString *key(int i) { return NSString::stringWithFormat_(CFSTR("key %d"), i); }

void fill(NSUserDefaults *d) {
  for (int i = 0; i < kKeys; ++i)
    d->setObject_forKey_(NSString::stringWithFormat_(CFSTR("value of key %d, long enough to matter"), i), key(i));
  d->synchronize();
}

void BM_SynchronizeOneChange(benchmark::State &state) {
  ScratchHome home;
  NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
  NSUserDefaults *d = NSUserDefaults::standardUserDefaults();
  fill(d);
  int n = 0;
  for (auto _ : state) {
    ++n;
    d->setInteger_forKey_(n, key(n % kKeys));
    benchmark::DoNotOptimize(d->synchronize());
  }
  pool->drain();
  NSUserDefaults::resetStandardUserDefaults();
}
BENCHMARK(BM_SynchronizeOneChange)->Unit(benchmark::kMillisecond);

void BM_SynchronizeEveryKeyChanged(benchmark::State &state) {
  ScratchHome home;
  NSAutoreleasePool *pool = NSAutoreleasePool::alloc()->init();
  NSUserDefaults *d = NSUserDefaults::standardUserDefaults();
  fill(d);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NSAutoreleasePool *inner = NSAutoreleasePool::alloc()->init();
    ++n;
    for (int i = 0; i < kKeys; ++i) d->setInteger_forKey_(n, key(i));
    state.ResumeTiming();
    benchmark::DoNotOptimize(d->synchronize());
    state.PauseTiming();
    inner->drain();
    state.ResumeTiming();
  }
  pool->drain();
  NSUserDefaults::resetStandardUserDefaults();
}
BENCHMARK(BM_SynchronizeEveryKeyChanged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
