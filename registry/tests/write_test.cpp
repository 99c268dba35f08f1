// write_test.cpp: writing, updating and deleting records, and the rules for when the registry
// file is saved, through the loaded bundle.
#include "ledger_support.h"

#include <CoreServices/CoreServices.h>

#include <dirent.h>
#include <sys/time.h>

#include <functional>
#include <set>

using namespace ledgertest;

namespace {

class WriteTest : public ::testing::Test {
 protected:
  // Gives the registry an old time stamp, so that a rewrite shows.
  void ageRegistry() {
    struct timeval old[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimes(domain.registryPath().c_str(), old), 0);
  }
  bool rewritten() { return domain.registryStamp() != 946684800LL * 1000000000LL; }

  // The app-information block for an existing item, or (with another name) for a missing
  // item in the same folder.
  MCAAppInfo appInfo(const std::string &path, const char *otherName = nullptr, const char *creator = "TvLf") {
    MCAAppInfo block;
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.creator, creator, 4);
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr);
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &block.application, nullptr), noErr);
    if (otherName) {
      block.application.name[0] = static_cast<unsigned char>(std::strlen(otherName));
      std::memcpy(block.application.name + 1, otherName, std::strlen(otherName));
    }
    return block;
  }

  MCARec read(const char *key, const char *name) {
    MCARec r = rec(name, "", "", "", 0);
    EXPECT_EQ(PL(MCARecArrayReadCore)(key, 1, &r, CFSTR("name"), 0, 0, 1, 1, 0), 1) << name;
    return r;
  }

  LocalDomain domain;
};

MCARec unterminated() {
  MCARec r = rec("x");
  std::memset(r.name, 'N', sizeof r.name);
  return r;
}

}  // namespace

TEST_F(WriteTest, WriteCreatesTheFileAndTheKey) {
  MCARec r = rec("Lumenfold", "USA", "EN", "421", 0x20000000u);
  EXPECT_EQ(PL(MCARecWrite)("Lumenfold", &r), 1);
  ASSERT_TRUE(domain.registryExists());
  MCARec back = read("Lumenfold", "Lumenfold");
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
  EXPECT_EQ(PL(MCARecWrite)("Lumenfold", nullptr), 0);
  EXPECT_EQ(PL(MCARecWrite)(nullptr, &r), 0);
}

TEST_F(WriteTest, UpdateReplacesTheFiveKeysAndKeepsAppInfo) {
  domain.writeRegistry(rootXml(
      {{"Lumenfold", recordXml("Other") + recordXml("Lumenfold", "USA", "EN", "420", 0,
                                                     appInfoXml("/Applications/L.app", "TvLf") +
                                                         "<key>note</key><string>kept</string>")}}));
  MCARec r = rec("Lumenfold", "FRA", "fr", "510", 5);
  EXPECT_EQ(PL(MCARecWrite)("Lumenfold", &r), 1);
  MCARec back = read("Lumenfold", "Lumenfold");
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
  const std::string file = domain.registry();
  EXPECT_NE(file.find("/Applications/L.app"), std::string::npos);
  EXPECT_NE(file.find("kept"), std::string::npos);
  EXPECT_EQ(PL(MCARecGetCount)("Lumenfold"), 2);
}

TEST_F(WriteTest, ArrayWrite) {
  MCARec twice[2] = {rec("New", "USA", "EN", "100"), rec("New", "JPN", "ja", "200")};
  EXPECT_EQ(PL(MCARecArrayWrite)("Lumenfold", 2, twice), 2);
  EXPECT_EQ(PL(MCARecGetCount)("Lumenfold"), 1);
  MCARec back = read("Lumenfold", "New");
  EXPECT_EQ(std::memcmp(&back, &twice[1], sizeof back), 0);

  // A record whose name is not text is skipped; the others are still written.
  MCARec mixed[3] = {rec("First"), unterminated(), rec("Third")};
  EXPECT_EQ(PL(MCARecArrayWrite)("Lumenfold", 3, mixed), 2);
  EXPECT_EQ(PL(MCARecGetCount)("Lumenfold"), 3);

  EXPECT_EQ(PL(MCARecArrayWrite)("Lumenfold", 0, mixed), 0);
  EXPECT_EQ(PL(MCARecArrayWriteCore)("Absent", 1, mixed, 0), 0);
  EXPECT_EQ(PL(MCARecGetCount)("Absent"), 0);
}

TEST_F(WriteTest, ItemWrite) {
  domain.writeRegistry(rootXml({{"Prod", recordXml("Flags", "USA", "EN", "420", 0x10000001) +
                                             recordXml("Talvo Darkroom", "USA", "EN", "419")}}));
  const UInt32 seven = 7, zero = 0;
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 4, &seven), 1);
  EXPECT_EQ(read("Prod", "Flags").information, 0x50000001u);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 4, &zero), 1);
  EXPECT_EQ(read("Prod", "Flags").information, 0x10000001u);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 3, &seven), 1);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 5, &seven), 1);
  EXPECT_EQ(read("Prod", "Flags").information, 0xB0000001u);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 1, "fr\0"), 1);
  MCARec flags = read("Prod", "Flags");
  EXPECT_EQ(std::string(flags.language, 4), std::string("fr\0\0", 4));
  EXPECT_EQ(std::string(flags.region), "USA");

  // A name not yet registered under an existing key: a new record of spaces.
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Fresh", 2, "531"), 1);
  MCARec fresh = read("Prod", "Fresh");
  EXPECT_EQ(std::string(fresh.region, 4), "    ");
  EXPECT_EQ(std::string(fresh.language, 4), "    ");
  EXPECT_EQ(std::string(fresh.version, 4), std::string("531\0", 4));
  EXPECT_EQ(fresh.information, 0u);

  // Records that reads hide are found and changed, not duplicated.
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Talvo Darkroom", 2, "420"), 1);
  EXPECT_EQ(PL(MCARecGetCount)("Prod"), 3);

  const std::string before = domain.registry();
  EXPECT_EQ(PL(MCARecItemWrite)("Absent", "Fresh", 2, "531"), 0);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 6, &seven), 0);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "ThisNameIsThirtyTwoBytesLong0123", 0, "JPN"), 0);
  EXPECT_EQ(PL(MCARecItemWrite)("Prod", "Flags", 0, nullptr), 0);
  EXPECT_EQ(domain.registry(), before);
}

TEST_F(WriteTest, Deletes) {
  domain.writeRegistry(rootXml({{"Prod", recordXml("Twice") + "<string>junk</string>" + recordXml("Keep") +
                                             recordXml("Twice")},
                                {"Single", recordXml("Only")},
                                {"Other", recordXml("Twice") + recordXml("Twice")}}));
  MCARec twice = rec("Twice");
  EXPECT_EQ(PL(MCARecDelete)("Prod", &twice), 1);
  EXPECT_EQ(PL(MCARecGetCount)("Prod"), 1);
  EXPECT_EQ(PL(MCARecDelete)("Prod", &twice), 0);
  EXPECT_EQ(PL(MCARecArrayDelete)("Other", 1, &twice), 2);

  // Deleting the last record removes the key.
  MCARec only = rec("Only");
  EXPECT_EQ(PL(MCARecDelete)("Single", &only), 1);
  CFMutableDictionaryRef root = PL(MCARootCopyFromFile)(false, nullptr);
  ASSERT_TRUE(root);
  EXPECT_FALSE(CFDictionaryContainsKey(root, CFSTR("Single")));
  EXPECT_FALSE(CFDictionaryContainsKey(root, CFSTR("Other")));
  EXPECT_TRUE(CFDictionaryContainsKey(root, CFSTR("Prod")));
  CFRelease(root);
  EXPECT_NE(domain.registry().find("junk"), std::string::npos);  // non-dictionaries stay

  EXPECT_EQ(PL(MCARecAllDelete)("Prod"), 2);  // the key held two elements
  EXPECT_EQ(PL(MCARecAllDelete)("Prod"), 0);
  EXPECT_EQ(PL(MCARecArrayDelete)("Prod", 1, &twice), 0);
  EXPECT_EQ(PL(MCARecArrayDelete)("Prod", 0, &twice), -1);
  EXPECT_EQ(PL(MCARecArrayDelete)(nullptr, 1, &twice), -1);
  EXPECT_EQ(PL(MCARecAllDelete)(nullptr), -1);

  domain.writeRegistry(plistXml("<dict><key>Scalar</key><string>x</string></dict>"));
  EXPECT_EQ(PL(MCARecArrayDelete)("Scalar", 1, &twice), -1);  // present but not an array
  EXPECT_EQ(PL(MCARecAllDelete)("Scalar"), 0);
}

TEST_F(WriteTest, WriteAppInfo) {
  const std::string app = domain.productsDir() + "/Lumenfold.app";
  makeApp(app, "TvLf", shortVersion("4.2.0"));
  domain.writeRegistry(rootXml({{"Lumenfold", recordXml("Lumenfold") + recordXml("Lumenfold", "JPN")}}));

  MCAAppInfo block = appInfo(app);
  EXPECT_EQ(PL(MCARecWriteAppInfo)("Lumenfold", "Lumenfold", &block), 1);
  CFMutableDictionaryRef root = PL(MCARootCopyFromFile)(false, nullptr);
  ASSERT_TRUE(root);
  auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(root, CFSTR("Lumenfold")));
  auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, 0));
  auto second = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, 1));
  auto info = static_cast<CFDictionaryRef>(CFDictionaryGetValue(first, CFSTR("appinfo")));
  ASSERT_TRUE(info);
  CFStringRef expectedPath = CFStringCreateWithCString(nullptr, app.c_str(), kCFStringEncodingUTF8);
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(info, CFSTR("path")), expectedPath));
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(info, CFSTR("creator")), CFSTR("TvLf")));
  EXPECT_FALSE(CFDictionaryGetValue(second, CFSTR("appinfo")));  // only the first match changes
  CFRelease(expectedPath);
  CFRelease(root);

  // The recorded application passes the read's application check.
  MCAKeyedRec entry;
  EXPECT_EQ(PL(MCARecReadWithApp)("Lumenfold", "Lumenfold", &entry), 1);

  // Not registered: 0, but the file is rewritten.
  ageRegistry();
  EXPECT_EQ(PL(MCARecWriteAppInfo)("Lumenfold", "Nobody", &block), 0);
  EXPECT_TRUE(rewritten());

  // A specification of a missing item: 0 and no application information.
  domain.writeRegistry(rootXml({{"Lumenfold", recordXml("Lumenfold")}}));
  MCAAppInfo missing = appInfo(app, "Missing.app");
  EXPECT_EQ(PL(MCARecWriteAppInfo)("Lumenfold", "Lumenfold", &missing), 0);
  EXPECT_EQ(domain.registry().find("appinfo"), std::string::npos);

  EXPECT_EQ(PL(MCARecWriteAppInfo)("Absent", "Lumenfold", &block), 0);
  EXPECT_EQ(PL(MCARecWriteAppInfo)("Lumenfold", "Lumenfold", nullptr), 0);
}

// Which operations save: the operations that load for writing save whenever the key's array
// exists (also when nothing changed), MCARecAllDelete always; reads never.
TEST_F(WriteTest, SaveRules) {
  const std::string app = domain.productsDir() + "/Lumenfold.app";
  makeApp(app, "TvLf", "");
  MCAAppInfo block = appInfo(app);
  MCARec a = rec("A");
  MCARec nobody = rec("Nobody");
  struct Case {
    const char *label;
    std::function<int()> op;
    bool createsMissing;
    bool rewritesExisting;
  } cases[] = {
      {"MCARecWrite of an unchanged record", [&] { return PL(MCARecWrite)("Lumenfold", &a); }, true, true},
      {"write core without create, key absent", [&] { return PL(MCARecArrayWriteCore)("Absent", 1, &a, 0); }, false, false},
      {"write core without create, key present", [&] { return PL(MCARecArrayWriteCore)("Lumenfold", 1, &a, 0); }, false, true},
      {"MCARecItemWrite, key absent", [&] { return PL(MCARecItemWrite)("Absent", "A", 0, "USA"); }, false, false},
      {"MCARecWriteAppInfo, name absent", [&] { return PL(MCARecWriteAppInfo)("Lumenfold", "Nobody", &block); }, false, true},
      {"MCARecWriteAppInfo, key absent", [&] { return PL(MCARecWriteAppInfo)("Absent", "A", &block); }, false, false},
      {"MCARecArrayDelete, name absent", [&] { return PL(MCARecArrayDelete)("Lumenfold", 1, &nobody); }, false, true},
      {"MCARecArrayDelete, key absent", [&] { return PL(MCARecArrayDelete)("Absent", 1, &a); }, false, false},
      {"MCARecAllDelete, key absent", [&] { return PL(MCARecAllDelete)("Absent"); }, true, true},
      {"MCARecRead", [&] { return PL(MCARecRead)("Lumenfold", &a); }, false, false},
      {"MCARecGetAllCount", [&] { return PL(MCARecGetAllCount)(); }, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    unlink(domain.registryPath().c_str());
    c.op();
    EXPECT_EQ(domain.registryExists(), c.createsMissing);

    domain.writeRegistry(rootXml({{"Lumenfold", recordXml("A")}}));
    ageRegistry();
    c.op();
    EXPECT_EQ(rewritten(), c.rewritesExisting);
    EXPECT_EQ(PL(MCARecGetCount)("Lumenfold"), 1);
  }
}

// Bad input: the failure value, and the file as it was.
TEST_F(WriteTest, BadInputLeavesTheFileAlone) {
  const std::string app = domain.productsDir() + "/Lumenfold.app";
  makeApp(app, "TvLf", "");
  MCAAppInfo block = appInfo(app);
  MCARec bad = unterminated();
  MCARec a = rec("A");
  const char *longName = "ThisNameIsThirtyTwoBytesLong0123";
  struct Op {
    const char *label;
    std::function<int()> op;
    int onUnloadable;  // failure value on a file that does not load
  } ops[] = {
      {"MCARecWrite", [&] { return PL(MCARecWrite)("Lumenfold", &a); }, 0},
      {"MCARecArrayWrite", [&] { return PL(MCARecArrayWrite)("Lumenfold", 1, &a); }, 0},
      {"MCARecItemWrite", [&] { return PL(MCARecItemWrite)("Lumenfold", "A", 0, "USA"); }, 0},
      {"MCARecWriteAppInfo", [&] { return PL(MCARecWriteAppInfo)("Lumenfold", "A", &block); }, 0},
      {"MCARecDelete", [&] { return PL(MCARecDelete)("Lumenfold", &a); }, 0},
      {"MCARecArrayDelete", [&] { return PL(MCARecArrayDelete)("Lumenfold", 1, &a); }, -1},
      {"MCARecArrayDelete, unusable name", [&] { return PL(MCARecArrayDelete)("Lumenfold", 1, &bad); }, -1},
      {"MCARecAllDelete", [&] { return PL(MCARecAllDelete)("Lumenfold"); }, -1},
  };
  for (const std::string &file : {plistXml("<array><dict/></array>"), std::string("<plist><dict><key>"),
                                  plistXml("<string>root</string>")}) {
    for (const auto &o : ops) {
      SCOPED_TRACE(std::string(o.label) + " on " + file);
      domain.writeRegistry(file);
      EXPECT_EQ(o.op(), o.onUnloadable);
      EXPECT_EQ(domain.registry(), file);
    }
  }

  // Names that do not fit the record's name field.
  const std::string good = rootXml({{"Lumenfold", recordXml("A")}});
  struct Named {
    const char *label;
    std::function<int()> op;
    int expected;
  } named[] = {
      {"MCARecWrite", [&] { return PL(MCARecWrite)("New", &bad); }, 0},
      {"MCARecArrayWriteCore", [&] { return PL(MCARecArrayWriteCore)("Lumenfold", 1, &bad, 1); }, 0},
      {"MCARecItemWrite", [&] { return PL(MCARecItemWrite)("Lumenfold", longName, 0, "USA"); }, 0},
      {"MCARecWriteAppInfo", [&] { return PL(MCARecWriteAppInfo)("Lumenfold", longName, &block); }, 0},
      {"MCARecDelete", [&] { return PL(MCARecDelete)("Lumenfold", &bad); }, 0},
      {"MCARecArrayDelete", [&] { return PL(MCARecArrayDelete)("Lumenfold", 1, &bad); }, 0},
  };
  for (const auto &n : named) {
    SCOPED_TRACE(n.label);
    domain.writeRegistry(good);
    ageRegistry();
    EXPECT_EQ(n.op(), n.expected);
    EXPECT_FALSE(rewritten());
    EXPECT_EQ(domain.registry(), good);
  }
}

// Saves replace the file as a whole (a crash leaves the old or the new file), keep nothing
// else behind, and the lock file beside the registry stays.
TEST_F(WriteTest, SavesReplaceTheFileWhole) {
  MCARec a = rec("A");
  ASSERT_EQ(PL(MCARecWrite)("Lumenfold", &a), 1);
  struct stat before;
  ASSERT_EQ(stat(domain.registryPath().c_str(), &before), 0);
  MCARec b = rec("B");
  ASSERT_EQ(PL(MCARecWrite)("Lumenfold", &b), 1);
  struct stat after;
  ASSERT_EQ(stat(domain.registryPath().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);

  std::set<std::string> names;
  DIR *d = opendir(domain.prefsDir().c_str());
  ASSERT_TRUE(d);
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.insert(e->d_name);
  closedir(d);
  EXPECT_EQ(names, (std::set<std::string>{"com.talvo.MCA.plist", "com.talvo.MCA.plist.lock"}));
}

// Product keys must fit the all-read entry's 32 bytes with their terminator: a longer key is
// refused by every write, so no reader ever meets a key it cannot name.
TEST_F(WriteTest, KeysTooLongForTheEntryAreRefused) {
  MCARec a = rec("A");
  const std::string fits(31, 'k'), tooLong(32, 'k');
  EXPECT_EQ(PL(MCARecWrite)(fits.c_str(), &a), 1);
  const std::string before = domain.registry();
  EXPECT_EQ(PL(MCARecWrite)(tooLong.c_str(), &a), 0);
  EXPECT_EQ(PL(MCARecArrayWrite)(tooLong.c_str(), 1, &a), 0);
  EXPECT_EQ(PL(MCARecItemWrite)(tooLong.c_str(), "A", kMCAItemVersion, "999"), 0);
  EXPECT_EQ(domain.registry(), before);
  EXPECT_EQ(PL(MCARecGetAllCount)(), 1);
}

// A new registry is 0644 whatever the writer's umask (0000 would let others plant records;
// 0077 would hide the products from users' installers); an existing file keeps its mode.
TEST_F(WriteTest, NewRegistryModeIgnoresTheUmask) {
  MCARec a = rec("A");
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
    SCOPED_TRACE(mask);
    unlink(domain.registryPath().c_str());
    const mode_t old = umask(mask);
    EXPECT_EQ(PL(MCARecWrite)("Shared", &a), 1);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(domain.registryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  ASSERT_EQ(chmod(domain.registryPath().c_str(), 0600), 0);
  EXPECT_EQ(PL(MCARecWrite)("Shared", &a), 1);
  struct stat st;
  ASSERT_EQ(stat(domain.registryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A registry file with duplicate keys (written by another program) reads as the platform reads
// it, the last entry winning, but is never saved over: a save of the loaded tree would drop the
// hidden records for good. Every change fails, says why, and leaves the file as it was.
TEST_F(WriteTest, DuplicateKeysBlockSavesOfThePartialTree) {
  struct Case {
    const char *label;
    std::string file;
  } cases[] = {
      {"a product key twice", rootXml({{"Shared", recordXml("A")}, {"Shared", recordXml("B")}})},
      {"a record key twice", rootXml({{"Shared", recordXml("A", "USA", "EN", "420", 0, "<key>name</key><string>B</string>")}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    domain.writeRegistry(c.file);
    EXPECT_EQ(PL(MCARecGetCount)("Shared"), 1);
    MCARec fresh = rec("Fresh"), b = rec("B");
    std::string err = testsupport::captureStderr([&] {
      EXPECT_EQ(PL(MCARecWrite)("Other", &fresh), 0);
      EXPECT_EQ(PL(MCARecDelete)("Shared", &b), 0);
      CFMutableDictionaryRef root = PL(MCARootCopyFromFile)(true, nullptr);
      ASSERT_NE(root, nullptr);
      EXPECT_FALSE(PL(MCARootSaveToFile)(root));
      CFRelease(root);
    });
    EXPECT_NE(err.find("duplicate keys"), std::string::npos) << err;
    EXPECT_EQ(domain.registry(), c.file);
  }
  domain.writeRegistry(rootXml({{"Shared", recordXml("A")}}));
  MCARec fresh = rec("Fresh");
  EXPECT_EQ(PL(MCARecWrite)("Other", &fresh), 1);
}
