// catalog_test.cpp: FSGetCatalogInfo against stat for a file, a folder, a symbolic link and the
// root of a volume; only the requested fields written; FSSetCatalogInfo's dates, modes and
// Finder information.
#include "cs_test_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>

using namespace cstest;
using testsupport::ScratchDir;

namespace {

// Offset in seconds between the catalog's date count and Unix time; unixOf subtracts it so a
// catalog date can be compared with what stat reports.
constexpr int64_t kUnixTo1904 = 2082844800;

// The high part sits above the 32-bit low part, so shifting it by 32 and OR-ing rebuilds the whole
// second count, e.g. high 0 and low 3100000000 give 3100000000.
int64_t secondsOf(const UTCDateTime &t) { return (int64_t(t.highSeconds) << 32) | t.lowSeconds; }
int64_t unixOf(const UTCDateTime &t) { return secondsOf(t) - kUnixTo1904; }

// permissions is raw bytes inside FSCatalogInfo, so it is copied out to read it as
// FSPermissionInfo fields.
FSPermissionInfo permOf(const FSCatalogInfo &info) {
  FSPermissionInfo p;
  memcpy(&p, info.permissions, sizeof p);
  return p;
}

class CatalogTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());

  // Every byte starts as 0xA5, so any byte FSGetCatalogInfo writes shows up as a change; later
  // checks look for 0xA5 or 0xA5A5.
  static FSCatalogInfo sentinel() {
    FSCatalogInfo info;
    memset(&info, 0xA5, sizeof info);
    return info;
  }
};

// Checks every gettable field against stat.
void expectMatchesStat(const std::string &path, const FSRef &ref, bool link) {
  struct stat st;
  // For a link, lstat is used so the expected values are the link's own, matching a ref made with
  // linkRefOf.
  ASSERT_EQ(link ? lstat(path.c_str(), &st) : stat(path.c_str(), &st), 0);
  FSCatalogInfo info = {};
  HFSUniStr255 name;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoGettableInfo, &info, &name, nullptr, nullptr), noErr);
  bool isDir = S_ISDIR(st.st_mode);
  EXPECT_EQ(bool(info.nodeFlags & kFSNodeIsDirectoryMask), isDir);
  EXPECT_EQ(unixOf(info.contentModDate), st.st_mtime);
  // fraction is a 16-bit binary fraction of a second: nanoseconds times 65536 over 1e9, e.g.
  // 250000000 ns gives 0x4000.
  EXPECT_EQ(val(info.contentModDate.fraction), UInt16((uint64_t(st.st_mtim.tv_nsec) << 16) / 1000000000u));
  EXPECT_EQ(unixOf(info.attributeModDate), st.st_ctime);
  EXPECT_EQ(unixOf(info.accessDate), st.st_atime);
  // No sidecar exists for these items, so no backup date is expected.
  EXPECT_EQ(secondsOf(info.backupDate), 0);
  struct statx sx;
  ASSERT_EQ(statx(AT_FDCWD, path.c_str(), link ? AT_SYMLINK_NOFOLLOW : 0, STATX_BTIME, &sx), 0);
  // Birth time is compared only when statx reports it, since not every file system provides it.
  if (sx.stx_mask & STATX_BTIME) {
    EXPECT_EQ(unixOf(info.createDate), sx.stx_btime.tv_sec);
  }
  FSPermissionInfo p = permOf(info);
  EXPECT_EQ(val(p.userID), st.st_uid);
  EXPECT_EQ(val(p.groupID), st.st_gid);
  EXPECT_EQ(val(p.mode), UInt16(st.st_mode));
  // Folders report zero data sizes; a file's physical size is st_blocks counted in 512-byte units.
  EXPECT_EQ(val(info.dataLogicalSize), isDir ? 0u : uint64_t(st.st_size));
  EXPECT_EQ(val(info.dataPhysicalSize), isDir ? 0u : uint64_t(st.st_blocks) * 512);
  EXPECT_EQ(val(info.rsrcLogicalSize), 0u);
  EXPECT_EQ(val(info.rsrcPhysicalSize), 0u);
  // The root's expected name is "/" itself; any other path expects its last component.
  std::string leaf = path == "/" ? "/" : path.substr(path.rfind('/') + 1);
  EXPECT_EQ(nameOf(name), leaf);
}

TEST_F(CatalogTest, FileFolderLinkAndVolumeRootAgainstStat) {
  std::string file = dir + "/data.bin", folder = dir + "/folder", link = dir + "/link";
  testsupport::writeFile(file, std::string(10000, 'x'));
  testsupport::makeDirs(folder);
  testsupport::writeFile(folder + "/a", "1");
  testsupport::writeFile(folder + "/b", "2");
  // The "._a" sidecar lies in the folder, yet the valence checked below stays 2, so sidecars are
  // not counted as items.
  testsupport::writeFile(folder + "/._a", "sidecars do not count");
  ASSERT_EQ(symlink("data.bin", link.c_str()), 0);

  expectMatchesStat(file, refOf(file), false);
  expectMatchesStat(folder, refOf(folder), false);
  // linkRefOf gives a ref to the link itself, paired with lstat inside expectMatchesStat.
  expectMatchesStat(link, linkRefOf(link), true);
  expectMatchesStat("/", refOf("/"), false);

  // Node and parent IDs and volumes tie items together.
  FSCatalogInfo fi, di, ri;
  FSRef fileRef = refOf(folder + "/a"), folderRef = refOf(folder), root = refOf("/");
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&fileRef, kFSCatInfoParentDirID | kFSCatInfoVolume | kFSCatInfoNodeID, &fi, nullptr,
                             nullptr, &parent),
            noErr);
  ASSERT_EQ(FSGetCatalogInfo(&folderRef, kFSCatInfoNodeID | kFSCatInfoVolume | kFSCatInfoValence, &di, nullptr, nullptr,
                             nullptr),
            noErr);
  EXPECT_EQ(val(fi.parentDirID), val(di.nodeID));
  EXPECT_EQ(val(fi.volume), val(di.volume));
  EXPECT_NE(val(fi.nodeID), val(di.nodeID));
  EXPECT_EQ(val(di.valence), 2u);
  // noErr here means the parent ref returned for "a" names the same folder as folderRef.
  EXPECT_EQ(FSCompareFSRefs(&parent, &folderRef), noErr);

  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoParentDirID, &ri, nullptr, nullptr, &parent), noErr);
  // The volume root answers with the fixed IDs fsRtDirID and fsRtParID rather than inode numbers.
  EXPECT_EQ(val(ri.nodeID), UInt32(fsRtDirID));
  EXPECT_EQ(val(ri.parentDirID), UInt32(fsRtParID));
  UInt8 buf[16];
  // The parent ref returned for the root cannot be turned into a path.
  EXPECT_EQ(FSRefMakePath(&parent, buf, sizeof buf), errFSBadFSRef);  // the root has no parent

  // A symbolic link without Finder information of its own.
  FSRef linkRef = linkRefOf(link);
  FSCatalogInfo li;
  ASSERT_EQ(FSGetCatalogInfo(&linkRef, kFSCatInfoFinderInfo, &li, nullptr, nullptr, nullptr), noErr);
  FileInfo finfo;
  memcpy(&finfo, li.finderInfo, sizeof finfo);
  // With no sidecar, a link still reports type 'slnk' and creator 'rhap'.
  EXPECT_EQ(val(finfo.fileType), PS_FOURCC('s', 'l', 'n', 'k'));
  EXPECT_EQ(val(finfo.fileCreator), PS_FOURCC('r', 'h', 'a', 'p'));
}

TEST_F(CatalogTest, OnlyRequestedFieldsAreWritten) {
  std::string file = dir + "/f";
  testsupport::writeFile(file, "abc");
  FSRef ref = refOf(file);
  struct Case {
    FSCatalogInfoBitmap bit;
    size_t offset, size;
  };
  // Each case pairs one bitmap bit with the byte range of the field it fills; bytes inside the
  // range may change, so only bytes outside it are checked. The data and resource size cases span
  // 16 bytes because each covers a logical and a physical size.
  const Case cases[] = {
      {kFSCatInfoTextEncoding, offsetof(FSCatalogInfo, textEncodingHint), 4},
      {kFSCatInfoNodeFlags, offsetof(FSCatalogInfo, nodeFlags), 2},
      {kFSCatInfoVolume, offsetof(FSCatalogInfo, volume), 2},
      {kFSCatInfoParentDirID, offsetof(FSCatalogInfo, parentDirID), 4},
      {kFSCatInfoNodeID, offsetof(FSCatalogInfo, nodeID), 4},
      {kFSCatInfoCreateDate, offsetof(FSCatalogInfo, createDate), 8},
      {kFSCatInfoContentMod, offsetof(FSCatalogInfo, contentModDate), 8},
      {kFSCatInfoAttrMod, offsetof(FSCatalogInfo, attributeModDate), 8},
      {kFSCatInfoAccessDate, offsetof(FSCatalogInfo, accessDate), 8},
      {kFSCatInfoBackupDate, offsetof(FSCatalogInfo, backupDate), 8},
      {kFSCatInfoPermissions, offsetof(FSCatalogInfo, permissions), 16},
      {kFSCatInfoFinderInfo, offsetof(FSCatalogInfo, finderInfo), 16},
      {kFSCatInfoFinderXInfo, offsetof(FSCatalogInfo, extFinderInfo), 16},
      {kFSCatInfoValence, offsetof(FSCatalogInfo, valence), 4},
      {kFSCatInfoDataSizes, offsetof(FSCatalogInfo, dataLogicalSize), 16},
      {kFSCatInfoRsrcSizes, offsetof(FSCatalogInfo, rsrcLogicalSize), 16},
      {kFSCatInfoSharingFlags, offsetof(FSCatalogInfo, sharingFlags), 1},
      {kFSCatInfoUserPrivs, offsetof(FSCatalogInfo, userPrivileges), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "bit 0x" << std::hex << c.bit);
    FSCatalogInfo info = sentinel();
    ASSERT_EQ(FSGetCatalogInfo(&ref, c.bit, &info, nullptr, nullptr, nullptr), noErr);
    const auto *bytes = reinterpret_cast<const UInt8 *>(&info);
    for (size_t i = 0; i < sizeof info; ++i) {
      bool inField = i >= c.offset && i < c.offset + c.size;
      if (!inField) {
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i << " written";
      }
    }
  }
  // Permissions also carry the caller's access; a file of ours is readable and writable.
  FSCatalogInfo info = sentinel();
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoPermissions, &info, nullptr, nullptr, nullptr), noErr);
  FSPermissionInfo p = permOf(info);
  EXPECT_EQ(p.userAccess & (kioACAccessUserReadMask | kioACAccessUserWriteMask),
            kioACAccessUserReadMask | kioACAccessUserWriteMask);
  // reserved1 lies inside the permissions range yet keeps the sentinel, so the call fills only the
  // fields it knows.
  EXPECT_EQ(val(p.reserved1), 0xA5);

  info = sentinel();
  // A bit outside the accepted bitmap is refused before anything is written, so nodeFlags keeps
  // its sentinel.
  EXPECT_EQ(FSGetCatalogInfo(&ref, 0x00400000, &info, nullptr, nullptr, nullptr), errFSBadInfoBitmap);
  EXPECT_EQ(val(info.nodeFlags), 0xA5A5);
  EXPECT_EQ(FSGetCatalogInfo(nullptr, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), paramErr);
}

TEST_F(CatalogTest, SetDatesModesAndFinderInformation) {
  std::string file = dir + "/f";
  testsupport::writeFile(file, "abc");
  FSRef ref = refOf(file);
  FSCatalogInfo in = fileFinderInfoHost();
  // A fraction of 0x4000 is 16384/65536, a quarter second, which stat must show as 250000000 ns.
  in.contentModDate = UTCDateTime{0, 3100000000u, 0x4000};  // a quarter second
  in.accessDate = UTCDateTime{0, 3200000000u, 0};
  FSPermissionInfo perm = {};
  perm.userID = getuid();
  perm.groupID = getgid();
  perm.mode = 0604;
  memcpy(in.permissions, &perm, sizeof perm);
  ASSERT_EQ(FSSetCatalogInfo(&ref,
                             kFSCatInfoContentMod | kFSCatInfoAccessDate | kFSCatInfoPermissions |
                                 kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo,
                             &in),
            noErr);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 3100000000 minus the offset gives 1017155200 Unix seconds.
  EXPECT_EQ(st.st_mtime, time_t(3100000000LL - kUnixTo1904));
  EXPECT_EQ(st.st_mtim.tv_nsec, 250000000L);
  EXPECT_EQ(st.st_atime, time_t(3200000000LL - kUnixTo1904));
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  FSCatalogInfo out = {};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoContentMod, &out, nullptr,
                             nullptr, nullptr),
            noErr);
  EXPECT_EQ(memcmp(out.finderInfo, in.finderInfo, 16), 0);
  EXPECT_EQ(memcmp(out.extFinderInfo, in.extFinderInfo, 16), 0);
  EXPECT_EQ(val(out.contentModDate.lowSeconds), 3100000000u);
  EXPECT_EQ(val(out.contentModDate.fraction), 0x4000);

  // Clearing the Finder information again leaves nothing to keep: the sidecar goes.
  memset(in.finderInfo, 0, 16);
  memset(in.extFinderInfo, 0, 16);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &in), noErr);
  // Both Finder halves all zero and no other kept data, so the sidecar written above is removed
  // rather than left empty.
  EXPECT_FALSE(testsupport::exists(dir + "/._f"));

  // nodeID cannot be set, so asking to set it is a bitmap error, not a silent no-op.
  EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoNodeID, &in), errFSBadInfoBitmap);
  EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, nullptr), paramErr);
  in.nodeFlags = kFSNodeLockedMask;
  // Locking is refused outright rather than ignored.
  EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &in), errFSOperationNotSupported);
}

TEST_F(CatalogTest, CreationAndBackupDatesTheFileSystemCannotHoldAreKept) {
  std::string file = dir + "/f";
  testsupport::writeFile(file, "abc");
  FSRef ref = refOf(file);
  FSCatalogInfo now = {};
  // The file system's own creation date is read first so it can be set back unchanged and restored
  // at the end.
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoCreateDate, &now, nullptr, nullptr, nullptr), noErr);

  // Setting the creation date the file system already has keeps no sidecar.
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoCreateDate, &now), noErr);
  EXPECT_FALSE(testsupport::exists(dir + "/._f"));

  FSCatalogInfo in = {};
  in.createDate = UTCDateTime{0, 3000000000u, 0};
  in.backupDate = UTCDateTime{0, 3050000000u, 0};
  // Neither date matches what the file system holds, so both must be kept in the sidecar, as the
  // exists check below shows.
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoCreateDate | kFSCatInfoBackupDate, &in), noErr);
  FSCatalogInfo out = {};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoCreateDate | kFSCatInfoBackupDate, &out, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(secondsOf(out.createDate), 3000000000LL);
  EXPECT_EQ(secondsOf(out.backupDate), 3050000000LL);
  EXPECT_TRUE(testsupport::exists(dir + "/._f"));

  // Back to the file system's own creation date and no backup: nothing left to keep.
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoCreateDate, &now), noErr);
  // A zero backup date counts as none, so once the creation date matches the file system again
  // nothing is left for the sidecar.
  in.backupDate = UTCDateTime{0, 0, 0};
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoBackupDate, &in), noErr);
  EXPECT_FALSE(testsupport::exists(dir + "/._f"));
}

TEST_F(CatalogTest, NameOfItemWithColonAndVolumeRoot) {
  // A colon in the Unix name becomes a slash in the catalog name, so "a:b" must come back as
  // "a/b".
  std::string file = dir + "/a:b";
  testsupport::writeFile(file, "x");
  FSRef ref = refOf(file);
  HFSUniStr255 name;
  memset(&name, 0xA5, sizeof name);
  // kFSCatInfoNone with a null info asks for the name alone.
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr), noErr);
  EXPECT_EQ(nameOf(name), "a/b");
  // Only the three name units are written; the unit after them keeps the sentinel, so the name is
  // not padded past its length.
  EXPECT_EQ(name.unicode[3], 0xA5A5);
}

}  // namespace
