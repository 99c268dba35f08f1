// folder_test.cpp: the registry's folder: made 0755 whatever the umask, and refused (every
// operation failing, nothing created or read through it) when another user could swap names
// in it or in a folder above it within the local domain.
#include "ledger_support.h"

#include <sys/stat.h>

#include <functional>

using namespace ledgertest;

namespace {

// lstat reports a link itself rather than its target, and only the permission bits are kept. A
// path that cannot be examined gives mode_t(-1), which no expected mode equals.
mode_t modeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

TEST(RegistryFolder, MadeReadableByAllAndWritableByItsOwnerOnly) {
  LocalDomain domain;
  // The second root also needs its missing parents made; the check after the loop shows that
  // "deeper" got 0755 too.
  for (const std::string &root : {domain.root(), domain.root() + "/deeper/domain"}) {
    SCOPED_TRACE(root);
    testsupport::ScopedEnv local("PLATFORM_LOCAL_DOMAIN", root.c_str());
    // With umask 0 nothing masks bits away, so finding 0755 shows the folders are given that mode
    // explicitly rather than through the umask.
    const mode_t old = umask(0);
    MCARec a = rec("A");
    EXPECT_EQ(PL(MCARecWrite)("Shared", &a), 1);
    umask(old);
    EXPECT_EQ(modeOf(root + "/Library"), 0755u);
    EXPECT_EQ(modeOf(root + "/Library/Preferences"), 0755u);
  }
  EXPECT_EQ(modeOf(domain.root() + "/deeper"), 0755u);
}

// For an absent registry, neither a count nor a load with create true makes anything on disk; the
// load returns an empty tree and reports the file missing.
TEST(RegistryFolder, ReadingAnAbsentRegistryCreatesNothing) {
  LocalDomain domain;
  const std::string root = domain.root() + "/never/made";
  testsupport::ScopedEnv local("PLATFORM_LOCAL_DOMAIN", root.c_str());
  EXPECT_EQ(PL(MCARecGetCount)("Shared"), 0);
  Boolean exists = true;
  CFMutableDictionaryRef tree = PL(MCARootCopyFromFile)(true, &exists);
  ASSERT_NE(tree, nullptr);  // an empty tree to fill, as for a missing file
  EXPECT_FALSE(exists);
  CFRelease(tree);
  EXPECT_FALSE(testsupport::exists(domain.root() + "/never"));
  MCARec a = rec("A");
  EXPECT_EQ(PL(MCARecWrite)("Shared", &a), 1);  // the first write makes the folders
  EXPECT_EQ(modeOf(root + "/Library/Preferences"), 0755u);
}

// Each case points part of the domain's path at a folder holding a planted registry with one
// record, or opens a folder up to all. Links, or folders writable by all, make every call fail. A
// sticky folder writable by all is accepted, since the sticky bit keeps other users from renaming
// or removing entries they do not own.
TEST(RegistryFolder, RefusedWhenOthersCouldSwapItsNames) {
  struct Case {
    const char *label;
    std::function<void(const LocalDomain &, const std::string &attacker)> arrange;
    bool refused;
  } cases[] = {
      {"Preferences is a link to another user's folder",
       [](const LocalDomain &d, const std::string &attacker) {
         testsupport::makeDirs(d.root() + "/Library");
         ASSERT_EQ(symlink(attacker.c_str(), d.prefsDir().c_str()), 0);
       },
       true},
      {"Library is a link",
       [](const LocalDomain &d, const std::string &attacker) {
         ASSERT_EQ(symlink(attacker.c_str(), (d.root() + "/Library").c_str()), 0);
       },
       true},
      {"Library is writable by all",
       [](const LocalDomain &d, const std::string &) {
         testsupport::makeDirs(d.prefsDir());
         ASSERT_EQ(chmod((d.root() + "/Library").c_str(), 0777), 0);
       },
       true},
      {"the domain's root is writable by all",
       [](const LocalDomain &d, const std::string &) { ASSERT_EQ(chmod(d.root().c_str(), 0777), 0); }, true},
      {"Preferences is writable by all but sticky",
       [](const LocalDomain &d, const std::string &) {
         testsupport::makeDirs(d.prefsDir());
         ASSERT_EQ(chmod(d.prefsDir().c_str(), 01777), 0);
       },
       false},
  };
  bool logged = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    LocalDomain domain;
    const std::string attacker = domain.scratch("attacker");
    testsupport::makeDirs(attacker);
    // That file must never be read: reading its record fails even in the accepted case, and after
    // every case the file is unchanged with no lock file beside it.
    testsupport::writeFile(attacker + "/com.talvo.MCA.plist", rootXml({{"Shared", recordXml("Planted")}}));
    c.arrange(domain, attacker);
    MCARec a = rec("A"), planted = rec("Planted");
    std::string err = testsupport::captureStderr([&] {
      EXPECT_EQ(PL(MCARecWrite)("Shared", &a), c.refused ? 0 : 1);
      EXPECT_EQ(PL(MCARecRead)("Shared", &planted), 0);
      // In the accepted case the one record just written is the whole registry, so the count is 1.
      EXPECT_EQ(PL(MCARecGetAllCount)(), c.refused ? 0 : 1);
    });
    // Only the first refused case checks the message, so later cases need not print it again.
    if (c.refused && !logged) {
      EXPECT_NE(err.find("ProductLedger: the registry's folder "), std::string::npos) << err;
      logged = true;
    }
    EXPECT_FALSE(testsupport::exists(attacker + "/com.talvo.MCA.plist.lock"));
    EXPECT_EQ(testsupport::readFile(attacker + "/com.talvo.MCA.plist"), rootXml({{"Shared", recordXml("Planted")}}));
    // Restores the root's mode after the case that opened it to all.
    chmod(domain.root().c_str(), 0755);
  }
}

}  // namespace

// Something other than a regular file at the registry's name (a FIFO another user planted, a
// folder) is never waited on or read through: reads and writes fail at once and leave it.
TEST(RegistryFolder, AFIFOOrFolderAtTheRegistrysNameFailsAtOnce) {
  // Opening a FIFO for reading could wait for a writer. Each call must fail at once, and the node
  // must still be a FIFO or a folder afterwards.
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
    LocalDomain domain;
    testsupport::makeDirs(domain.prefsDir());
    ASSERT_EQ(fifo ? mkfifo(domain.registryPath().c_str(), 0666) : mkdir(domain.registryPath().c_str(), 0755), 0);
    MCARec a = rec("A");
    EXPECT_EQ(PL(MCARecRead)("Shared", &a), 0);
    EXPECT_EQ(PL(MCARecGetAllCount)(), 0);
    EXPECT_EQ(PL(MCARecWrite)("Shared", &a), 0);
    struct stat st;
    ASSERT_EQ(lstat(domain.registryPath().c_str(), &st), 0);
    EXPECT_EQ(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true);
  }
}
