// lock_test.cpp: concurrent writers in threads and processes lose no record, and the lock
// file beside the registry is what orders them.
#include "ledger_support.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// Another program holding the lock file keeps writers out until it lets go; readers take no
// lock (saves replace the file whole), so no holder ever stops them.
TEST_F(LockTest, TheLockFileOrdersWritersOnly) {
  MCARec first = rec("First");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &first), 1);
  ASSERT_TRUE(testsupport::exists(lockPath()));

  struct Case {
    const char *label;
    int heldMode;
    bool write;
    bool blocks;
  } cases[] = {
      {"a write waits for an exclusive holder", LOCK_EX, true, true},
      {"a write waits for a shared holder", LOCK_SH, true, true},
      {"a read passes an exclusive holder", LOCK_EX, false, false},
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
        EXPECT_EQ(PL(MCARecGetCount)("Shared"), c.write ? 0 : n);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(done.load(), !c.blocks);
    close(fd);
    op.join();
    EXPECT_TRUE(done.load());
  }
  EXPECT_EQ(names("Shared"), (std::set<std::string>{"First", "Later0", "Later1"}));
}

// A holder that never lets go costs a writer the timeout, then the write fails with its
// failure value and the file stays as it was.
TEST_F(LockTest, WaitsForTheLockAreBounded) {
  MCARec first = rec("First");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &first), 1);
  const std::string before = domain.registry();
  testsupport::ScopedEnv timeout("PLATFORM_REGISTRY_LOCK_TIMEOUT", "0.3");
  int fd = open(lockPath().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  MCARec later = rec("Later");
  EXPECT_EQ(PL(MCARecWrite)("Shared", &later), 0);
  EXPECT_EQ(PL(MCARecDelete)("Shared", &first), 0);
  EXPECT_EQ(PL(MCARecAllDelete)("Shared"), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(domain.registry(), before);
  EXPECT_EQ(PL(MCARecGetCount)("Shared"), 1);  // reads go on meanwhile
  close(fd);
  EXPECT_EQ(PL(MCARecWrite)("Shared", &later), 1);
}

// Only writers may hold the lock: the lock file is 0600 whatever the umask, an older
// world-readable one is narrowed, and a FIFO or a link at its name makes writes fail at once
// instead of hanging or writing elsewhere.
TEST_F(LockTest, TheLockFileIsTheWritersAlone) {
  const mode_t old = umask(0);
  MCARec r = rec("A");
  EXPECT_EQ(PL(MCARecWrite)("Shared", &r), 1);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(chmod(lockPath().c_str(), 0644), 0);
  EXPECT_EQ(PL(MCARecWrite)("Shared", &r), 1);
  ASSERT_EQ(stat(lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string before = domain.registry();
  const std::string elsewhere = domain.scratch("elsewhere");
  testsupport::writeFile(elsewhere, "keep\n");
  struct Planted {
    const char *label;
    std::function<int(const std::string &)> plant;
  } planted[] = {
      {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0666); }},
      {"a link", [&](const std::string &p) { return symlink(elsewhere.c_str(), p.c_str()); }},
  };
  for (const Planted &p : planted) {
    SCOPED_TRACE(p.label);
    ASSERT_EQ(unlink(lockPath().c_str()), 0);
    ASSERT_EQ(p.plant(lockPath()), 0);
    MCARec other = rec("B");
    EXPECT_EQ(PL(MCARecWrite)("Shared", &other), 0);
    EXPECT_EQ(domain.registry(), before);
    EXPECT_EQ(testsupport::readFile(elsewhere), "keep\n");
  }
}

// The exported load and save pair: a save over a file that another writer replaced since the
// root was loaded is refused, so a stale tree never drops newer records; writers that reload
// and try again after a refusal lose nothing.
TEST_F(LockTest, SavingAStaleRootIsRefused) {
  MCARec first = rec("First");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &first), 1);
  CFMutableDictionaryRef root = PL(MCARootCopyFromFile)(true, nullptr);
  ASSERT_NE(root, nullptr);
  MCARec mine = rec("Mine"), theirs = rec("Theirs");
  CFArrayRef array = PL(MCARootGetArrayForName)(root, "Shared", true, nullptr);
  ASSERT_NE(array, nullptr);
  ASSERT_TRUE(PL(MCAArrayAppendMCARec)(const_cast<CFMutableArrayRef>(static_cast<const NSMutableArray *>(array)), &mine));
  ASSERT_EQ(PL(MCARecWrite)("Shared", &theirs), 1);
  const std::string newer = domain.registry();
  EXPECT_FALSE(PL(MCARootSaveToFile)(root));
  EXPECT_EQ(domain.registry(), newer);
  CFRelease(root);

  // Loaded again, the same change saves, and the saved tree may be saved again.
  root = PL(MCARootCopyFromFile)(true, nullptr);
  array = PL(MCARootGetArrayForName)(root, "Shared", true, nullptr);
  ASSERT_TRUE(PL(MCAArrayAppendMCARec)(const_cast<CFMutableArrayRef>(static_cast<const NSMutableArray *>(array)), &mine));
  EXPECT_TRUE(PL(MCARootSaveToFile)(root));
  EXPECT_TRUE(PL(MCARootSaveToFile)(root));
  CFRelease(root);
  EXPECT_EQ(names("Shared"), (std::set<std::string>{"First", "Mine", "Theirs"}));

  // A registry that did not exist at the load must still not exist at the save.
  ASSERT_EQ(unlink(domain.registryPath().c_str()), 0);
  root = PL(MCARootCopyFromFile)(true, nullptr);
  ASSERT_EQ(PL(MCARecWrite)("Shared", &theirs), 1);
  EXPECT_FALSE(PL(MCARootSaveToFile)(root));
  CFRelease(root);
  EXPECT_EQ(names("Shared"), (std::set<std::string>{"Theirs"}));

  // A tree the caller built is the caller's to save, as before.
  CFMutableDictionaryRef own = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
  EXPECT_TRUE(PL(MCARootSaveToFile)(own));
  CFRelease(own);
  EXPECT_EQ(PL(MCARecGetCount)("Shared"), 0);
}

TEST_F(LockTest, LoadAndSavePairsRetryingAfterARefusalLoseNothing) {
  constexpr int kThreads = 4, kEach = 15;
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &refusals] {
      for (int i = 0; i < kEach; ++i) {
        MCARec r = rec(("S" + std::to_string(t) + "-" + std::to_string(i)).c_str());
        for (;;) {
          CFMutableDictionaryRef root = PL(MCARootCopyFromFile)(true, nullptr);
          ASSERT_NE(root, nullptr);
          CFArrayRef array = PL(MCARootGetArrayForName)(root, "Shared", true, nullptr);
          PL(MCAArrayAppendMCARec)(const_cast<CFMutableArrayRef>(static_cast<const NSMutableArray *>(array)), &r);
          const bool saved = PL(MCARootSaveToFile)(root);
          CFRelease(root);
          if (saved) break;
          ++refusals;
        }
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(names("Shared"), expectedNames("S", kThreads, kEach));
  RecordProperty("refusals", refusals.load());
}

// Saves remove the temporaries of saves whose process is gone, and only those: a save in
// flight in a live process keeps its file.
TEST_F(LockTest, OnlyOrphanedTemporariesAreRemoved) {
  MCARec first = rec("First");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &first), 1);
  Child sleeper({"/bin/sleep", "30"});
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);

  const std::string prefix = domain.prefsDir() + "/.com.talvo.MCA.plist.";
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {
      {prefix + std::to_string(dead) + ".AbCdEfGhIjKl.tmp", false},
      {prefix + std::to_string(sleeper.pid()) + ".AbCdEfGhIjKl.tmp", true},
      {prefix + std::to_string(getpid()) + ".AbCdEfGhIjKl.tmp", true},
      {prefix + "AbCdEfGhIjKl.tmp", true},  // an older writer's name, just made
  };
  for (const Case &c : cases) testsupport::writeFile(c.name, "partial");
  MCARec r = rec("Second");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &r), 1);
  for (const Case &c : cases) EXPECT_EQ(testsupport::exists(c.name), c.kept) << c.name;
  kill(sleeper.pid(), SIGKILL);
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

// Run as root, another user (nobody) who can reach the registry's folder can neither open the
// lock file to hold it nor plant a name beside the registry; root's writes go on. Without root
// there is no second user to try it with.
TEST_F(LockTest, AnotherUserCannotHoldTheLockOrPlantNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user (nobody)";
  MCARec first = rec("First");
  ASSERT_EQ(PL(MCARecWrite)("Shared", &first), 1);
  // Let the other user reach the folder, as on a real machine.
  for (std::string p = domain.prefsDir(); p.size() > 1; p = p.substr(0, p.rfind('/'))) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) chmod(p.c_str(), st.st_mode | 0005);
    if (p == "/tmp" || p.rfind('/') == 0) break;
  }
  const std::string lock = lockPath(), planted = domain.prefsDir() + "/planted";
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    struct stat st;
    if (lstat(lock.c_str(), &st) != 0) _exit(14);  // the folder must be reachable
    int fd = open(lock.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) _exit(11);  // held it
    if (mkfifo(planted.c_str(), 0666) == 0) _exit(12);
    _exit(fd < 0 && errno == EACCES ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become nobody, 11: held the lock, 12: planted a FIFO, "
                                       "13: opened the lock file, 14: cannot reach the folder";
  MCARec second = rec("Second");
  EXPECT_EQ(PL(MCARecWrite)("Shared", &second), 1);
}
