// folders_test.cpp: FSFindFolder's table of domains and folder types, the create flag and the
// relocation of every domain by the environment.
#include "cs_test_support.hpp"

using namespace cstest;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;

namespace {

constexpr OSType kUnknownType = PS_FOURCC('z', 'z', 'z', 'z');

// Every domain root inside one scratch folder, relocated through the environment.
class FoldersTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so dir must come before the sub-path strings,
  // and those before the ScopedEnv members that take their c_str(). Reordering would hand
  // unconstructed strings to the environment.
  ScratchDir dir;
  // Only home and tmp are made in SetUp. The local, system and network roots are left absent, so
  // the table can check that a lookup without the create flag does not make them.
  std::string home = dir.sub("home"), local = dir.sub("local"), system = dir.sub("system"),
              network = dir.sub("network"), tmp = dir.sub("tmp");
  // The five variables point every domain root into the scratch folder. That way each FSFindFolder
  // answer can be compared with a path under dir.
  ScopedEnv envHome{"HOME", home.c_str()};
  ScopedEnv envLocal{"PLATFORM_LOCAL_DOMAIN", local.c_str()};
  ScopedEnv envSystem{"PLATFORM_SYSTEM_DOMAIN", system.c_str()};
  ScopedEnv envNetwork{"PLATFORM_NETWORK_DOMAIN", network.c_str()};
  ScopedEnv envTmp{"TMPDIR", tmp.c_str()};

  // The user and temporary roots exist before any test runs, while the machine-wide roots are left
  // for FSFindFolder to create.
  void SetUp() override {
    testsupport::makeDirs(home);
    testsupport::makeDirs(tmp);
  }

  // The reference is turned into a path only on success, so after an error path keeps whatever it
  // held before.
  OSErr find(SInt16 domain, OSType type, Boolean create, std::string *path) {
    FSRef ref;
    OSErr err = FSFindFolder(domain, type, create, &ref);
    if (err == noErr) *path = pathOf(ref);
    return err;
  }
};

struct FolderCase {
  SInt16 domain;
  OSType type;
  // A null root means both the plain lookup and the creating lookup must answer fnfErr.
  const char *root;      // "home", "local", "system", "network", "tmp"; nullptr: no such folder
  // An empty string means the root folder itself.
  const char *relative;  // below the root
};

// Rows run in order against one fixture, so a row can find its folder already made by an earlier
// row. For example, the first row creates home/Library/Preferences, so the kOnAppropriateDisk row
// later finds it existing and skips its no-create check.
const FolderCase kCases[] = {
    {kUserDomain, kPreferencesFolderType, "home", "Library/Preferences"},
    {kUserDomain, kApplicationsFolderType, "home", "Applications"},
    {kUserDomain, kDesktopFolderType, "home", "Desktop"},
    {kUserDomain, kDocumentsFolderType, "home", "Documents"},
    {kUserDomain, kApplicationSupportFolderType, "home", "Library/Application Support"},
    {kUserDomain, kCachedDataFolderType, "home", "Library/Caches"},
    {kUserDomain, kTemporaryFolderType, "tmp", ""},
    {kUserDomain, PS_FOURCC('u', 't', 'm', 'p'), "tmp", ""},
    {kUserDomain, kExtensionFolderType, nullptr, nullptr},
    {kOnAppropriateDisk, kPreferencesFolderType, "home", "Library/Preferences"},
    {kLocalDomain, kPreferencesFolderType, "local", "Library/Preferences"},
    {kLocalDomain, kDomainTopLevelFolderType, "local", ""},
    {kUserDomain, kDomainTopLevelFolderType, "home", ""},
    {kLocalDomain, kApplicationsFolderType, "local", "Applications"},
    {kLocalDomain, kApplicationSupportFolderType, "local", "Library/Application Support"},
    {kLocalDomain, kCachedDataFolderType, "local", "Library/Caches"},
    {kLocalDomain, kExtensionFolderType, "local", "Library/Extensions"},
    {kLocalDomain, kTemporaryFolderType, "tmp", ""},
    {kLocalDomain, kDesktopFolderType, nullptr, nullptr},
    {kLocalDomain, kDocumentsFolderType, nullptr, nullptr},
    {kSystemDomain, kPreferencesFolderType, "system", "Library/Preferences"},
    {kSystemDomain, kExtensionFolderType, "system", "Library/Extensions"},
    {kSystemDomain, kApplicationsFolderType, "system", "Applications"},
    {kNetworkDomain, kPreferencesFolderType, "network", "Library/Preferences"},
    {kNetworkDomain, kApplicationsFolderType, "network", "Applications"},
    {kUserDomain, kUnknownType, nullptr, nullptr},
    {kLocalDomain, kUnknownType, nullptr, nullptr},
    {kSystemDomain, kUnknownType, nullptr, nullptr},
    {kNetworkDomain, kUnknownType, nullptr, nullptr},
    {5, kPreferencesFolderType, nullptr, nullptr},      // not a domain, not a volume
    {-1, kPreferencesFolderType, nullptr, nullptr},
    {kClassicDomain, kPreferencesFolderType, nullptr, nullptr},
};

// For each row with a root: if the folder is absent, a lookup without the create flag must fail
// and leave it absent. A creating lookup must then succeed at the expected path, and a plain
// lookup must find the same folder afterwards.
TEST_F(FoldersTest, TableOfDomainsAndTypesWithAndWithoutCreate) {
  for (const FolderCase &c : kCases) {
    SCOPED_TRACE(::testing::Message() << "domain " << c.domain << " type " << std::hex << c.type);
    std::string path;
    if (!c.root) {
      EXPECT_EQ(find(c.domain, c.type, kDontCreateFolder, &path), fnfErr);
      EXPECT_EQ(find(c.domain, c.type, kCreateFolder, &path), fnfErr);
      continue;
    }
    std::string root = dir.sub(c.root);
    // Example: root "local" with relative "Library/Caches" gives dir.sub("local") +
    // "/Library/Caches", while relative "" gives dir.sub("local") alone.
    std::string expected = *c.relative ? root + "/" + c.relative : root;
    bool existed = testsupport::exists(expected);
    if (!existed) {
      EXPECT_EQ(find(c.domain, c.type, kDontCreateFolder, &path), fnfErr);
      EXPECT_FALSE(testsupport::exists(expected)) << "created without the create flag";
    }
    ASSERT_EQ(find(c.domain, c.type, kCreateFolder, &path), noErr);
    // realPath resolves any links in the scratch path, so it can be compared with the path pathOf
    // reports.
    EXPECT_EQ(path, realPath(expected));
    path.clear();
    EXPECT_EQ(find(c.domain, c.type, kDontCreateFolder, &path), noErr);
    EXPECT_EQ(path, realPath(expected));
  }
}

// Folders made in the machine-wide domains are 0755 whatever the umask: others read them and
// never write them. A user's own folders follow the umask.
TEST_F(FoldersTest, MachineWideFoldersAreMadeReadableByAll) {
  // A zero umask means the 0755 checked below must come from FSFindFolder itself. The old mask is
  // restored before the ASSERTs, so a failed check cannot leave the process with umask 0.
  const mode_t old = umask(0);
  std::string localPrefs, userPrefs;
  EXPECT_EQ(find(kLocalDomain, kPreferencesFolderType, kCreateFolder, &localPrefs), noErr);
  EXPECT_EQ(find(kUserDomain, kPreferencesFolderType, kCreateFolder, &userPrefs), noErr);
  umask(old);
  // Every level created in the local domain is checked, the root and Library included, not only
  // the leaf.
  for (const std::string &p : {local, local + "/Library", localPrefs}) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
  }
  struct stat st;
  ASSERT_EQ(stat(userPrefs.c_str(), &st), 0);
  // Under umask 0 the user's folder keeps all permission bits, showing that no fixed mode is
  // forced on the user domain.
  EXPECT_EQ(st.st_mode & 07777, 0777u);
}

TEST_F(FoldersTest, RelocationFollowsTheEnvironmentAtEveryCall) {
  std::string first, second;
  ASSERT_EQ(find(kLocalDomain, kPreferencesFolderType, kCreateFolder, &first), noErr);
  std::string other = dir.sub("elsewhere");
  {
    // The second lookup must see the changed variable, so the domain root is read again on each
    // call rather than kept from the first.
    ScopedEnv moved("PLATFORM_LOCAL_DOMAIN", other.c_str());
    ASSERT_EQ(find(kLocalDomain, kPreferencesFolderType, kCreateFolder, &second), noErr);
  }
  EXPECT_EQ(first, realPath(local + "/Library/Preferences"));
  EXPECT_EQ(second, realPath(other + "/Library/Preferences"));
}

TEST_F(FoldersTest, NetworkDomainExistsOnlyWhenConfigured) {
  // With the variable given no value, the network domain has no root at all, even when creation is
  // asked for.
  ScopedEnv none("PLATFORM_NETWORK_DOMAIN", nullptr);
  std::string path;
  EXPECT_EQ(find(kNetworkDomain, kPreferencesFolderType, kCreateFolder, &path), fnfErr);
}

TEST_F(FoldersTest, LocalDomainDefaultIsTheMachineWideFolder) {
  // The machine-wide default may be absent on the test machine, so either answer is accepted. The
  // lookup does not ask for creation, so nothing is written outside the scratch folder.
  ScopedEnv none("PLATFORM_LOCAL_DOMAIN", nullptr);
  std::string path;
  OSErr err = find(kLocalDomain, kApplicationsFolderType, kDontCreateFolder, &path);
  if (err == noErr)
    EXPECT_EQ(path, realPath("/var/lib/platform-local/Applications"));
  else
    EXPECT_EQ(err, fnfErr);
}

TEST_F(FoldersTest, FileInTheWayIsNotReplaced) {
  testsupport::makeDirs(local + "/Library");
  // A plain file sits where the Preferences folder would go. The creating lookup must fail, and
  // the file keeps its bytes.
  testsupport::writeFile(local + "/Library/Preferences", "mine");
  std::string path;
  EXPECT_NE(find(kLocalDomain, kPreferencesFolderType, kCreateFolder, &path), noErr);
  EXPECT_EQ(testsupport::readFile(local + "/Library/Preferences"), "mine");
}

TEST_F(FoldersTest, FindFolderAnswersVolumeAndDirectoryID) {
  // Both outputs are preloaded with a pattern, so the comparisons prove FindFolder wrote them.
  SInt16 vRefNum = 0x5A5A;
  SInt32 dirID = 0x5A5A5A5A;
  ASSERT_EQ(FindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &vRefNum, &dirID), noErr);
  FSRef ref;
  ASSERT_EQ(FSFindFolder(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &ref), noErr);
  FSCatalogInfo info;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(vRefNum, val(info.volume));
  // dirID is signed and nodeID unsigned, so the cast compares the same 32 bits.
  EXPECT_EQ(UInt32(dirID), val(info.nodeID));

  // A null output pointer is refused with paramErr by both calls, even with the create flag set.
  EXPECT_EQ(FindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, nullptr, &dirID), paramErr);
  EXPECT_EQ(FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, nullptr), paramErr);
}

}  // namespace
