// bad_input_test.cpp: registry files that are damaged, hostile or odd. A file that does not
// load makes every operation answer its failure value and is never replaced; a file that
// loads with odd records gives each read exactly its documented result; no caller buffer is
// written past its end; huge inputs are refused or read within bounded memory.
#include "probe.h"

#include <gtest/gtest.h>

using namespace systest;

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One record dictionary with the five fields (region USA, language EN, version 420).
std::string recordXml(const std::string &name, const std::string &extra = "") {
  return "<dict><key>name</key><string>" + name +
         "</string><key>region</key><integer>1431519488</integer><key>language</key><integer>1162739712</integer>"
         "<key>version</key><integer>875704320</integer><key>information</key><integer>0</integer>" +
         extra + "</dict>";
}

// A root holding one product key "K" whose array holds the given elements.
std::string underK(const std::string &elements) {
  return kHead + "<plist version=\"1.0\">\n<dict><key>K</key><array>" + elements + "</array></dict>\n</plist>\n";
}

std::string repeat(const std::string &s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string entityBomb() {
  std::string doctype = "<!DOCTYPE plist [<!ENTITY a0 \"lol\">";
  for (int i = 1; i < 10; ++i)
    doctype += "<!ENTITY a" + std::to_string(i) + " \"" + repeat("&a" + std::to_string(i - 1) + ";", 10) + "\">";
  return kHead + doctype + "]>\n<plist version=\"1.0\"><dict><key>K</key><array>" + recordXml("&a9;") +
         "</array></dict></plist>\n";
}

std::string randomBytes(unsigned long seed, size_t n) {
  Random random(seed);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(random.next());
  return s;
}

// Runs every operation on the bytes as the registry file and checks what a file that does
// not load must give: the failure values, the file byte for byte, its mode, no temporaries.
void expectRefused(const Domain &domain, const std::string &bytes, const std::string &label) {
  SCOPED_TRACE(label);
  domain.writeRegistry(bytes, 0640);
  const auto before = snapshot(domain.prefsDir());
  ProbeResults results;
  probeReads("K", "good", results);
  probeWrites("K", results);
  EXPECT_EQ(results, unloadableResults(true));
  EXPECT_TRUE(domain.registry() == bytes) << "the file was replaced";
  EXPECT_EQ(modeOf(domain.registryPath()), S_IFREG | 0640);
  auto after = snapshot(domain.prefsDir());
  after.erase(std::string(kRegistryName) + ".lock");
  auto was = before;
  was.erase(std::string(kRegistryName) + ".lock");
  EXPECT_TRUE(after == was) << "the folder changed";
}

}  // namespace

TEST(BadInput, FilesThatDoNotLoadFailEveryOperation) {
  Domain domain;
  const unsigned long seed = baseSeed();
  const struct {
    std::string label;
    std::string bytes;
  } cases[] = {
      {"an empty file", ""},
      {"a root that is an array", kHead + "<plist version=\"1.0\"><array>" + recordXml("good") + "</array></plist>\n"},
      {"a root that is a string", kHead + "<plist version=\"1.0\"><string>K</string></plist>\n"},
      {"random bytes (seed " + std::to_string(seed) + ")", randomBytes(seed, 4096)},
      {"a binary header and random bytes", "bplist00" + randomBytes(seed + 1, 200)},
      {"a DOCTYPE with an internal subset",
       kHead + "<!DOCTYPE plist [<!ELEMENT plist ANY>]>\n<plist version=\"1.0\"><dict/></plist>\n"},
      {"an external entity",
       kHead + "<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n<plist version=\"1.0\"><dict>"
               "<key>K</key><array>" + recordXml("&xxe;") + "</array></dict></plist>\n"},
      {"an entity bomb", entityBomb()},
      {"an undeclared entity", underK(recordXml("&lol9;"))},
      {"100,000 nested arrays", kHead + "<plist version=\"1.0\">" + repeat("<array>", 100000) +
                                    repeat("</array>", 100000) + "</plist>\n"},
      {"invalid UTF-8 C3 28", underK(recordXml("good\xC3\x28"))},
      {"invalid UTF-8 C0 AF (overlong)", underK(recordXml("good\xC0\xAF"))},
      {"invalid UTF-8 ED A0 80 (a surrogate)", underK(recordXml("good\xED\xA0\x80"))},
      {"invalid UTF-8 FF", underK(recordXml("good\xFF"))},
      {"invalid UTF-8 in a product key", kHead + "<plist version=\"1.0\"><dict><key>K\xFF</key><array>" +
                                             recordXml("good") + "</array></dict></plist>\n"},
      {"an unterminated root", underK(recordXml("good")).substr(0, 200)},
      {"two roots", underK(recordXml("good")) + "<plist version=\"1.0\"><dict/></plist>\n"},
  };
  for (const auto &c : cases) {
    // The reader refuses each of them (nothing here may load by accident).
    ASSERT_FALSE(parseRegistry(c.bytes)) << c.label;
    expectRefused(domain, c.bytes, c.label);
  }
}

// Every truncation of a file the registry wrote: each one that does not load is refused by
// every read (and, at every fourth length, by every change too); one that still loads (only
// trailing white space cut) reads exactly as the whole file.
TEST(BadInput, EveryTruncationOfAValidFile) {
  Domain domain;
  const MCARec records[] = {makeRec("Lumenfold", "JPN", "JA", "420", 0x80000000u),
                            makeRec("Extras", "USA", "EN", "311", 0x04000000u)};
  ASSERT_EQ(PL(MCARecArrayWrite)("K", 2, records), 2);
  const std::string whole = domain.registry();
  ProbeResults expected;
  probeReads("K", "Lumenfold", expected);
  ASSERT_EQ(expected["read"], 1);
  ASSERT_EQ(expected["allread"], 2);
  const ProbeResults refusedReads = unloadableResults(false), refusedAll = unloadableResults(true);

  long loaded = 0;
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE("the first " + std::to_string(n) + " of " + std::to_string(whole.size()) + " bytes");
    const std::string cut = whole.substr(0, n);
    domain.writeRegistry(cut, 0640);
    ProbeResults results;
    probeReads("K", "Lumenfold", results);
    if (parseRegistry(cut)) {
      ASSERT_EQ(whole.find_first_not_of(" \t\r\n", n), std::string::npos) << "a cut-short document loads";
      EXPECT_EQ(results, expected);
      ++loaded;
    } else {
      const bool changes = n % 4 == 0;
      if (changes) probeWrites("K", results);
      EXPECT_EQ(results, changes ? refusedAll : refusedReads);
    }
    EXPECT_TRUE(domain.registry() == cut) << "the file was replaced";
    EXPECT_TRUE(strayTemporaries(domain.prefsDir()).empty());
    if (testing::Test::HasFailure()) break;  // one broken truncation says enough
  }
  EXPECT_LE(loaded, 1);
}

// A file that loads but holds records with missing or mistyped fields and elements that are
// not records: each read gives its documented result, and a change keeps all of it.
TEST(BadInput, RecordsWithMissingOrMistypedFields) {
  Domain domain;
  const std::string fields = kHead + "<plist version=\"1.0\">\n<dict><key>K</key><array>" +
                             recordXml("good") +
                             "<string>not a record</string><array/><true/>"
                             "<dict><key>name</key><string>noregion</string><key>language</key><integer>1</integer>"
                             "<key>version</key><integer>2</integer><key>information</key><integer>3</integer></dict>"
                             "<dict><key>name</key><string>strversion</string><key>region</key><integer>1</integer>"
                             "<key>language</key><integer>1</integer><key>version</key><string>420</string>"
                             "<key>information</key><integer>3</integer></dict>"
                             "<dict><key>name</key><integer>5</integer><key>region</key><integer>1</integer>"
                             "<key>language</key><integer>1</integer><key>version</key><integer>1</integer>"
                             "<key>information</key><integer>3</integer></dict>"
                             "<dict><key>name</key><string>wide</string><key>region</key><integer>1</integer>"
                             "<key>language</key><integer>1</integer><key>version</key><integer>1</integer>"
                             "<key>information</key><integer>4294967296</integer></dict>"
                             "</array><key>L</key><string>not an array</string></dict>\n</plist>\n";
  struct Case {
    const char *key;
    const char *name;
    ProbeResults expected;  // the reads' results (guards are checked for every one)
  } cases[] = {
      // The good record is found past the elements that are not records.
      {"K", "good", {{"read", 1}, {"itemread", 1}, {"withapp", 1}}},
      // A selected record that does not decode fails the read; listing meets noregion.
      {"K", "noregion", {{"read", 0}, {"itemread", 0}, {"withapp", 0}, {"arrayread", -1}, {"core", -1}}},
      {"K", "strversion", {{"read", 0}, {"itemread", 0}}},
      // A 33-bit information word is not a 32-bit number.
      {"K", "wide", {{"read", 0}}},
      // Counted: every dictionary (five); the key that is not an array counts nothing.
      {"K", "good", {{"count", 5}, {"allcount", 5}, {"allread", -1}}},
      {"L", "good", {{"read", 0}, {"arrayread", -1}, {"count", 0}, {"core", 0}, {"withapp", 0}}},
  };
  domain.writeRegistry(fields);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.name);
    ProbeResults results;
    probeReads(c.key, c.name, results);
    for (const auto &[op, value] : c.expected) EXPECT_EQ(results[op], value) << op;
    EXPECT_TRUE(guardsIntact(results));
    EXPECT_TRUE(domain.registry() == fields) << "a read changed the file";
  }

  // A change under "L" (not an array) fails without saving; one under "K" keeps every odd
  // element exactly as it was and appends the new record.
  MCARec fresh = makeRec("fresh", "USA", "EN", "420", 0);
  EXPECT_EQ(PL(MCARecWrite)("L", &fresh), 0);
  EXPECT_EQ(PL(MCARecArrayDelete)("L", 1, &fresh), -1);
  EXPECT_TRUE(domain.registry() == fields);
  ASSERT_EQ(PL(MCARecWrite)("K", &fresh), 1);
  auto tree = [](const std::string &bytes) {
    ps::CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size())));
    return ps::CFRef<CFPropertyListRef>(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr));
  };
  ps::CFRef<CFPropertyListRef> oldTree = tree(fields), newTree = tree(domain.registry());
  ASSERT_TRUE(oldTree && newTree);
  auto oldRoot = static_cast<CFDictionaryRef>(oldTree.get()), newRoot = static_cast<CFDictionaryRef>(newTree.get());
  EXPECT_EQ(CFDictionaryGetCount(newRoot), 2);
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(oldRoot, CFSTR("L")), CFDictionaryGetValue(newRoot, CFSTR("L"))));
  auto oldK = static_cast<CFArrayRef>(CFDictionaryGetValue(oldRoot, CFSTR("K")));
  auto newK = static_cast<CFArrayRef>(CFDictionaryGetValue(newRoot, CFSTR("K")));
  ASSERT_EQ(CFArrayGetCount(newK), CFArrayGetCount(oldK) + 1);
  for (CFIndex i = 0; i < CFArrayGetCount(oldK); ++i)
    EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(oldK, i), CFArrayGetValueAtIndex(newK, i))) << "element " << i << " changed";
  MCARec back = makeRec("fresh", "", "", "", 0);
  EXPECT_EQ(PL(MCARecRead)("K", &back), 1);
  EXPECT_TRUE(sameFields(back, fresh));
}

// Names at the name field's limit: 31 bytes fit, 32 and 33 do not; 30 ASCII bytes and a
// two-byte character do not fit in UTF-8 but do in the first listed encoding that holds the
// character in one byte. A caller's name field holding 32 bytes and no terminator is never
// read past.
TEST(BadInput, NamesAtTheFieldLimit) {
  Domain domain;
  const std::string n31(31, 'a'), n32(32, 'b'), n33(33, 'c'), wide = std::string(30, 'd') + "\xC3\xA9";
  domain.writeRegistry(underK(recordXml(n31)) );
  {
    ProbeResults r;
    probeReads("K", n31, r);
    EXPECT_EQ(r["read"], 1);
    EXPECT_EQ(r["arrayread"], 1);
    EXPECT_EQ(r["withapp"], 1);
    GuardedBuffer b(sizeof(MCARec), 0);
    ASSERT_EQ(PL(MCARecArrayRead)("K", 1, b.as<MCARec>()), 1);
    EXPECT_EQ(std::string(b.as<MCARec>()->name), n31);
    EXPECT_TRUE(b.guardIntact());
  }
  for (const std::string &name : {n32, n33}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    domain.writeRegistry(underK(recordXml("good") + recordXml(name)));
    const std::string file = domain.registry();
    ProbeResults r;
    probeReads("K", name, r);  // the caller's field: the first 32 bytes, unterminated
    EXPECT_EQ(r["read"], 0);
    EXPECT_EQ(r["read.guard"], 1);
    EXPECT_EQ(r["read.untouched"], 1);
    EXPECT_EQ(r["itemread"], 0);
    EXPECT_EQ(r["withapp"], 0);
    EXPECT_EQ(r["arrayread"], -1);  // listing reaches the record and cannot decode its name
    EXPECT_EQ(r["count"], 2);
    EXPECT_EQ(PL(MCARecItemWrite)("K", name.c_str(), kMCAItemVersion, "999"), 0);
    EXPECT_EQ(PL(MCARecWriteAppInfo)("K", name.c_str(), nullptr), 0);
    MCAAppInfo block;
    std::memset(&block, 0, sizeof block);
    EXPECT_EQ(PL(MCARecWriteAppInfo)("K", name.c_str(), &block), 0);
    GuardedBuffer rec(sizeof(MCARec), 0);
    setName(rec.as<MCARec>(), name);
    EXPECT_EQ(PL(MCARecWrite)("K", rec.as<MCARec>()), 0);
    EXPECT_EQ(PL(MCARecDelete)("K", rec.as<MCARec>()), 0);
    EXPECT_TRUE(rec.guardIntact());
    EXPECT_TRUE(domain.registry() == file);
  }
  {
    SCOPED_TRACE("30 ASCII bytes and a two-byte character");
    domain.writeRegistry(underK(recordXml(wide)));
    GuardedBuffer b(sizeof(MCARec), 0);
    ASSERT_EQ(PL(MCARecArrayRead)("K", 1, b.as<MCARec>()), 1);
    EXPECT_TRUE(b.guardIntact());
    const char *name = b.as<MCARec>()->name;
    ASSERT_LT(strnlen(name, 32), 32u);
    EXPECT_EQ(std::string(name, 30), std::string(30, 'd'));
    EXPECT_EQ(strnlen(name, 32), 31u) << "the character takes one byte in the encoding that holds the name";
  }
}

namespace {

// Runs every read in a child on the bytes as the registry file and checks the results, the
// guards, that the file stays as it was, and the child's peak memory and processor time
// against those of a child reading a small registry: reading costs a bounded multiple of
// the file's size (its bytes, the tree of the one load in progress, the text of a string in
// both of its forms), and about one load of the file per read, so the bound on the time is
// many times what its eight loads need.
void expectBoundedRead(const Domain &domain, const std::string &bytes, const ProbeResults &expected) {
  domain.writeRegistry(underK(recordXml("good")));
  ChildExit small = runAgent({"probe", "K", "good"});
  ASSERT_EQ(small.status, 0) << small.err;
  domain.writeRegistry(bytes);
  ChildExit exit = runAgent({"probe", "K", "good"}, {}, 180);
  ASSERT_FALSE(exit.timedOut) << "the reads took more than 180 s";
  ASSERT_EQ(exit.status, 0) << exit.err;
  EXPECT_LT(exit.cpuSeconds, 60) << "the reads are far slower than loads of the file";
  ProbeResults r = parseResults(exit.out);
  for (const auto &[op, value] : expected) EXPECT_EQ(r[op], value) << op;
  EXPECT_TRUE(guardsIntact(r));
  EXPECT_TRUE(domain.registry() == bytes) << "the file was replaced";
  const long extraKb = exit.maxRssKb - small.maxRssKb;
  EXPECT_LT(extraKb, static_cast<long>(bytes.size() / 1024) * 8 + 64 * 1024)
      << "peak " << exit.maxRssKb << " KiB against " << small.maxRssKb << " KiB for a small file";
}

}  // namespace

// 100,000 nested arrays and an entity bomb are refused quickly, within bounded memory.
TEST(BadInput, DeepNestingAndEntityBombAreRefusedCheaply) {
  Domain domain;
  const ProbeResults refused{{"read", 0}, {"count", 0}, {"allcount", 0}, {"arrayread", -1}, {"allread", 0}};
  {
    SCOPED_TRACE("100,000 nested arrays");
    expectBoundedRead(domain,
                      kHead + "<plist version=\"1.0\"><dict><key>K</key><array>" + repeat("<array>", 100000) +
                          repeat("</array>", 100000) + "</array></dict></plist>\n",
                      refused);
  }
  {
    SCOPED_TRACE("an entity bomb");
    expectBoundedRead(domain, entityBomb(), refused);
  }
}

// A 64 MiB record name loads: the record cannot be decoded into a record's 32-byte name, so
// the reads that meet it fail, and the others read as usual, at the cost of loads of the file.
TEST(BadInput, A64MiBNameIsReadInBoundedTimeAndMemory) {
  Domain domain;
  expectBoundedRead(domain, underK(recordXml("good") + recordXml(std::string(64u << 20, 'N'))),
                    {{"read", 1}, {"count", 2}, {"allcount", 2}, {"arrayread", -1}, {"allread", -1}, {"withapp", 1}});
}
