// launchservices_test.cpp: item-kind flags, type and creator over a table of fixtures, the
// request mask, the application lookup by creator code, bundle identifier and name, the
// application that claims an item or URL, and opening through applications and the opener.
#include "cs_test_support.hpp"
#include "testsupport/cf.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

using namespace cstest;
using testsupport::readIfExists;
using testsupport::ScopedEnv;
using testsupport::writeRecorder;
using testsupport::textOf;
using testsupport::ScratchDir;

namespace {

constexpr OSType kTdRm = PS_FOURCC('T', 'd', 'R', 'm');
constexpr OSType kTvLf = PS_FOURCC('T', 'v', 'L', 'f');
constexpr LSItemInfoFlags kFileFlags = kLSItemInfoIsPlainFile;
// The full flag set expected for an application bundle; the mask test shows native-app comes only
// with kLSRequestAppTypeFlags.
constexpr LSItemInfoFlags kAppFlags =
    kLSItemInfoIsPackage | kLSItemInfoIsApplication | kLSItemInfoIsContainer | kLSItemInfoIsNativeApp;

// Creates Contents first, then wraps the already formatted key/value lines in entries in the
// plist's top-level dict; an empty entries string yields an empty dict, which still makes the
// folder a package.
void writeInfoPlist(const std::string &bundle, const std::string &entries) {
  testsupport::makeDirs(bundle + "/Contents");
  testsupport::writeFile(bundle + "/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\">\n<dict>\n" +
                             entries + "</dict>\n</plist>\n");
}

// The signature becomes the creator code and APPL the type; only the icon file's name is declared,
// and no icon file is written.
void writeApp(const std::string &bundle, const char *signature, const char *identifier) {
  writeInfoPlist(bundle, std::string("\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n") +
                             "\t<key>CFBundleSignature</key>\n\t<string>" + signature + "</string>\n" +
                             "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n" +
                             "\t<key>CFBundleIconFile</key>\n\t<string>icon.icns</string>\n");
}

// Gives a file Finder information by hand (type, creator, flags) in its sidecar.
void writeFinderInfo(const std::string &path, const char *type, const char *creator, uint16_t flags) {
  // The record is 32 bytes: 4 of type, 4 of creator, 2 of flags, then zero padding; 4 + 4 + 2 =
  // 10, so 22 zero bytes follow.
  std::string fi(type, 4);
  fi += std::string(creator, 4);
  put16(&fi, flags);
  fi += std::string(32 - fi.size(), '\0');
  // The sidecar sits beside the file as "._" plus its leaf name, so path must contain a '/'.
  std::string dir = path.substr(0, path.rfind('/')), leaf = path.substr(path.rfind('/') + 1);
  testsupport::writeFile(dir + "/._" + leaf, handMadeSidecar(fi, ""));
}

// The record's two strings are owned by the caller; nulling them after the release lets the same
// record be filled again without a stale pointer.
void release(LSItemInfoRecord &r) {
  if (r.extension) CFRelease(r.extension);
  if (r.iconFileName) CFRelease(r.iconFileName);
  r.extension = r.iconFileName = nullptr;
}

class LaunchServicesTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Resolved once so expected paths compare equal to the resolved paths the library hands back.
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
  // Finder flag 0x0010 is expected to surface as kLSItemInfoExtensionIsHidden.
  writeFinderInfo(dir + "/Report.pdf", "PDF ", "prvw", 0x0010);  // extension hidden
  // A relative link; its case uses linkRefOf so the link itself, not notes.txt, is examined.
  ASSERT_EQ(symlink("notes.txt", (dir + "/link").c_str()), 0);

  struct Case {
    std::string path;
    bool followLink;
    LSItemInfoFlags flags;
    const char *type, *creator, *extension, *icon;
  };
  // Four NUL characters stand for a zero type or creator; a null extension or icon is expected to
  // print as "<null>" through textOf.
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
    // Filling with 0xA5 makes any field the call forgets to set show up, instead of passing by a
    // lucky zero.
    memset(&r, 0xA5, sizeof r);
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestAllInfo, &r), noErr);
    EXPECT_EQ(val(r.flags), c.flags) << std::hex << r.flags;
    EXPECT_EQ(val(r.filetype), PS_FOURCC(c.type[0], c.type[1], c.type[2], c.type[3]));
    EXPECT_EQ(val(r.creator), PS_FOURCC(c.creator[0], c.creator[1], c.creator[2], c.creator[3]));
    EXPECT_EQ(textOf(r.extension), c.extension ? c.extension : "<null>");
    EXPECT_EQ(textOf(r.iconFileName), c.icon ? c.icon : "<null>");
    // Even with every kind of information requested, the kind ID stays unknown.
    EXPECT_EQ(val(r.kindID), kLSUnknownKindID);
    release(r);

    // The same through a URL.
    ps::CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
    ASSERT_TRUE(url);
    // Only flags are requested through the URL, so only flags are compared, and the record's
    // strings stay null from release.
    ASSERT_EQ(LSCopyItemInfoForURL(url, kLSRequestAllFlags, &r), noErr);
    EXPECT_EQ(val(r.flags), c.flags);
  }
}

TEST_F(LaunchServicesTest, RequestMaskIsHonoured) {
  std::string app = dir + "/Viewer.app";
  writeApp(app, "TdRm", "com.talvo.viewer");
  // The sidecar's type and creator are zero, yet the cases still expect APPL and TdRm, so for a
  // bundle the Info.plist values win; only the hidden-extension flag is taken from it.
  writeFinderInfo(app, "\0\0\0\0", "\0\0\0\0", 0x0010);
  FSRef ref = refOf(app);
  struct Case {
    LSRequestedInfo mask;
    LSItemInfoFlags flags;
    bool typeCreator, extension, icon;
  };
  // Each mask must fill only its own fields and zero the rest rather than leave 0xA5 there; basic
  // flags, for example, omit native-app and the hidden extension.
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
    // The kind ID is cleared to zero whatever the mask.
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
  // Four failing calls, yet the record still holds the fill pattern.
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
    // Each kind string comes back owned and is released once compared.
    CFRelease(s);
  }
}

class FindApplicationTest : public LaunchServicesTest {
 protected:
  // home and local are declared before the ScopedEnv members that read their c_str(), and members
  // initialise in declaration order, so swapping them would read empty strings.
  std::string home = dir + "/home", local = dir + "/local";
  ScopedEnv envHome{"HOME", home.c_str()};
  ScopedEnv envLocal{"PLATFORM_LOCAL_DOMAIN", local.c_str()};
  void SetUp() override {
    // Two levels of subfolders show that the search descends below Applications.
    writeApp(home + "/Applications/Sub/Deeper/Darkroom.app", "TdRm", "com.talvo.darkroom");
    writeApp(local + "/Applications/Talvo Software/Lumen.app", "TvLf", "com.talvo.lumen");
    // Both domains hold an application with the same creator; the user domain's copy is the one
    // expected.
    writeApp(local + "/Applications/Both.app", "BOTH", "com.example.local");
    writeApp(home + "/Applications/Both.app", "BOTH", "com.example.user");
    writeApp(dir + "/elsewhere/Other.app", "OTHR", "com.example.other");
    // Applications inside another package are not looked at.
    writeApp(local + "/Applications/Suite.app/Contents/Helpers/Helper.app", "HELP", "com.example.helper");
    writeApp(local + "/Applications/Suite.app", "SUIT", "com.example.suite");
  }

  // On success the reference and the URL must name the same path; the URL is released here, and on
  // failure path is left as it was.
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
  // Bundle identifiers and names match without regard to case, and a name may omit ".app"; when
  // several criteria are given all must match, so kTvLf with the name Darkroom finds nothing.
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
  // An unknown creator with no identifier or name is a parameter error, as is asking for neither
  // output; either output alone suffices.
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

// ---- Which application opens an item --------------------------------------------------------

namespace {

// A document-type entry of CFBundleDocumentTypes: its role (nullptr: none given), extensions and
// file types.
struct DocType {
  // A null role means no CFBundleTypeRole key is written at all.
  const char *role;
  std::vector<std::string> extensions, types;
};

// An empty list yields "", so the key is left out entirely; Reader.app's empty type list writes no
// CFBundleTypeOSTypes.
std::string stringArray(const char *key, const std::vector<std::string> &values) {
  if (values.empty()) return "";
  std::string s = std::string("\t\t\t<key>") + key + "</key>\n\t\t\t<array>\n";
  for (const std::string &v : values) s += "\t\t\t\t<string>" + v + "</string>\n";
  return s + "\t\t\t</array>\n";
}

// An application bundle whose executable is Contents/MacOS/x (not written here) claiming the
// given document types and URL schemes.
void writeClaimingApp(const std::string &bundle, const std::vector<DocType> &docTypes,
                      const std::vector<std::string> &schemes = {}) {
  // The executable x is declared but never created, so launching such a bundle is expected to fail
  // with kLSNoExecutableErr.
  std::string entries = "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
                        "\t<key>CFBundleExecutable</key>\n\t<string>x</string>\n";
  if (!docTypes.empty()) {
    entries += "\t<key>CFBundleDocumentTypes</key>\n\t<array>\n";
    for (const DocType &t : docTypes) {
      entries += "\t\t<dict>\n";
      if (t.role) entries += std::string("\t\t\t<key>CFBundleTypeRole</key>\n\t\t\t<string>") + t.role + "</string>\n";
      entries += stringArray("CFBundleTypeExtensions", t.extensions) + stringArray("CFBundleTypeOSTypes", t.types);
      entries += "\t\t</dict>\n";
    }
    entries += "\t</array>\n";
  }
  // All URL schemes go into one dictionary with the Viewer role.
  if (!schemes.empty())
    entries += "\t<key>CFBundleURLTypes</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>CFBundleTypeRole</key>\n"
               "\t\t\t<string>Viewer</string>\n" +
               stringArray("CFBundleURLSchemes", schemes) + "\t\t</dict>\n\t</array>\n";
  writeInfoPlist(bundle, entries);
}

// The path need not exist; false marks the URL as not a directory.
ps::CFRef<CFURLRef> fileURL(const std::string &path) {
  return ps::CFRef<CFURLRef>(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(path.c_str()), CFIndex(path.size()), false));
}

// The temporary CFString lives until the end of the full expression, after the URL has been made
// from it.
ps::CFRef<CFURLRef> urlOf(const char *text) {
  return ps::CFRef<CFURLRef>(CFURLCreateWithString(nullptr, ps::CFRef<CFStringRef>(testsupport::cfString(text)), nullptr));
}

// A scratch user, local and system domain.
class DomainsTest : public LaunchServicesTest {
 protected:
  std::string home = dir + "/home", local = dir + "/local", system = dir + "/system";
  ScopedEnv envHome{"HOME", home.c_str()};
  ScopedEnv envLocal{"PLATFORM_LOCAL_DOMAIN", local.c_str()};
  // The system domain is chosen by its own variable, so each domain can be emptied separately.
  ScopedEnv envSystem{"PLATFORM_SYSTEM_DOMAIN", system.c_str()};
};

class AppForItemTest : public DomainsTest {
 protected:
  void SetUp() override {
    // Editor.app claims two extensions and the file type TEXT, all with the Editor role.
    writeClaimingApp(home + "/Applications/Editor.app", {{"Editor", {"txt", "MD"}, {"TEXT"}}});
    writeClaimingApp(home + "/Applications/Reader.app", {{"Viewer", {"pdf"}, {}}});
    writeClaimingApp(local + "/Applications/Alpha.app", {{"Editor", {"txt"}, {}}});  // after the user's Editor
    // The "*" extension is a wildcard claim, limited to the Viewer role.
    writeClaimingApp(local + "/Applications/Anything.app", {{"Viewer", {"*"}, {}}});
    writeClaimingApp(local + "/Applications/Browser.app", {}, {"talvo"});
    writeClaimingApp(system + "/Applications/Tools/Shell.app", {{"Shell", {"sh"}, {}}});
    writeClaimingApp(system + "/Applications/Icons.app", {{"None", {"png"}, {}}});
    // With no role key, the cases expect this type claim to count for the Editor role; "****" is a
    // file-type wildcard.
    writeClaimingApp(system + "/Applications/Typed.app", {{nullptr, {}, {"TdRm", "****"}}});  // no role: an editor's
  }

  // The application's path for an item, or "" for kLSApplicationNotFoundErr.
  std::string appFor(const FSRef &item, LSRolesMask roles) {
    FSRef app;
    CFURLRef url = nullptr;
    OSStatus err = LSGetApplicationForItem(&item, roles, &app, &url);
    if (err == kLSApplicationNotFoundErr) return "";
    EXPECT_EQ(err, noErr);
    if (err != noErr) return "<error>";
    EXPECT_EQ(testsupport::takePath(url), pathOf(app));
    return pathOf(app);
  }
};

TEST_F(AppForItemTest, ClaimsByExtensionTypeRoleAndWildcard) {
  for (const char *name : {"notes.txt", "README.MD", "report.pdf", "data.bin", "run.sh", "icon.png", "typed"})
    testsupport::writeFile(dir + "/" + name, "x");
  writeFinderInfo(dir + "/typed", "TEXT", "ttxt", 0);
  testsupport::writeFile(dir + "/doc", "x");
  // The type TdRm is claimed only by Typed.app's type list.
  writeFinderInfo(dir + "/doc", "TdRm", "????", 0);
  testsupport::makeDirs(dir + "/Folder");
  // Outside every domain and claiming nothing; the cases expect it to open itself.
  writeClaimingApp(dir + "/Elsewhere.app", {});
  ASSERT_EQ(symlink("notes.txt", (dir + "/link").c_str()), 0);

  const std::string editor = home + "/Applications/Editor.app", reader = home + "/Applications/Reader.app",
                    anything = local + "/Applications/Anything.app", shell = system + "/Applications/Tools/Shell.app",
                    icons = system + "/Applications/Icons.app", typed = system + "/Applications/Typed.app";
  struct Case {
    std::string item;
    LSRolesMask roles;
    std::string app;  // "" when nothing claims the item
  };
  // The order shown: user, then local, then system domain, yet a specific claim anywhere beats a
  // wildcard. A "None" role counts only when the mask includes it, and wildcards never take a
  // folder.
  const Case cases[] = {
      {"notes.txt", kLSRolesAll, editor},  // the user domain before the local one
      {"README.MD", kLSRolesAll, editor},  // extensions compare without regard to case
      {"typed", kLSRolesAll, editor},      // by file type
      {"link", kLSRolesAll, editor},       // a link is followed
      {"doc", kLSRolesAll, typed},         // by a type claim that has no role
      {"report.pdf", kLSRolesViewer, reader},
      {"report.pdf", kLSRolesEditor, typed},  // the editor's "****" wildcard
      {"data.bin", kLSRolesViewer, anything},
      {"data.bin", kLSRolesShell, ""},
      {"run.sh", kLSRolesAll, shell},     // a specific claim in the system domain beats a wildcard
      {"run.sh", kLSRolesViewer, anything},
      {"icon.png", kLSRolesAll, icons},   // a "None" claim counts when the mask asks for it
      {"icon.png", kLSRolesNone, icons},
      {"icon.png", kLSRolesViewer, anything},
      {"Folder", kLSRolesAll, ""},        // wildcards take no folder
      {"Elsewhere.app", kLSRolesShell, dir + "/Elsewhere.app"},  // an application opens itself
      {home + "/Applications/Reader.app", kLSRolesAll, reader},
  };
  for (const Case &c : cases) {
    // Absolute paths are used as they stand; other items are relative to dir.
    std::string item = c.item[0] == '/' ? c.item : dir + "/" + c.item;
    SCOPED_TRACE(::testing::Message() << c.item << " roles " << std::hex << c.roles);
    EXPECT_EQ(appFor(refOf(item), c.roles), c.app.empty() ? "" : realPath(c.app));
  }
}

TEST_F(AppForItemTest, NothingClaims) {
  testsupport::writeFile(dir + "/data.bin", "x");
  // With both wildcard claimers removed, nothing is left that claims data.bin.
  testsupport::removeTree(local + "/Applications/Anything.app");
  testsupport::removeTree(system + "/Applications/Typed.app");
  EXPECT_EQ(appFor(refOf(dir + "/data.bin"), kLSRolesAll), "");
  // Without any Applications folder.
  ScopedEnv noHome("HOME", (dir + "/none").c_str());
  ScopedEnv noLocal("PLATFORM_LOCAL_DOMAIN", (dir + "/none").c_str());
  ScopedEnv noSystem("PLATFORM_SYSTEM_DOMAIN", (dir + "/none").c_str());
  testsupport::writeFile(dir + "/notes.txt", "x");
  EXPECT_EQ(appFor(refOf(dir + "/notes.txt"), kLSRolesAll), "");
}

TEST_F(AppForItemTest, URLsAndArguments) {
  testsupport::writeFile(dir + "/notes.txt", "x");
  const std::string browser = realPath(local + "/Applications/Browser.app");
  struct Case {
    ps::CFRef<CFURLRef> url;
    std::string app;
  };
  // Schemes match without regard to case, as in "TALVO:thing"; a file URL goes through the item
  // lookup instead.
  const Case cases[] = {
      {urlOf("talvo://host/a"), browser},
      {urlOf("TALVO:thing"), browser},
      {urlOf("https://example.com/"), ""},
      {fileURL(dir + "/notes.txt"), realPath(home + "/Applications/Editor.app")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.app);
    CFURLRef app = nullptr;
    // No reference is requested, only the URL.
    OSStatus err = LSGetApplicationForURL(c.url, kLSRolesAll, nullptr, &app);
    EXPECT_EQ(err, c.app.empty() ? OSStatus(kLSApplicationNotFoundErr) : OSStatus(noErr));
    EXPECT_EQ(testsupport::takePath(app), c.app.empty() ? "<null>" : c.app);
  }
  FSRef ref = refOf(dir + "/notes.txt"), out;
  CFURLRef url = nullptr;
  EXPECT_EQ(LSGetApplicationForItem(nullptr, kLSRolesAll, &out, &url), paramErr);
  EXPECT_EQ(LSGetApplicationForItem(&ref, kLSRolesAll, nullptr, nullptr), paramErr);
  EXPECT_EQ(LSGetApplicationForURL(nullptr, kLSRolesAll, &out, &url), paramErr);
  // The failing calls must leave url null.
  EXPECT_EQ(url, nullptr);
  ASSERT_EQ(LSGetApplicationForItem(&ref, kLSRolesAll, &out, nullptr), noErr);  // a reference alone
  EXPECT_EQ(pathOf(out), realPath(home + "/Applications/Editor.app"));
}

// ---- Opening ------------------------------------------------------------------------------


class OpenTest : public DomainsTest {
 protected:
  // Expectations show each run of the recorder appends its argument in brackets on a line of
  // record.
  std::string record = dir + "/record", opener = dir + "/bin/opener", runtime = dir + "/runtime";
  ScopedEnv envOpen{"PLATFORM_OPEN_COMMAND", opener.c_str()};
  ScopedEnv envRuntime{"XDG_RUNTIME_DIR", runtime.c_str()};  // where launches record the front process
  void SetUp() override {
    testsupport::makeDirs(dir + "/bin");
    testsupport::makeDirs(runtime);
    writeRecorder(opener, record);
    // Names with a space, a quote, a semicolon, $() and & show whether any shell interprets them.
    for (const char *name : {"a.txt", "b c.txt", "it's; $(x) & y.txt"}) testsupport::writeFile(dir + "/" + name, "x");
  }
  OSStatus openURLs(std::vector<ps::CFRef<CFURLRef>> urls, CFURLRef app = nullptr, LSLaunchFlags flags = 0) {
    std::vector<const void *> values;
    for (auto &u : urls) values.push_back(u.get());
    ps::CFRef<CFArrayRef> items(CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks));
    // The fields are, in order: application, items, pass-through parameters, flags and
    // asynchronous reference constant.
    LSLaunchURLSpec spec = {app, items, nullptr, flags, nullptr};
    // A non-null sentinel, so the check below proves the call wrote null rather than leaving it
    // alone.
    CFURLRef launched = reinterpret_cast<CFURLRef>(uintptr_t(0xdeadbeef));
    OSStatus err = LSOpenFromURLSpec(&spec, &launched);
    EXPECT_EQ(launched, nullptr);  // only the opener ran, or the call failed
    return err;
  }
};

TEST_F(OpenTest, UnclaimedItemsGoToTheOpener) {
  const std::string a = realPath(dir + "/a.txt"), b = realPath(dir + "/b c.txt"), odd = realPath(dir + "/it's; $(x) & y.txt");
  CFURLRef launched = nullptr;
  EXPECT_EQ(LSOpenCFURLRef(fileURL(a), &launched), noErr);
  EXPECT_EQ(launched, nullptr);
  FSRef ref = refOf(b);
  EXPECT_EQ(LSOpenFSRef(&ref, nullptr), noErr);
  // Several at once, in order, one run each; names reach it untouched by any shell.
  EXPECT_EQ(openURLs({fileURL(odd), fileURL(a)}), noErr);
  EXPECT_EQ(openURLs({urlOf("https://example.com/a?b=c&d")}), noErr);
  EXPECT_EQ(openURLs({fileURL(dir)}), noErr);  // a folder no application claims
  // One line per item, in call order; the two-item call gives two runs, odd first.
  EXPECT_EQ(readIfExists(record), "[" + a + "]\n[" + b + "]\n[" + odd + "]\n[" + a +
                                  "]\n[https://example.com/a?b=c&d]\n[" + realPath(dir) + "]\n");
}

TEST_F(OpenTest, OpenerFailuresAndFallback) {
  const std::string a = realPath(dir + "/a.txt");
  // The opener's failure is the call's.
  writeRecorder(opener, record, 3);
  // Whatever makes the opener fail is reported as kLSApplicationNotFoundErr.
  EXPECT_EQ(LSOpenCFURLRef(fileURL(a), nullptr), kLSApplicationNotFoundErr);
  // A missing document never reaches it; the others still open, and the first error is answered.
  writeRecorder(opener, record);
  EXPECT_EQ(openURLs({fileURL(dir + "/missing.txt"), fileURL(a)}), fnfErr);
  // a.txt appears twice: once from the failing opener above and once from this run; missing.txt
  // never does.
  EXPECT_EQ(readIfExists(record), "[" + a + "]\n[" + a + "]\n");

  // Without the variable, xdg-open from $PATH; without that, nothing opens.
  testsupport::ScopedEnv unset("PLATFORM_OPEN_COMMAND", nullptr);
  std::string fallbackRecord = dir + "/fallback";
  testsupport::makeDirs(dir + "/xdg");
  writeRecorder(dir + "/xdg/xdg-open", fallbackRecord);
  {
    // The first entry doesn't exist, so the search must go on to the next.
    ScopedEnv path("PATH", (dir + "/nothing:" + dir + "/xdg").c_str());
    EXPECT_EQ(LSOpenCFURLRef(fileURL(a), nullptr), noErr);
    EXPECT_EQ(readIfExists(fallbackRecord), "[" + a + "]\n");
  }
  // An empty PATH, a lone colon and a missing folder must each fail to find xdg-open.
  for (const char *path : {"", ":", "/nonexistent"}) {
    ScopedEnv env("PATH", path);
    EXPECT_EQ(LSOpenCFURLRef(fileURL(a), nullptr), kLSApplicationNotFoundErr) << "PATH=" << path;
  }
  // A variable naming no program fails; it never falls back to xdg-open.
  ScopedEnv path("PATH", (dir + "/xdg").c_str());
  ScopedEnv missing("PLATFORM_OPEN_COMMAND", (dir + "/bin/missing").c_str());
  EXPECT_EQ(LSOpenCFURLRef(fileURL(a), nullptr), kLSApplicationNotFoundErr);
  // The fallback record is unchanged, so there was no fallback.
  EXPECT_EQ(readIfExists(fallbackRecord), "[" + a + "]\n");
}

TEST_F(OpenTest, BadSpecs) {
  ps::CFRef<CFURLRef> a = fileURL(dir + "/a.txt");
  CFURLRef launched = nullptr;
  EXPECT_EQ(LSOpenFromURLSpec(nullptr, &launched), paramErr);
  LSLaunchURLSpec empty = {nullptr, nullptr, nullptr, 0, nullptr};
  // A spec with neither application nor items is a parameter error, as is an item array holding
  // strings instead of URLs.
  EXPECT_EQ(LSOpenFromURLSpec(&empty, &launched), paramErr);
  const void *notURLs[] = {CFSTR("/tmp")};
  ps::CFRef<CFArrayRef> strings(CFArrayCreate(nullptr, notURLs, 1, &kCFTypeArrayCallBacks));
  LSLaunchURLSpec wrongItems = {nullptr, strings, nullptr, 0, nullptr};
  EXPECT_EQ(LSOpenFromURLSpec(&wrongItems, &launched), paramErr);
  EXPECT_EQ(openURLs({fileURL(dir + "/a.txt")}, nullptr, 0x4), paramErr);  // a flag the platform does not define
  // Every defined flag is accepted, and this call is the one that reaches the opener.
  EXPECT_EQ(openURLs({fileURL(dir + "/a.txt")}, nullptr, kLSLaunchDefaults | kLSLaunchAndPrint | kLSLaunchAsync |
                                                             kLSLaunchStartClassic | kLSLaunchAndHideOthers),
            noErr);
  // Two documents are claimed but no array of references is given.
  LSLaunchFSRefSpec noRefs = {nullptr, 2, nullptr, nullptr, 0, nullptr};
  FSRef out;
  EXPECT_EQ(LSOpenFromRefSpec(&noRefs, &out), paramErr);
  EXPECT_EQ(LSOpenFromRefSpec(nullptr, &out), paramErr);
  EXPECT_EQ(LSOpenFSRef(nullptr, &out), paramErr);
  EXPECT_EQ(LSOpenCFURLRef(nullptr, &launched), paramErr);
  EXPECT_EQ(launched, nullptr);
  // Only the flagged call reached the opener; every failing spec stopped before it.
  EXPECT_EQ(readIfExists(record), "[" + realPath(dir + "/a.txt") + "]\n");
}

TEST_F(OpenTest, ApplicationsThatCannotStart) {
  // Broken.app claims .txt but has no executable; documents it claims go to it, not the opener.
  const std::string broken = local + "/Applications/Broken.app";
  // Broken.app claims .txt in the local domain but has no executable file.
  writeClaimingApp(broken, {{"Editor", {"txt"}, {}}});
  const std::string noExec = dir + "/NoExec.app", badInterp = dir + "/BadInterp.app";
  writeClaimingApp(noExec, {});
  testsupport::makeDirs(noExec + "/Contents/MacOS");
  testsupport::writeFile(noExec + "/Contents/MacOS/x", "#!/bin/sh\n");  // not executable
  writeClaimingApp(badInterp, {});
  testsupport::makeDirs(badInterp + "/Contents/MacOS");
  testsupport::writeFile(badInterp + "/Contents/MacOS/x", "#!/nonexistent/interpreter\n");
  // The script is executable but its interpreter doesn't exist.
  ASSERT_EQ(chmod((badInterp + "/Contents/MacOS/x").c_str(), 0755), 0);  // exec itself fails

  struct Case {
    std::string app;  // "" : no application given
    std::string doc;
    OSStatus err;
  };
  // An application without a runnable executable gives kLSNoExecutableErr; a missing bundle gives
  // not found, and a plain folder is not an application. A missing document is reported as fnfErr
  // even with an application that couldn't start.
  const Case cases[] = {
      {"", dir + "/a.txt", kLSNoExecutableErr},  // claimed by Broken.app
      {"", broken, kLSNoExecutableErr},          // an application as the document starts itself
      {broken, "", kLSNoExecutableErr},
      {noExec, dir + "/a.txt", kLSNoExecutableErr},
      {badInterp, "", kLSNoExecutableErr},
      {dir + "/Missing.app", "", kLSApplicationNotFoundErr},
      {dir, "", kLSNotAnApplicationErr},
      {badInterp, dir + "/missing.txt", fnfErr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.app + " " + c.doc);
    std::vector<ps::CFRef<CFURLRef>> docs;
    if (!c.doc.empty()) docs.push_back(fileURL(c.doc));
    EXPECT_EQ(openURLs(docs, c.app.empty() ? nullptr : fileURL(c.app).get(), kLSLaunchDefaults), c.err);
  }
  // None of these cases may fall back to the opener.
  EXPECT_EQ(readIfExists(record), "");
}

// The one real launch: an application whose executable records how it was started.
TEST_F(OpenTest, LaunchesDetached) {
  const std::string app = local + "/Applications/X.app", marker = dir + "/marker";
  writeClaimingApp(app, {});
  testsupport::makeDirs(app + "/Contents/MacOS");
  // A descriptor the caller leaves open across exec: the program must not have it.
  const std::string leakPath = dir + "/leak";
  // F_DUPFD clears close-on-exec on the duplicate, so leak is inheritable and the launch itself
  // must close it.
  int opened = open(leakPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(opened, 0);
  int leak = fcntl(opened, F_DUPFD, 40);  // above the numbers the launch itself uses
  close(opened);
  ASSERT_GE(leak, 40);
  // The script records its arguments, where descriptors 0 to 2 point, whether any descriptor
  // reaches the leak file, the session ID (field 6 of /proc stat) and the working folder. It
  // writes a temporary file and renames it, so polling never sees half a record.
  testsupport::writeFile(app + "/Contents/MacOS/x",
                         "#!/bin/sh\n"
                         "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                         // (not by number: the shell's own pipes take low numbers)
                         "fd=; for f in /proc/$$/fd/*; do [ \"$(readlink $f)\" = '" + leakPath + "' ] && fd=leaked; done\n"
                         "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                         "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n"
                         "  echo \"$in $out $err\"; echo \"fd:$fd\"; echo \"$sid\"; pwd; } > '" + marker + ".tmp'\n"
                         "mv '" + marker + ".tmp' '" + marker + "'\n");
  ASSERT_EQ(chmod((app + "/Contents/MacOS/x").c_str(), 0755), 0);

  FSRef appRef = refOf(app), docs[2] = {refOf(dir + "/a.txt"), refOf(dir + "/b c.txt")}, launched;
  LSLaunchFSRefSpec spec = {&appRef, 2, docs, nullptr, kLSLaunchDefaults, nullptr};
  ASSERT_EQ(LSOpenFromRefSpec(&spec, &launched), noErr);
  // The launch has happened; the descriptor is no longer needed to test inheritance.
  close(leak);
  EXPECT_EQ(pathOf(launched), realPath(app));

  // 500 tries of 10 ms give the 5 seconds the message mentions.
  for (int i = 0; i < 500 && !testsupport::exists(marker); ++i) usleep(10000);
  ASSERT_TRUE(testsupport::exists(marker)) << "the application did not run within 5 seconds";
  // Arguments come in order, and standard input, output and error all point at /dev/null; no
  // descriptor reached the leak file.
  std::string expected = "[" + realPath(dir + "/a.txt") + "][" + realPath(dir + "/b c.txt") + "]\n" +
                         "/dev/null /dev/null /dev/null\nfd:\n";
  std::string got = testsupport::readFile(marker);
  EXPECT_EQ(got.substr(0, expected.size()), expected);
  std::string rest = got.substr(std::min(expected.size(), got.size()));
  // A session ID differing from the test's shows the program started a session of its own.
  EXPECT_NE(rest.substr(0, rest.find('\n')), std::to_string(getsid(0)));  // a session of its own
  // The working folder is expected to be the root.
  EXPECT_EQ(rest.substr(rest.find('\n') + 1), "/\n");
  // Nothing is left for this process to reap.
  int status;
  // ECHILD means this process has no child left, neither running nor unreaped.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(readIfExists(record), "");
}

}  // namespace
