// fault_test.cpp: the file system failing under a change of the registry (disk full, file
// too large, failing flushes, read-only folder or file) and the registry's names occupied by
// symbolic links: the change answers its failure value, the old file stays byte for byte,
// nothing outside the preferences folder is touched, and once the fault clears the next
// change succeeds.
#include "system_support.h"

#include <CoreFoundation/CFURLAccess.h>

#include <gtest/gtest.h>

#include <functional>

using namespace systest;

namespace {

std::string registryOf(long count) {
  std::vector<std::pair<std::string, std::vector<MCARec>>> byKey;
  for (int k = 0; k < 4; ++k) byKey.emplace_back(keyFor(k, 4), std::vector<MCARec>{});
  for (long i = 0; i < count; ++i) byKey[static_cast<size_t>(i % 4)].second.push_back(recordFor("f", i));
  return registryXml(byKey);
}

// One change made in this process, its result without a fault, and its failure value.
struct Change {
  const char *label;
  std::function<long()> run;
  long success;
  long failure;
};

std::vector<Change> changes() {
  static const MCARec fresh = makeRec("brand new", "USA", "EN", "430", 0x20000000);
  static const MCARec seventh = recordFor("f", 7);
  static const MCARec pair[2] = {recordFor("f", 8), recordFor("f", 12)};
  return {
      {"MCARecWrite of a new record", [] { return long(PL(MCARecWrite)("Product 1", &fresh)); }, 1, 0},
      {"MCARecItemWrite", [] { return long(PL(MCARecItemWrite)("Product 3", "f7", kMCAItemVersion, "999")); }, 1, 0},
      {"MCARecDelete", [] { return long(PL(MCARecDelete)("Product 3", &seventh)); }, 1, 0},
      {"MCARecArrayDelete", [] { return long(PL(MCARecArrayDelete)("Product 0", 2, pair)); }, 2, -1},
      {"MCARecAllDelete", [] { return long(PL(MCARecAllDelete)("Product 2")); }, 100, -1},
  };
}

// Fails the nth arrival at any step of the atomic write with one errno.
struct NthFault {
  long nth = 0;
  long arrivals = 0;
  int err = 0;
  int failedStep = -1;
  static int hook(int step, const char *, void *context) {
    auto *f = static_cast<NthFault *>(context);
    if (++f->arrivals != f->nth) return 0;
    f->failedStep = step;
    return f->err;
  }
};

class ScopedHook {
 public:
  explicit ScopedHook(NthFault *f) { PSAtomicWriteSetFaultHook(&NthFault::hook, f); }
  ~ScopedHook() { PSAtomicWriteSetFaultHook(nullptr, nullptr); }
};

}  // namespace

// Disk full, file too large, a failing write, flush or folder flush, at every step of the
// save of every kind of change in turn, until a pass reaches no step to fail.
TEST(Fault, EveryFailingStepOfASaveKeepsTheOldFile) {
  Domain domain;
  const std::string old = registryOf(400);
  ASSERT_GT(old.size(), 65536u);
  const auto outside = snapshot(domain.root() + "/outside");
  for (int err : {ENOSPC, EFBIG, EIO, EDQUOT}) {
    for (const Change &change : changes()) {
      SCOPED_TRACE(std::string(change.label) + ", " + strerror(err));
      domain.writeRegistry(old, 0640);
      ASSERT_EQ(change.run(), change.success);
      const std::string after = domain.registry();
      long injected = 0;
      for (long nth = 1;; ++nth) {
        SCOPED_TRACE("failing arrival " + std::to_string(nth));
        domain.writeRegistry(old, 0640);
        NthFault fault;
        fault.nth = nth;
        fault.err = err;
        long result;
        {
          ScopedHook hook(&fault);
          result = change.run();
        }
        if (fault.failedStep < 0) {
          EXPECT_EQ(result, change.success);
          EXPECT_TRUE(domain.registry() == after);
          break;
        }
        ++injected;
        EXPECT_EQ(result, change.failure);
        if (fault.failedStep == kPSAtomicWriteStepFlushFolder) {
          // The rename is done: the new file is in place, but may not survive a power loss,
          // so the change still reports its failure.
          EXPECT_TRUE(domain.registry() == after);
        } else {
          EXPECT_TRUE(domain.registry() == old) << "step " << fault.failedStep << " changed the file";
          // The fault has cleared: the same change now goes through.
          EXPECT_EQ(change.run(), change.success);
          EXPECT_TRUE(domain.registry() == after);
        }
        EXPECT_EQ(modeOf(domain.registryPath()), S_IFREG | 0640);
        EXPECT_TRUE(strayTemporaries(domain.prefsDir()).empty()) << "a failed save left its temporary";
        ASSERT_LT(nth, 100);
      }
      // create, created, each write of 64 KiB at most, flush, rename, folder flush.
      EXPECT_EQ(injected, static_cast<long>(5 + (after.size() + 65535) / 65536)) << "the loop missed steps";
    }
  }
  EXPECT_TRUE(snapshot(domain.root() + "/outside") == outside);
}

// The limit on the size of files a process may write (RLIMIT_FSIZE) stops the save part way.
TEST(Fault, FileSizeLimitOfTheWriter) {
  Domain domain;
  const std::string old = registryOf(400);
  domain.writeRegistry(old, 0644);
  ChildExit limited = runAgent({"--fsize", "65536", "op", "write", "Product 1", "too big"});
  EXPECT_EQ(limited.out, "result=0\n") << limited.err;
  EXPECT_TRUE(domain.registry() == old);
  EXPECT_TRUE(strayTemporaries(domain.prefsDir()).empty());
  ChildExit unlimited = runAgent({"op", "write", "Product 1", "too big"});
  EXPECT_EQ(unlimited.out, "result=1\n") << unlimited.err;
  MCARec r = makeRec("too big", "", "", "", 0);
  EXPECT_EQ(PL(MCARecRead)("Product 1", &r), 1);
}

namespace {

// The arguments that make a child subject to permissions: none when they already bind this
// process; as root, running as the user nobody (the domain is given to that user first);
// nullopt when neither is possible.
std::optional<std::vector<std::string>> boundByPermissions(const Domain &domain, const std::string &readOnly,
                                                           std::string *why) {
  if (access(readOnly.c_str(), W_OK) != 0) return std::vector<std::string>{};
  if (geteuid() != 0) {
    *why = "this process may write to read-only items (it has CAP_DAC_OVERRIDE), so read-only items cannot fail it";
    return std::nullopt;
  }
  std::string cmd = "chown -R 65534:65534 '" + domain.root() + "/local'";
  std::vector<std::string> asNobody{"--user", "65534"};
  std::vector<std::string> probe = asNobody;
  probe.insert(probe.end(), {"op", "allcount", "-"});
  if (std::system(cmd.c_str()) != 0 || runAgent(probe).status != 0) {
    *why = "running as root, and the test programs cannot run as the user nobody to be bound by permissions";
    return std::nullopt;
  }
  return asNobody;
}

std::vector<std::string> with(std::vector<std::string> prefix, std::initializer_list<std::string> args) {
  prefix.insert(prefix.end(), args);
  return prefix;
}

}  // namespace

// A read-only preferences folder, and a read-only registry file in a writable folder: changes
// fail, reads go on, and making the item writable again lets the next change through.
TEST(Fault, ReadOnlyFolderAndFile) {
  struct Case {
    const char *label;
    bool folder;  // the folder read-only, else the file
  } cases[] = {{"read-only preferences folder", true}, {"read-only registry file", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Domain domain;
    const std::string old = registryOf(40);
    domain.writeRegistry(old, c.folder ? 0644 : 0444);
    ASSERT_EQ(runAgent({"op", "allcount", "-"}).out, "result=40\n");
    const std::string item = c.folder ? domain.prefsDir() : domain.registryPath();
    std::string why;
    auto prefix = boundByPermissions(domain, item, &why);
    if (!prefix) GTEST_SKIP() << why;
    if (c.folder) chmod(item.c_str(), 0555);
    const auto outside = snapshot(domain.root() + "/outside");

    struct Expect {
      std::vector<std::string> args;
      std::string out;
    } expects[] = {
        {{"op", "write", "Product 1", "new one"}, "result=0\n"},
        {{"op", "itemwrite", "Product 2", "f6"}, "result=0\n"},
        {{"op", "delete", "Product 3", "f7"}, "result=0\n"},
        {{"op", "alldelete", "Product 0"}, "result=-1\n"},
        {{"op", "count", "Product 0"}, "result=10\n"},
        {{"op", "read", "Product 2", "f6"}, "result=1\n"},
    };
    for (const Expect &e : expects) {
      std::vector<std::string> args = *prefix;
      args.insert(args.end(), e.args.begin(), e.args.end());
      ChildExit exit = runAgent(args);
      EXPECT_EQ(exit.out, e.out) << e.args[1] << ": " << exit.err;
      EXPECT_TRUE(domain.registry() == old) << e.args[1] << " changed the file";
    }
    EXPECT_EQ(modeOf(domain.registryPath()), S_IFREG | (c.folder ? 0644 : 0444));
    EXPECT_TRUE(strayTemporaries(domain.prefsDir()).empty());
    EXPECT_TRUE(snapshot(domain.root() + "/outside") == outside);

    chmod(item.c_str(), c.folder ? 0755 : 0644);
    ChildExit cleared = runAgent(with(*prefix, {"op", "write", "Product 1", "new one"}));
    EXPECT_EQ(cleared.out, "result=1\n") << cleared.err;
  }
}

// The registry's own name replaced by a symbolic link to a file outside the folder (an
// existing registry-shaped file readable only by its owner, or no file at all): no change
// writes through the link, copies the outside file's records into the folder, or creates the
// missing target, and the link stays as it was.
TEST(Fault, RegistryReplacedBySymbolicLink) {
  struct Case {
    const char *label;
    bool targetExists;
  } cases[] = {{"link to an existing file", true}, {"dangling link", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Domain domain;
    const std::string target = domain.outside("private.plist");
    if (c.targetExists) {
      ASSERT_TRUE(writeWhole(target, registryOf(12), 0600));
    }
    ASSERT_EQ(symlink(target.c_str(), domain.registryPath().c_str()), 0);
    const auto outside = snapshot(domain.root() + "/outside");
    const auto folder = snapshot(domain.prefsDir());

    MCARec fresh = makeRec("new one", "USA", "EN", "420", 0);
    MCARec f5 = recordFor("f", 5);
    EXPECT_EQ(PL(MCARecWrite)("Product 1", &fresh), 0);
    EXPECT_EQ(PL(MCARecItemWrite)("Product 1", "f5", kMCAItemVersion, "777"), 0);
    EXPECT_EQ(PL(MCARecDelete)("Product 1", &f5), 0);
    EXPECT_EQ(PL(MCARecAllDelete)("Product 2"), -1);
    EXPECT_TRUE(snapshot(domain.root() + "/outside") == outside) << "a file outside the folder was touched";
    auto now = snapshot(domain.prefsDir());
    now.erase(std::string(kRegistryName) + ".lock");
    auto was = folder;
    was.erase(std::string(kRegistryName) + ".lock");
    EXPECT_TRUE(now == was) << "the link was replaced or the folder gained files";

    // The fault clears: a plain registry file takes the next change.
    ASSERT_EQ(unlink(domain.registryPath().c_str()), 0);
    domain.writeRegistry(registryOf(12));
    EXPECT_EQ(PL(MCARecWrite)("Product 1", &fresh), 1);
  }
}

// Names a careless writer would use for its temporary, backup or lock files, planted as
// symbolic links to files outside the folder before any change: changes never open them, so
// the files they point to stay as they were and missing ones are not created.
TEST(Fault, PredictableNamesPlantedAsSymbolicLinks) {
  Domain domain;
  domain.writeRegistry(registryOf(40), 0644);
  const std::string base = domain.prefsDir() + "/";
  const std::string names[] = {std::string(".") + kRegistryName + ".tmp",
                               std::string(kRegistryName) + ".tmp",
                               std::string(kRegistryName) + ".new",
                               std::string(kRegistryName) + "~",
                               std::string(".") + kRegistryName + ".swp",
                               std::string(kRegistryName) + ".bak",
                               std::string(kRegistryName) + ".lock"};
  int n = 0;
  for (const std::string &name : names) {
    // Every other target exists (the lock's does not).
    const std::string target = domain.outside("target" + std::to_string(n));
    if (n++ % 2 == 1) {
      ASSERT_TRUE(writeWhole(target, "keep me\n", 0644));
    }
    ASSERT_EQ(symlink(target.c_str(), (base + name).c_str()), 0);
  }
  const auto outside = snapshot(domain.root() + "/outside");
  auto folderBefore = snapshot(domain.prefsDir());

  MCARec fresh = makeRec("new one", "USA", "EN", "420", 0);
  MCARec f5 = recordFor("f", 5);
  const long results[] = {PL(MCARecWrite)("Product 1", &fresh),
                          PL(MCARecItemWrite)("Product 2", "f6", kMCAItemVersion, "777"),
                          PL(MCARecDelete)("Product 1", &f5), PL(MCARecAllDelete)("Product 3")};
  EXPECT_TRUE(snapshot(domain.root() + "/outside") == outside) << "a file outside the folder was touched";
  auto folderAfter = snapshot(domain.prefsDir());
  for (const std::string &name : names)
    EXPECT_TRUE(folderAfter[name] == folderBefore[name]) << name << " was changed";

  // A change that answered success did its work.
  MCARec probe = makeRec("new one", "", "", "", 0);
  if (results[0] == 1) {
    EXPECT_EQ(PL(MCARecRead)("Product 1", &probe), 1);
  }
  if (results[3] != -1) {
    EXPECT_EQ(PL(MCARecGetCount)("Product 3"), 0);
  }

  // With the lock's name taken by a link, changes may refuse to run; once it is gone they run.
  ASSERT_EQ(unlink((base + names[6]).c_str()), 0);
  MCARec another = makeRec("another", "USA", "EN", "420", 0);
  EXPECT_EQ(PL(MCARecWrite)("Product 1", &another), 1);
  EXPECT_EQ(PL(MCARecRead)("Product 1", &another), 1);
}
