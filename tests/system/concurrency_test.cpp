// concurrency_test.cpp: writers in eight processes, or in eight threads of one process,
// adding records at the same time lose none, while reader processes looping over the all-keys
// operations never get a failure value and never see the count go down.
#include "system_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace systest;

namespace {

constexpr int kWriters = 8;
constexpr long kEach = 200;
constexpr int kKeys = 16;  // shared by every writer, so that they contend for the same arrays
constexpr long kSeed = 10;

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    // A few records before the writers start: the readers' counts are never 0 legitimately.
    std::vector<MCARec> seed;
    for (long i = 0; i < kSeed; ++i) seed.push_back(recordFor("seed", i));
    domain.writeRegistry(registryXml({{"Seed", seed}}));
    stop = domain.root() + "/stop";
    for (int r = 0; r < 4; ++r)
      readers.push_back(std::make_unique<Child>(
          agentArgs({"reader", std::to_string(kWriters * kEach + kSeed), stop})));
  }

  // Stops the readers; each must have looped without seeing a failure or a shrinking count,
  // and between them they must have watched the count rise while the writers ran.
  void stopReaders() {
    ASSERT_TRUE(writeWhole(stop, ""));
    long rises = 0;
    for (auto &reader : readers) {
      ChildExit exit = reader->wait();
      EXPECT_EQ(exit.status, 0) << exit.err;
      size_t at = exit.out.find("rises=");
      ASSERT_NE(at, std::string::npos) << exit.out;
      rises += std::strtol(exit.out.c_str() + at + 6, nullptr, 10);
    }
    EXPECT_GT(rises, 4) << "the readers did not overlap the writers";
  }

  // Exactly the seed and every writer's records, each once, with its own fields.
  void expectEveryRecord() {
    auto registry = parseRegistry(domain.registry());
    ASSERT_TRUE(registry);
    EXPECT_EQ(recordCount(registry), kWriters * kEach + kSeed);
    std::map<std::string, const FileRecord *> byName;
    for (const auto &[key, records] : *registry)
      for (const FileRecord &r : records) EXPECT_TRUE(byName.emplace(key + "/" + r.name, &r).second) << r.name;
    for (int w = 0; w < kWriters; ++w) {
      const std::string prefix = "w" + std::to_string(w) + "-";
      for (long i = 0; i < kEach; ++i) {
        auto it = byName.find(keyFor(i, kKeys) + "/" + nameFor(prefix, i));
        ASSERT_NE(it, byName.end()) << nameFor(prefix, i) << " was lost";
        EXPECT_TRUE(holds(*it->second, recordFor(prefix, i))) << nameFor(prefix, i) << " is corrupted";
      }
    }
    EXPECT_EQ(PL(MCARecGetAllCount)(), kWriters * kEach + kSeed);
    std::vector<MCAKeyedRec> all(kWriters * kEach + kSeed);
    EXPECT_EQ(PL(MCARecAllRead)(static_cast<SInt32>(all.size()), all.data()), kWriters * kEach + kSeed);
  }

  Domain domain;
  std::string stop;
  std::vector<std::unique_ptr<Child>> readers;
};

}  // namespace

TEST_F(Concurrency, EightProcessesLoseNoRecord) {
  std::vector<std::unique_ptr<Child>> writers;
  ChildOptions waitForStart;
  waitForStart.pipeStdin = true;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(std::make_unique<Child>(
        agentArgs({"distinct", "w" + std::to_string(w) + "-", std::to_string(kKeys), std::to_string(kEach)}),
        waitForStart));
  for (auto &w : writers) w->release();  // all start at once
  for (auto &w : writers) {
    ChildExit exit = w->wait();
    EXPECT_EQ(exit.status, 0) << exit.err;
  }
  stopReaders();
  expectEveryRecord();
}

TEST_F(Concurrency, EightThreadsLoseNoRecord) {
  auto write = PL(MCARecWrite);
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w, write, &ready, &failures] {
      const std::string prefix = "w" + std::to_string(w) + "-";
      ++ready;
      while (ready.load() < kWriters) std::this_thread::yield();
      for (long i = 0; i < kEach; ++i) {
        MCARec r = recordFor(prefix, i);
        if (write(keyFor(i, kKeys).c_str(), &r) != 1) ++failures;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  stopReaders();
  expectEveryRecord();
}
