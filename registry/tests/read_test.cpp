// read_test.cpp: the read engine and the read operations, through the loaded bundle.
#include "ledger_support.h"

#include <testsupport/cf.h>

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <set>

using namespace ledgertest;

namespace {

// One registry that exercises every selection rule of the engine.
class ReadTest : public ::testing::Test {
 protected:
  // Each key tests one rule: five plain records with versions 101 to 105, two records with one
  // name, an empty array, non-dictionaries mixed in with records, a record whose version is a
  // string and so does not decode, two records with version 419 under the second priority name,
  // and records whose appinfo points at a missing, a valid or a wrongly created application.
  void SetUp() override {
    app_ = domain.productsDir() + "/Lumenfold.app";
    makeApp(app_, "TvLf", shortVersion("4.2.0"));
    domain.writeRegistry(rootXml({
        {"Lumenfold", recordXml("A", "USA", "EN", "101") + recordXml("B", "USA", "EN", "102") +
                          recordXml("C", "USA", "EN", "103") + recordXml("D", "USA", "EN", "104") +
                          recordXml("E", "USA", "EN", "105")},
        {"Dup", recordXml("X", "USA") + recordXml("X", "JPN")},
        {"Empty", ""},
        {"Holes", "<string>junk</string>" + recordXml("Y") + "<integer>3</integer>" + recordXml("Z")},
        {"Broken", "<dict><key>name</key><string>Bad</string><key>version</key><string>420</string></dict>"},
        {"Talvo Darkroom", recordXml("Talvo Darkroom", "USA", "EN", "419") + recordXml("Other", "USA", "EN", "419")},
        {"Apps", recordXml("Gone", "USA", "EN", "420", 0, appInfoXml(app_ + "-deleted", "TvLf")) +
                     recordXml("Plain") + recordXml("Installed", "USA", "EN", "420", 0, appInfoXml(app_, "TvLf")) +
                     recordXml("Renamed", "USA", "EN", "420", 0, appInfoXml(app_, "TdRm"))},
    }));
  }

  LocalDomain domain;
  // The application path SetUp creates, reused by tests that build their own appinfo entries.
  std::string app_;
};

// Returns the name field of each of the first n slots in order; slots no read wrote keep the
// buffer's initial fill, which the cases expect to read as empty names.
std::vector<std::string> filledNames(const MCARec *recs, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(recs[i].name);
  return out;
}

}  // namespace

// Listing mode, with no match key, copies usable records in array order into the slots and returns
// how many it filled. Matching mode fills only the slots whose name is found, taking the first
// record of that name.
TEST_F(ReadTest, EngineSelection) {
  using Names = std::vector<std::string>;
  // checkApp, missingIsError and validate switch the engine's filters; expected is the return
  // value and filled the names in all count slots afterwards.
  struct Case {
    const char *label;
    const char *key;
    int count;
    Names match;  // empty: listing mode
    int checkApp, missingIsError;
    Boolean validate;
    int expected;
    Names filled;  // the slots' names afterwards, in order
  } cases[] = {
      {"listing fewer slots than records", "Lumenfold", 2, {}, 1, 1, 1, 2, {"A", "B"}},
      {"listing more slots than records", "Lumenfold", 7, {}, 1, 1, 1, 5, {"A", "B", "C", "D", "E", "", ""}},
      {"listing an empty array", "Empty", 3, {}, 1, 1, 1, -1, {"", "", ""}},
      {"listing an empty array, missing not an error", "Empty", 3, {}, 1, 0, 1, -1, {"", "", ""}},
      {"listing an absent key", "Absent", 1, {}, 1, 1, 1, -1, {""}},
      {"listing an absent key, missing not an error", "Absent", 1, {}, 1, 0, 1, 0, {""}},
      {"listing skips non-dictionaries", "Holes", 4, {}, 1, 1, 1, 2, {"Y", "Z", "", ""}},
      {"listing a record that does not decode", "Broken", 2, {}, 1, 1, 1, -1, {"Bad", ""}},
      {"listing validates", "Talvo Darkroom", 2, {}, 1, 1, 1, 1, {"Other", ""}},
      {"listing without validation", "Talvo Darkroom", 2, {}, 1, 1, 0, 2, {"Talvo Darkroom", "Other"}},
      {"listing checks applications", "Apps", 4, {}, 1, 1, 1, 2, {"Plain", "Installed", "", ""}},
      {"listing without the application check", "Apps", 4, {}, 0, 1, 1, 4, {"Gone", "Plain", "Installed", "Renamed"}},
      {"matching the first of two", "Dup", 1, {"X"}, 1, 1, 1, 1, {"X"}},
      {"matching one of two names", "Lumenfold", 2, {"Q", "B"}, 1, 1, 1, 1, {"Q", "B"}},
      {"matching past non-dictionaries", "Holes", 1, {"Z"}, 1, 1, 1, 1, {"Z"}},
      {"matching a record that does not decode", "Broken", 1, {"Bad"}, 1, 1, 1, -1, {"Bad"}},
      {"matching an invalid record", "Talvo Darkroom", 1, {"Talvo Darkroom"}, 1, 1, 1, 0, {"Talvo Darkroom"}},
      {"matching without validation", "Talvo Darkroom", 1, {"Talvo Darkroom"}, 1, 1, 0, 1, {"Talvo Darkroom"}},
      {"matching a deleted application", "Apps", 1, {"Gone"}, 1, 1, 1, 0, {"Gone"}},
      {"matching in an absent key", "Absent", 1, {"A"}, 1, 0, 1, 0, {"A"}},
  };
  // In listing mode an empty array gives -1 whatever missingIsError says, while an absent key
  // gives -1 only when missing counts as an error and 0 otherwise. Non-dictionaries are skipped
  // without using a slot, invalid records and records failing the application check are dropped,
  // and a record that does not decode gives -1 after its name is already written.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::Guarded g(sizeof(MCARec) * c.count);
    auto *recs = reinterpret_cast<MCARec *>(g.data());
    for (size_t i = 0; i < c.match.size(); ++i) {
      // Match slots start with filler fields and 0xDEADBEEF in information so a slot that is not
      // filled stays recognisable.
      recs[i] = rec(c.match[i].c_str(), "q", "q", "q", 0xDEADBEEF);
    }
    // A null match key selects listing mode; the fifth argument 0 turns off the priority override.
    const int got = PL(MCARecArrayReadCore)(c.key, c.count, recs, c.match.empty() ? nullptr : CFSTR("name"), 0,
                                            c.checkApp, 1, c.missingIsError, c.validate);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(filledNames(recs, c.count), c.filled);
    // The guard shows no case writes past count slots, even when the array holds more records.
    EXPECT_TRUE(g.guardIntact());
  }
}

// A slot whose name has no record stays byte for byte as it was, while the matched slot gets the
// full record, with information 0 as stored.
TEST_F(ReadTest, MatchingFillsTheNamedSlotAndLeavesTheOthers) {
  MCARec slots[2] = {rec("Q", "q", "q", "q", 0xDEADBEEF), rec("B", "q", "q", "q", 0xDEADBEEF)};
  const MCARec untouched = slots[0];
  ASSERT_EQ(PL(MCARecArrayReadCore)("Lumenfold", 2, slots, CFSTR("name"), 0, 1, 1, 1, 1), 1);
  EXPECT_EQ(std::memcmp(&slots[0], &untouched, sizeof untouched), 0);
  MCARec expected = rec("B", "USA", "EN", "102");
  EXPECT_EQ(std::memcmp(&slots[1], &expected, sizeof expected), 0);

  // Only the key "name" ever matches.
  MCARec slot = rec("A");
  // Only "name" ever matches, so asking by "version" fills nothing and returns 0.
  EXPECT_EQ(PL(MCARecArrayReadCore)("Lumenfold", 1, &slot, CFSTR("version"), 0, 1, 1, 1, 1), 0);
}

// A null key, a null slot array, or a zero or negative count is refused with -1 before the
// registry is read.
TEST_F(ReadTest, EngineRefusesBadArguments) {
  MCARec slot = rec("A");
  EXPECT_EQ(PL(MCARecArrayReadCore)(nullptr, 1, &slot, nullptr, 0, 1, 1, 1, 1), -1);
  EXPECT_EQ(PL(MCARecArrayReadCore)("Lumenfold", 1, nullptr, nullptr, 0, 1, 1, 1, 1), -1);
  EXPECT_EQ(PL(MCARecArrayReadCore)("Lumenfold", 0, &slot, nullptr, 0, 1, 1, 1, 1), -1);
  EXPECT_EQ(PL(MCARecArrayReadCore)("Lumenfold", -3, &slot, nullptr, 0, 1, 1, 1, 1), -1);
}

// Both single reads take the first record named "X", so region is "USA", and the installer form
// gives an identical result.
TEST_F(ReadTest, FixedReads) {
  MCARec r = rec("X");
  EXPECT_EQ(PL(MCARecRead)("Dup", &r), 1);
  EXPECT_EQ(std::string(r.region), "USA");
  MCARec i = rec("X");
  EXPECT_EQ(PL(MCARecReadInstaller)("Dup", &i), 1);
  EXPECT_EQ(std::memcmp(&r, &i, sizeof r), 0);

  struct Case {
    const char *key;
    const char *name;
    int expected;
  } reads[] = {{"Apps", "Plain", 1}, {"Apps", "Installed", 1}, {"Apps", "Gone", 0}, {"Apps", "Renamed", 0},
               {"Talvo Darkroom", "Talvo Darkroom", 0}, {"Broken", "Bad", 0}, {"Absent", "A", 0}};
  // Records whose application is gone or has another creator, invalid records, a record that does
  // not decode and an absent key all read 0.
  for (const auto &c : reads) {
    SCOPED_TRACE(c.name);
    MCARec slot = rec(c.name, "q", "q", "q", 7);
    const MCARec before = slot;
    EXPECT_EQ(PL(MCARecRead)(c.key, &slot), c.expected);
    // A failed read leaves the slot untouched, except for the record that does not decode, which
    // may be partly written before it fails.
    if (c.expected == 0 && std::string(c.key) != "Broken") {
      EXPECT_EQ(std::memcmp(&slot, &before, sizeof slot), 0);
    }
  }
  // A null record gives 0.
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", nullptr), 0);

  MCARec list[5];
  // Five slots for five records fill all five; the installer read on the application records keeps
  // only the two that pass the application check.
  EXPECT_EQ(PL(MCARecArrayRead)("Lumenfold", 5, list), 5);
  EXPECT_EQ(PL(MCARecArrayReadInstaller)("Apps", 5, list), 2);
  // An empty array and an absent key both give -1 here.
  EXPECT_EQ(PL(MCARecArrayRead)("Empty", 5, list), -1);
  EXPECT_EQ(PL(MCARecArrayRead)("Absent", 5, list), -1);
}

// With the fifth argument set, region and language of every listed record are replaced from a
// priority record: first a record named after the first priority name under that key, else one
// named after the second priority name under its own key.
TEST_F(ReadTest, PriorityRecordOverridesRegionAndLanguage) {
  const std::string others = recordXml("P1", "USA", "EN", "100") + recordXml("P2", "GER", "de", "200");
  const std::string lumenfold = recordXml("Other", "ITA", "it") + recordXml("Lumenfold", "LFR", "lf", "300");
  // The version 419 would make this record invalid, yet it still serves as a priority record in
  // the second case.
  const std::string darkroom = recordXml("Talvo Darkroom", "TDR", "td", "419");
  struct Case {
    const char *label;
    std::string file;
    const char *region;
    const char *language;
  } cases[] = {
      {"both pairs: the first wins", rootXml({{"Prod", others}, {"Talvo Darkroom", darkroom}, {"Lumenfold", lumenfold}}),
       "LFR", "lf"},
      {"only the second pair", rootXml({{"Prod", others}, {"Talvo Darkroom", darkroom}}), "TDR", "td"},
      {"no pair", rootXml({{"Prod", others}, {"Lumenfold", recordXml("Other", "ITA", "it")}}), nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    domain.writeRegistry(c.file);
    MCARec recs[2];
    ASSERT_EQ(PL(MCARecArrayReadCore)("Prod", 2, recs, nullptr, 1, 1, 1, 1, 1), 2);
    // With no priority record the first slot keeps its own region "USA" and the second its own
    // language "de".
    EXPECT_STREQ(recs[0].region, c.region ? c.region : "USA");
    EXPECT_STREQ(recs[1].language, c.language ? c.language : "de");
    EXPECT_STREQ(recs[1].version, "200");  // only region and language change
  }
}

TEST_F(ReadTest, FindRecordWithKeys) {
  // The root is a copy the test owns, released at the end.
  CFMutableDictionaryRef root = PL(MCARootCopyFromFile)(false, nullptr);
  ASSERT_TRUE(root);
  MCARec out = rec("keep", "q", "q", "q", 5);
  // The record is found by name inside the key's array, past the non-dictionaries before it.
  EXPECT_TRUE(PL(MCARootFindMCARecWithKeys)(root, "Holes", "Z", &out));
  EXPECT_STREQ(out.name, "Z");
  // The record is filled as far as it decodes; the result does not depend on it.
  out = rec("keep", "q", "q", "q", 5);
  // The result only says the name was found; the record is filled as far as it decodes, so region
  // keeps its preset "q" because the dictionary has no region key.
  EXPECT_TRUE(PL(MCARootFindMCARecWithKeys)(root, "Broken", "Bad", &out));
  EXPECT_STREQ(out.name, "Bad");
  EXPECT_STREQ(out.region, "q");
  // An unknown name, an absent key, a null root and a null output all give false.
  EXPECT_FALSE(PL(MCARootFindMCARecWithKeys)(root, "Holes", "Nobody", &out));
  EXPECT_FALSE(PL(MCARootFindMCARecWithKeys)(root, "Absent", "Z", &out));
  EXPECT_FALSE(PL(MCARootFindMCARecWithKeys)(nullptr, "Holes", "Z", &out));
  EXPECT_FALSE(PL(MCARootFindMCARecWithKeys)(root, "Holes", "Z", nullptr));
  CFRelease(root);
}

TEST_F(ReadTest, ItemRead) {
  // Information 0xA0000000 sets bit 31 and bit 29 and clears bit 30.
  domain.writeRegistry(rootXml({{"Prod", recordXml("Item", "JPN", "ja", "421", int32_t(0xA0000000u))}}));
  struct Case {
    UInt32 item;
    int expected;
    // Items 0 to 2 copy the raw four bytes of region, language and version; item 3 reports bit 31
    // as a 32-bit 1. Items 4 and 5 read 0 and 1, matching bits 30 and 29 of the same word. Item 6
    // is refused and leaves the output as it was.
    std::string bytes;
  } cases[] = {
      {0, 1, std::string("JPN\0", 4)},
      {1, 1, std::string("ja\0\0", 4)},
      {2, 1, std::string("421\0", 4)},
      {3, 1, std::string("\1\0\0\0", 4)},  // bit 31, as an unsigned 32-bit 1 on this host
      {4, 1, std::string("\0\0\0\0", 4)},
      {5, 1, std::string("\1\0\0\0", 4)},
      {6, 0, std::string("\x5A\x5A\x5A\x5A", 4)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    // The four output bytes start as 0x5A so an unwritten item shows as the fill, and the guard
    // catches a write past four bytes.
    testsupport::Guarded out(4, 0x5A);
    EXPECT_EQ(PL(MCARecItemRead)("Prod", "Item", c.item, out.data()), c.expected);
    EXPECT_EQ(std::string(out.chars(), 4), c.bytes);
    EXPECT_TRUE(out.guardIntact());
  }
  UInt32 v = 0x5A5A5A5A;
  // An unknown name, a 32-byte name that cannot fit its field with a terminator, a null name and a
  // null output all give 0, and v keeps its fill.
  EXPECT_EQ(PL(MCARecItemRead)("Prod", "Nobody", 0, &v), 0);
  EXPECT_EQ(PL(MCARecItemRead)("Prod", "ThisNameIsThirtyTwoBytesLong0123", 0, &v), 0);
  EXPECT_EQ(PL(MCARecItemRead)("Prod", nullptr, 0, &v), 0);
  EXPECT_EQ(PL(MCARecItemRead)("Prod", "Item", 0, nullptr), 0);
  EXPECT_EQ(v, 0x5A5A5A5Au);
}

// Counts include only dictionaries, and include a record that does not decode; the invalid record
// under the second priority name is left out, while records failing the application check are
// still counted.
TEST_F(ReadTest, Counts) {
  struct Case {
    const char *key;
    int expected;
  } cases[] = {{"Lumenfold", 5}, {"Dup", 2}, {"Empty", 0}, {"Holes", 2}, {"Broken", 1},
               {"Talvo Darkroom", 1}, {"Apps", 4}, {"Absent", 0}};
  int total = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(PL(MCARecGetCount)(c.key), c.expected) << c.key;
    total += c.expected;
  }
  // The all-keys count is the sum of the per-key counts, 15 here.
  EXPECT_EQ(PL(MCARecGetAllCount)(), total);
  EXPECT_EQ(PL(MCARecGetCount)(nullptr), 0);
}

TEST_F(ReadTest, AllReadOfEveryKey) {
  // Without the record that does not decode, every key reads.
  domain.writeRegistry(rootXml({{"Lumenfold", recordXml("A") + recordXml("B")},
                                {"Holes", "<string>junk</string>" + recordXml("Y")},
                                {"Apps", recordXml("Gone", "USA", "EN", "420", 0, appInfoXml(app_ + "-x", "TvLf")) +
                                             recordXml("Plain")},
                                {"Empty", ""}}));
  const int count = PL(MCARecGetAllCount)();
  // Five records are counted, but the one whose application is missing is dropped on read, so four
  // entries are filled.
  ASSERT_EQ(count, 5);  // "Gone" is counted but not read
  testsupport::Guarded g(sizeof(MCAKeyedRec) * count);
  auto *entries = reinterpret_cast<MCAKeyedRec *>(g.data());
  EXPECT_EQ(PL(MCARecAllRead)(count, entries), 4);
  std::set<std::string> got;
  // Entries are compared as a set, as the test does not rely on the order of keys.
  for (int i = 0; i < 4; ++i) got.insert(std::string(entries[i].key) + "/" + entries[i].rec.name);
  EXPECT_EQ(got, (std::set<std::string>{"Lumenfold/A", "Lumenfold/B", "Holes/Y", "Apps/Plain"}));
  // The fifth entry keeps the buffer's initial fill; only as many entries as were read are
  // written.
  EXPECT_EQ(entries[4].key[0], 0);  // the fifth entry is not used
  EXPECT_TRUE(g.guardIntact());
}

TEST_F(ReadTest, AllReadFailures) {
  MCAKeyedRec entries[16];
  // The SetUp registry holds a record that does not decode, and that fails the whole read.
  EXPECT_EQ(PL(MCARecAllRead)(16, entries), -1);  // "Broken" does not decode
  EXPECT_EQ(PL(MCARecAllRead)(0, entries), -1);
  EXPECT_EQ(PL(MCARecAllRead)(16, nullptr), -1);

  domain.writeRegistry(plistXml("<array/>"));
  // A file whose root is not a dictionary reads as 0 records rather than as an error, and counts
  // as 0.
  EXPECT_EQ(PL(MCARecAllRead)(16, entries), 0);  // exists but does not load
  EXPECT_EQ(PL(MCARecGetAllCount)(), 0);

  unlink(domain.registryPath().c_str());
  // Without a file the read gives -1 and the count 0, and neither creates the file.
  EXPECT_EQ(PL(MCARecAllRead)(16, entries), -1);  // no registry
  EXPECT_EQ(PL(MCARecGetAllCount)(), 0);
  EXPECT_FALSE(domain.registryExists());

  domain.writeRegistry(rootXml({}));
  // An empty dictionary root reads as 0 records.
  EXPECT_EQ(PL(MCARecAllRead)(16, entries), 0);
}

// More readable records than the caller has room for: nothing is written past the array.
TEST_F(ReadTest, AllReadNeverWritesPastItsMaximum) {
  // Four readable records over two keys; any maximum below four makes the read fail with -1.
  domain.writeRegistry(rootXml({{"K1", recordXml("A") + recordXml("B")}, {"K2", recordXml("C") + recordXml("D")}}));
  for (int max = 1; max <= 4; ++max) {
    SCOPED_TRACE(max);
    testsupport::Guarded g(sizeof(MCAKeyedRec) * max);
    EXPECT_EQ(PL(MCARecAllRead)(max, reinterpret_cast<MCAKeyedRec *>(g.data())), max == 4 ? 4 : -1);
    EXPECT_TRUE(g.guardIntact());
  }
}

// A key too long for the entry's 32 bytes (written by another program) is left out of the
// all-keys count and read alike, as keys without a C string are, so that every entry read is
// named and the count matches the read; its records stay readable by key.
TEST_F(ReadTest, AllReadLeavesOutKeysTooLongForTheEntry) {
  // 32 bytes already has no room for a terminator in a 32-byte key field, and 40 is well past it.
  for (size_t length : {32u, 40u}) {
    SCOPED_TRACE(length);
    const std::string longKey(length, 'K');
    domain.writeRegistry(rootXml({{longKey, recordXml("A")}, {"Short", recordXml("B")}}));
    EXPECT_EQ(PL(MCARecGetAllCount)(), 1);
    // The 0x11 fill shows which entries the read leaves untouched.
    testsupport::Guarded g(sizeof(MCAKeyedRec) * 2, 0x11);
    auto *entries = reinterpret_cast<MCAKeyedRec *>(g.data());
    ASSERT_EQ(PL(MCARecAllRead)(2, entries), 1);
    EXPECT_STREQ(entries[0].key, "Short");
    EXPECT_STREQ(entries[0].rec.name, "B");
    EXPECT_EQ(entries[1].key[0], 0x11);  // left as the caller had it
    EXPECT_TRUE(g.guardIntact());
    // The long key's record is still counted when asked for by key.
    EXPECT_EQ(PL(MCARecGetCount)(longKey.c_str()), 1);
  }
}

TEST_F(ReadTest, ReadWithApp) {
  // The entry starts filled with 0x33, and the whole struct is compared below, so every byte the
  // read leaves, padding included, must end up zero.
  testsupport::Guarded g(sizeof(MCAKeyedRec), 0x33);
  auto *entry = reinterpret_cast<MCAKeyedRec *>(g.data());
  ASSERT_EQ(PL(MCARecReadWithApp)("Apps", "Installed", entry), 1);
  MCAKeyedRec expected;
  std::memset(&expected, 0, sizeof expected);
  std::strcpy(expected.key, "Apps");
  // The record is compared with information 0, as stored; appinfo is not part of the record.
  expected.rec = rec("Installed", "USA", "EN", "420");
  EXPECT_EQ(std::memcmp(entry, &expected, sizeof expected), 0);
  EXPECT_TRUE(g.guardIntact());

  struct Case {
    const char *key;
    const char *name;
  } refused[] = {{"Apps", "Gone"},       {"Apps", "Nobody"},         {"Talvo Darkroom", "Talvo Darkroom"},
                 {"Absent", "A"},        {"Apps", nullptr},          {nullptr, "Plain"},
                 {"Apps", "ThisNameIsThirtyTwoBytesLong0123"}, {"ThisKeyIsThirtyTwoBytesLong01234", "Plain"}};
  for (const auto &c : refused) {
    testsupport::Guarded r(sizeof(MCAKeyedRec), 0x33);
    EXPECT_EQ(PL(MCARecReadWithApp)(c.key, c.name, reinterpret_cast<MCAKeyedRec *>(r.data())), 0);
    // A refused read leaves every byte of the entry at its 0x33 fill.
    EXPECT_TRUE(std::all_of(r.data(), r.data() + r.size(), [](unsigned char b) { return b == 0x33; }));
  }
  EXPECT_EQ(PL(MCARecReadWithApp)("Apps", "Plain", nullptr), 0);
}

TEST_F(ReadTest, UnloadableRegistryFailsEveryRead) {
  // A root that is an array, and text that is not a property list, both make the registry
  // unloadable.
  for (const std::string &file : {plistXml("<array><dict/></array>"), std::string("garbage")}) {
    domain.writeRegistry(file);
    MCARec r = rec("A");
    MCAKeyedRec e;
    UInt32 v;
    EXPECT_EQ(PL(MCARecArrayRead)("Lumenfold", 1, &r), -1);
    EXPECT_EQ(PL(MCARecRead)("Lumenfold", &r), 0);
    EXPECT_EQ(PL(MCARecItemRead)("Lumenfold", "A", 0, &v), 0);
    EXPECT_EQ(PL(MCARecGetCount)("Lumenfold"), 0);
    EXPECT_EQ(PL(MCARecGetAllCount)(), 0);
    EXPECT_EQ(PL(MCARecReadWithApp)("Lumenfold", "A", &e), 0);
    // Each read gives its failure value and the file content stays exactly as written.
    EXPECT_EQ(domain.registry(), file);
  }
}

TEST_F(ReadTest, ReadsNeverCreateTheFile) {
  // With no registry file, each read fails with its own failure value: -1 for the array reads, 0
  // for the others.
  unlink(domain.registryPath().c_str());
  MCARec r = rec("A");
  MCAKeyedRec e[2];
  UInt32 v;
  EXPECT_EQ(PL(MCARecArrayRead)("Lumenfold", 1, &r), -1);
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &r), 0);
  EXPECT_EQ(PL(MCARecItemRead)("Lumenfold", "A", 0, &v), 0);
  EXPECT_EQ(PL(MCARecGetCount)("Lumenfold"), 0);
  EXPECT_EQ(PL(MCARecAllRead)(2, e), -1);
  EXPECT_EQ(PL(MCARecReadWithApp)("Lumenfold", "A", e), 0);
  // No read creates the file.
  EXPECT_FALSE(domain.registryExists());
}

// A registry file over the size limit (256 MiB, or PLATFORM_REGISTRY_MAX_SIZE bytes) is refused
// before it is read: every read fails, every write fails, and the file stays as it was; a save
// that would grow the file past the limit is refused too.
TEST_F(ReadTest, RegistryOverTheSizeLimitIsRefused) {
  {
    // 300 MiB of nothing (a sparse file): refused at once, never read into memory.
    domain.writeRegistry("");
    // truncate extends the empty file to 300 MiB without writing data, so the size check must come
    // before any read.
    ASSERT_EQ(truncate(domain.registryPath().c_str(), 300L << 20), 0);
    MCARec r = rec("A");
    EXPECT_EQ(PL(MCARecArrayRead)("Lumenfold", 1, &r), -1);
    EXPECT_EQ(PL(MCARecGetAllCount)(), 0);
    // Writing is refused too, because the existing file is already over the limit.
    EXPECT_EQ(PL(MCARecWrite)("Lumenfold", &r), 0);
    struct stat st;
    ASSERT_EQ(stat(domain.registryPath().c_str(), &st), 0);
    // The file's size is unchanged, so nothing was written to it.
    EXPECT_EQ(st.st_size, 300L << 20);
  }
  const std::string file = rootXml({{"Lumenfold", recordXml("A")}});
  domain.writeRegistry(file);
  // The limit sits 200 bytes above the current file, so reading still works but a file with one
  // more record would pass it.
  const std::string limit = std::to_string(file.size() + 200);
  testsupport::ScopedEnv max("PLATFORM_REGISTRY_MAX_SIZE", limit.c_str());
  MCARec a = rec("A"), b = rec("B");
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &a), 1);
  EXPECT_EQ(PL(MCARecWrite)("Lumenfold", &b), 0);  // the new file would pass the limit
  EXPECT_EQ(domain.registry(), file);
  // One byte below the file's size, the file itself is now over the limit, so the read and the
  // delete both fail and the file stays as it was.
  testsupport::ScopedEnv smaller("PLATFORM_REGISTRY_MAX_SIZE", std::to_string(file.size() - 1).c_str());
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &a), 0);
  EXPECT_EQ(PL(MCARecDelete)("Lumenfold", &a), 0);
  EXPECT_EQ(domain.registry(), file);
}

// Integers other programs wrote beyond what a record field holds spoil only their record: up
// to 2^64 - 1 the file reads as written, beyond that the value is kept approximately and the
// file is not saved over (a save would change it for good); the other records read either way.
TEST_F(ReadTest, IntegersOutOfRangeSpoilOnlyTheirRecord) {
  struct Case {
    const char *version;
    bool saves;
  } cases[] = {{"18446744073709551615", true}, {"18446744073709551616", false}, {"-9223372036854775809", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    const std::string odd = "<dict><key>name</key><string>Odd</string><key>region</key><integer>0</integer>"
                            "<key>language</key><integer>0</integer><key>version</key><integer>" +
                            std::string(c.version) + "</integer><key>information</key><integer>0</integer></dict>";
    const std::string file = rootXml({{"Lumenfold", odd + recordXml("Good")}});
    domain.writeRegistry(file);
    MCARec good = rec("Good"), oddRec = rec("Odd");
    // The good record in the same array reads normally, with its version "420".
    EXPECT_EQ(PL(MCARecRead)("Lumenfold", &good), 1);
    EXPECT_STREQ(good.version, "420");
    // The record with the oversized version does not read, whatever the value.
    EXPECT_EQ(PL(MCARecRead)("Lumenfold", &oddRec), 0);
    MCARec fresh = rec("Fresh");
    // The write goes to another key; whether it saves depends only on the out-of-range integer
    // elsewhere in the file.
    std::string err = testsupport::captureStderr([&] { EXPECT_EQ(PL(MCARecWrite)("Other", &fresh), c.saves ? 1 : 0); });
    if (!c.saves) {
      // When the save is refused, the reason is written to stderr and the file stays byte for byte
      // as it was.
      EXPECT_NE(err.find("integers out of range"), std::string::npos) << err;
      EXPECT_EQ(domain.registry(), file);
    } else {
      // A save keeps 2^64 - 1 written exactly as before.
      EXPECT_NE(domain.registry().find(std::string("<integer>") + c.version + "</integer>"), std::string::npos);
    }
  }
}

// A binary registry holding a keyed-archive UID (written by another program) reads: the record
// holding it is invalid, the others read, and a save keeps the UID.
TEST_F(ReadTest, BinaryRegistryWithAUIDReads) {
  using ps::CFRef;
  using testsupport::cfData;
  using testsupport::cfString;
  // Mutable containers are asked for so the record array can have a record appended below.
  CFRef<CFPropertyListRef> tree(CFPropertyListCreateFromXMLData(
      nullptr, cfData(rootXml({{"Lumenfold", recordXml("Good")}})), kCFPropertyListMutableContainersAndLeaves, nullptr));
  ASSERT_TRUE(tree);
  CFMutableArrayRef records = static_cast<CFMutableArrayRef>(
      const_cast<void *>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(tree.get()), cfString("Lumenfold"))));
  // A keyed-archiver UID with value 7 stands where a version number belongs.
  CFRef<CFTypeRef> uid(PSKeyedArchiverUIDCreate(nullptr, 7));
  CFRef<CFMutableDictionaryRef> odd(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(odd, cfString("name"), cfString("Odd"));
  CFDictionarySetValue(odd, cfString("version"), uid);
  CFArrayAppendValue(records, odd);
  // The tree is written in the binary format, which can hold a UID.
  CFRef<CFDataRef> binary(CFPropertyListCreateData(nullptr, tree, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(binary);
  domain.writeRegistry(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(binary)), size_t(CFDataGetLength(binary))));

  MCARec good = rec("Good"), odd1 = rec("Odd"), fresh = rec("Fresh");
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &good), 1);
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &odd1), 0);
  // The save must keep the UID; the XML the registry is then found in stores it as a dictionary
  // with the key CF$UID.
  ASSERT_EQ(PL(MCARecWrite)("Other", &fresh), 1);
  EXPECT_NE(domain.registry().find("<key>CF$UID</key>"), std::string::npos);
  // After the save, the good record still reads.
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &good), 1);
}
