// text_operations_bench.cpp: AppToolbox's lines and find:andReplaceAll: on texts of 1 KB to
// 10 MB, sent by message to the loaded bundle as a host sends them, against the same work
// done with the platform's own calls in a loop (search backwards, replace the match, search
// the text before it again). The per-character cost of find:andReplaceAll: must stay flat
// from 1 KB to 10 MB; the loop's grows with the text, since every replacement moves the
// text behind it.
#include <AppToolbox/NSStringAdditions.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Pool {
  uintptr_t token = PSAutoreleasePoolPush();
  ~Pool() { PSAutoreleasePoolPop(token); }
};

void loadToolbox() {
  static void *handle = dlopen(TOOLBOX_BUNDLE_EXECUTABLE, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "cannot load AppToolbox: %s\n", dlerror());
    exit(1);
  }
}

// Lines of 50 characters ending in CR LF, one "fox" a line, cut to the length.
NSString *sampleText(size_t characters) {
  static const char line[] = "The quick brown fox jumps over the lazy dog 0123\r\n";
  std::string text;
  text.reserve(characters + sizeof line);
  while (text.size() < characters) text += line;
  text.resize(characters);
  return NSString::alloc()->initWithUTF8String_(text.c_str());
}

// Replace-all as a caller without the toolkit writes it with the platform's calls.
NSUInteger replaceAllByLoop(NSMutableString *text, const NSString *find, const NSString *replacement) {
  NSUInteger count = 0;
  NSRange range = NSMakeRange(0, text->length());
  for (;;) {
    NSRange r = text->rangeOfString_options_range_(find, NSBackwardsSearch, range);
    if (r.location == NSNotFound) return count;
    ++count;
    text->replaceCharactersInRange_withString_(r, replacement);
    range = NSMakeRange(0, r.location);
  }
}

void BM_FindAndReplaceAll(benchmark::State &state) {
  loadToolbox();
  NSString *text = sampleText(size_t(state.range(0)));
  for (auto _ : state) {
    Pool pool;
    NSMutableString *copy = NSMutableString::stringWithString_(text);
    benchmark::DoNotOptimize(FoundationsAdditions::find_andReplaceAll_(copy, CFSTR("fox"), CFSTR("cat")));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  text->release();
}
BENCHMARK(BM_FindAndReplaceAll)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

void BM_FindAndReplaceAllByLoop(benchmark::State &state) {
  NSString *text = sampleText(size_t(state.range(0)));
  for (auto _ : state) {
    Pool pool;
    NSMutableString *copy = NSMutableString::stringWithString_(text);
    benchmark::DoNotOptimize(replaceAllByLoop(copy, CFSTR("fox"), CFSTR("cat")));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  text->release();
}
BENCHMARK(BM_FindAndReplaceAllByLoop)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_Lines(benchmark::State &state) {
  loadToolbox();
  NSString *text = sampleText(size_t(state.range(0)));
  for (auto _ : state) {
    Pool pool;
    benchmark::DoNotOptimize(FoundationsAdditions::lines(text));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  text->release();
}
BENCHMARK(BM_Lines)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

// The same splitting with the platform's calls in a loop: both kinds of break turned into
// LF by the replace loop, then split.
void BM_LinesByLoop(benchmark::State &state) {
  NSString *text = sampleText(size_t(state.range(0)));
  for (auto _ : state) {
    Pool pool;
    NSMutableString *copy = NSMutableString::stringWithString_(text);
    replaceAllByLoop(copy, CFSTR("\r\n"), CFSTR("\n"));
    replaceAllByLoop(copy, CFSTR("\r"), CFSTR("\n"));
    benchmark::DoNotOptimize(NSMutableArray::arrayWithArray_(copy->componentsSeparatedByString_(CFSTR("\n"))));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  text->release();
}
BENCHMARK(BM_LinesByLoop)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
