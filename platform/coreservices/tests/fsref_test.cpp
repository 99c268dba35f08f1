// fsref_test.cpp: file references made, compared, turned back into paths and refused once
// their item is gone; FSSpec round trips; creating, renaming, moving and deleting items.
#include "cs_test_support.hpp"

#include <sys/stat.h>

using namespace cstest;
using testsupport::Guarded;
using testsupport::ScratchDir;

namespace {

// Each test starts with file.txt holding "hello" and an empty folder. dir is resolved with
// realPath so the expected paths match what pathOf reports.
class FSRefTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
  std::string file = dir + "/file.txt";
  std::string folder = dir + "/folder";
  void SetUp() override {
    testsupport::writeFile(file, "hello");
    testsupport::makeDirs(folder);
  }
};

TEST_F(FSRefTest, PathRoundTripAndDirectoryFlag) {
  struct Case {
    std::string given, expected;
    bool isDir;
  };
  // The link target is relative, so it resolves to dir/folder.
  ASSERT_EQ(symlink("folder", (dir + "/link").c_str()), 0);
  // The working directory is changed so that the relative "file.txt" case resolves inside dir.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const Case cases[] = {
      {file, file, false},
      {folder, folder, true},
      {folder + "/", folder, true},
      {folder + "/../file.txt", file, false},
      {dir + "//folder/.", folder, true},
      {"file.txt", file, false},          // relative to the working directory
      {dir + "/link", folder, true},      // a final link is followed
      {"/", "/", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    FSRef ref;
    // isDir is preset to a value that is neither true nor false, so the check proves FSPathMakeRef
    // wrote it.
    Boolean isDir = 0x5A;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(c.given.c_str()), &ref, &isDir), noErr);
    EXPECT_EQ(isDir, c.isDir);
    // A trailing slash, "..", a doubled slash and a trailing "." all come back as the plain path,
    // and a final link comes back as its target.
    EXPECT_EQ(pathOf(ref), c.expected);
  }
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FSRefTest, MissingItemsAndBadArguments) {
  FSRef ref;
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((dir + "/nothing").c_str()), &ref, nullptr), fnfErr);
  // A missing leaf gives fnfErr, but a path that passes through a regular file as if it were a
  // folder gives dirNFErr.
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((file + "/x").c_str()), &ref, nullptr), dirNFErr);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(""), &ref, nullptr), fnfErr);
  EXPECT_EQ(FSPathMakeRef(nullptr, &ref, nullptr), paramErr);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(file.c_str()), nullptr, nullptr), paramErr);
  // This options value is refused with paramErr before any lookup is tried.
  EXPECT_EQ(FSPathMakeRefWithOptions(reinterpret_cast<const UInt8 *>(file.c_str()), 0x80, &ref, nullptr), paramErr);
  ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
  // Following the dangling link fails with fnfErr. Made without following the leaf, the reference
  // names the link itself.
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((dir + "/dangling").c_str()), &ref, nullptr), fnfErr);
  EXPECT_EQ(pathOf(linkRefOf(dir + "/dangling")), dir + "/dangling");
}

TEST_F(FSRefTest, MakePathHonoursTheBufferSize) {
  FSRef ref = refOf(file);
  // need counts the terminating NUL, so an n-byte path needs an n + 1 byte buffer.
  size_t need = file.size() + 1;
  {
    Guarded exact(need, 0x11);
    ASSERT_EQ(FSRefMakePath(&ref, exact.data(), UInt32(need)), noErr);
    EXPECT_EQ(std::string(exact.chars()), file);
    EXPECT_TRUE(exact.guardIntact());
  }
  {
    Guarded small(need - 1, 0x11);
    // With one byte too few, the call returns pathTooLongErr and writes nothing, not even a
    // partial path: every byte keeps its 0x11 fill.
    EXPECT_EQ(FSRefMakePath(&ref, small.data(), UInt32(need - 1)), pathTooLongErr);
    for (size_t i = 0; i < small.size(); ++i) ASSERT_EQ(small.data()[i], 0x11) << "buffer written at " << i;
    EXPECT_TRUE(small.guardIntact());
  }
  UInt8 one;
  // A zero size, a null buffer and a null reference are each refused with paramErr.
  EXPECT_EQ(FSRefMakePath(&ref, &one, 0), paramErr);
  EXPECT_EQ(FSRefMakePath(&ref, nullptr, 100), paramErr);
  EXPECT_EQ(FSRefMakePath(nullptr, &one, 1), paramErr);
}

TEST_F(FSRefTest, CompareRefs) {
  FSRef a = refOf(file), b = refOf(dir + "/folder/../file.txt"), c = refOf(folder);
  // Two spellings of one file compare equal. A folder on the same volume differs with
  // errFSRefsDifferent, while /proc is on another volume and gives diffVolErr instead.
  EXPECT_EQ(FSCompareFSRefs(&a, &b), noErr);
  EXPECT_EQ(FSCompareFSRefs(&a, &c), errFSRefsDifferent);
  FSRef proc = refOf("/proc");
  EXPECT_EQ(FSCompareFSRefs(&a, &proc), diffVolErr);
  EXPECT_EQ(FSCompareFSRefs(&a, nullptr), paramErr);
}

TEST_F(FSRefTest, StaleReferencesFailCleanly) {
  FSRef removed = refOf(file);
  // Once the file is unlinked, path, catalog and Launch Services calls on its reference all report
  // fnfErr.
  ASSERT_EQ(unlink(file.c_str()), 0);
  UInt8 buf[1024];
  EXPECT_EQ(FSRefMakePath(&removed, buf, sizeof buf), fnfErr);
  FSCatalogInfo info;
  EXPECT_EQ(FSGetCatalogInfo(&removed, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), fnfErr);
  LSItemInfoRecord rec;
  EXPECT_EQ(LSCopyItemInfoForRef(&removed, kLSRequestAllFlags, &rec), fnfErr);

  // Replaced the way an atomic save replaces a file: another file renamed over it.
  std::string target = dir + "/target";
  testsupport::writeFile(target, "old");
  FSRef replaced = refOf(target);
  testsupport::writeFile(dir + "/new", "new");
  // The name now belongs to a different file. The old reference does not follow the name, so it
  // resolves to nothing, and comparing it with a fresh reference fails with fnfErr rather than
  // answering that the two differ.
  ASSERT_EQ(rename((dir + "/new").c_str(), target.c_str()), 0);
  EXPECT_EQ(FSRefMakePath(&replaced, buf, sizeof buf), fnfErr);
  FSRef fresh = refOf(target);
  EXPECT_EQ(FSCompareFSRefs(&fresh, &replaced), fnfErr);

  // Bytes that never were a reference.
  FSRef junk;
  memset(&junk, 0, sizeof junk);
  EXPECT_EQ(FSRefMakePath(&junk, buf, sizeof buf), errFSBadFSRef);
  FSRef forged = refOf(folder);
  forged.hidden[4] ^= 0x7F;  // another table index
  EXPECT_EQ(FSRefMakePath(&forged, buf, sizeof buf), errFSBadFSRef);
}

TEST_F(FSRefTest, ReferenceFollowsAMoveWhenMadeAgain) {
  FSRef before = refOf(file);
  ASSERT_EQ(rename(file.c_str(), (folder + "/moved.txt").c_str()), 0);
  UInt8 buf[1024];
  // Before a reference is made at the new place, the old one fails with fnfErr.
  EXPECT_EQ(FSRefMakePath(&before, buf, sizeof buf), fnfErr);
  FSRef after = refOf(folder + "/moved.txt");
  // Once refOf is called at the new path, the old reference compares equal and resolves there too.
  // A moved item is found again only after some reference is made at its new path.
  EXPECT_EQ(FSCompareFSRefs(&before, &after), noErr);  // same item: the table learnt its new place
  EXPECT_EQ(pathOf(before), folder + "/moved.txt");
}

TEST_F(FSRefTest, ChildByUnicodeName) {
  testsupport::writeFile(dir + "/caf\xC3\xA9 a:b", "x");  // "café a:b" on disk
  FSRef parent = refOf(dir), child;
  std::u16string name = u"caf\u00E9 a/b";  // the toolbox spells the POSIX ':' as '/'
  ASSERT_EQ(FSMakeFSRefUnicode(&parent, name.size(), uc(name), 0xFFFF, &child), noErr);
  EXPECT_EQ(pathOf(child), dir + "/caf\xC3\xA9 a:b");

  std::u16string missing = u"nope", colon = u"a:b", empty;
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, missing.size(), uc(missing), 0, &child), fnfErr);
  // A ':' inside a Unicode name is refused with bdNamErr, while a '/' stands for the colon on
  // disk.
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, colon.size(), uc(colon), 0, &child), bdNamErr);
  // A zero length gives errFSMissingName even though the pointer is valid. 256 units, one more
  // than HFSUniStr255 holds, give errFSNameTooLong.
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, 0, uc(missing), 0, &child), errFSMissingName);
  std::u16string tooLong(256, u'a');
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, tooLong.size(), uc(tooLong), 0, &child), errFSNameTooLong);
  FSRef fileRef = refOf(file);
  // A file cannot be a parent, so it gives errFSNotAFolder.
  EXPECT_EQ(FSMakeFSRefUnicode(&fileRef, missing.size(), uc(missing), 0, &child), errFSNotAFolder);
  EXPECT_EQ(FSMakeFSRefUnicode(&parent, missing.size(), uc(missing), 0, nullptr), paramErr);
}

TEST_F(FSRefTest, FSSpecRoundTripsIncludingShortenedNames) {
  const std::string names[] = {
      "file.txt",
      "r\xC3\xA9sum\xC3\xA9",                                    // MacRoman can spell it
      "a name that is much longer than thirty-one bytes.txt",    // shortened with its node ID
      "\xE6\x97\xA5\xE6\x9C\xAC.txt",                            // no MacRoman form
      "colon:name",
  };
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    std::string path = folder + "/" + n;
    testsupport::writeFile(path, "x");
    FSRef ref = refOf(path), back;
    FSSpec spec;
    // The 0xA5 fill lets the loop below prove that every name byte past the length was cleared to
    // zero.
    memset(&spec, 0xA5, sizeof spec);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    EXPECT_LE(spec.name[0], 31);
    for (size_t i = 1 + spec.name[0]; i < sizeof spec.name; ++i) EXPECT_EQ(spec.name[i], 0) << i;
    // FSpMakeFSRef must reach the original path from every spec, including shortened names and
    // names with no MacRoman spelling.
    ASSERT_EQ(FSpMakeFSRef(&spec, &back), noErr);
    EXPECT_EQ(pathOf(back), path);
  }
  FSRef ref = refOf(folder + "/" + names[2]);
  FSSpec spec;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  std::string shortName(reinterpret_cast<const char *>(spec.name + 1), spec.name[0]);
  // A shortened name contains a '#' and keeps its ".txt" extension.
  EXPECT_NE(shortName.find('#'), std::string::npos);
  EXPECT_EQ(shortName.substr(shortName.size() - 4), ".txt");

  ref = refOf(folder + "/colon:name");
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  // The colon of the on-disk name appears as '/' in the FSSpec.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(spec.name + 1), spec.name[0]), "colon/name");
}

TEST_F(FSRefTest, FSSpecOfFolderNamesAndFailures) {
  FSRef folderRef = refOf(folder);
  FSCatalogInfo info;
  ASSERT_EQ(FSGetCatalogInfo(&folderRef, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
  // Zeroing the spec leaves a name length of 0.
  FSSpec spec = {};
  spec.vRefNum = info.volume;
  spec.parID = SInt32(info.nodeID);
  FSRef ref;
  ASSERT_EQ(FSpMakeFSRef(&spec, &ref), noErr);  // an empty name names the folder itself
  EXPECT_EQ(pathOf(ref), folder);

  spec.name[0] = 4;
  memcpy(spec.name + 1, "none", 4);
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), fnfErr);
  spec.name[0] = 3;
  memcpy(spec.name + 1, "a:b", 3);
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), bdNamErr);
  // A parent ID that names no folder gives dirNFErr, and a volume number with no volume gives
  // nsvErr.
  spec.parID = 0x7FFFFF00;
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), dirNFErr);
  spec.vRefNum = 1234;
  EXPECT_EQ(FSpMakeFSRef(&spec, &ref), nsvErr);
  EXPECT_EQ(FSpMakeFSRef(nullptr, &ref), paramErr);

  // The root of a volume: parent fsRtParID, named by the volume's name.
  FSRef root = refOf("/");
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  // The root's own spec has parent fsRtParID, and it turns back into "/".
  EXPECT_EQ(val(spec.parID), fsRtParID);
  ASSERT_EQ(FSpMakeFSRef(&spec, &ref), noErr);
  EXPECT_EQ(pathOf(ref), "/");
}

TEST_F(FSRefTest, CreateFilesAndFolders) {
  FSRef parent = refOf(dir), made;
  FSSpec spec;
  // The 0xA5 fill proves the returned FSSpec's name was written by the create call.
  memset(&spec, 0xA5, sizeof spec);
  std::u16string name = u"new file";
  ASSERT_EQ(FSCreateFileUnicode(&parent, name.size(), uc(name), kFSCatInfoNone, nullptr, &made, &spec), noErr);
  EXPECT_EQ(pathOf(made), dir + "/new file");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(spec.name + 1), spec.name[0]), "new file");
  // Creating an existing name gives dupFNErr, and null outputs are accepted.
  EXPECT_EQ(FSCreateFileUnicode(&parent, name.size(), uc(name), kFSCatInfoNone, nullptr, nullptr, nullptr), dupFNErr);

  // Created with catalog information: mode, dates and Finder information applied.
  FSCatalogInfo info = {};
  FSPermissionInfo perm = {};
  perm.userID = getuid();
  perm.groupID = getgid();
  perm.mode = 0640;
  memcpy(info.permissions, &perm, sizeof perm);
  FileInfo fi = {};
  fi.fileType = PS_FOURCC('T', 'E', 'X', 'T');
  fi.fileCreator = PS_FOURCC('t', 't', 'x', 't');
  memcpy(info.finderInfo, &fi, sizeof fi);
  // lowSeconds counts from 1904 and 0x8000 is half a second. 3000000000 − 2082844800 = 917155200
  // Unix seconds, with 500000000 nanoseconds.
  info.contentModDate = UTCDateTime{0, 3000000000u, 0x8000};
  std::u16string typed = u"typed";
  ASSERT_EQ(FSCreateFileUnicode(&parent, typed.size(), uc(typed),
                                kFSCatInfoPermissions | kFSCatInfoFinderInfo | kFSCatInfoContentMod, &info, &made,
                                nullptr),
            noErr);
  struct stat st;
  ASSERT_EQ(stat((dir + "/typed").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtime, time_t(3000000000LL - 2082844800LL));
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000L);
  // The mode and date land on the file itself, but the Finder information needs a sidecar, so
  // creating the file made one.
  EXPECT_TRUE(testsupport::exists(dir + "/._typed"));
  // A bitmap bit the call does not accept is refused with errFSBadInfoBitmap.
  EXPECT_EQ(FSCreateFileUnicode(&parent, typed.size(), uc(typed), 0x40000000, &info, &made, nullptr), errFSBadInfoBitmap);

  UInt32 dirID = 0;
  std::u16string sub = u"sub";
  ASSERT_EQ(FSCreateDirectoryUnicode(&parent, sub.size(), uc(sub), kFSCatInfoNone, nullptr, &made, nullptr, &dirID), noErr);
  FSCatalogInfo got;
  ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoNodeID | kFSCatInfoNodeFlags, &got, nullptr, nullptr, nullptr), noErr);
  // The directory ID returned on creation is the new folder's node ID.
  EXPECT_EQ(val(got.nodeID), dirID);
  EXPECT_TRUE(got.nodeFlags & kFSNodeIsDirectoryMask);

  FSRef fileRef = refOf(file);
  EXPECT_EQ(FSCreateFileUnicode(&fileRef, name.size(), uc(name), 0, nullptr, nullptr, nullptr), errFSNotAFolder);
}

TEST_F(FSRefTest, NewItemDoesNotInheritAStaleSidecar) {
  std::string fi32(32, '\0');
  memcpy(&fi32[0], "OLD ", 4);
  // A sidecar is left over from some earlier item of the same name, holding type "OLD ". Creating
  // the file must remove it, so the new file starts with no Finder information.
  testsupport::writeFile(dir + "/._reborn", handMadeSidecar(fi32, ""));
  FSRef parent = refOf(dir), made;
  std::u16string name = u"reborn";
  ASSERT_EQ(FSCreateFileUnicode(&parent, name.size(), uc(name), 0, nullptr, &made, nullptr), noErr);
  EXPECT_FALSE(testsupport::exists(dir + "/._reborn"));
}

TEST_F(FSRefTest, DeleteObjectTakesTheSidecarAlong) {
  std::string fi32(32, '\0');
  memcpy(&fi32[0], "TEXT", 4);
  testsupport::writeFile(dir + "/._file.txt", handMadeSidecar(fi32, "fork"));
  FSRef ref = refOf(file);
  ASSERT_EQ(FSDeleteObject(&ref), noErr);
  EXPECT_FALSE(testsupport::exists(file));
  EXPECT_FALSE(testsupport::exists(dir + "/._file.txt"));
  // Once the item is gone, its reference gives fnfErr.
  EXPECT_EQ(FSDeleteObject(&ref), fnfErr);

  // A folder with something in it is busy; one with only sidecars inside is empty.
  testsupport::writeFile(folder + "/inner", "x");
  FSRef folderRef = refOf(folder);
  // A real file inside makes the folder busy. A well-formed sidecar alone counts as empty, and it
  // is removed with the folder.
  EXPECT_EQ(FSDeleteObject(&folderRef), fBsyErr);
  ASSERT_EQ(unlink((folder + "/inner").c_str()), 0);
  testsupport::writeFile(folder + "/._inner", handMadeSidecar(fi32, ""));
  EXPECT_EQ(FSDeleteObject(&folderRef), noErr);
  EXPECT_FALSE(testsupport::exists(folder));

  // A file that only has a sidecar's name is someone's own: neither removed nor a reason to
  // call a folder empty.
  testsupport::writeFile(dir + "/kept", "x");
  // These bytes lack the AppleDouble header, so the file is not taken for a sidecar and must
  // survive the delete of "kept".
  testsupport::writeFile(dir + "/._kept", "not AppleDouble");
  FSRef kept = refOf(dir + "/kept");
  ASSERT_EQ(FSDeleteObject(&kept), noErr);
  EXPECT_EQ(testsupport::readFile(dir + "/._kept"), "not AppleDouble");
  FSRef root = refOf("/");
  // The root folder is never empty, so it gives fBsyErr.
  EXPECT_EQ(FSDeleteObject(&root), fBsyErr);
}

TEST_F(FSRefTest, RenameAndMoveCarryTheSidecar) {
  std::string fi32(32, '\0');
  memcpy(&fi32[0], "TEXT", 4);
  std::string sidecar = handMadeSidecar(fi32, "resource bytes");
  testsupport::writeFile(dir + "/._file.txt", sidecar);
  FSRef ref = refOf(file), renamed, moved;
  std::u16string name = u"renamed.txt";
  ASSERT_EQ(FSRenameUnicode(&ref, name.size(), uc(name), 0, &renamed), noErr);
  EXPECT_EQ(pathOf(renamed), dir + "/renamed.txt");
  // The sidecar bytes move unchanged to the new name, and the old sidecar name is gone.
  EXPECT_EQ(testsupport::readFile(dir + "/._renamed.txt"), sidecar);
  EXPECT_FALSE(testsupport::exists(dir + "/._file.txt"));

  FSRef dest = refOf(folder);
  ASSERT_EQ(FSMoveObject(&renamed, &dest, &moved), noErr);
  EXPECT_EQ(pathOf(moved), folder + "/renamed.txt");
  // FSMoveObject likewise carries the sidecar into the destination folder.
  EXPECT_EQ(testsupport::readFile(folder + "/._renamed.txt"), sidecar);
  EXPECT_FALSE(testsupport::exists(dir + "/._renamed.txt"));

  // Names already taken, and a folder moved into itself.
  testsupport::writeFile(folder + "/taken", "x");
  std::u16string taken = u"taken";
  // A rename onto an existing name fails with dupFNErr and leaves that file untouched.
  EXPECT_EQ(FSRenameUnicode(&moved, taken.size(), uc(taken), 0, nullptr), dupFNErr);
  EXPECT_EQ(testsupport::readFile(folder + "/taken"), "x");
  FSRef inner = refOf(folder);
  testsupport::makeDirs(folder + "/child");
  FSRef child = refOf(folder + "/child");
  // A folder moved into its own child gives badMovErr. A move onto another volume gives
  // diffVolErr.
  EXPECT_EQ(FSMoveObject(&inner, &child, nullptr), badMovErr);
  FSRef proc = refOf("/proc");
  EXPECT_EQ(FSMoveObject(&moved, &proc, nullptr), diffVolErr);
}

TEST_F(FSRefTest, ForkNames) {
  HFSUniStr255 name;
  // With the 0xA5 fill, the checks prove the data-fork name is empty and the resource-fork name is
  // 13 units, and that neither call writes past its name.
  memset(&name, 0xA5, sizeof name);
  ASSERT_EQ(FSGetDataForkName(&name), noErr);
  EXPECT_EQ(val(name.length), 0);
  EXPECT_EQ(name.unicode[0], 0xA5A5);
  ASSERT_EQ(FSGetResourceForkName(&name), noErr);
  EXPECT_EQ(nameOf(name), "RESOURCE_FORK");
  EXPECT_EQ(name.unicode[13], 0xA5A5);
  EXPECT_EQ(FSGetDataForkName(nullptr), paramErr);
  EXPECT_EQ(FSGetResourceForkName(nullptr), paramErr);
}

TEST_F(FSRefTest, FileURLsAndReferences) {
  ps::CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(folder.c_str()), CFIndex(folder.size()), true));
  FSRef ref;
  ASSERT_TRUE(CFURLGetFSRef(url, &ref));
  EXPECT_EQ(pathOf(ref), folder);
  ps::CFRef<CFURLRef> back(CFURLCreateFromFSRef(nullptr, &ref));
  ASSERT_TRUE(back);
  // The URL made back from a folder's reference is a directory URL.
  EXPECT_TRUE(CFURLHasDirectoryPath(back));
  UInt8 buf[1024];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(back, true, buf, sizeof buf));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), folder);

  // CFURLGetFSRef names a symbolic link itself.
  ASSERT_EQ(symlink("file.txt", (dir + "/link").c_str()), 0);
  std::string link = dir + "/link";
  ps::CFRef<CFURLRef> linkURL(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(link.c_str()), CFIndex(link.size()), false));
  ASSERT_TRUE(CFURLGetFSRef(linkURL, &ref));
  EXPECT_EQ(pathOf(ref), link);

  // A folder's URL made for a file, or for a link, still names the item itself.
  ps::CFRef<CFURLRef> asFolder(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(link.c_str()), CFIndex(link.size()), true));
  ASSERT_TRUE(CFURLGetFSRef(asFolder, &ref));
  EXPECT_EQ(pathOf(ref), link);

  std::string missing = dir + "/missing";
  ps::CFRef<CFURLRef> missingURL(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(missing.c_str()), CFIndex(missing.size()), false));
  // A missing file, a URL that is not a file URL, and null arguments each give false or null, with
  // no reference made.
  EXPECT_FALSE(CFURLGetFSRef(missingURL, &ref));
  ps::CFRef<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("http://example.com/x"), nullptr));
  EXPECT_FALSE(CFURLGetFSRef(web, &ref));
  EXPECT_FALSE(CFURLGetFSRef(nullptr, &ref));
  EXPECT_FALSE(CFURLGetFSRef(url, nullptr));
  EXPECT_EQ(CFURLCreateFromFSRef(nullptr, nullptr), nullptr);
}

}  // namespace
