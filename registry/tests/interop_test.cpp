// interop_test.cpp: registry files written by the bundle read back with Python's plistlib to
// the same records, and files written with plistlib read correctly through the bundle.
#include "ledger_support.h"

#include <cstdlib>

using namespace ledgertest;

namespace {

// The python3 program on the search path, or "".
std::string python() {
  // When PATH is unset the search falls back to /usr/bin and /bin, so a stripped environment can
  // still find python3.
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The test is <= rather than <, so an empty entry after a trailing colon is still tried. For
  // "/a:" the candidates are "/a/python3" and then "/python3".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/python3";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    python_ = python();
    // GTEST_SKIP inside SetUp skips the test body, so neither test ever runs with an empty
    // interpreter path.
    if (python_.empty()) GTEST_SKIP() << "python3 is not available; skipping the plistlib interoperability tests";
  }
  // The registry path is passed after the program text, so every Python snippet finds it as
  // sys.argv[1].
  ChildResult py(const std::string &program) { return run({python_, "-c", program, domain.registryPath()}); }

  LocalDomain domain;
  // Python is told to print UTF-8, so the "Café" name comes out as the same bytes the expected
  // text holds.
  testsupport::ScopedEnv utf8_{"PYTHONIOENCODING", "utf-8"};
  std::string python_;
};

}  // namespace

TEST_F(InteropTest, BundleWrittenFileReadsInPlistlib) {
  MCARec recs[3] = {rec("Lumenfold", "USA", "EN", "421", 0x80000000u), rec("Second", "JPN", "ja", "", 0x0C000001u),
                    rec("Caf\xC3\xA9", "FRA", "fr", "100", 0)};
  // The literal supplies exactly four bytes: '4', zero, '2' and its own terminator. The expected
  // output b'4\x002\x00' shows that nothing after the first zero is dropped.
  std::memcpy(recs[1].version, "4\0" "2", 4);  // bytes after a zero byte are kept
  ASSERT_EQ(PL(MCARecArrayWrite)("Lumenfold", 3, recs), 3);
  MCARec d = rec("Talvo Darkroom", "GER", "de", "500", 0x20000000u);
  ASSERT_EQ(PL(MCARecWrite)("Talvo Darkroom", &d), 1);

  ChildResult r = py(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    root = plistlib.load(f)
def unpack(v):
    return (v & 0xFFFFFFFF).to_bytes(4, 'big').rstrip(b'\0').decode('latin-1')
for key in sorted(root):
    for r in root[key]:
        print('%s|%s|%s|%s|%r|%d' % (key, r['name'], unpack(r['region']), unpack(r['language']),
                                   (r['version'] & 0xFFFFFFFF).to_bytes(4, 'big'), r['information']))
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // Each information value is read back as a signed 32-bit integer. 0x80000000 becomes
  // -2147483648, 0x0C000001 becomes 201326593 and 0x20000000 becomes 536870912. Each version keeps
  // its trailing zero byte because it is printed unstripped.
  EXPECT_EQ(r.out,
            "Lumenfold|Lumenfold|USA|EN|b'421\\x00'|-2147483648\n"
            "Lumenfold|Second|JPN|ja|b'4\\x002\\x00'|201326593\n"
            "Lumenfold|Caf\xC3\xA9|FRA|fr|b'100\\x00'|0\n"
            "Talvo Darkroom|Talvo Darkroom|GER|de|b'500\\x00'|536870912\n");
}

TEST_F(InteropTest, PlistlibWrittenFileReadsThroughTheBundle) {
  testsupport::makeDirs(domain.prefsDir());
  ChildResult w = py(R"(
import plistlib, sys
def pack(s):
    return int.from_bytes(s.encode('latin-1').ljust(4, b'\0')[:4], 'big', signed=True)
def record(name, region, language, version, information, **extra):
    r = {'name': name, 'region': pack(region), 'language': pack(language), 'version': pack(version),
         'information': information}
    r.update(extra)
    return r
root = {
    'Lumenfold': [record('Lumenfold', 'USA', 'EN', '421', -2147483648),
                  record('Plugin', 'JPN', 'ja', '300', 0x04000000, note='kept')],
    'Talvo Darkroom': [record('Talvo Darkroom', 'GER', 'de', '419', 0),
                       record('Talvo Darkroom', 'GER', 'de', '420', 0)],
}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(root, f)
)");
  ASSERT_EQ(w.status, 0) << w.err;

  // The buffer holds exactly two records, so guardIntact below reports any write past the second
  // one.
  testsupport::Guarded g(sizeof(MCARec) * 2);
  auto *recs = reinterpret_cast<MCARec *>(g.data());
  ASSERT_EQ(PL(MCARecArrayRead)("Lumenfold", 2, recs), 2);
  MCARec expected[2] = {rec("Lumenfold", "USA", "EN", "421", 0x80000000u), rec("Plugin", "JPN", "ja", "300", 0x04000000u)};
  // The records are compared byte for byte with rec() output. Both the unpacked fields and the
  // zero padding must match, even though the file's "Plugin" entry carries an extra "note" key.
  EXPECT_EQ(std::memcmp(recs, expected, sizeof expected), 0);
  EXPECT_TRUE(g.guardIntact());

  // The first "Talvo Darkroom" record is below the minimum version: the second one reads.
  MCARec d = rec("Talvo Darkroom");
  ASSERT_EQ(PL(MCARecRead)("Talvo Darkroom", &d), 1);
  EXPECT_STREQ(d.version, "420");
  // Three rather than four, since the "Talvo Darkroom" record below the minimum version is left
  // out of the count.
  EXPECT_EQ(PL(MCARecGetAllCount)(), 3);

  // Changing the file keeps what plistlib wrote beside the records.
  MCARec update = rec("Plugin", "JPN", "ja", "310", 0x04000000u);
  // Writing the name "Plugin" again under "Lumenfold" replaces that record's version with 310. The
  // Python check then confirms the foreign key survives the rewrite.
  ASSERT_EQ(PL(MCARecWrite)("Lumenfold", &update), 1);
  ChildResult r = py(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    root = plistlib.load(f)
p = root['Lumenfold'][1]
print(p['note'], (p['version'] & 0xFFFFFFFF).to_bytes(4, 'big'))
)");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "kept b'310\\x00'\n");
}
