// launchservices_test.cpp: item-kind flags, type and creator over a table of fixtures, the
// request mask, and the application lookup by creator code, bundle identifier and name.
#include "cs_test_support.hpp"
#include "testsupport/cf.h"

using namespace cstest;
using testsupport::ScopedEnv;
using testsupport::textOf;
using testsupport::ScratchDir;

namespace {

constexpr OSType kTdRm = PS_FOURCC('T', 'd', 'R', 'm');
constexpr OSType kTvLf = PS_FOURCC('T', 'v', 'L', 'f');
constexpr LSItemInfoFlags kFileFlags = kLSItemInfoIsPlainFile;
constexpr LSItemInfoFlags kAppFlags =
    kLSItemInfoIsPackage | kLSItemInfoIsApplication | kLSItemInfoIsContainer | kLSItemInfoIsNativeApp;

void writeInfoPlist(const std::string &bundle, const std::string &entries) {
  testsupport::makeDirs(bundle + "/Contents");
  testsupport::writeFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\">\n<dict>\n" +
                             entries + "</dict>\n</plist>\n");
}

void writeApp(const std::string &bundle, const char *signature, const char *identifier) {
  writeInfoPlist(bundle, std::string("\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n") +
                             "\t<key>CFBundleSignature</key>\n\t<string>" + signature + "</string>\n" +
                             "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n" +
                             "\t<key>CFBundleIconFile</key>\n\t<string>icon.icns</string>\n");
}

// Gives a file Finder information by hand (type, creator, flags) in its sidecar.
void writeFinderInfo(const std::string &path, const char *type, const char *creator, uint16_t flags) {
  std::string fi(type, 4);
  fi += std::string(creator, 4);
  put16(&fi, flags);
  fi += std::string(32 - fi.size(), '\0');
  std::string dir = path.substr(0, path.rfind('/')), leaf = path.substr(path.rfind('/') + 1);
  testsupport::writeFile(dir + "/._" + leaf, handMadeSidecar(fi, ""));
}

void release(LSItemInfoRecord &r) {
  if (r.extension) CFRelease(r.extension);
  if (r.iconFileName) CFRelease(r.iconFileName);
  r.extension = r.iconFileName = nullptr;
}

class LaunchServicesTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
};

TEST_F(LaunchServicesTest, ItemKindsTypesAndCreators) {
  testsupport::writeFile(dir + "/notes.txt", "x");
  testsupport::writeFile(dir + "/typed", "x");
  writeFinderInfo(dir + "/typed", "TEXT", "ttxt", 0);
  testsupport::makeDirs(dir + "/Folder");
  writeApp(dir + "/Viewer.app", "TdRm", "com.talvo.viewer");
  testsupport::makeDirs(dir + "/Tool.bundle/Contents");
  testsupport::writeFile(dir + "/Tool.bundle/Contents/PkgInfo", "BNDLTvLf");
  writeInfoPlist(dir + "/Docs", "");  // no extension, but Contents/Info.plist
  testsupport::writeFile(dir + "/.hidden", "x");
  testsupport::writeFile(dir + "/flagged", "x");
  writeFinderInfo(dir + "/flagged", "TEXT", "ttxt", kIsInvisible);
  testsupport::writeFile(dir + "/alias", "x");
  writeFinderInfo(dir + "/alias", "fdrp", "MACS", kIsAlias);
  testsupport::writeFile(dir + "/Carbon App", "x");
  writeFinderInfo(dir + "/Carbon App", "APPL", "CARB", 0);
  testsupport::writeFile(dir + "/Report.pdf", "x");
  writeFinderInfo(dir + "/Report.pdf", "PDF ", "prvw", 0x0010);  // extension hidden
  ASSERT_EQ(symlink("notes.txt", (dir + "/link").c_str()), 0);

  struct Case {
    std::string path;
    bool followLink;
    LSItemInfoFlags flags;
    const char *type, *creator, *extension, *icon;
  };
  const Case cases[] = {
      {dir + "/notes.txt", true, kFileFlags, "\0\0\0\0", "\0\0\0\0", "txt", nullptr},
      {dir + "/typed", true, kFileFlags, "TEXT", "ttxt", nullptr, nullptr},
      {dir + "/Folder", true, kLSItemInfoIsContainer, "fold", "MACS", nullptr, nullptr},
      {dir + "/Viewer.app", true, kAppFlags, "APPL", "TdRm", "app", "icon.icns"},
      {dir + "/Tool.bundle", true, kLSItemInfoIsPackage | kLSItemInfoIsContainer, "BNDL", "TvLf", "bundle", nullptr},
      {dir + "/Docs", true, kLSItemInfoIsPackage | kLSItemInfoIsContainer, "BNDL", "????", nullptr, nullptr},
      {dir + "/.hidden", true, kFileFlags | kLSItemInfoIsInvisible, "\0\0\0\0", "\0\0\0\0", nullptr, nullptr},
      {dir + "/flagged", true, kFileFlags | kLSItemInfoIsInvisible, "TEXT", "ttxt", nullptr, nullptr},
      {dir + "/alias", true, kFileFlags | kLSItemInfoIsAliasFile, "fdrp", "MACS", nullptr, nullptr},
      {dir + "/link", false, kFileFlags | kLSItemInfoIsAliasFile | kLSItemInfoIsSymlink, "slnk", "rhap", nullptr, nullptr},
      {dir + "/Carbon App", true, kFileFlags | kLSItemInfoIsApplication | kLSItemInfoIsNativeApp, "APPL", "CARB", nullptr, nullptr},
      {dir + "/Report.pdf", true, kFileFlags | kLSItemInfoExtensionIsHidden, "PDF ", "prvw", "pdf", nullptr},
      {"/", true, kLSItemInfoIsContainer | kLSItemInfoIsVolume, "disk", "MACS", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    FSRef ref = c.followLink ? refOf(c.path) : linkRefOf(c.path);
    LSItemInfoRecord r;
    memset(&r, 0xA5, sizeof r);
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestAllInfo, &r), noErr);
    EXPECT_EQ(val(r.flags), c.flags) << std::hex << r.flags;
    EXPECT_EQ(val(r.filetype), PS_FOURCC(c.type[0], c.type[1], c.type[2], c.type[3]));
    EXPECT_EQ(val(r.creator), PS_FOURCC(c.creator[0], c.creator[1], c.creator[2], c.creator[3]));
    EXPECT_EQ(textOf(r.extension), c.extension ? c.extension : "<null>");
    EXPECT_EQ(textOf(r.iconFileName), c.icon ? c.icon : "<null>");
    EXPECT_EQ(val(r.kindID), kLSUnknownKindID);
    release(r);

    // The same through a URL.
    ps::CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
    ASSERT_TRUE(url);
    ASSERT_EQ(LSCopyItemInfoForURL(url, kLSRequestAllFlags, &r), noErr);
    EXPECT_EQ(val(r.flags), c.flags);
  }
}

TEST_F(LaunchServicesTest, RequestMaskIsHonoured) {
  std::string app = dir + "/Viewer.app";
  writeApp(app, "TdRm", "com.talvo.viewer");
  writeFinderInfo(app, "\0\0\0\0", "\0\0\0\0", 0x0010);
  FSRef ref = refOf(app);
  struct Case {
    LSRequestedInfo mask;
    LSItemInfoFlags flags;
    bool typeCreator, extension, icon;
  };
  const Case cases[] = {
      {kLSRequestTypeCreator, 0, true, false, false},
      {kLSRequestExtension, 0, false, true, false},
      {kLSRequestIconAndKind, 0, false, false, true},
      {kLSRequestBasicFlagsOnly, kLSItemInfoIsPackage | kLSItemInfoIsApplication | kLSItemInfoIsContainer, false, false, false},
      {kLSRequestAppTypeFlags, kLSItemInfoIsNativeApp, false, false, false},
      {kLSRequestExtensionFlagsOnly, kLSItemInfoExtensionIsHidden, false, false, false},
      {kLSRequestAllFlags | kLSRequestTypeCreator, kAppFlags | kLSItemInfoExtensionIsHidden, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << c.mask);
    LSItemInfoRecord r;
    memset(&r, 0xA5, sizeof r);
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, c.mask, &r), noErr);
    EXPECT_EQ(val(r.flags), c.flags);
    EXPECT_EQ(val(r.filetype), c.typeCreator ? PS_FOURCC('A', 'P', 'P', 'L') : 0u);
    EXPECT_EQ(val(r.creator), c.typeCreator ? kTdRm : 0u);
    EXPECT_EQ(r.extension != nullptr, c.extension);
    EXPECT_EQ(r.iconFileName != nullptr, c.icon);
    EXPECT_EQ(val(r.kindID), 0u);
    release(r);
  }
}

TEST_F(LaunchServicesTest, FailuresLeaveNothingToRelease) {
  LSItemInfoRecord r;
  memset(&r, 0xA5, sizeof r);
  EXPECT_EQ(LSCopyItemInfoForRef(nullptr, kLSRequestAllInfo, &r), paramErr);
  FSRef ref = refOf(dir);
  EXPECT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestAllInfo, nullptr), paramErr);
  std::string missing = dir + "/missing";
  ps::CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(missing.c_str()), CFIndex(missing.size()), false));
  EXPECT_EQ(LSCopyItemInfoForURL(url, kLSRequestAllInfo, &r), fnfErr);
  EXPECT_EQ(LSCopyItemInfoForURL(nullptr, kLSRequestAllInfo, &r), paramErr);
  EXPECT_EQ(val(r.flags), 0xA5A5A5A5u);  // failures write nothing
}

TEST_F(LaunchServicesTest, KindStrings) {
  testsupport::writeFile(dir + "/notes.txt", "x");
  testsupport::makeDirs(dir + "/Folder");
  writeApp(dir + "/Viewer.app", "TdRm", "com.talvo.viewer");
  const std::pair<std::string, const char *> cases[] = {
      {dir + "/notes.txt", "Plain text document"},
      {dir + "/Folder", "Folder"},
      {dir + "/Viewer.app", "Application"},
      {"/", "Volume"},
  };
  for (const auto &[path, kind] : cases) {
    FSRef ref = refOf(path);
    CFStringRef s = nullptr;
    ASSERT_EQ(LSCopyKindStringForRef(&ref, &s), noErr);
    EXPECT_EQ(textOf(s), kind);
    CFRelease(s);
  }
}

class FindApplicationTest : public LaunchServicesTest {
 protected:
  std::string home = dir + "/home", local = dir + "/local";
  ScopedEnv envHome{"HOME", home.c_str()};
  ScopedEnv envLocal{"PLATFORM_LOCAL_DOMAIN", local.c_str()};
  void SetUp() override {
    writeApp(home + "/Applications/Sub/Deeper/Darkroom.app", "TdRm", "com.talvo.darkroom");
    writeApp(local + "/Applications/Talvo Software/Lumen.app", "TvLf", "com.talvo.lumen");
    writeApp(local + "/Applications/Both.app", "BOTH", "com.example.local");
    writeApp(home + "/Applications/Both.app", "BOTH", "com.example.user");
    writeApp(dir + "/elsewhere/Other.app", "OTHR", "com.example.other");
    // Applications inside another package are not looked at.
    writeApp(local + "/Applications/Suite.app/Contents/Helpers/Helper.app", "HELP", "com.example.helper");
    writeApp(local + "/Applications/Suite.app", "SUIT", "com.example.suite");
  }

  OSStatus find(OSType creator, CFStringRef bundleID, CFStringRef name, std::string *path) {
    FSRef ref;
    CFURLRef url = nullptr;
    OSStatus err = LSFindApplicationForInfo(creator, bundleID, name, &ref, &url);
    if (err == noErr) {
      *path = pathOf(ref);
      UInt8 buf[1024];
      EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf));
      EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), *path);
      CFRelease(url);
    }
    return err;
  }
};

TEST_F(FindApplicationTest, ByCreatorIdentifierAndName) {
  struct Case {
    OSType creator;
    CFStringRef bundleID, name;
    std::string expected;  // empty: not found
  };
  const Case cases[] = {
      {kTdRm, nullptr, nullptr, home + "/Applications/Sub/Deeper/Darkroom.app"},
      {kTvLf, nullptr, nullptr, local + "/Applications/Talvo Software/Lumen.app"},
      {0, CFSTR("COM.TALVO.LUMEN"), nullptr, local + "/Applications/Talvo Software/Lumen.app"},
      {0, nullptr, CFSTR("lumen"), local + "/Applications/Talvo Software/Lumen.app"},
      {0, nullptr, CFSTR("Darkroom.app"), home + "/Applications/Sub/Deeper/Darkroom.app"},
      {kTvLf, CFSTR("com.talvo.lumen"), CFSTR("Lumen"), local + "/Applications/Talvo Software/Lumen.app"},
      {PS_FOURCC('B', 'O', 'T', 'H'), nullptr, nullptr, home + "/Applications/Both.app"},  // user domain first
      {kTvLf, nullptr, CFSTR("Darkroom"), ""},
      {PS_FOURCC('O', 'T', 'H', 'R'), nullptr, nullptr, ""},  // outside the searched folders
      {PS_FOURCC('H', 'E', 'L', 'P'), nullptr, nullptr, ""},  // inside another application
      {PS_FOURCC('N', 'O', 'N', 'E'), nullptr, nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    std::string path;
    OSStatus err = find(c.creator, c.bundleID, c.name, &path);
    if (c.expected.empty()) {
      EXPECT_EQ(err, kLSApplicationNotFoundErr);
    } else {
      ASSERT_EQ(err, noErr);
      EXPECT_EQ(path, realPath(c.expected));
    }
  }
}

TEST_F(FindApplicationTest, ArgumentsAndOutputs) {
  FSRef ref;
  CFURLRef url = nullptr;
  EXPECT_EQ(LSFindApplicationForInfo(kLSUnknownCreator, nullptr, nullptr, &ref, &url), paramErr);
  EXPECT_EQ(LSFindApplicationForInfo(kTdRm, nullptr, nullptr, nullptr, nullptr), paramErr);
  ASSERT_EQ(LSFindApplicationForInfo(kTdRm, nullptr, nullptr, nullptr, &url), noErr);  // a URL alone
  ASSERT_TRUE(url);
  CFRelease(url);
  ASSERT_EQ(LSFindApplicationForInfo(kTdRm, nullptr, nullptr, &ref, nullptr), noErr);  // a reference alone
  EXPECT_EQ(pathOf(ref), realPath(home + "/Applications/Sub/Deeper/Darkroom.app"));

  // Without an Applications folder in either domain nothing is found.
  ScopedEnv noHome("HOME", (dir + "/empty").c_str());
  ScopedEnv noLocal("PLATFORM_LOCAL_DOMAIN", (dir + "/empty").c_str());
  EXPECT_EQ(LSFindApplicationForInfo(kTdRm, nullptr, nullptr, &ref, nullptr), kLSApplicationNotFoundErr);
}

}  // namespace
