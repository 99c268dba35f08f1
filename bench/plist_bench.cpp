// plist_bench.cpp: throughput of reading and writing registry-shaped property lists.
//
// BM_Parse / BM_ParseMutable read the XML text (immutable, and with mutable containers and
// leaves as the registry's writers ask), BM_Serialise writes it, BM_ParseBinary reads the
// binary form. BM_ExpatScan is the reference that chose the reader: expat alone, with empty
// handlers, scanning the same text without making a single object.
#include "registry_shape.hpp"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <map>

namespace {

using ps::CFRef;

// Each record count's XML text is generated once and cached here, so every benchmark and
// repetition that asks for the same size reuses it. The returned reference stays valid because
// std::map never moves its elements when others are inserted.
const std::string &text(long records) {
  static std::map<long, std::string> cache;
  auto it = cache.find(records);
  if (it == cache.end()) it = cache.emplace(records, bench::registryXML(records)).first;
  return it->second;
}

// The CFData holds its own copy of the text's bytes and is released by CFRef.
CFRef<CFDataRef> data(const std::string &s) {
  return CFRef<CFDataRef>(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(s.data()), static_cast<CFIndex>(s.size())));
}

// The input CFData is built once outside the loop, so each iteration times only the reader and the
// release of its tree. A failed parse marks the run skipped but lets the loop go on. Bytes
// processed are iterations times the text size; for example, 500 iterations of a 2 MB text report
// 1 GB.
void parse(benchmark::State &state, CFOptionFlags option) {
  const std::string &xml = text(state.range(0));
  auto d = data(xml);
  for (auto _ : state) {
    CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, d, option, nullptr);
    if (!p) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(p);
    if (p) CFRelease(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}

void BM_Parse(benchmark::State &state) { parse(state, kCFPropertyListImmutable); }
void BM_ParseMutable(benchmark::State &state) { parse(state, kCFPropertyListMutableContainersAndLeaves); }

// The tree is parsed once, immutable (option 0), before timing. Bytes are the sum of the lengths
// actually written, so the rate reflects the output text, not the input.
void BM_Serialise(benchmark::State &state) {
  CFRef<CFPropertyListRef> tree(CFPropertyListCreateFromXMLData(nullptr, data(text(state.range(0))), 0, nullptr));
  int64_t bytes = 0;
  for (auto _ : state) {
    CFDataRef out = CFPropertyListCreateXMLData(nullptr, tree);
    if (!out) state.SkipWithError("serialise failed");
    bytes += out ? CFDataGetLength(out) : 0;
    if (out) CFRelease(out);
  }
  state.SetBytesProcessed(bytes);
}

// The XML tree is converted to binary once, then read back each iteration through the same
// XML-named call. The rate is measured against the binary size, which differs from the XML's.
void BM_ParseBinary(benchmark::State &state) {
  CFRef<CFPropertyListRef> tree(CFPropertyListCreateFromXMLData(nullptr, data(text(state.range(0))), 0, nullptr));
  CFRef<CFDataRef> bin(CFPropertyListCreateData(nullptr, tree, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  for (auto _ : state) {
    CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, bin, 0, nullptr);
    if (!p) state.SkipWithError("parse failed");
    if (p) CFRelease(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * CFDataGetLength(bin));
}

// A new parser is created and freed in every iteration, so that setup is timed too. The
// captureless lambdas convert to the plain function pointers expat expects. The whole text goes in
// one final call.
void BM_ExpatScan(benchmark::State &state) {
  const std::string &xml = text(state.range(0));
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, [](void *, const XML_Char *, const XML_Char **) {}, [](void *, const XML_Char *) {});
    XML_SetCharacterDataHandler(p, [](void *, const XML_Char *, int) {});
    if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK) state.SkipWithError("expat failed");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}

}  // namespace

// Each Arg is the record count handed to text(); only parse and serialise also run the 10-record
// size.
BENCHMARK(BM_Parse)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMutable)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serialise)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBinary)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatScan)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
