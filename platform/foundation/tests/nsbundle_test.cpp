// nsbundle_test.cpp: the NSBundle methods, written over CFBundle.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "testsupport/support.h"

namespace {

// Answers "<nil>" for null. Text that fails to convert, including text too long for the 4096-byte
// buffer, answers "<unconvertible>".
std::string str(const NSString *s) {
  if (!s) return "<nil>";
  char buf[4096];
  if (!CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8)) return "<unconvertible>";
  return buf;
}

// Makes a UTF-8 string from the bytes and autoreleases it, so the fixture's pool frees it and
// callers never release it.
NSString *ns(const std::string &s) {
  return static_cast<NSString *>(ps::obj(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(s.data()),
                                                                 static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8,
                                                                 false))
                                     ->autorelease());
}

// Each test runs in its own autorelease pool, which frees the strings made by ns.
class NSBundleTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_ = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool_); }
  uintptr_t pool_ = 0;
};

TEST_F(NSBundleTest, PlugInBundleThroughTheObjectFace) {
  std::string path = testsupport::bundlePath("FixturePlugA");
  NSBundle *b = NSBundle::bundleWithPath_(ns(path));
  ASSERT_TRUE(b) << path;
  EXPECT_EQ(b->typeID(), static_cast<CFTypeID>(kPSTypeIDBundle));
  EXPECT_TRUE(b->isKindOfClass(NSBundle::class_()));
  // Asking again for the same path answers the same bundle object, and so does a lookup by its
  // identifier.
  EXPECT_EQ(NSBundle::bundleWithPath_(ns(path)), b);
  EXPECT_EQ(NSBundle::bundleWithIdentifier_(ns("test.fixture.PlugA")), b);
  EXPECT_EQ(str(b->bundlePath()), path);
  EXPECT_EQ(str(b->executablePath()), testsupport::bundleExecutable("FixturePlugA"));
  EXPECT_EQ(str(b->bundleIdentifier()), "test.fixture.PlugA");
  EXPECT_EQ(str(b->resourcePath()), path + "/Contents/Resources");
  EXPECT_EQ(str(static_cast<NSString *>(b->objectForInfoDictionaryKey_(ns("CFBundleVersion")))), "1.2.3b4");
  // The seven entries are those of the fixture bundle's info dictionary.
  EXPECT_EQ(b->infoDictionary()->count(), 7u);
  // A plug-in starts unloaded; load loads its executable, after which isLoaded answers true.
  EXPECT_FALSE(b->isLoaded());
  EXPECT_TRUE(b->load());
  EXPECT_TRUE(b->isLoaded());
  // A path with nothing at it, and a nil path, both give no bundle.
  EXPECT_EQ(NSBundle::bundleWithPath_(ns(path + "-missing")), nullptr);
  EXPECT_EQ(NSBundle::bundleWithPath_(nullptr), nullptr);
}

// The bundle folder built here has resources but no info file or executable, so the identifier and
// executable path are nil and the info dictionary is empty.
TEST_F(NSBundleTest, ResourcesAndLocalizedStrings) {
  testsupport::ScratchDir dir;
  std::string root = dir.sub("R.bundle");
  std::string res = root + "/Contents/Resources";
  testsupport::makeDirs(res + "/de.lproj");
  testsupport::writeFile(res + "/data.json", "{}");
  testsupport::writeFile(res + "/de.lproj/Localizable.strings", "\"Yes\" = \"Ja\";");
  testsupport::writeFile(res + "/de.lproj/Menu.strings", "\"Open\" = \"\\U00D6ffnen\";");
  // LANGUAGE, LC_ALL and LC_MESSAGES are cleared so that only LANG chooses the language, and
  // German is preferred.
  testsupport::ScopedEnv language("LANGUAGE", nullptr), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  testsupport::ScopedEnv lang("LANG", "de_DE.UTF-8");
  NSBundle *b = NSBundle::bundleWithPath_(ns(root));
  ASSERT_TRUE(b);
  EXPECT_EQ(str(b->pathForResource_ofType_(ns("data"), ns("json"))), res + "/data.json");
  EXPECT_EQ(b->pathForResource_ofType_(ns("none"), ns("json")), nullptr);
  // The localization asked for as "German" is found in de.lproj.
  EXPECT_EQ(str(b->pathForResource_ofType_inDirectory_forLocalization_(ns("Menu"), ns("strings"), nullptr, ns("German"))),
            res + "/de.lproj/Menu.strings");
  // A nil table means Localizable.strings, which maps "Yes" to "Ja".
  EXPECT_EQ(str(b->localizedStringForKey_value_table_(ns("Yes"), nullptr, nullptr)), "Ja");
  // The \U00D6 escape in the strings file is decoded to Ö, which is C3 96 in UTF-8.
  EXPECT_EQ(str(b->localizedStringForKey_value_table_(ns("Open"), nullptr, ns("Menu"))), "\xC3\x96" "ffnen");
  // A key found in no table answers the given value.
  EXPECT_EQ(str(b->localizedStringForKey_value_table_(ns("No"), ns("Nein?"), nullptr)), "Nein?");
  EXPECT_EQ(b->localizations()->count(), 1u);
  EXPECT_EQ(b->executablePath(), nullptr);
  EXPECT_EQ(b->infoDictionary()->count(), 0u);
  EXPECT_EQ(b->bundleIdentifier(), nullptr);
}

TEST_F(NSBundleTest, MainBundleIsTheProgramsFolder) {
  NSBundle *main = NSBundle::mainBundle();
  ASSERT_TRUE(main);
  EXPECT_EQ(main, CFBundleGetMainBundle());
  char self[4096];
  // readlink does not add a terminating NUL, hence the size minus 1 and the explicit terminator
  // after it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::string exe = self;
  EXPECT_EQ(str(main->executablePath()), exe);
  // The main bundle's path is the folder that holds the running executable.
  EXPECT_EQ(str(main->bundlePath()), exe.substr(0, exe.rfind('/')));
  EXPECT_TRUE(main->isLoaded());
}

}  // namespace
