// bundle_test.cpp: bundles: loading real plug-ins and looking names up in each one's own
// code, the table of bundles, information dictionaries, resources and .lproj folders,
// strings tables, and the main bundle of a host inside an application bundle.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::textOf;
using testsupport::takePath;
using testsupport::takeText;
using testsupport::fileURL;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;

CFRef<CFBundleRef> bundleAt(const std::string &path) { return CFRef<CFBundleRef>(CFBundleCreate(nullptr, fileURL(path, true))); }

const char kPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>test.scratch.%s</string>\n"
    "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>English</string>\n"
    "\t<key>CFBundleName</key>\n\t<string>Plain name</string>\n"
    "</dict>\n</plist>\n";

std::string plist(const std::string &name) {
  char buf[1024];
  snprintf(buf, sizeof buf, kPlist, name.c_str());
  return buf;
}

// UTF-16 little-endian with a byte-order mark.
std::string utf16le(const std::string &ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

typedef const char *(*WhoAmI)(void);

TEST(BundleCode, LoadsAPlugInAndCallsAFunctionByName) {
  CFRef<CFBundleRef> b = bundleAt(testsupport::bundlePath("FixturePlugA"));
  ASSERT_TRUE(b) << testsupport::bundlePath("FixturePlugA");
  EXPECT_EQ(CFGetTypeID(b), CFBundleGetTypeID());
  // A freshly created bundle has not loaded its code; the lookup on the next line loads it
  // implicitly, which the check after the call confirms.
  EXPECT_FALSE(CFBundleIsExecutableLoaded(b));
  auto who = reinterpret_cast<WhoAmI>(CFBundleGetFunctionPointerForName(b, CFSTR("PSFixtureWhoAmI")));
  ASSERT_TRUE(who);
  EXPECT_STREQ(who(), "A");
  EXPECT_TRUE(CFBundleIsExecutableLoaded(b));
  auto value = static_cast<int *>(CFBundleGetDataPointerForName(b, CFSTR("PSFixtureValue")));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 1);
  // The plug-in shares this process's platform: one main bundle, one table of bundles.
  auto mainOf = reinterpret_cast<CFBundleRef (*)(void)>(CFBundleGetFunctionPointerForName(b, CFSTR("PSFixtureMainBundle")));
  ASSERT_TRUE(mainOf);
  // The fixture function returns the main bundle as seen from inside the plug-in, so equal
  // pointers show both sides use one bundle table rather than separate copies.
  EXPECT_EQ(mainOf(), CFBundleGetMainBundle());
  auto ownId = reinterpret_cast<CFStringRef (*)(void)>(CFBundleGetFunctionPointerForName(b, CFSTR("PSFixtureOwnBundleIdentifier")));
  ASSERT_TRUE(ownId);
  // The plug-in asks for its own bundle by code, and the identifier proves the lookup maps its
  // code back to FixturePlugA and not to this test program.
  EXPECT_EQ(textOf(ownId()), "test.fixture.PlugA");
  // Names the bundle does not export are not found.
  EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("PSFixtureHidden")), nullptr);
  EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("NoSuchFunction")), nullptr);
  // A null name and a null bundle both give null instead of failing.
  EXPECT_EQ(CFBundleGetFunctionPointerForName(b, nullptr), nullptr);
  EXPECT_EQ(CFBundleGetFunctionPointerForName(nullptr, CFSTR("PSFixtureWhoAmI")), nullptr);
  // Unloading is refused: the pointer stays good.
  CFBundleUnloadExecutable(b);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(b));
  EXPECT_STREQ(who(), "A");

  const void *names[] = {CFSTR("PSFixtureWhoAmI"), CFSTR("Missing"), CFSTR("PSFixtureValue")};
  CFRef<CFArrayRef> list(CFArrayCreate(nullptr, names, 3, &kCFTypeArrayCallBacks));
  // The first two slots start as non-null markers so the test can see that a miss really writes
  // null into the table; the third starts null and must be filled.
  void *table[3] = {reinterpret_cast<void *>(1), reinterpret_cast<void *>(1), nullptr};
  // Each name in the array is looked up in order, and the result lands at the same index of the
  // output table.
  CFBundleGetFunctionPointersForNames(b, list, table);
  // The batch lookup must return the same addresses as the single-name lookups above.
  EXPECT_EQ(table[0], reinterpret_cast<void *>(who));
  EXPECT_EQ(table[1], nullptr);
  EXPECT_EQ(table[2], value);
}

TEST(BundleCode, SameNameInTwoBundlesResolvesToEachOnesOwn) {
  CFRef<CFBundleRef> a = bundleAt(testsupport::bundlePath("FixturePlugA"));
  CFRef<CFBundleRef> b = bundleAt(testsupport::bundlePath("FixturePlugB"));
  ASSERT_TRUE(a && b);
  // Both plug-ins export PSFixtureWhoAmI and PSFixtureValue, so loading both tests that one does
  // not shadow the other.
  ASSERT_TRUE(CFBundleLoadExecutable(a));
  ASSERT_TRUE(CFBundleLoadExecutable(b));
  // Each lookup is resolved inside its own bundle's image, so identical names give different
  // functions, A and B.
  auto whoA = reinterpret_cast<WhoAmI>(CFBundleGetFunctionPointerForName(a, CFSTR("PSFixtureWhoAmI")));
  auto whoB = reinterpret_cast<WhoAmI>(CFBundleGetFunctionPointerForName(b, CFSTR("PSFixtureWhoAmI")));
  ASSERT_TRUE(whoA && whoB);
  EXPECT_STREQ(whoA(), "A");
  EXPECT_STREQ(whoB(), "B");
  EXPECT_EQ(*static_cast<int *>(CFBundleGetDataPointerForName(b, CFSTR("PSFixtureValue"))), 2);
  // Loaded locally: the names never enter the global scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "PSFixtureWhoAmI"), nullptr);
}

TEST(BundleCode, BundleWithoutCodeOrWithBrokenCode) {
  ScratchDir dir;
  std::string path = dir.sub("Empty.bundle");
  // A Contents folder with no Info.plist and no MacOS folder is still a bundle, but one without
  // code.
  testsupport::makeDirs(path + "/Contents");
  CFRef<CFBundleRef> b = bundleAt(path);
  ASSERT_TRUE(b);
  // With no executable the URL is null, loading fails, and name lookups return null instead of
  // failing.
  EXPECT_EQ(CFBundleCopyExecutableURL(b), nullptr);
  EXPECT_FALSE(CFBundleLoadExecutable(b));
  EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("anything")), nullptr);

  std::string broken = dir.sub("Broken.bundle");
  testsupport::makeDirs(broken + "/Contents/MacOS");
  // With no Info.plist naming the executable, the expected path uses the folder name without its
  // .bundle extension, so this file is found even though it is not loadable.
  testsupport::writeFile(broken + "/Contents/MacOS/Broken", "not an object file");
  CFRef<CFBundleRef> c = bundleAt(broken);
  ASSERT_TRUE(c);
  EXPECT_EQ(takePath(CFBundleCopyExecutableURL(c)), broken + "/Contents/MacOS/Broken");
  // Finding the file is not enough: loading it fails, and the bundle stays marked as not loaded.
  EXPECT_FALSE(CFBundleLoadExecutable(c));
  EXPECT_FALSE(CFBundleIsExecutableLoaded(c));
}

TEST(BundleTable, SameFolderGivesTheSameObjectAndMissingFoldersAreRetried) {
  std::string path = testsupport::bundlePath("FixturePlugA");
  CFRef<CFBundleRef> one = bundleAt(path);
  // A trailing slash and a detour through Contents/.. name the same folder, so the table must hand
  // back the one object for all three spellings.
  CFRef<CFBundleRef> two = bundleAt(path + "/");
  CFRef<CFBundleRef> three = bundleAt(path + "/Contents/..");
  ASSERT_TRUE(one);
  EXPECT_EQ(one.get(), two.get());
  EXPECT_EQ(one.get(), three.get());
  // Creating the bundle registered its identifier, so lookup by identifier returns the same object
  // without creating another.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("test.fixture.PlugA")), one.get());
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("test.fixture.nobody")), nullptr);

  ScratchDir dir;
  std::string later = dir.sub("Later.bundle");
  // The folder does not exist yet, so creation fails; the raw null result needs no release.
  EXPECT_EQ(CFBundleCreate(nullptr, fileURL(later, true)), nullptr);
  testsupport::makeDirs(later);
  // Creation now succeeds only because the earlier failure was not cached for this path.
  CFRef<CFBundleRef> found = bundleAt(later);
  EXPECT_TRUE(found) << "a missing folder must not be remembered";
  // The bundle's own path carries no dot segments.
  testsupport::makeDirs(dir.sub("x"));
  testsupport::makeDirs(dir.sub("Dotted.bundle"));
  // The path goes through a sibling folder and ends in a dot segment, and both must be resolved
  // away.
  CFRef<CFBundleRef> dotted = bundleAt(dir.sub("x/../Dotted.bundle/."));
  EXPECT_EQ(takePath(CFBundleCopyBundleURL(dotted)), dir.sub("Dotted.bundle"));
  // A file is not a bundle; neither is a URL of another scheme.
  testsupport::writeFile(dir.sub("plain"), "x");
  // A regular file at the path is refused even though the URL is marked as a directory.
  EXPECT_EQ(CFBundleCreate(nullptr, fileURL(dir.sub("plain"), true)), nullptr);
  CFRef<CFURLRef> http(CFURLCreateWithString(nullptr, CFSTR("http://host/X.bundle/"), nullptr));
  // Only file URLs can name bundles; an http URL and a null URL both give null.
  EXPECT_EQ(CFBundleCreate(nullptr, http), nullptr);
  EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
}

TEST(BundleInfo, DictionaryVersionAndPackageInfo) {
  CFRef<CFBundleRef> b = bundleAt(testsupport::bundlePath("FixturePlugB"));
  ASSERT_TRUE(b);
  EXPECT_EQ(textOf(CFBundleGetIdentifier(b)), "test.fixture.PlugB");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("CFBundleExecutable")))),
            "FixturePlugB");
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("NoSuchKey")), nullptr);
  // The packed number is read from the fixture's CFBundleVersion.
  EXPECT_EQ(CFBundleGetVersionNumber(b), 0x01236004u);
  UInt32 type = 0, creator = 0;
  // Both outputs come from the package type and creator codes, written as four-character values.
  CFBundleGetPackageInfo(b, &type, &creator);
  EXPECT_EQ(type, 0x424E444Cu);     // BNDL
  EXPECT_EQ(creator, 0x50534642u);  // PSFB
  EXPECT_EQ(takePath(CFBundleCopyBundleURL(b)), testsupport::bundlePath("FixturePlugB"));
  EXPECT_EQ(takePath(CFBundleCopyExecutableURL(b)), testsupport::bundleExecutable("FixturePlugB"));
  EXPECT_EQ(takePath(CFBundleCopyResourcesDirectoryURL(b)), testsupport::bundlePath("FixturePlugB") + "/Contents/Resources");

  // No Info.plist: an empty dictionary; the package info comes from PkgInfo or the extension.
  ScratchDir dir;
  std::string bare = dir.sub("Bare.app");
  testsupport::makeDirs(bare + "/Contents");
  CFRef<CFBundleRef> e = bundleAt(bare);
  ASSERT_TRUE(e);
  // A bundle with no Info.plist still returns a dictionary, just an empty one, so callers need not
  // check for null.
  ASSERT_TRUE(CFBundleGetInfoDictionary(e));
  EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(e)), 0);
  EXPECT_EQ(CFBundleGetIdentifier(e), nullptr);
  EXPECT_EQ(CFBundleGetVersionNumber(e), 0u);
  // Without PkgInfo or Info.plist the type comes from the .app extension, and the creator falls
  // back to four question marks.
  CFBundleGetPackageInfo(e, &type, &creator);
  EXPECT_EQ(type, 0x4150504Cu);     // APPL
  EXPECT_EQ(creator, 0x3F3F3F3Fu);  // ????
  std::string pkg = dir.sub("Pkg.bundle");
  testsupport::makeDirs(pkg + "/Contents");
  // PkgInfo is eight bytes, the type then the creator; it decides even though the extension is
  // .bundle.
  testsupport::writeFile(pkg + "/Contents/PkgInfo", "APPLABCD");
  CFRef<CFBundleRef> p = bundleAt(pkg);
  CFBundleGetPackageInfo(p, &type, &creator);
  EXPECT_EQ(type, 0x4150504Cu);
  EXPECT_EQ(creator, 0x41424344u);

  // An Info.plist that is not a dictionary counts as none.
  std::string odd = dir.sub("Odd.bundle");
  testsupport::makeDirs(odd + "/Contents");
  // The file parses, but its top level is an array, so it is ignored and the dictionary stays
  // empty.
  testsupport::writeFile(odd + "/Contents/Info.plist", "<plist version=\"1.0\"><array/></plist>");
  CFRef<CFBundleRef> o = bundleAt(odd);
  ASSERT_TRUE(o);
  EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(o)), 0);
}

TEST(BundleInfo, VersionNumbers) {
  struct Case {
    const char *version;
    UInt32 packed;
  } cases[] = {{"1.0", 0x01008000u}, {"10.4.9", 0x10498000u}, {"2.1d7", 0x02102007u},
               {"3a12", 0x0300400Cu}, {"1.2.3fc2", 0x01238002u}, {"1.2.3.4", 0u}, {"x", 0u}};
  ScratchDir dir;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    // Each case gets its own folder name, because the bundle table would otherwise return the
    // first case's bundle with its already-read version.
    std::string path = dir.sub("V" + std::to_string(n++) + ".bundle");
    testsupport::makeDirs(path + "/Contents");
    testsupport::writeFile(path + "/Contents/Info.plist",
                           std::string("<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>") + c.version +
                               "</string></dict></plist>");
    CFRef<CFBundleRef> b = bundleAt(path);
    EXPECT_EQ(CFBundleGetVersionNumber(b), c.packed);
  }
}

// Loc.bundle/Contents/Resources with global, localized and nested resources.
class BundleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layout covers a global resource shadowed by a French copy, one name localized in two
    // languages, a Base-only file, a subfolder, and strings tables in three encodings.
    root_ = dir_.sub("Loc.bundle");
    res_ = root_ + "/Contents/Resources";
    for (const char *d : {"English.lproj", "fr.lproj", "Base.lproj", "sub"}) testsupport::makeDirs(res_ + "/" + d);
    testsupport::writeFile(root_ + "/Contents/Info.plist", plist("Loc"));
    testsupport::writeFile(res_ + "/shared.txt", "global");
    testsupport::writeFile(res_ + "/fr.lproj/shared.txt", "french");
    testsupport::writeFile(res_ + "/fr.lproj/thing.txt", "french");
    testsupport::writeFile(res_ + "/English.lproj/thing.txt", "english");
    testsupport::writeFile(res_ + "/Base.lproj/base-only.txt", "base");
    testsupport::writeFile(res_ + "/sub/nested.png", "png");
    testsupport::writeFile(res_ + "/icon.png", "png");
    // Strings: French in UTF-16, English in UTF-8, a second table as an XML property list.
    testsupport::writeFile(res_ + "/fr.lproj/Localizable.strings",
                           utf16le("/* Greeting */\n\"hello\" = \"bonjour\";\n// a line comment\n"
                                   "\"quote\" = \"il a dit \\\"oui\\\"\\n\";\nunquoted_key = \"sans guillemets\";\n"
                                   "\"e\" = \"caf\\U00e9\";\n"));
    // The leading bytes are the UTF-8 byte-order mark; the last entry has a key with no value.
    testsupport::writeFile(res_ + "/English.lproj/Localizable.strings",
                           "\xEF\xBB\xBF\"hello\" = \"hello\";\n\"only english\" = \"from English\";\n\"same\";\n");
    testsupport::writeFile(res_ + "/English.lproj/Other.strings",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>k</key><string>from a property list</string></dict></plist>\n");
    // This per-language table localizes keys of the information dictionary.
    testsupport::writeFile(res_ + "/fr.lproj/InfoPlist.strings", "CFBundleName = \"Nom local\";\n");
  }

  CFRef<CFBundleRef> bundle() { return bundleAt(root_); }
  // Type and subfolder are optional and pass as null when absent; a miss comes back from takePath
  // as "<null>", which the cases compare against.
  std::string find(CFBundleRef b, const char *name, const char *type, const char *sub = nullptr) {
    return takePath(CFBundleCopyResourceURL(b, cfString(name), type ? cfString(type).get() : nullptr, sub ? cfString(sub).get() : nullptr));
  }

  ScratchDir dir_;
  std::string root_, res_;
  // The language variables are fixture members, so they are in place before each test body and
  // restored when the fixture is destroyed; each case then sets only LANG.
  ScopedEnv language_{"LANGUAGE", nullptr}, all_{"LC_ALL", nullptr}, messages_{"LC_MESSAGES", nullptr};
};

TEST_F(BundleResources, SearchOrderFollowsTheLanguage) {
  CFRef<CFBundleRef> b = bundle();
  ASSERT_TRUE(b);
  struct Case {
    const char *lang;
    const char *name;
    const char *type;
    const char *sub;
    const char *where;  // relative to Resources; "" for not found
  } cases[] = {
      {"fr_FR.UTF-8", "thing", "txt", nullptr, "fr.lproj/thing.txt"},
      {"fr_CA", "thing", ".txt", nullptr, "fr.lproj/thing.txt"},
      {"de_DE.UTF-8", "thing", "txt", nullptr, "English.lproj/thing.txt"},  // the development region
      {"C", "thing", "txt", nullptr, "English.lproj/thing.txt"},
      {"fr_FR", "shared", "txt", nullptr, "shared.txt"},  // global resources come first
      {"fr_FR", "shared.txt", nullptr, nullptr, "shared.txt"},
      {"fr_FR", "base-only", "txt", nullptr, "Base.lproj/base-only.txt"},
      {"fr_FR", "nested", "png", "sub", "sub/nested.png"},
      {"fr_FR", "nested", "png", nullptr, ""},
      {"fr_FR", "missing", "txt", nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.name);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(find(b, c.name, c.type, c.sub), *c.where ? res_ + "/" + c.where : "<null>");
  }
  {
    ScopedEnv lang("LANG", "en_US");
    // LANGUAGE outranks LANG and is a colon-separated list; Italian has no folder, so the next
    // entry, fr, is used.
    ScopedEnv list("LANGUAGE", "it:fr");
    EXPECT_EQ(find(b, "thing", "txt"), res_ + "/fr.lproj/thing.txt");
  }
  // Full language names and short codes both map to the folder present, so French finds fr.lproj
  // and en finds English.lproj.
  EXPECT_EQ(takePath(CFBundleCopyResourceURLForLocalization(b, CFSTR("thing"), CFSTR("txt"), nullptr, CFSTR("French"))),
            res_ + "/fr.lproj/thing.txt");
  EXPECT_EQ(takePath(CFBundleCopyResourceURLForLocalization(b, CFSTR("thing"), CFSTR("txt"), nullptr, CFSTR("en"))),
            res_ + "/English.lproj/thing.txt");
  // An explicit localization does not fall back to Base.lproj.
  EXPECT_EQ(takePath(CFBundleCopyResourceURLForLocalization(b, CFSTR("base-only"), CFSTR("txt"), nullptr, CFSTR("fr"))),
            "<null>");
  EXPECT_EQ(CFBundleCopyResourceURL(b, nullptr, CFSTR("txt"), nullptr), nullptr);
  EXPECT_EQ(CFBundleCopyResourceURL(nullptr, CFSTR("thing"), CFSTR("txt"), nullptr), nullptr);

  CFRef<CFArrayRef> locs(CFBundleCopyBundleLocalizations(b));
  // Only .lproj folders count; sub is left out, and the names come back sorted.
  ASSERT_EQ(CFArrayGetCount(locs), 3);
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(locs, 0))), "Base");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(locs, 1))), "English");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(locs, 2))), "fr");

  ScopedEnv lang("LANG", "fr_FR");
  // A file starting with ._ sits beside shared.txt, and it must not appear in the list.
  testsupport::writeFile(res_ + "/._shared.txt", "a sidecar is no resource");
  // Each name is listed once, from the first place the search order finds it: global first, then
  // French, then Base; the English thing.txt is hidden by the French one.
  CFRef<CFArrayRef> txt(CFBundleCopyResourceURLsOfType(b, CFSTR("txt"), nullptr));
  ASSERT_TRUE(txt);
  std::vector<std::string> got;
  for (CFIndex i = 0; i < CFArrayGetCount(txt); ++i)
    got.push_back(takePath(static_cast<CFURLRef>(CFRetain(CFArrayGetValueAtIndex(txt, i)))));
  EXPECT_EQ(got, (std::vector<std::string>{res_ + "/shared.txt", res_ + "/fr.lproj/thing.txt",
                                           res_ + "/Base.lproj/base-only.txt"}));
}

TEST_F(BundleResources, LocalizedStrings) {
  CFRef<CFBundleRef> b = bundle();
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  struct Case {
    const char *key;
    const char *value;
    const char *table;
    const char *want;
  } cases[] = {
      {"hello", nullptr, nullptr, "bonjour"},
      {"quote", nullptr, nullptr, "il a dit \"oui\"\n"},
      {"unquoted_key", nullptr, nullptr, "sans guillemets"},
      {"e", nullptr, nullptr, "caf\xC3\xA9"},
      {"only english", nullptr, nullptr, "from English"},  // missing in French: the next table
      {"same", nullptr, nullptr, "same"},
      {"absent", "fallback", nullptr, "fallback"},
      {"absent", "", nullptr, "absent"},
      {"absent", nullptr, nullptr, "absent"},
      {"k", nullptr, "Other", "from a property list"},
      {"hello", nullptr, "NoSuchTable", "hello"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(takeText(CFBundleCopyLocalizedString(b, cfString(c.key), c.value ? cfString(c.value).get() : nullptr,
                                               c.table ? cfString(c.table).get() : nullptr)),
              c.want);
  }
  // With no bundle the supplied value comes back unchanged.
  EXPECT_EQ(takeText(CFBundleCopyLocalizedString(nullptr, CFSTR("k"), CFSTR("v"), nullptr)), "v");
  {
    ScopedEnv english("LANG", "en_GB");
    // Under an English locale the English table is used.
    EXPECT_EQ(takeText(CFBundleCopyLocalizedString(b, CFSTR("hello"), nullptr, nullptr)), "hello");
  }
  // The localized information dictionary answers before the plain one.
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("CFBundleName")))), "Nom local");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFDictionaryGetValue(CFBundleGetInfoDictionary(b), CFSTR("CFBundleName")))),
            "Plain name");
}

TEST(BundleFlat, KeepsEverythingInItsFolder) {
  ScratchDir dir;
  std::string flat = dir.sub("Flat");
  // A folder without Contents is a flat bundle: Info.plist, resources and .lproj folders all sit
  // at its top level.
  testsupport::makeDirs(flat + "/en.lproj");
  testsupport::writeFile(flat + "/Info.plist", plist("Flat"));
  testsupport::writeFile(flat + "/data.bin", "x");
  testsupport::writeFile(flat + "/en.lproj/Localizable.strings", "\"a\" = \"b\";");
  CFRef<CFBundleRef> b = bundleAt(flat);
  ASSERT_TRUE(b);
  EXPECT_EQ(textOf(CFBundleGetIdentifier(b)), "test.scratch.Flat");
  // For a flat bundle the resources directory is the bundle folder itself.
  EXPECT_EQ(takePath(CFBundleCopyResourcesDirectoryURL(b)), flat);
  EXPECT_EQ(takePath(CFBundleCopyResourceURL(b, CFSTR("data"), CFSTR("bin"), nullptr)), flat + "/data.bin");
  EXPECT_EQ(takeText(CFBundleCopyLocalizedString(b, CFSTR("a"), nullptr, nullptr)), "b");
}

TEST(BundleStrings, MalformedTablesKeepWhatCameBefore) {
  ScratchDir dir;
  std::string root = dir.sub("S.bundle");
  testsupport::makeDirs(root + "/Contents/Resources");
  testsupport::writeFile(root + "/Contents/Resources/Localizable.strings",
                         "\"good\" = \"yes\";\n\"broken\" = \"no end;\n\"later\" = \"never\";\n");
  testsupport::writeFile(root + "/Contents/Resources/Pair.strings", "\"pair\" = \"\\UD83D\\UDE00\";");
  CFRef<CFBundleRef> b = bundleAt(root);
  EXPECT_EQ(takeText(CFBundleCopyLocalizedString(b, CFSTR("good"), nullptr, nullptr)), "yes");
  // The entry after the error was never read, so the lookup falls back to the key.
  EXPECT_EQ(takeText(CFBundleCopyLocalizedString(b, CFSTR("later"), nullptr, nullptr)), "later");
  // Two \U escapes that form a surrogate pair combine into one character, encoded as four UTF-8
  // bytes.
  EXPECT_EQ(takeText(CFBundleCopyLocalizedString(b, CFSTR("pair"), nullptr, CFSTR("Pair"))), "\xF0\x9F\x98\x80");
}

// ---- The main bundle ---------------------------------------------------------------------

std::map<std::string, std::string> runHost(const std::string &exe) {
  std::map<std::string, std::string> out;
  // The path is wrapped in single quotes so the shell reads it as one word even if it holds
  // spaces.
  FILE *p = popen(("'" + exe + "'").c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string l = line;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    size_t eq = l.find('=');
    // Lines are split at the first equals sign, so values may contain more of them; lines without
    // one are skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  // The raw pclose status is stored, so "0" means the host ran and exited with zero; if popen
  // failed the key is absent, and reading it yields an empty string.
  out["status"] = std::to_string(pclose(p));
  return out;
}

TEST(MainBundle, IsTheApplicationBundleHoldingTheExecutable) {
  std::string app = std::string(PS_BIN_DIR) + "/FixtureHost.app";
  std::string exe = app + "/Contents/MacOS/FixtureHost";
  ASSERT_TRUE(testsupport::exists(exe)) << exe;
  // The host prints key=value lines describing its main bundle, which the checks below compare
  // with the layout of the application bundle.
  auto r = runHost(exe);
  EXPECT_EQ(r["status"], "0");
  // An executable in Contents/MacOS makes the enclosing .app folder the main bundle, not the MacOS
  // folder.
  EXPECT_EQ(r["bundle"], app);
  EXPECT_EQ(r["identifier"], "test.fixture.Host");
  EXPECT_EQ(r["executable"], exe);
  EXPECT_EQ(r["resource"], app + "/Contents/Resources/greeting.txt");
  EXPECT_EQ(r["MCADebug"], "true");
  EXPECT_EQ(r["loaded"], "1");
  EXPECT_EQ(r["same"], "1");
  EXPECT_EQ(r["nsbundle"], app);
}

TEST(MainBundle, IsTheExecutablesFolderOutsideAnApplicationBundle) {
  ScratchDir dir;
  std::string tools = dir.sub("tools");
  testsupport::makeDirs(tools);
  std::string exe = tools + "/host-copy";
  // The same binary copied outside any application bundle shows how the main bundle is chosen for
  // a bare executable.
  std::filesystem::copy_file(std::string(PS_BIN_DIR) + "/FixtureHost.app/Contents/MacOS/FixtureHost", exe);
  auto r = runHost(exe);
  EXPECT_EQ(r["status"], "0");
  // Outside an application bundle, the main bundle is the folder holding the executable, with no
  // Info.plist and so no identifier.
  EXPECT_EQ(r["bundle"], tools);
  EXPECT_EQ(r["identifier"], "<null>");
  EXPECT_EQ(r["executable"], exe);
  EXPECT_EQ(r["loaded"], "1");

  // This test program itself is such a case.
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_TRUE(main);
  char self[4096];
  // One byte is held back because readlink does not add a terminating zero; the next lines add it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::string selfPath = self;
  EXPECT_EQ(takePath(CFBundleCopyExecutableURL(main)), selfPath);
  // The expected bundle path is the executable path up to its last slash.
  EXPECT_EQ(takePath(CFBundleCopyBundleURL(main)), selfPath.substr(0, selfPath.rfind('/')));
  // Repeated calls return the same main bundle object.
  EXPECT_EQ(CFBundleGetMainBundle(), main);
}

}  // namespace
