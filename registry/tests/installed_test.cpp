// installed_test.cpp: version texts and numbers, bundle versions, the search for a product's
// installed application, and the core-product test, through the loaded bundle.
#include "ledger_support.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include "testsupport/cf.h"

using namespace ledgertest;
using ps::CFRef;
using testsupport::cfString;
using testsupport::fileURL;

namespace {

// Each test gets its own local domain, with the products, applications and home folders under it.
class InstalledTest : public ::testing::Test {
 protected:
  LocalDomain domain;
};

}  // namespace

// The cases fix the packing. Each digit becomes one hex nibble from the top and dots are dropped;
// a one-digit first part of a dotted text fills a whole byte, so "4.2" gives 0x04200000 while a
// bare "4" gives 0x40000000. Text before the first digit is skipped, anything after the third part
// is ignored, at most eight digits are kept, and a text without digits fails.
TEST(VersionText, MajorVersionInteger) {
  struct Case {
    const char *text;
    bool ok;
    UInt32 value;
  } cases[] = {
      {"4.2.1", true, 0x04210000},
      {"4.2", true, 0x04200000},
      {"10.1", true, 0x10100000},
      {"4.12.3", true, 0x04123000},
      {"Version 4.2.1b3", true, 0x04210000},
      {"4.2.1.5", true, 0x04210000},
      {"4", true, 0x40000000},
      {"100.100.100", true, 0x10010010},  // digits past the eighth are dropped
      {"123456789012", true, 0x12345678},
      {"v.", false, 0},
      {"", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The four output bytes start as 0x5A with a guard after them: a failed parse must leave them
    // all unchanged, and a good one must write no more than four bytes.
    testsupport::Guarded out(4, 0x5A);
    UInt32 *value = reinterpret_cast<UInt32 *>(out.data());
    EXPECT_EQ(PL(CFStringGetMajorVersionInteger)(cfString(c.text), value), c.ok);
    if (c.ok)
      EXPECT_EQ(*value, c.value);
    else
      EXPECT_EQ(*value, 0x5A5A5A5Au);
    EXPECT_TRUE(out.guardIntact());
  }
  UInt32 v;
  // A null text and a null output pointer both give false.
  EXPECT_FALSE(PL(CFStringGetMajorVersionInteger)(nullptr, &v));
  EXPECT_FALSE(PL(CFStringGetMajorVersionInteger)(cfString("4.2"), nullptr));
}

TEST(VersionText, StringFromVersionField) {
  struct Case {
    std::string field;
    const char *text;
  } cases[] = {{std::string("421\0", 4), "421"},
               {std::string("4\0" "20", 4), "420"},  // digits after a zero byte count too
               {std::string("a\x89" "9 ", 4), "9"},
               {std::string("    ", 4), ""}};
  for (const auto &c : cases) {
    CFRef<CFStringRef> s(PL(CFStringCreateWithVersionString)(c.field.data()));
    ASSERT_TRUE(s);
    EXPECT_TRUE(CFEqual(s, cfString(c.text))) << c.text;
  }
  EXPECT_FALSE(PL(CFStringCreateWithVersionString)(nullptr));
}

// The cases fix the order in which keys are read: an integer CFBundleNumericVersion is returned as
// it is (68157440 is 0x04100000), then CFBundleVersion, then the short version, then the long
// version text. A value of the wrong type, or a text without digits, falls through to the next
// key; no version at all gives 0xFFFFFFFF.
TEST_F(InstalledTest, BundleVersionNumbers) {
  const std::string base = domain.scratch("apps");
  struct Case {
    const char *label;
    std::string keys;
    UInt32 expected;
  } cases[] = {
      {"short version only", shortVersion("4.2.1"), 0x04210000},
      {"numeric version wins", "<key>CFBundleNumericVersion</key><integer>68157440</integer>" + shortVersion("4.2.1") +
                                   "<key>CFBundleVersion</key><string>9.9</string>",
       0x04100000},
      {"bundle version before short version", "<key>CFBundleVersion</key><string>5.1</string>" + shortVersion("4.2.1"),
       0x05100000},
      {"a version text without digits is passed over",
       "<key>CFBundleVersion</key><string>none</string>" + shortVersion("4.2.1"), 0x04210000},
      {"long version string last", "<key>CFBundleLongVersionString</key><string>3.0, (c) Talvo</string>", 0x03000000},
      {"mistyped keys are passed over",
       "<key>CFBundleNumericVersion</key><string>1</string><key>CFBundleVersion</key><integer>2</integer>", 0xFFFFFFFF},
      {"no version", "", 0xFFFFFFFF},
  };
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string app = base + "/App" + std::to_string(i++) + ".app";
    makeApp(app, "TvLf", c.keys);
    EXPECT_EQ(PL(CFURLBundleGetVersionNumber)(fileURL(app, true)), c.expected);
  }
  EXPECT_EQ(PL(CFURLBundleGetVersionNumber)(nullptr), 0xFFFFFFFFu);
}

// The record's version "421" matches only a bundle whose version reads as 421 (4.2.1). 4.2 reads
// as 420, and a bundle with no version matches nothing.
TEST_F(InstalledTest, RecordVersionAgainstBundle) {
  const std::string app421 = domain.scratch("apps/A.app");
  const std::string app42 = domain.scratch("apps/B.app");
  const std::string none = domain.scratch("apps/C.app");
  makeApp(app421, "TvLf", shortVersion("4.2.1"));
  makeApp(app42, "TvLf", shortVersion("4.2"));
  makeApp(none, "TvLf", "");
  MCARec r = rec("Lumenfold", "USA", "EN", "421");
  EXPECT_TRUE(PL(MCARecIsEqualToCFURLBundle)(&r, fileURL(app421, true)));
  EXPECT_FALSE(PL(MCARecIsEqualToCFURLBundle)(&r, fileURL(app42, true)));
  EXPECT_FALSE(PL(MCARecIsEqualToCFURLBundle)(&r, fileURL(none, true)));
  MCARec r420 = rec("Lumenfold", "USA", "EN", "420");  // 4.2 reads as 420
  EXPECT_TRUE(PL(MCARecIsEqualToCFURLBundle)(&r420, fileURL(app42, true)));
  EXPECT_FALSE(PL(MCARecIsEqualToCFURLBundle)(nullptr, fileURL(app421, true)));
  EXPECT_FALSE(PL(MCARecIsEqualToCFURLBundle)(&r, nullptr));
}

// An application counts as installed only inside the products folder, at any depth, with the
// creator that belongs to the key passed and with the record's version. The same creator under the
// other key, or the right application in another folder, is not found.
TEST_F(InstalledTest, InstalledApplicationSearch) {
  const std::string products = domain.productsDir();
  struct Case {
    const char *label;
    std::string folder;  // where the application lies
    const char *signature;
    const char *version;
    const char *key;
    bool installed;
  } cases[] = {
      {"inside the products folder", products, "TvLf", "4.2.1", "Lumenfold", true},
      {"nested in a sub-folder", products + "/Suite/Tools", "TvLf", "4.2.1", "Lumenfold", true},
      {"another version", products, "TvLf", "4.2", "Lumenfold", false},
      {"another creator", products, "TdRm", "4.2.1", "Lumenfold", false},
      {"darkroom's creator", products, "TdRm", "4.2.1", "Talvo Darkroom", true},
      {"outside the products folder", domain.applicationsDir() + "/Elsewhere", "TvLf", "4.2.1", "Lumenfold", false},
      {"in the user's applications", domain.home() + "/Applications", "TvLf", "4.2.1", "Lumenfold", false},
  };
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::removeTree(domain.applicationsDir());
    testsupport::removeTree(domain.home() + "/Applications");
    testsupport::makeDirs(products);
    // A new name for every case: the platform keeps a bundle's information once read.
    makeApp(c.folder + "/Product" + std::to_string(i++) + ".app", c.signature, shortVersion(c.version));
    MCARec r = rec("Lumenfold", "USA", "EN", "421");
    EXPECT_EQ(PL(MCARecIsInstalled)(&r, c.key), c.installed);
  }
  testsupport::removeTree(domain.applicationsDir());
  MCARec r = rec("Lumenfold", "USA", "EN", "421");
  // Once the products folder is removed, nothing can be found.
  EXPECT_FALSE(PL(MCARecIsInstalled)(&r, "Lumenfold"));  // no products folder
  // Without the products folder nothing is searched, not even a sibling whose name only starts
  // with the folder's (which a text-prefix test of the paths would take for inside it).
  makeApp(domain.applicationsDir() + "/Talvo Software Extras/Sibling.app", "TvLf", shortVersion("4.2.1"));
  EXPECT_FALSE(PL(MCARecIsInstalled)(&r, "Lumenfold"));
  EXPECT_FALSE(PL(MCARecIsInstalled)(nullptr, "Lumenfold"));
  EXPECT_FALSE(PL(MCARecIsInstalled)(&r, nullptr));
}

// The walk returns the number of paths visited when it runs to the end, with paths relative to the
// root and each folder listed before what it holds. It returns 0 when the callback stops it, when
// the folder is missing, and for a null URL or callback, so 0 alone cannot tell these cases apart.
TEST_F(InstalledTest, SubpathWalk) {
  const std::string root = domain.scratch("walk");
  testsupport::makeDirs(root + "/a/b");
  testsupport::writeFile(root + "/a/b/file", "x");
  testsupport::writeFile(root + "/top", "x");
  struct Seen {
    std::vector<std::string> paths;
    size_t stopAfter;
  };
  auto collect = [](CFURLRef, CFStringRef sub, void *ctx) -> Boolean {
    auto *seen = static_cast<Seen *>(ctx);
    seen->paths.push_back(testsupport::textOf(sub));
    // The callback returns true to go on, and stops the walk once stopAfter paths have been seen.
    return seen->paths.size() < seen->stopAfter;
  };
  Seen all{{}, 100};
  EXPECT_EQ(PL(CFURLEnumerateSubpaths)(fileURL(root, true), collect, &all), 4);
  EXPECT_EQ(all.paths, (std::vector<std::string>{"a", "a/b", "a/b/file", "top"}));
  Seen stopped{{}, 2};
  EXPECT_EQ(PL(CFURLEnumerateSubpaths)(fileURL(root, true), collect, &stopped), 0);
  EXPECT_EQ(stopped.paths.size(), 2u);
  Seen none{{}, 100};
  EXPECT_EQ(PL(CFURLEnumerateSubpaths)(fileURL(domain.scratch("missing"), true), collect, &none), 0);
  EXPECT_EQ(PL(CFURLEnumerateSubpaths)(nullptr, collect, &none), 0);
  EXPECT_EQ(PL(CFURLEnumerateSubpaths)(fileURL(root, true), nullptr, &none), 0);

  // The search callback goes on for anything that is not the application it looks for.
  MCARec r = rec("Lumenfold", "USA", "EN", "421");
  makeApp(root + "/Found.app", "TvLf", shortVersion("4.2.1"));
  // The context holds the found flag, the creator code of the application made above, and the
  // record whose version must match.
  MCASearchContext ctx = {false, 0x54764C66u, &r};
  // Like the walk's callbacks, it returns true to go on. Anything that is not the wanted
  // application continues, the match sets found and stops, and a null context simply continues.
  EXPECT_TRUE(PL(CFURLIsSerchingApplication)(fileURL(root, true), cfString("top"), &ctx));
  EXPECT_FALSE(ctx.found);
  EXPECT_FALSE(PL(CFURLIsSerchingApplication)(fileURL(root, true), cfString("Found.app"), &ctx));
  EXPECT_TRUE(ctx.found);
  EXPECT_TRUE(PL(CFURLIsSerchingApplication)(fileURL(root, true), cfString("Found.app"), nullptr));
}

// A dictionary is a core product only when its name string equals the key exactly and the pair is
// one of the two the cases list as true. A different case, a trailing space, crossed pairs, a
// missing name, a number as the name and a null dictionary all give false.
TEST(CoreProduct, KeyAndNamePairs) {
  auto dict = [](const char *name) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (name) CFDictionarySetValue(d, CFSTR("name"), cfString(name));
    return CFRef<CFMutableDictionaryRef>(d);
  };
  struct Case {
    const char *name;
    const char *key;
    bool core;
  } cases[] = {{"Talvo Darkroom", "Talvo Darkroom", true}, {"Lumenfold", "Lumenfold", true},
               {"Lumenfold", "Talvo Darkroom", false},     {"Talvo Darkroom", "Lumenfold", false},
               {"lumenfold", "Lumenfold", false},          {"Lumenfold", "Lumenfold ", false},
               {nullptr, "Lumenfold", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + (c.name ? c.name : "(none)"));
    EXPECT_EQ(PL(MCARecAndKeyIsCoreProduct)(dict(c.name), c.key), c.core);
  }
  CFMutableDictionaryRef numberName =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  int one = 1;
  CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberIntType, &one));
  CFDictionarySetValue(numberName, CFSTR("name"), n);
  EXPECT_FALSE(PL(MCARecAndKeyIsCoreProduct)(numberName, "Lumenfold"));
  CFRelease(numberName);
  EXPECT_FALSE(PL(MCARecAndKeyIsCoreProduct)(nullptr, "Lumenfold"));
}
