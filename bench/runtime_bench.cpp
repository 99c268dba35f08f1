// runtime_bench.cpp: what a message costs next to a direct C++ call: typed sends on the fast
// path (equal interned types) and the slow one (nil arguments), sends to a method inherited
// from far up the chain, class-side factories, respondsToSelector: and CFEqual.
#include <Foundation/Foundation.h>
#include <benchmark/benchmark.h>

namespace {

struct Pool {
  uintptr_t token = PSAutoreleasePoolPush();
  ~Pool() { PSAutoreleasePoolPop(token); }
};

NSString *text() {
  static NSString *s = NSString::alloc()->initWithUTF8String_("a string of some length");
  return s;
}

void BM_DirectLength(benchmark::State &state) {
  NSString *s = text();
  for (auto _ : state) benchmark::DoNotOptimize(s->length());
}
BENCHMARK(BM_DirectLength);

void BM_SendLength(benchmark::State &state) {
  NSString *s = text();
  SEL sel = PS_SEL("length");
  for (auto _ : state) benchmark::DoNotOptimize(ps::send<NSUInteger>(s, sel));
}
BENCHMARK(BM_SendLength);

// A selector answered by the root class, three classes up from a mutable string.
void BM_SendInheritedFromRoot(benchmark::State &state) {
  NSString *s = NSMutableString::alloc()->initWithUTF8String_("x");
  SEL sel = PS_SEL("hash");
  for (auto _ : state) benchmark::DoNotOptimize(ps::send<NSUInteger>(s, sel));
  s->release();
}
BENCHMARK(BM_SendInheritedFromRoot);

// nil for an object argument takes the slow check (the types are not the same string).
void BM_SendWithNilArgument(benchmark::State &state) {
  NSString *s = text();
  SEL sel = PS_SEL("isEqualToString:");
  for (auto _ : state) benchmark::DoNotOptimize(ps::send<BOOL>(s, sel, nil));
}
BENCHMARK(BM_SendWithNilArgument);

void BM_RespondsToSelector(benchmark::State &state) {
  NSString *s = text();
  SEL sel = PS_SEL("stringByAppendingPathComponent:");
  for (auto _ : state) benchmark::DoNotOptimize(s->respondsToSelector(sel));
}
BENCHMARK(BM_RespondsToSelector);

void BM_StaticFactory(benchmark::State &state) {
  Pool pool;
  for (auto _ : state) benchmark::DoNotOptimize(NSString::stringWithUTF8String_("abc"));
}
BENCHMARK(BM_StaticFactory);

void BM_FactoryByMessage(benchmark::State &state) {
  Pool pool;
  const NSClass *cls = NSMutableString::class_();
  SEL sel = PS_SEL("stringWithUTF8String:");
  for (auto _ : state) benchmark::DoNotOptimize(ps::send<NSString *>(cls, sel, "abc"));
}
BENCHMARK(BM_FactoryByMessage);

void BM_CFEqualStrings(benchmark::State &state) {
  NSString *a = text();
  NSString *b = NSString::alloc()->initWithString_(a);
  for (auto _ : state) benchmark::DoNotOptimize(CFEqual(a, b));
  b->release();
}
BENCHMARK(BM_CFEqualStrings);

}  // namespace

BENCHMARK_MAIN();
