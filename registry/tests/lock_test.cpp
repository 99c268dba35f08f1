// lock_test.cpp: concurrent writers in threads and processes lose no record, and the lock
// file beside the registry is what orders them.
#include "ledger_support.h"

#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace ledgertest;

namespace {

class LockTest : public ::testing::Test {
 protected:
  std::string lockPath() const { return domain.prefsDir() + "/com.talvo.MCA.plist.lock"; }

  // Every record of the key, by name.
  std::set<std::string> names(const char *key) {
    const int n = PL(MCARecGetCount)(key);
    std::set<std::string> out;
    if (n <= 0) return out;
    std::vector<MCARec> recs(static_cast<size_t>(n));
    EXPECT_EQ(PL(MCARecArrayRead)(key, n, recs.data()), n);
    for (const auto &r : recs) out.insert(r.name);
    return out;
  }

  static std::set<std::string> expectedNames(const std::string &prefix, int writers, int each) {
    std::set<std::string> out;
    for (int w = 0; w < writers; ++w)
      for (int i = 0; i < each; ++i) out.insert(prefix + std::to_string(w) + "-" + std::to_string(i));
    return out;
  }

  LocalDomain domain;
};

}  // namespace

TEST_F(LockTest, ThreadsWritingAtOnceLoseNothing) {
  constexpr int kThreads = 8, kEach = 12;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        MCARec r = rec(("T" + std::to_string(t) + "-" + std::to_string(i)).c_str(), "USA", "EN", "420", UInt32(i));
        if (PL(MCARecWrite)("Shared", &r) != 1) ++failures;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(names("Shared"), expectedNames("T", kThreads, kEach));
}

// MCARecItemWrite reads a record and writes it back whole: the two steps are one change, so
// writers of different fields of one record, started at the same moment, keep each other's.
TEST_F(LockTest, FieldWritersOfOneRecordKeepEachOthersFields) {
  const char *values[3] = {"RGN", "LNG", "999"};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    MCARec base = rec("Target", "    ", "    ", "    ", 0);
    ASSERT_EQ(PL(MCARecWrite)("Shared", &base), 1);
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (UInt32 item = 0; item < 6; ++item) {
      threads.emplace_back([item, &values, &ready, &failures] {
        const UInt32 one = 1;
        const void *value = item < 3 ? static_cast<const void *>(values[item]) : &one;
        ++ready;
        while (ready.load() < 6) std::this_thread::yield();
        if (PL(MCARecItemWrite)("Shared", "Target", item, value) != 1) ++failures;
      });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    MCARec r = rec("Target");
    ASSERT_EQ(PL(MCARecRead)("Shared", &r), 1);
    EXPECT_STREQ(r.region, "RGN");
    EXPECT_STREQ(r.language, "LNG");
    EXPECT_STREQ(r.version, "999");
    EXPECT_EQ(r.information, 0xE0000000u);
  }
  EXPECT_EQ(PL(MCARecGetCount)("Shared"), 1);
}

TEST_F(LockTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4, kEach = 20;
  const std::string bundle = testsupport::bundleExecutable("ProductLedger");
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p)
    children.push_back(std::make_unique<Child>(std::vector<std::string>{
        LEDGER_HOST_EXECUTABLE, bundle, "write", "Shared", "P" + std::to_string(p), std::to_string(kEach)}));
  for (auto &c : children) {
    ChildResult r = c->wait();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(names("Shared"), expectedNames("P", kProcesses, kEach));
}

// Another program holding the lock file keeps writers out (and, exclusively, readers too)
// until it lets go.
TEST_F(LockTest, TheLockFileOrdersOtherPrograms) {
  MCARec first = rec("First");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &first), 1);
  ASSERT_TRUE(testsupport::exists(lockPath()));

  struct Case {
    const char *label;
    int heldMode;
    bool write;
    bool blocks;
  } cases[] = {
      {"a write waits for a shared holder", LOCK_SH, true, true},
      {"a read passes a shared holder", LOCK_SH, false, false},
      {"a read waits for an exclusive holder", LOCK_EX, false, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    int fd = open(lockPath().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, c.heldMode), 0);
    std::atomic<bool> done{false};
    MCARec r = rec(("Later" + std::to_string(n++)).c_str());
    std::thread op([&] {
      if (c.write)
        PL(MCARecWrite)("Shared", &r);
      else
        PL(MCARecGetCount)("Shared");
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(done.load(), !c.blocks);
    close(fd);
    op.join();
    EXPECT_TRUE(done.load());
  }
  EXPECT_EQ(names("Shared"), (std::set<std::string>{"First", "Later0"}));
}

// The all-keys reads count and read every key from one load: while the file flips between
// two states, they see one of them, never a mixture.
TEST_F(LockTest, AllKeyReadsSeeOneStateOfTheFile) {
  const std::string small = rootXml({{"K1", recordXml("a")}, {"K2", recordXml("b")}});
  const std::string large = rootXml({{"K1", recordXml("a") + recordXml("a2")}, {"K2", recordXml("b") + recordXml("b2")}});
  domain.writeRegistry(small);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    const std::string tmp = domain.prefsDir() + "/flip.tmp";
    for (int i = 0; !stop.load(); ++i) {
      testsupport::writeFile(tmp, i % 2 ? small : large);
      rename(tmp.c_str(), domain.registryPath().c_str());
    }
  });
  std::set<int> counts, reads;
  for (int i = 0; i < 150; ++i) {
    counts.insert(PL(MCARecGetAllCount)());
    MCAKeyedRec entries[4];
    const int n = PL(MCARecAllRead)(4, entries);
    reads.insert(n);
  }
  stop = true;
  flipper.join();
  for (int c : counts) EXPECT_TRUE(c == 2 || c == 4) << c;
  for (int r : reads) EXPECT_TRUE(r == 2 || r == 4) << r;
}

TEST_F(LockTest, ReadsCreateNoLockFile) {
  MCARec r = rec("A");
  MCAKeyedRec e[1];
  PL(MCARecRead)("Shared", &r);
  PL(MCARecGetAllCount)();
  PL(MCARecAllRead)(1, e);
  EXPECT_FALSE(testsupport::exists(lockPath()));
  EXPECT_FALSE(domain.registryExists());
}
