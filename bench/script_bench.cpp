// script_bench.cpp: the script interpreter through the scripting interface: a tight loop of
// 1,000,000 `set x to x + 1`, and compiling and running a script of 200 lines.
#include <OpenScripting/OSA.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

// The id starts as kOSANullScript. BM_CompileAndRun200Lines takes that value to mean the compile
// failed.
OSAID compile(ComponentInstance k, const std::string &source) {
  AEDesc d;
  AECreateDesc(typeUTF8Text, source.data(), Size(source.size()), &d);
  OSAID id = kOSANullScript;
  OSACompile(k, &d, kOSAModeNull, &id);
  // The source descriptor can be disposed once compiled, since the script is then held by k under
  // id.
  AEDisposeDesc(&d);
  return id;
}

void BM_LoopIncrement(benchmark::State &state) {
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  // The script is compiled once, outside the loop, so only execution is timed. Each run sets x
  // back to 0 itself.
  OSAID script = compile(k, "set x to 0\nrepeat 1000000 times\nset x to x + 1\nend repeat\nx");
  for (auto _ : state) {
    OSAID r = kOSANullScript;
    if (OSAExecute(k, script, kOSANullScript, kOSAModeNull, &r) != noErr) state.SkipWithError("run failed");
    // The result is disposed every run so that results do not pile up in k.
    OSADispose(k, r);
  }
  // Each run counts as 1,000,000 increments, so 3 iterations report 3,000,000 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000000);
  // kIsRate divides by the elapsed time, turning the increment total into increments per second.
  state.counters["iterations_per_second"] =
      benchmark::Counter(double(state.iterations()) * 1e6, benchmark::Counter::kIsRate);
  CloseComponent(k);
}
BENCHMARK(BM_LoopIncrement)->Unit(benchmark::kMillisecond);

// 200 lines: handlers, loops, lists, text and records.
std::string longScript() {
  std::string s = "property total : 0\n";
  for (int i = 0; i < 20; ++i) {
    std::string n = std::to_string(i);
    s += "on h" + n + "(a, b)\n";
    s += "  set L to {a, b, \"t" + n + "\"}\n";
    s += "  repeat with i from 1 to 3\n";
    s += "    set total to total + (count of L) + i\n";
    s += "  end repeat\n";
    // For the call h<i>(i, 10), i from 11 to 19 makes a > b and returns text. Up to i = 10,
    // including the equal case, it returns a record.
    s += "  if a > b then\n    return a & \"-\" & b\n  else\n    return {x:a, y:b}\n  end if\n";
    s += "end h" + n + "\n";
  }
  for (int i = 0; i < 20; ++i) s += "h" + std::to_string(i) + "(" + std::to_string(i) + ", 10)\n";
  return s;
}

void BM_CompileAndRun200Lines(benchmark::State &state) {
  ComponentInstance k = OpenDefaultComponent(kOSAComponentType, kAppleScriptSubtype);
  std::string source = longScript();
  for (auto _ : state) {
    // The script is compiled anew every iteration, so both compiling and running are timed, and
    // the property total starts again at 0 each time.
    OSAID script = compile(k, source), r = kOSANullScript;
    // The || skips the run when the compile gave no script.
    if (script == kOSANullScript || OSAExecute(k, script, kOSANullScript, kOSAModeNull, &r) != noErr)
      state.SkipWithError("compile or run failed");
    OSADispose(k, r);
    // Both the result and the script are disposed each iteration, so k holds nothing from earlier
    // runs.
    OSADispose(k, script);
  }
  CloseComponent(k);
}
BENCHMARK(BM_CompileAndRun200Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
