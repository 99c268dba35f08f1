// apple_event_bench.cpp: round trips of a small Apple event with a waited-for reply, to a
// handler in this process and to one in another process over the per-user socket; and the
// flattening that every event between processes goes through twice.
#include <CoreServices/CoreServices.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr OSType kBenchClass = PS_FOURCC('b', 'n', 'c', 'h');
constexpr OSType kPing = PS_FOURCC('p', 'i', 'n', 'g');
pid_t server = 0;

OSErr ping(const AppleEvent *event, AppleEvent *reply, SRefCon) {
  SInt32 n = 0;
  AEGetParamPtr(event, keyDirectObject, typeSInt32, nullptr, &n, sizeof n, nullptr);
  ++n;
  return AEPutParamPtr(reply, keyDirectObject, typeSInt32, &n, sizeof n);
}

// A small event: class, ID, a process-ID address and one 4-byte parameter.
AppleEvent smallEvent(pid_t pid) {
  SInt32 p = pid, n = 41;
  AEDesc target;
  AppleEvent event;
  AECreateDesc(typeKernelProcessID, &p, sizeof p, &target);
  AECreateAppleEvent(kBenchClass, kPing, &target, kAutoGenerateReturnID, 0, &event);
  AEPutParamPtr(&event, keyDirectObject, typeSInt32, &n, sizeof n);
  AEDisposeDesc(&target);
  return event;
}

void roundTrips(benchmark::State &state, pid_t pid) {
  AppleEvent event = smallEvent(pid);
  for (auto _ : state) {
    AppleEvent reply;
    if (AESend(&event, &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr) != noErr) {
      state.SkipWithError("AESend failed");
      break;
    }
    SInt32 n = 0;
    AEGetParamPtr(&reply, keyDirectObject, typeSInt32, nullptr, &n, sizeof n, nullptr);
    benchmark::DoNotOptimize(n);
    AEDisposeDesc(&reply);
  }
  state.SetItemsProcessed(state.iterations());
  AEDisposeDesc(&event);
}

void BM_InProcessDispatch(benchmark::State &state) { roundTrips(state, getpid()); }
BENCHMARK(BM_InProcessDispatch);

void BM_RoundTripToAnotherProcess(benchmark::State &state) { roundTrips(state, server); }
BENCHMARK(BM_RoundTripToAnotherProcess)->UseRealTime();

void BM_FlattenAndReadBack(benchmark::State &state) {
  AppleEvent event = smallEvent(getpid());
  std::string buffer(size_t(AESizeOfFlattenedDesc(&event)), '\0');
  for (auto _ : state) {
    Size size = 0;
    AEFlattenDesc(&event, buffer.data(), Size(buffer.size()), &size);
    AEDesc back;
    AEUnflattenDescFromBuffer(buffer.data(), size, &back);
    AEDisposeDesc(&back);
  }
  state.SetItemsProcessed(state.iterations());
  AEDisposeDesc(&event);
}
BENCHMARK(BM_FlattenAndReadBack);

}  // namespace

int main(int argc, char **argv) {
  char runtime[] = "/tmp/aebenchXXXXXX";
  if (!mkdtemp(runtime)) return 1;
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  int ready[2];
  if (pipe(ready) != 0) return 1;
  pid_t parent = getpid();
  // The other process is forked before the benchmark library starts anything.
  server = fork();
  if (server == 0) {
    AEInstallEventHandler(kBenchClass, kPing, ping, nullptr, false);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    while (getppid() == parent) RunCurrentEventLoop(0.2);
    _exit(0);
  }
  char c;
  if (read(ready[0], &c, 1) != 1) return 1;
  AEInstallEventHandler(kBenchClass, kPing, ping, nullptr, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
  return 0;
}
