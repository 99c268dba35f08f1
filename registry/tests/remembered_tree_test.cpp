// remembered_tree_test.cpp: consecutive reads of an unchanged registry share one parse, and
// every change of the file, whoever makes it, is seen by the next read.
#include "ledger_support.h"

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace ledgertest;
using ps::CFRef;

namespace {

using Root = CFRef<CFMutableDictionaryRef>;

class RememberedTreeTest : public ::testing::Test {
 protected:
  static Root load() { return Root(PL(MCARootCopyFromFile)(false, nullptr)); }

  // Waits until the registry's change time lies 15 ms behind the coarse clock: the ledger
  // remembers no tree of a file changed in the clock tick its load began in.
  void settle() const {
    struct stat st;
    ASSERT_EQ(stat(domain.registryPath().c_str(), &st), 0);
    const long long changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    for (;;) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec * 1000000000LL + now.tv_nsec > changed + 15000000LL) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Writes xml and loads it until it is remembered (the same root twice).
  void writeAndRemember(const std::string &xml) const {
    domain.writeRegistry(xml);
    settle();
    Root first = load(), second = load();
    ASSERT_TRUE(first);
    ASSERT_EQ(first.get(), second.get()) << "the unchanged file was parsed again";
  }

  // What the reads see: "key/name/version" of every record, sorted.
  static std::vector<std::string> seen() {
    std::vector<std::string> out;
    const SInt32 n = PL(MCARecGetAllCount)();
    if (n <= 0) return out;
    std::vector<MCAKeyedRec> entries(static_cast<size_t>(n));
    const SInt32 read = PL(MCARecAllRead)(n, entries.data());
    for (SInt32 i = 0; i < read && i < n; ++i)
      out.push_back(std::string(entries[i].key) + "/" + entries[i].rec.name + "/" +
                    std::string(entries[i].rec.version, strnlen(entries[i].rec.version, 4)));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Rewrites the registry in place (same inode) with O_TRUNC; with keepTimes the modification
  // and access times are set back afterwards, as an editor that preserves them does.
  void editInPlace(const std::string &xml, bool keepTimes) const {
    const std::string path = domain.registryPath();
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, xml.data(), xml.size()), static_cast<ssize_t>(xml.size()));
    if (keepTimes) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(futimens(fd, times), 0);
    }
    close(fd);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    if (keepTimes && xml.size() == static_cast<size_t>(before.st_size)) {
      ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }

  LocalDomain domain;
};

const std::string kOne = rootXml({{"K", recordXml("A", "USA", "EN", "420")}});
// The same size as kOne: only a version digit differs.
const std::string kOneNewer = rootXml({{"K", recordXml("A", "USA", "EN", "421")}});

}  // namespace

TEST_F(RememberedTreeTest, AnUnchangedFileIsParsedOnce) {
  writeAndRemember(kOne);
  Root immutable = load();
  Boolean exists = false;
  Root again(PL(MCARootCopyFromFile)(false, &exists));
  EXPECT_EQ(immutable.get(), again.get());
  EXPECT_TRUE(exists);
  // Callers change mutable trees: each load makes its own.
  Root mutable1(PL(MCARootCopyFromFile)(true, nullptr)), mutable2(PL(MCARootCopyFromFile)(true, nullptr));
  EXPECT_NE(mutable1.get(), mutable2.get());
  EXPECT_NE(mutable1.get(), immutable.get());
  // The count and the read of a check see the same file.
  EXPECT_EQ(seen(), (std::vector<std::string>{"K/A/420"}));
  EXPECT_EQ(load().get(), immutable.get());
}

TEST_F(RememberedTreeTest, EveryChangeBetweenTwoReadsIsSeen) {
  const std::string bundle = testsupport::bundleExecutable("ProductLedger");
  struct Case {
    const char *label;
    std::function<void()> change;
    std::vector<std::string> expected;
  } cases[] = {
      {"another process writes through the bundle",
       [&] {
         ChildResult r = run({LEDGER_HOST_EXECUTABLE, bundle, "write", "K", "P", "1"});
         ASSERT_EQ(r.status, 0) << r;
       },
       {"K/A/420", "K/P-0/100"}},
      {"a forked child renames a new file in",
       [&] {
         const std::string path = domain.registryPath();
         pid_t child = fork();
         if (child == 0) {
           const std::string temporary = path + ".tmp";
           FILE *f = std::fopen(temporary.c_str(), "w");
           const bool ok = f && std::fputs(kOneNewer.c_str(), f) >= 0 && std::fclose(f) == 0 &&
                           rename(temporary.c_str(), path.c_str()) == 0;
           _exit(ok ? 0 : 1);
         }
         int status = -1;
         ASSERT_EQ(waitpid(child, &status, 0), child);
         ASSERT_EQ(status, 0);
       },
       {"K/A/421"}},
      {"this process writes through the bundle",
       [] {
         MCARec b = rec("B");
         ASSERT_EQ(PL(MCARecWrite)("K", &b), 1);
       },
       {"K/A/420", "K/B/420"}},
      {"this process changes one field through the bundle (same size)",
       [] { ASSERT_EQ(PL(MCARecItemWrite)("K", "A", kMCAItemVersion, "421"), 1); },
       {"K/A/421"}},
      {"this process deletes through the bundle",
       [] {
         MCARec a = rec("A");
         ASSERT_EQ(PL(MCARecDelete)("K", &a), 1);
       },
       {}},
      {"an editor truncates and rewrites the file in place",
       [&] { editInPlace(rootXml({{"K", recordXml("A") + recordXml("C")}}), false); },
       {"K/A/420", "K/C/420"}},
      {"an editor rewrites it in place, same size, modification time restored",
       [&] { editInPlace(kOneNewer, true); },
       {"K/A/421"}},
      {"the file is removed", [&] { ASSERT_EQ(unlink(domain.registryPath().c_str()), 0); }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    writeAndRemember(kOne);
    ASSERT_EQ(seen(), (std::vector<std::string>{"K/A/420"}));
    c.change();
    EXPECT_EQ(seen(), c.expected);
    EXPECT_EQ(seen(), c.expected);
  }
}

// A change made in the clock tick of the load before it could leave every time stamp as it
// was (where the file system does not hand out finer ones): such a tree is not remembered.
TEST_F(RememberedTreeTest, ChangesRightAfterALoadAreSeen) {
  domain.writeRegistry(kOne);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool newer = round % 2 == 0;
    EXPECT_EQ(seen(), (std::vector<std::string>{newer ? "K/A/420" : "K/A/421"}));
    editInPlace(newer ? kOneNewer : kOne, true);
    EXPECT_EQ(seen(), (std::vector<std::string>{newer ? "K/A/421" : "K/A/420"}));
  }
}

// Threads that keep reading while this process writes never hide a write from a read that
// follows it, and never see the registry go back.
TEST_F(RememberedTreeTest, ReadersInOtherThreadsNeverHideAWrite) {
  writeAndRemember(rootXml({{"K", recordXml("W0")}}));
  std::atomic<bool> stop{false};
  std::atomic<int> wentBack{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      SInt32 last = 0;
      while (!stop.load()) {
        const SInt32 n = PL(MCARecGetCount)("K");
        if (n < last) ++wentBack;
        last = std::max(last, n);
      }
    });
  }
  for (int i = 1; i <= 15; ++i) {
    MCARec r = rec(("W" + std::to_string(i)).c_str());
    ASSERT_EQ(PL(MCARecWrite)("K", &r), 1);
    EXPECT_EQ(PL(MCARecGetCount)("K"), i + 1);
  }
  stop = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(wentBack.load(), 0);
}

// A root handed out twice is the root of one load: a save of it is refused alike when its
// load lost entries or when the file changed since.
TEST_F(RememberedTreeTest, ARootHandedOutTwiceKeepsItsLoad) {
  writeAndRemember(plistXml("<dict><key>K</key><array/><key>K</key><array/></dict>"));
  Root lossy1 = load(), lossy2 = load();
  ASSERT_EQ(lossy1.get(), lossy2.get());
  EXPECT_FALSE(PL(MCARootSaveToFile)(lossy2));

  writeAndRemember(kOne);
  Root first = load(), second = load();
  ASSERT_EQ(first.get(), second.get());
  ChildResult r = run({LEDGER_HOST_EXECUTABLE, testsupport::bundleExecutable("ProductLedger"), "write", "K", "P", "1"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_FALSE(PL(MCARootSaveToFile)(second));
  Root current = load();
  EXPECT_NE(current.get(), first.get());
  EXPECT_EQ(PL(MCARecGetCount)("K"), 2);
}

// The remembered tree goes after the idle time without any further call, and a load that uses
// it starts the idle time again; an idle time of 0 remembers nothing.
TEST_F(RememberedTreeTest, TheTreeIsDroppedWhenIdle) {
  testsupport::ScopedEnv idle("PLATFORM_REGISTRY_CACHE_IDLE_MS", "300");
  writeAndRemember(kOne);
  Root held = load();
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(load().get(), held.get()) << "dropped while in use, after " << (i + 1) * 50 << " ms";
  }
  EXPECT_EQ(CFGetRetainCount(held), 2);  // this test's reference and the remembered one
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (CFGetRetainCount(held) > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(CFGetRetainCount(held), 1) << "the idle tree was not released";
  EXPECT_NE(load().get(), held.get());

  testsupport::ScopedEnv never("PLATFORM_REGISTRY_CACHE_IDLE_MS", "0");
  EXPECT_NE(load().get(), load().get());
}

// A child after fork (which has no idle thread, only the parent's remembered tree) uses the
// tree and drops it when idle on its own; unloading the bundle stops the idle thread.
TEST_F(RememberedTreeTest, ForkAndUnload) {
  testsupport::ScopedEnv idle("PLATFORM_REGISTRY_CACHE_IDLE_MS", "100");
  writeAndRemember(kOne);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Root parents = load();
    pid_t child = fork();
    if (child == 0) {
      alarm(10);  // a child that hangs is killed
      Root a = load();
      if (!a || a.get() != parents.get() || load().get() != a.get()) _exit(1);
      parents = Root();
      for (int wait = 0; wait < 300 && CFGetRetainCount(a) > 1; ++wait) usleep(10 * 1000);
      _exit(CFGetRetainCount(a) == 1 ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // The load records of handed-out roots are kept for the life of the process, since roots may
  // outlive the bundle; after an unload the leak checker sees them as lost, so it is off here.
  ChildResult r = testsupport::runProgram(
      {LEDGER_HOST_EXECUTABLE, testsupport::bundleExecutable("ProductLedger"), "reload", "K"},
      {{"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "1\n1\n");
}
