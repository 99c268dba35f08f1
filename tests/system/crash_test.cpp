// crash_test.cpp: a process killed in the middle of changing the registry leaves the state
// before or the state after the interrupted change, whole, with its mode, and the temporary
// files that such kills leave behind neither pile up nor disturb later operations.
#include "system_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

using namespace systest;

namespace {

// The registry holds the records 0..total-1 of the sequence and nothing else, each exactly
// once, under its key, in the order written, with its own fields.
testing::AssertionResult holdsSequence(const std::optional<FileRegistry> &registry, const std::string &prefix,
                                       int keys, long *total) {
  if (!registry) return testing::AssertionFailure() << "the registry file does not load";
  const long n = recordCount(registry);
  std::map<std::string, size_t> position;
  for (long i = 0; i < n; ++i) {
    const std::string key = keyFor(i, keys);
    auto it = registry->find(key);
    size_t &at = position[key];
    if (it == registry->end() || at >= it->second.size())
      return testing::AssertionFailure() << "record " << i << " of " << n << " is missing";
    if (!holds(it->second[at], recordFor(prefix, i)))
      return testing::AssertionFailure() << "under \"" << key << "\", element " << at << " (\""
                                         << it->second[at].name << "\") is not record " << i;
    ++at;
  }
  *total = n;
  return testing::AssertionSuccess();
}

std::string registryOf(int keys, long count, const std::string &prefix) {
  std::vector<std::pair<std::string, std::vector<MCARec>>> byKey;
  for (int k = 0; k < keys && k < count; ++k) byKey.emplace_back(keyFor(k, keys), std::vector<MCARec>{});
  for (long i = 0; i < count; ++i) byKey[static_cast<size_t>(i % keys)].second.push_back(recordFor(prefix, i));
  return registryXml(byKey);
}

// The numbers the agent confirmed, in order (the lines after "ready").
std::vector<long> confirmed(const std::string &out) {
  std::vector<long> done;
  size_t start = out.find("ready\n");
  if (start == std::string::npos) return done;
  start += 6;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short by the kill
    done.push_back(std::strtol(out.c_str() + start, nullptr, 10));
    start = end + 1;
  }
  return done;
}

bool waitForReady(const Child &child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (child.outputSoFar().find("ready\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

long envLong(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

}  // namespace

// A writer killed with SIGKILL at a random moment, 200 times. Each iteration is named by its
// seed: RELIAB_SEED=<seed> RELIAB_ITERATIONS=1 replays it (the kill's timing aside).
TEST(Crash, KilledAtRandomMomentsLeavesTheStateBeforeOrAfter) {
  const unsigned long base = baseSeed();
  const long iterations = envLong("RELIAB_ITERATIONS", 200);
  Domain domain;
  static const mode_t kModes[] = {0600, 0640, 0644, 0664};
  long killedMidSave = 0, killedAfterWrites = 0;
  // On a memory file system a save keeps its temporary for a few microseconds only, so a
  // run of random kills may miss every save: it goes on (eight times as long at most) until
  // one kill has landed inside a save.
  const long limit = iterations >= 50 ? 8 * iterations : iterations;
  long it = 0;
  for (; it < iterations || (killedMidSave == 0 && it < limit); ++it) {
    const unsigned long seed = base + static_cast<unsigned long>(it);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: RELIAB_SEED=" + std::to_string(seed) +
                 " RELIAB_ITERATIONS=1)");
    Random random(seed);
    const int keys = 1 + static_cast<int>(random.below(8));
    const long initial = random.below(200);
    const mode_t mode = kModes[random.below(4)];
    const long delayUs = random.below(30000);
    const std::string prefix = "r" + std::to_string(seed) + "-";
    domain.writeRegistry(registryOf(keys, initial, prefix), mode);
    const auto before = strayTemporaries(domain.prefsDir());
    const std::set<std::string> strayBefore(before.begin(), before.end());

    Child writer(agentArgs({"write", prefix, std::to_string(keys), std::to_string(initial), "1000000"}));
    ASSERT_TRUE(waitForReady(writer)) << "the writer did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    writer.kill9();
    ChildExit exit = writer.wait();
    ASSERT_EQ(exit.signal, SIGKILL) << "the writer ended before it was killed: " << exit.err;

    const std::vector<long> done = confirmed(exit.out);
    for (size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i], initial + static_cast<long>(i));
    long total = -1;
    ASSERT_TRUE(holdsSequence(parseRegistry(domain.registry()), prefix, keys, &total));
    // Every confirmed write is there; at most the one in progress went through unconfirmed.
    const long confirmedTotal = initial + static_cast<long>(done.size());
    ASSERT_TRUE(total == confirmedTotal || total == confirmedTotal + 1)
        << total << " records after " << confirmedTotal << " confirmed";
    EXPECT_EQ(modeOf(domain.registryPath()), S_IFREG | mode);
    for (const std::string &name : strayTemporaries(domain.prefsDir()))
      if (!strayBefore.count(name)) {
        ++killedMidSave;
        break;
      }
    if (!done.empty()) ++killedAfterWrites;

    // What the kill left behind confuses nothing: the registry reads and takes the next write.
    ASSERT_EQ(PL(MCARecGetAllCount)(), total);
    MCARec next = recordFor(prefix, total);
    ASSERT_EQ(PL(MCARecWrite)(keyFor(total, keys).c_str(), &next), 1);
    MCARec again = makeRec(next.name, "", "", "", 0);
    ASSERT_EQ(PL(MCARecRead)(keyFor(total, keys).c_str(), &again), 1);
    EXPECT_TRUE(sameFields(again, next));
    EXPECT_EQ(modeOf(domain.registryPath()), S_IFREG | mode);
  }
  std::printf("%ld kills, %ld inside a save, %ld after a completed write\n", it, killedMidSave, killedAfterWrites);
  // The loop must have hit saves in progress, and writers that had got somewhere.
  if (iterations >= 50) {
    EXPECT_GT(killedMidSave, 0) << "no kill landed inside a save";
    EXPECT_GT(killedAfterWrites, iterations / 4) << "too few kills landed after a completed write";
  }
  // Temporaries orphaned by the kills do not pile up: the saves that follow clear them.
  EXPECT_LE(strayTemporaries(domain.prefsDir()).size(), 1u)
      << "stray temporaries accumulate (" << killedMidSave << " kills inside a save)";
}

namespace {

// One change of the registry as a child runs it, and what it does without a fault.
struct Change {
  const char *label;
  std::vector<std::string> args;  // ledger_agent op ...
  long success;                   // its result without a fault
};

}  // namespace

// A change killed at each step of its save in turn (temporary created, each write, flush,
// rename, folder flush), the nth arrival for n = 1, 2, ... until a pass reaches no nth
// arrival and completes: before the rename the file is byte for byte the old one, after it
// byte for byte the new one.
TEST(Crash, KilledAtEveryStepOfASave) {
  Domain domain;
  // Over 64 KiB, so that the data goes out in several writes.
  const int keys = 5;
  const std::string prefix = "s";
  const std::string old = registryOf(keys, 600, prefix);
  ASSERT_GT(old.size(), 2u * 65536);
  const Change changes[] = {
      {"a new record", {"op", "write", "Product 1", "brand new"}, 1},
      {"an update", {"op", "itemwrite", "Product 2", nameFor(prefix, 7)}, 1},
      {"a deletion", {"op", "delete", "Product 3", nameFor(prefix, 8)}, 1},
      {"a key's deletion", {"op", "alldelete", "Product 4"}, 120},
  };
  static const char *const kSteps[] = {"create", "created", "write", "flush", "rename", "dirflush"};
  for (const Change &change : changes) {
    SCOPED_TRACE(change.label);
    // The state after the change, from a run without a fault.
    domain.writeRegistry(old, 0640);
    ChildExit clean = runAgent(change.args);
    ASSERT_EQ(clean.out, "result=" + std::to_string(change.success) + "\n") << clean.err;
    const std::string after = domain.registry();
    ASSERT_NE(after, old);

    for (int step = 0; step < 6; ++step) {
      long kills = 0;
      for (long nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(kSteps[step]) + ":kill@" + std::to_string(nth));
        domain.writeRegistry(old, 0640);
        ChildExit exit =
            runAgent(change.args, {{"PLATFORM_FAULT_ATOMIC_WRITE=" + std::string(kSteps[step]) + ":kill@" +
                                    std::to_string(nth)}});
        const std::string now = domain.registry();
        if (exit.signal != SIGKILL) {
          // No nth arrival at this step: the change ran to its end.
          EXPECT_EQ(exit.out, "result=" + std::to_string(change.success) + "\n") << exit.err;
          EXPECT_TRUE(now == after);
          break;
        }
        ++kills;
        if (step < 5)
          EXPECT_TRUE(now == old) << "a kill before the rename changed the file";
        else
          EXPECT_TRUE(now == after) << "a kill after the rename lost the new file";
        EXPECT_EQ(modeOf(domain.registryPath()), S_IFREG | 0640);
        // The next reader is not confused by what the kill left behind.
        EXPECT_EQ(PL(MCARecGetAllCount)(), recordCount(parseRegistry(now)));
        ASSERT_LT(nth, 100) << "the fault keeps firing";
      }
      EXPECT_GE(kills, step == 2 ? 3 : 1) << "the loop injected too few faults at " << kSteps[step];
    }
  }
}
