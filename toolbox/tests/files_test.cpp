// files_test.cpp: AppToolbox's file functions on real files, forks and resources, called
// through the loaded bundle: item kinds and their cache, whole-fork reads and writes,
// copying, paths and names, permissions, resource files and the version resource.
#include "ToolboxTest.hpp"

#include <CoreServices/Forks.h>

#include <filesystem>

using namespace tbtest;
using testsupport::Guarded;
using testsupport::ScratchDir;

namespace {

// The resource type that resourceFile stores every resource under and that the version tests read
// back.
constexpr ResType kVers = PS_FOURCC('v', 'e', 'r', 's');

// Asks the system for the data fork's name on each call, so the fork tests pass the same name the
// system itself reports.
HFSUniStr255 dataForkName() {
  HFSUniStr255 n;
  FSGetDataForkName(&n);
  return n;
}
// Gives the resource fork's name the same way; WholeForkReadsAndWrites and the copy test read and
// write through it.
HFSUniStr255 resourceForkName() {
  HFSUniStr255 n;
  FSGetResourceForkName(&n);
  return n;
}

// Copies a CFData's bytes, embedded zeros included, into a std::string so that whole contents can
// be compared. A null reference becomes the text "<null>", which no expected value here equals, so
// a missing result fails the comparison instead of dereferencing null.
std::string bytesOf(CFDataRef d) {
  return d ? std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), size_t(CFDataGetLength(d)))
           : std::string("<null>");
}
// Returns a newly created CFData. Callers wrap it in CFRef so that it is released once the call
// using it returns.
CFDataRef dataOf(const std::string &s) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(s.data()), CFIndex(s.size()));
}

// Each test gets a fresh scratch folder. Paths built from dir are compared with paths the library
// reports back, so dir holds the folder's realPath form.
class FilesTest : public ::testing::Test {
 protected:
  // Declared before dir on purpose: members are built in declaration order, and dir's initializer
  // reads scratch.path().
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
  // Clears the item-kind cache before every test. The cache is keyed on a reference's address, and
  // a stack FSRef in this test could sit at the address an earlier test used.
  void SetUp() override { TB(gLatestFSRef) = nullptr; }

  // Writes the bytes to a file directly under dir and returns its full path, ready for refOf.
  std::string file(const std::string &name, const std::string &bytes) {
    testsupport::writeFile(dir + "/" + name, bytes);
    return dir + "/" + name;
  }
  // A file whose resource fork holds the given resources.
  FSRef resourceFile(const std::string &name, const std::vector<std::pair<ResID, std::string>> &vers) {
    // FSCreateResFile needs the parent folder as an FSRef, and it fills ref with the new item.
    FSRef parent = refOf(dir), ref;
    // Widens each byte to one UTF-16 unit. Every name passed in this file is ASCII, for which the
    // result is the same text.
    std::u16string n(name.begin(), name.end());
    FSCreateResFile(&parent, n.size(), reinterpret_cast<const UniChar *>(n.data()), kFSCatInfoNone, nullptr, &ref,
                    nullptr);
    EXPECT_EQ(ResError(), noErr);
    // Opening read-write makes this file current, so the AddResource calls below write into it.
    ResFileRefNum f = FSOpenResFile(&ref, fsRdWrPerm);
    for (auto &[id, bytes] : vers) {
      Handle h = nullptr;
      PtrToHand(bytes.data(), &h, long(bytes.size()));
      // Each pair adds one resource of type kVers with the given ID; an empty list leaves the file
      // with an empty resource map.
      AddResource(h, kVers, id, nullptr);
      EXPECT_EQ(ResError(), noErr);
    }
    // The file is closed before returning, so tests receive only the FSRef and open the file
    // themselves.
    CloseResFile(f);
    EXPECT_EQ(ResError(), noErr);
    return ref;
  }
};

// ---- Item kinds ------------------------------------------------------------------------

TEST_F(FilesTest, ItemKinds) {
  testsupport::makeDirs(dir + "/Folder");
  testsupport::makeDirs(dir + "/Thing.app/Contents");
  file("Thing.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
  file("plain", "x");
  file(".hidden", "x");
  struct Case {
    std::string path;
    bool container, package, volume, invisible, directory, folder;
  } cases[] = {
      {dir + "/Folder", true, false, false, false, true, true},
      {dir + "/Thing.app", true, true, false, false, true, false},
      {"/", true, false, true, false, false, false},
      {dir + "/plain", false, false, false, false, false, false},
      {dir + "/.hidden", false, false, false, true, false, false},
  };
  for (const Case &c : cases) {
    FSRef ref = refOf(c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TB(FSIsContainer)(&ref), c.container);
    EXPECT_EQ(TB(FSIsPackage)(&ref), c.package);
    EXPECT_EQ(TB(FSIsVolume)(&ref), c.volume);
    EXPECT_EQ(TB(FSIsInvisible)(&ref), c.invisible);
    EXPECT_EQ(TB(FSIsDirectory)(&ref), c.directory);
    EXPECT_EQ(TB(FSIsFolder)(&ref), c.folder);
    // Each case's ref is a new local that may sit at the same stack address as the previous one.
    // Without this reset, the next case could be answered from the previous item's cached flags.
    TB(gLatestFSRef) = nullptr;
  }
  // A null reference gives back the default passed as the last argument, here 1. FSIsContainer on
  // null gives 0.
  EXPECT_EQ(TB(FSIsLSItemInfoRecordFlagOn)(nullptr, kLSItemInfoIsContainer, 1), 1);
  EXPECT_EQ(TB(FSIsContainer)(nullptr), 0);
}

// The cache is keyed on the reference's address: the same object refilled with another
// item answers the first item's flags until another reference is asked about.
TEST_F(FilesTest, ItemKindCacheIsKeyedOnTheReferenceAddress) {
  testsupport::makeDirs(dir + "/Folder");
  testsupport::makeDirs(dir + "/Thing.app/Contents");
  file("Thing.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
  FSRef package = refOf(dir + "/Thing.app"), folder = refOf(dir + "/Folder");
  // The copy keeps one fixed address, &reused, while the lines below change what it refers to.
  FSRef reused = package;
  EXPECT_TRUE(TB(FSIsPackage)(&reused));
  EXPECT_EQ(TB(gLatestFSRef), &reused);
  EXPECT_TRUE(TB(gLatestLSItemInfoRecord).flags & kLSItemInfoIsPackage);
  // Refills the same address with the folder. The cache key is unchanged, so the package's flags
  // are still returned.
  reused = folder;
  EXPECT_TRUE(TB(FSIsPackage)(&reused));  // still the package's flags
  EXPECT_FALSE(TB(FSIsFolder)(&reused));
  EXPECT_TRUE(TB(FSIsFolder)(&folder));  // another address asks again
  EXPECT_EQ(TB(gLatestFSRef), &folder);
  // The cache now holds &folder, so asking about &reused queries the item again and finally sees
  // the folder.
  EXPECT_TRUE(TB(FSIsFolder)(&reused));

  FSRef bogus;
  // Fills the reference with bytes that name no item, so the query fails.
  memset(&bogus, 0x5A, sizeof bogus);
  EXPECT_EQ(TB(FSIsLSItemInfoRecordFlagOn)(&bogus, kLSItemInfoIsContainer, 1), 1);  // the default
  EXPECT_EQ(TB(gLatestFSRef), nullptr);  // a failed query empties the cache
}

TEST_F(FilesTest, MachOBinaryMeansThe32BitBigEndianMagic) {
  struct Case {
    const char *name;
    std::string bytes;
    bool macho;
  } cases[] = {
      {"feedface", std::string("\xFE\xED\xFA\xCE\x00\x00\x00\x12", 8), true},
      {"exactly4", std::string("\xFE\xED\xFA\xCE", 4), true},
      {"universal", std::string("\xCA\xFE\xBA\xBE\x00\x00\x00\x02", 8), false},
      {"littleendian", std::string("\xCE\xFA\xED\xFE\x07\x00\x00\x00", 8), false},
      {"threebytes", std::string("\xFE\xED\xFA", 3), false},
      {"empty", "", false},
  };
  // The cases show that only a file's first four bytes decide the result: a file of exactly those
  // four bytes counts, a three-byte prefix does not, and the other byte orders are rejected.
  for (const Case &c : cases) {
    FSRef ref = refOf(file(c.name, c.bytes));
    EXPECT_EQ(TB(FSIsMachOBinary)(&ref), c.macho) << c.name;
  }
  // A folder has no bytes to read, and a null reference is refused; both give false.
  FSRef folder = refOf(dir);
  EXPECT_FALSE(TB(FSIsMachOBinary)(&folder));
  EXPECT_FALSE(TB(FSIsMachOBinary)(nullptr));
}

// ---- Forks and copies ------------------------------------------------------------------

TEST_F(FilesTest, WholeForkReadsAndWrites) {
  struct Case {
    const char *what;
    HFSUniStr255 fork;
  } forks[] = {{"data", dataForkName()}, {"resource", resourceForkName()}};
  // Runs the same checks on each fork of a fresh, empty file.
  for (const Case &c : forks) {
    SCOPED_TRACE(c.what);
    FSRef ref = refOf(file(std::string("f-") + c.what, ""));
    CFRef<CFMutableDataRef> empty(TB(FSReadFileFork)(&ref, &c.fork));
    ASSERT_TRUE(empty);  // an empty fork is empty data, not NULL
    EXPECT_EQ(CFDataGetLength(empty), 0);

    // 70000 bytes is more than 65536, so the round trip covers a fork longer than 64 KiB. Taking i
    // * 7 as a byte means a chunk read or written at the wrong offset shows up as a mismatch.
    std::string payload(70000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
    EXPECT_TRUE(TB(FSWriteFileFork)(&ref, &c.fork, CFRef<CFDataRef>(dataOf(payload))));
    EXPECT_EQ(bytesOf(CFRef<CFMutableDataRef>(TB(FSReadFileFork)(&ref, &c.fork))), payload);
    EXPECT_TRUE(TB(FSWriteFileFork)(&ref, &c.fork, CFRef<CFDataRef>(dataOf("short"))));  // replaces, not overlays
    EXPECT_EQ(bytesOf(CFRef<CFMutableDataRef>(TB(FSReadFileFork)(&ref, &c.fork))), "short");
    // Writing empty data must leave the fork empty, not holding the earlier five bytes.
    EXPECT_TRUE(TB(FSWriteFileFork)(&ref, &c.fork, CFRef<CFDataRef>(dataOf(""))));
    EXPECT_EQ(bytesOf(CFRef<CFMutableDataRef>(TB(FSReadFileFork)(&ref, &c.fork))), "");
  }
  FSRef folder = refOf(dir);
  HFSUniStr255 data = dataForkName();
  // A folder has no fork to read or write, and a null reference gives null.
  EXPECT_EQ(TB(FSReadFileFork)(&folder, &data), nullptr);
  EXPECT_FALSE(TB(FSWriteFileFork)(&folder, &data, CFRef<CFDataRef>(dataOf("x"))));
  EXPECT_EQ(TB(FSReadFileFork)(nullptr, &data), nullptr);
}

TEST_F(FilesTest, CopyFileReplacesTheTargetAndKeepsTheSourceCatalogInformation) {
  FSRef source = refOf(file("source", "data fork"));
  HFSUniStr255 rsrc = resourceForkName();
  // The source gets a resource fork too, so the copy has to carry both forks.
  ASSERT_TRUE(TB(FSWriteFileFork)(&source, &rsrc, CFRef<CFDataRef>(dataOf("resource fork"))));
  FSCatalogInfo info = {};
  info.createDate.lowSeconds = 3000000000u;  // 1999
  FileInfo fi = {};
  fi.fileType = PS_FOURCC('T', 'E', 'X', 'T');
  fi.fileCreator = PS_FOURCC('t', 'e', 's', 't');
  memcpy(info.finderInfo, &fi, sizeof fi);
  // Sets a creation date and Finder info on the source, so the copy can be checked for catalog
  // information as well as bytes.
  ASSERT_EQ(FSSetCatalogInfo(&source, kFSCatInfoCreateDate | kFSCatInfoFinderInfo, &info), noErr);

  testsupport::makeDirs(dir + "/dest");
  // The existing target is longer than the source's data. Reading back exactly "data fork" shows
  // it was replaced and truncated, not overwritten in place.
  file("dest/copy", "old contents that are longer");
  FSRef dest = refOf(dir + "/dest"), copy;
  ASSERT_TRUE(TB(FSCopyFile)(&source, &dest, CFSTR("copy"), &copy));
  EXPECT_EQ(pathOf(copy), dir + "/dest/copy");
  EXPECT_EQ(testsupport::readFile(dir + "/dest/copy"), "data fork");
  EXPECT_EQ(bytesOf(CFRef<CFMutableDataRef>(TB(FSReadFileFork)(&copy, &rsrc))), "resource fork");
  FSCatalogInfo out = {};
  ASSERT_EQ(FSGetCatalogInfo(&copy, kFSCatInfoCreateDate | kFSCatInfoFinderInfo, &out, nullptr, nullptr, nullptr),
            noErr);
  UInt32 created = out.createDate.lowSeconds;  // a packed field: copied before comparing
  EXPECT_EQ(created, 3000000000u);
  EXPECT_EQ(out.createDate.highSeconds, 0);
  EXPECT_EQ(reinterpret_cast<FileInfo *>(out.finderInfo)->fileCreator, fi.fileCreator);

  // A null or empty name is refused. A null output reference is allowed, as the "second" copy
  // shows.
  EXPECT_FALSE(TB(FSCopyFile)(&source, &dest, nullptr, nullptr));
  EXPECT_FALSE(TB(FSCopyFile)(&source, &dest, CFSTR(""), nullptr));
  EXPECT_TRUE(TB(FSCopyFile)(&source, &dest, CFSTR("second"), nullptr));
  EXPECT_EQ(testsupport::readFile(dir + "/dest/second"), "data fork");
}

TEST_F(FilesTest, CreateFileWithAndWithoutTemplate) {
  FSRef parent = refOf(dir), made;
  ASSERT_TRUE(TB(FSCreateFile)(&parent, CFSTR("new file"), nullptr, &made));
  EXPECT_EQ(pathOf(made), dir + "/new file");
  EXPECT_FALSE(TB(FSCreateFile)(&parent, CFSTR("new file"), nullptr, &made));  // exists
  // 256 characters is one more than an HFSUniStr255 name can hold, so creation is refused.
  std::string longName(256, 'n');
  EXPECT_FALSE(TB(FSCreateFile)(&parent, CFRef<CFStringRef>(str(longName.c_str())), nullptr, &made));
  EXPECT_FALSE(TB(FSCreateFile)(nullptr, CFSTR("x"), nullptr, &made));
}

// ---- Paths, names and references -------------------------------------------------------

TEST_F(FilesTest, PathsNamesAndSpecs) {
  // A name with a non-ASCII character, so each conversion below has to re-encode it.
  std::string path = file("caf\xC3\xA9", "x");
  FSRef ref = refOf(path);
  CFRef<CFStringRef> name(TB(FSCopyNameString)(&ref));
  EXPECT_EQ(CFStringCompare(name, CFRef<CFStringRef>(str("caf\xC3\xA9")), 0), kCFCompareEqualTo);
  char *roman = TB(FSAllocNameCString)(&ref, kCFStringEncodingMacRoman);
  ASSERT_NE(roman, nullptr);
  EXPECT_STREQ(roman, "caf\x8E");
  free(roman);
  char *utf8 = TB(FSAllocPathUTF8String)(&ref);
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::string(utf8), path);
  free(utf8);
  CFRef<CFStringRef> hfs(TB(FSCopyPathStringOfStyle)(&ref, kCFURLHFSPathStyle));
  ASSERT_TRUE(hfs);
  EXPECT_TRUE(CFStringHasPrefix(hfs, CFSTR("Computer:")));
  char *c = TB(FSAllocPathCString)(&ref, kCFStringEncodingUTF8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c), path);
  free(c);

  // Turns the POSIX path back into a reference both ways and checks it names the same item.
  CFRef<CFStringRef> posix(str(path.c_str()));
  FSRef again;
  EXPECT_TRUE(TB(FSMakeFromPosixPath)(posix, &again));
  EXPECT_EQ(FSCompareFSRefs(&ref, &again), noErr);
  EXPECT_TRUE(TB(FSMakeFromPathString)(posix, kCFURLPOSIXPathStyle, false, &again));
  EXPECT_EQ(FSCompareFSRefs(&ref, &again), noErr);

  FSRef parent = refOf(dir), child;
  EXPECT_TRUE(TB(FSGetChild)(&parent, &child, CFRef<CFStringRef>(str("caf\xC3\xA9"))));
  EXPECT_EQ(FSCompareFSRefs(&ref, &child), noErr);
  // A child lookup fails for a missing name, an empty name and a name of 256 characters.
  EXPECT_FALSE(TB(FSGetChild)(&parent, &child, CFSTR("missing")));
  EXPECT_FALSE(TB(FSGetChild)(&parent, &child, CFSTR("")));
  EXPECT_FALSE(TB(FSGetChild)(&parent, &child, CFRef<CFStringRef>(str(std::string(256, 'n').c_str()))));

  // URL to FSSpec and back must give an equal URL; the POSIX path taken from the URL must match
  // the one written.
  CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
  FSSpec spec;
  ASSERT_TRUE(TB(CFURLGetFSSpec)(url, &spec));
  CFRef<CFURLRef> back(TB(CFURLCreateFromFSSpec)(&spec));
  EXPECT_TRUE(CFEqual(back, url));
  CFRef<CFStringRef> p(TB(CFURLCopyPosixPath)(url));
  EXPECT_EQ(CFStringCompare(p, posix, 0), kCFCompareEqualTo);
  EXPECT_TRUE(TB(CFURLIsExist)(url));
  CFRef<CFURLRef> gone(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/nonexistent/item"), kCFURLPOSIXPathStyle, false));
  EXPECT_FALSE(TB(CFURLIsExist)(gone));
  // A path is only given for an item that exists; a missing one gives null.
  EXPECT_EQ(TB(CFURLCopyPosixPath)(gone), nullptr);
}

// The UTF-8 form of a path of mostly ideographs needs more than the 2 x length + 1 bytes
// FSMakeFromPosixPath converts into; the URL route has no such limit.
TEST_F(FilesTest, PosixPathConversionBufferIsTwiceTheLengthPlusOne) {
  std::string ideographs;
  // Each ideograph is one UTF-16 unit but three UTF-8 bytes. The 40 of them add 120 bytes to the
  // UTF-8 form while raising the 2 x length + 1 allowance by only 80.
  for (int i = 0; i < 40; ++i) ideographs += "\xE6\x97\xA5";
  std::string path = file(ideographs, "x");
  CFRef<CFStringRef> s(str(path.c_str()));
  FSRef ref;
  EXPECT_FALSE(TB(FSMakeFromPosixPath)(s, &ref));
  EXPECT_TRUE(TB(FSMakeFromPathString)(s, kCFURLPOSIXPathStyle, false, &ref));
}

TEST_F(FilesTest, PathBufferHolds1024Bytes) {
  // Folders nested until the path of a file in them is exactly 1024 and then 1025 bytes long.
  std::string base = dir;
  // Adds 151-byte components while more than 200 bytes remain, so the final name stays under 200
  // bytes. Example: a 40-byte dir grows to 191, 342, 493, 644, 795 and then 946; at 946 only 78
  // bytes remain, so the loop stops.
  while (1024 - base.size() > 200) {
    base += "/" + std::string(150, 'd');
    testsupport::makeDirs(base);
  }
  // The 1 subtracted is for the slash. Continuing the example, fits ends in a 77-byte name and
  // tooLong in a 78-byte one.
  std::string fits = base + "/" + std::string(1024 - base.size() - 1, 'f');
  std::string tooLong = base + "/" + std::string(1025 - base.size() - 1, 'g');
  ASSERT_EQ(fits.size(), 1024u);
  testsupport::writeFile(fits, "");
  testsupport::writeFile(tooLong, "");
  FSRef a = refOf(fits), b = refOf(tooLong);
  char *p = TB(FSAllocPathUTF8String)(&a);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), fits);
  free(p);
  // A path of 1025 bytes gives null from both the UTF-8 and the CFString calls.
  EXPECT_EQ(TB(FSAllocPathUTF8String)(&b), nullptr);
  EXPECT_EQ(TB(FSCopyPathString)(&b), nullptr);
}

TEST_F(FilesTest, FindFolderURLs) {
  // HOME points at the scratch folder, so the Desktop folder is looked up and made there.
  testsupport::ScopedEnv home("HOME", dir.c_str());
  // With creation off and no Desktop folder there yet, the result is null.
  EXPECT_EQ(TB(CFURLCreateWithFindFolder)(kUserDomain, kDesktopFolderType, false, nullptr, false), nullptr);
  // With creation on, the folder is made and "log.txt" is appended to the URL.
  CFRef<CFURLRef> url(TB(CFURLCreateWithFindFolder)(kUserDomain, kDesktopFolderType, true, CFSTR("log.txt"), false));
  ASSERT_TRUE(url);
  CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  EXPECT_EQ(CFStringCompare(path, CFRef<CFStringRef>(str((dir + "/Desktop/log.txt").c_str())), 0), kCFCompareEqualTo);
  EXPECT_TRUE(testsupport::exists(dir + "/Desktop"));
  EXPECT_FALSE(TB(CFURLIsExist)(url));  // the component need not exist
  // A folder type the call does not know gives null even with creation on.
  EXPECT_EQ(TB(CFURLCreateWithFindFolder)(kUserDomain, PS_FOURCC('?', '?', '?', '?'), true, nullptr, false), nullptr);
}

TEST_F(FilesTest, PermissionsAndOwner) {
  std::string path = file("perm", "x");
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFRef<CFStringRef>(str(path.c_str())),
                                                    kCFURLPOSIXPathStyle, false));
  EXPECT_TRUE(TB(CFURLSetFilePOSIXMode)(url, 0640));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only root may give a file to another owner, so this part runs only when the test runs as root.
  if (geteuid() == 0) {
    EXPECT_TRUE(TB(CFURLSetFileOwnerID)(url, 4321));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
  }
  CFRef<CFURLRef> gone(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/nonexistent/perm"), kCFURLPOSIXPathStyle, false));
  EXPECT_FALSE(TB(CFURLSetFilePOSIXMode)(gone, 0600));
  EXPECT_FALSE(TB(CFURLSetFilePOSIXMode)(nullptr, 0600));
}

// ---- Resource files and the version resource ---------------------------------------------

std::string versResource(const std::string &shortVersion, const std::string &longVersion) {
  std::string r = std::string("\x01\x23\x60\x04\x01\x02", 6);  // 1.2.3b4, region 0x0102
  // Appends each string as a length byte followed by its characters, the layout the tests read
  // back through shortVersion and reserved.
  r += char(shortVersion.size()) + shortVersion;
  r += char(longVersion.size()) + longVersion;
  return r;
}

TEST_F(FilesTest, VersionResourceTakesTheLowestID) {
  // Two version resources with IDs 3 and 2; the record must hold the one with ID 2.
  FSRef ref = resourceFile("app", {{3, versResource("3", "three")}, {2, versResource("1.2.3b4", "1.2.3b4, (c) 2007")}});
  // The buffer is filled with 0xAB and guarded, so a write past VersRec or a byte left unset shows
  // up.
  Guarded out(sizeof(VersRec), 0xAB);
  auto *v = reinterpret_cast<VersRec *>(out.data());
  ASSERT_TRUE(TB(FSGetVersionResource)(&ref, v));
  EXPECT_EQ(v->numericVersion.majorRev, 0x01);
  EXPECT_EQ(v->numericVersion.minorAndBugRev, 0x23);
  EXPECT_EQ(v->numericVersion.stage, betaStage);
  EXPECT_EQ(v->numericVersion.nonRelRev, 4);
  EXPECT_EQ(v->countryCode, 0x0102);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(v->shortVersion + 1), v->shortVersion[0]), "1.2.3b4");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(v->reserved + 1), v->reserved[0]), "1.2.3b4, (c) 2007");
  EXPECT_EQ(v->shortVersion[8], 0);  // the rest of the record is zero
  EXPECT_TRUE(out.guardIntact());
  EXPECT_EQ(CurResFile(), kSystemResFile);  // the file was closed again
}

TEST_F(FilesTest, VersionResourceMissingOrDamaged) {
  struct Case {
    const char *what;
    std::vector<std::pair<ResID, std::string>> resources;
    bool found;
    std::string shortVersion, longVersion;
  } cases[] = {
      {"no resource fork", {}, false, "", ""},
      {"only five bytes", {{1, std::string("\x01\x00\x80\x00\x00", 5)}}, false, "", ""},
      {"short string claims more than there is", {{1, std::string("\x01\x00\x80\x00\x00\x00\xC8" "abc", 10)}}, true,
       "abc", ""},
      {"long string claims more than there is", {{1, std::string("\x01\x00\x80\x00\x00\x00\x01" "1\xFF" "xy", 11)}},
       true, "1", "xy"},
      {"no strings at all", {{1, std::string("\x01\x00\x80\x00\x00\x00", 6)}}, true, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FSRef ref;
    if (c.resources.empty())
      ref = refOf(file("plain", "data only"));
    else
      ref = resourceFile(std::string("f") + std::to_string(&c - cases), c.resources);
    Guarded out(sizeof(VersRec), 0xAB);
    auto *v = reinterpret_cast<VersRec *>(out.data());
    EXPECT_EQ(TB(FSGetVersionResource)(&ref, v), c.found);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(v->shortVersion + 1), v->shortVersion[0]), c.shortVersion);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(v->reserved + 1), v->reserved[0]), c.longVersion);
    // When nothing is found the whole record is zeroed, so no 0xAB fill byte may remain.
    if (!c.found) {
      EXPECT_EQ(std::string(out.chars(), sizeof(VersRec)), std::string(sizeof(VersRec), '\0'));
    }
    EXPECT_TRUE(out.guardIntact());
  }
  FSRef ref = refOf(file("x", ""));
  // A null record pointer is refused.
  EXPECT_FALSE(TB(FSGetVersionResource)(&ref, nullptr));
}

// RFClose makes gAppResRef current again once a host has set it; left at -1 it is ignored
// and closing falls back to the file opened before.
TEST_F(FilesTest, RFOpenAndRFCloseWithTheApplicationResourceFile) {
  // Three files with empty resource maps: low and mid stay open throughout, doc is opened and
  // closed in each round.
  FSRef lowRef = resourceFile("low", {}), midRef = resourceFile("mid", {}), docRef = resourceFile("doc", {});
  ResFileRefNum low = FSOpenResFile(&lowRef, fsRdPerm);
  ResFileRefNum mid = FSOpenResFile(&midRef, fsRdPerm);
  ASSERT_NE(low, -1);
  ASSERT_NE(mid, -1);

  // Round -1 leaves gAppResRef unset. Round 0 sets it, so RFOpen records the file that was current
  // before opening.
  for (SInt16 preset : {SInt16(-1), SInt16(0)}) {
    SCOPED_TRACE(preset);
    TB(gAppResRef) = preset;
    UseResFile(low);
    SInt16 doc = TB(RFOpen)(&docRef, false);
    ASSERT_NE(doc, -1);
    EXPECT_EQ(CurResFile(), doc);
    EXPECT_EQ(TB(gAppResRef), preset == -1 ? -1 : low);  // refreshed to the file current before
    TB(RFClose)(&doc);
    EXPECT_EQ(doc, -1);
    // With -1, closing falls back to mid, the file opened before doc. With 0, RFClose makes the
    // recorded low current again.
    EXPECT_EQ(CurResFile(), preset == -1 ? mid : low);
  }
  // Closing a reference that is already -1, or passing null, must do nothing; opening a null FSRef
  // gives -1.
  SInt16 none = -1;
  TB(RFClose)(&none);
  TB(RFClose)(nullptr);
  EXPECT_EQ(TB(RFOpen)(nullptr, false), -1);
  // Resets the global so later tests see it unset.
  TB(gAppResRef) = -1;

  // A file without resources cannot be opened to read them; opened for writing, it gets
  // an empty resource map and opens.
  FSRef plain = refOf(file("plain", ""));
  EXPECT_EQ(TB(RFOpen)(&plain, false), -1);
  SInt16 made = TB(RFOpen)(&plain, true);
  ASSERT_GE(made, 0);
  // Count1Types counts only the current file's types, and the new map is empty.
  EXPECT_EQ(Count1Types(), 0);
  CloseResFile(made);
  made = TB(RFOpen)(&plain, false);
  EXPECT_GE(made, 0);
  CloseResFile(made);
  CloseResFile(mid);
  CloseResFile(low);
}

// Before 10.0 a new file is renamed to its Pascal-encoded name; whatever the system encoding,
// the name on the disk stays the one asked for.
TEST(FilesOnOlderSystems, CreatedFileKeepsItsNameInEverySystemEncoding) {
  struct Case {
    const char *encoding;
    const char *name;
  } cases[] = {
      {"UTF-8", "plain name"}, {"UTF-8", "caf\xC3\xA9"}, {"MacRoman", "caf\xC3\xA9"}, {"ASCII", "na\xC3\xAFve"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.name);
    testsupport::ScratchDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    // Runs the host as if on an older system with the given system encoding, asking it to create
    // the named file.
    HostRun run = runHost({"create", folder, c.name},
                          {{"PLATFORM_SYSTEM_VERSION", "0922"}, {"PLATFORM_SYSTEM_ENCODING", c.encoding}});
    EXPECT_EQ(run.status, 0) << run.err;
    // The host prints 1 for success, then the path of the created file.
    EXPECT_EQ(run.out, "1 " + folder + "/" + c.name + "\n");
    std::vector<std::string> names;
    // The folder must hold exactly one entry, under the name asked for.
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{c.name});
  }
}

TEST(Gestalt, SystemVersionIsAskedUntilItAnswersThenKept) {
  // The host starts with the version variable set to "none"; the output lines show a first answer
  // of 0 and then the same value twice.
  HostRun run = runHost({"gestalt"}, {{"PLATFORM_SYSTEM_VERSION", "none"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0\n4153\n4153\n");  // 0x1039, kept after the variable changes
}

}  // namespace
