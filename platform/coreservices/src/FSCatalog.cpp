// FSCatalog.cpp: FSGetCatalogInfo and FSSetCatalogInfo over stat, utimensat, chmod and the
// AppleDouble sidecar.
//
// Where each field comes from: node flags, sizes, permissions and the content-modification,
// attribute-modification and access dates from stat; the creation date from the file
// system's birth time (or a date kept in the sidecar's file-dates entry when one was set that
// the file system cannot hold; without either, the earlier of the modification and change
// times); the backup date from the sidecar (0 when never set); Finder information and the
// resource fork size from the sidecar. A symbolic link without Finder information of its own
// shows the type 'slnk' and creator 'rhap', as on the platform.
#include "FSCatalog.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cs {

namespace {

constexpr int64_t kUnixTo1904 = 2082844800;  // seconds from 1904-01-01 to 1970-01-01
constexpr FSCatalogInfoBitmap kGettable = kFSCatInfoGettableInfo | kFSCatInfoUserAccess;
constexpr uint64_t kRsrcBlock = 4096;

int64_t utcSeconds(const UTCDateTime &t) { return (int64_t(t.highSeconds) << 32) | t.lowSeconds; }

UInt8 accessBits(const Item &item) {
  if (item.st.isLink()) return kioACAccessUserReadMask | kioACAccessUserWriteMask | kioACAccessUserSearchMask;
  UInt8 bits = 0;
  const char *p = item.path.c_str();
  if (faccessat(AT_FDCWD, p, R_OK, AT_EACCESS) == 0) bits |= kioACAccessUserReadMask;
  if (faccessat(AT_FDCWD, p, W_OK, AT_EACCESS) == 0) bits |= kioACAccessUserWriteMask;
  if (faccessat(AT_FDCWD, p, X_OK, AT_EACCESS) == 0) bits |= kioACAccessUserSearchMask;
  if (item.st.uid == geteuid()) bits |= kioACAccessOwnerMask;
  return bits;
}

UInt32 valenceOf(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return 0;
  UInt32 n = 0;
  while (struct dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || appledouble::isSidecarName(name)) continue;
    ++n;
  }
  closedir(d);
  return n;
}

std::optional<int32_t> since2000(const UTCDateTime &t) {
  int64_t s = utcSeconds(t) - kUnixTo1904 - appledouble::kUnixTo2000;
  if (s <= INT32_MIN || s > INT32_MAX) return std::nullopt;
  return int32_t(s);
}

UTCDateTime from2000(int32_t s) {
  struct timespec ts = {time_t(int64_t(s) + appledouble::kUnixTo2000), 0};
  return utcFromTimespec(ts);
}

// The creation date the file system gives, without the sidecar.
struct timespec fileSystemCreateDate(const ItemStat &st) {
  if (st.hasBirth) return st.btime;
  const struct timespec &m = st.mtime, &c = st.ctime;
  return (m.tv_sec < c.tv_sec || (m.tv_sec == c.tv_sec && m.tv_nsec < c.tv_nsec)) ? m : c;
}

}  // namespace

UTCDateTime utcFromTimespec(const struct timespec &ts) {
  UTCDateTime t = {};
  int64_t s = int64_t(ts.tv_sec) + kUnixTo1904;
  if (s < 0) return t;  // before 1904: the earliest time the toolbox can say
  t.highSeconds = UInt16(uint64_t(s) >> 32);
  t.lowSeconds = UInt32(uint64_t(s));
  t.fraction = UInt16((uint64_t(ts.tv_nsec) << 16) / 1000000000u);
  return t;
}

struct timespec timespecFromUTC(const UTCDateTime &t) {
  struct timespec ts;
  ts.tv_sec = time_t(utcSeconds(t) - kUnixTo1904);
  ts.tv_nsec = long((uint64_t(t.fraction) * 1000000000u) >> 16);
  return ts;
}

void finderInfoOf(const Item &item, const appledouble::Sidecar &sidecar, uint8_t info[16], uint8_t extInfo[16]) {
  finderInfoToHost(sidecar.finderInfo, item.st.isDir(), info, extInfo);
  if (item.st.isLink() && sidecar.finderInfoIsDefault()) {
    FileInfo fi = {};
    fi.fileType = fourcc("slnk");
    fi.fileCreator = fourcc("rhap");
    memcpy(info, &fi, sizeof fi);
  }
}

UInt16 finderFlagsOf(const Item &item) {
  appledouble::Sidecar s;
  appledouble::load(sidecarOf(item), &s, false);
  uint8_t info[16], ext[16];
  finderInfoOf(item, s, info, ext);
  UInt16 flags;
  memcpy(&flags, info + offsetof(FileInfo, finderFlags), 2);
  return flags;
}

OSErr getCatalogInfo(const Item &item, FSCatalogInfoBitmap which, FSCatalogInfo *out) {
  if (which & ~kGettable) return errFSBadInfoBitmap;
  if (!out || !which) return noErr;
  const ItemStat &st = item.st;
  appledouble::Sidecar sidecar;
  if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes | kFSCatInfoCreateDate |
               kFSCatInfoBackupDate))
    appledouble::load(sidecarOf(item), &sidecar, false);  // a malformed sidecar reads as none

  if (which & kFSCatInfoTextEncoding) out->textEncodingHint = 0;  // kTextEncodingMacRoman
  if (which & kFSCatInfoNodeFlags) {
    UInt16 f = 0;
    if (st.isDir()) f |= kFSNodeIsDirectoryMask;
    else if (st.nlink > 1) f |= kFSNodeHardLinkMask;
    out->nodeFlags = f;
  }
  if (which & kFSCatInfoVolume) out->volume = item.vRefNum;
  if (which & kFSCatInfoParentDirID) out->parentDirID = item.parentDirID();
  if (which & kFSCatInfoNodeID) out->nodeID = item.nodeID();
  if (which & kFSCatInfoSharingFlags) out->sharingFlags = 0;
  if (which & kFSCatInfoUserPrivs) {
    UInt8 access = accessBits(item), p = 0;
    if (!(access & kioACAccessUserReadMask)) p |= kioACUserNoSeeFolderMask | kioACUserNoSeeFilesMask;
    if (!(access & kioACAccessUserWriteMask)) p |= kioACUserNoMakeChangesMask;
    if (!(access & kioACAccessOwnerMask)) p |= kioACUserNotOwnerMask;
    out->userPrivileges = p;
  }
  if (which & kFSCatInfoCreateDate) {
    std::optional<int32_t> kept = sidecar.date(appledouble::kCreateDate);
    out->createDate = kept ? from2000(*kept) : utcFromTimespec(fileSystemCreateDate(st));
  }
  if (which & kFSCatInfoContentMod) out->contentModDate = utcFromTimespec(st.mtime);
  if (which & kFSCatInfoAttrMod) out->attributeModDate = utcFromTimespec(st.ctime);
  if (which & kFSCatInfoAccessDate) out->accessDate = utcFromTimespec(st.atime);
  if (which & kFSCatInfoBackupDate) {
    std::optional<int32_t> kept = sidecar.date(appledouble::kBackupDate);
    out->backupDate = kept ? from2000(*kept) : UTCDateTime{0, 0, 0};
  }
  if (which & (kFSCatInfoPermissions | kFSCatInfoUserAccess)) {
    FSPermissionInfo p;
    memcpy(&p, out->permissions, sizeof p);
    if (which & kFSCatInfoPermissions) {
      p.userID = st.uid;
      p.groupID = st.gid;
      p.mode = UInt16(st.mode);
    }
    p.userAccess = accessBits(item);
    memcpy(out->permissions, &p, sizeof p);
  }
  if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
    uint8_t info[16], ext[16];
    finderInfoOf(item, sidecar, info, ext);
    if (which & kFSCatInfoFinderInfo) memcpy(out->finderInfo, info, 16);
    if (which & kFSCatInfoFinderXInfo) memcpy(out->extFinderInfo, ext, 16);
  }
  if (which & kFSCatInfoValence) out->valence = st.isDir() ? valenceOf(item.path) : 0;
  if (which & kFSCatInfoDataSizes) {
    out->dataLogicalSize = st.isDir() ? 0 : st.size;
    out->dataPhysicalSize = st.isDir() ? 0 : st.blocks * 512;
  }
  if (which & kFSCatInfoRsrcSizes) {
    out->rsrcLogicalSize = sidecar.resourceForkLength;
    out->rsrcPhysicalSize = (sidecar.resourceForkLength + kRsrcBlock - 1) / kRsrcBlock * kRsrcBlock;
  }
  return noErr;
}

OSErr setCatalogInfo(const Item &item, FSCatalogInfoBitmap which, const FSCatalogInfo &in) {
  if (which & ~FSCatalogInfoBitmap(kFSCatInfoSettableInfo)) return errFSBadInfoBitmap;
  const char *p = item.path.c_str();
  const bool link = item.st.isLink();

  // Locking needs the file system's immutable flag, which only the administrator may set.
  if ((which & kFSCatInfoNodeFlags) && (in.nodeFlags & kFSNodeLockedMask)) return errFSOperationNotSupported;

  // Dates and Finder information that the file system cannot hold go to the sidecar, so it
  // is read and written once for all of them.
  bool touchesSidecar = which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoCreateDate | kFSCatInfoBackupDate);
  if (touchesSidecar) {
    std::string sc = sidecarOf(item);
    appledouble::Sidecar s;
    OSErr err = appledouble::loadForUpdate(sc, &s);
    if (err != noErr) return err;
    appledouble::Sidecar before = s;
    if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
      uint8_t info[16], ext[16];
      finderInfoToHost(s.finderInfo, item.st.isDir(), info, ext);
      if (which & kFSCatInfoFinderInfo) memcpy(info, in.finderInfo, 16);
      if (which & kFSCatInfoFinderXInfo) memcpy(ext, in.extFinderInfo, 16);
      finderInfoToDisk(info, ext, item.st.isDir(), s.finderInfo);
    }
    if (which & kFSCatInfoCreateDate) {
      std::optional<int32_t> want = since2000(in.createDate);
      if (!want) return paramErr;
      std::optional<int32_t> fsValue = since2000(utcFromTimespec(fileSystemCreateDate(item.st)));
      s.setDate(appledouble::kCreateDate, want == fsValue ? std::nullopt : want);
    }
    if (which & kFSCatInfoBackupDate) {
      if (utcSeconds(in.backupDate) == 0) {
        s.setDate(appledouble::kBackupDate, std::nullopt);
      } else {
        std::optional<int32_t> want = since2000(in.backupDate);
        if (!want) return paramErr;
        s.setDate(appledouble::kBackupDate, want);
      }
    }
    bool same = memcmp(before.finderInfo, s.finderInfo, sizeof s.finderInfo) == 0 && before.others.size() == s.others.size();
    for (size_t i = 0; same && i < s.others.size(); ++i)
      same = before.others[i].id == s.others[i].id && before.others[i].bytes == s.others[i].bytes;
    if (!same) {
      err = appledouble::store(sc, s);
      if (err != noErr) return err;
    }
  }

  if (which & kFSCatInfoPermissions) {
    FSPermissionInfo perm;
    memcpy(&perm, in.permissions, sizeof perm);
    // Giving an item away needs privileges; without them the owner stays and the rest applies.
    if (perm.userID != item.st.uid || perm.groupID != item.st.gid) {
      if (lchown(p, perm.userID, perm.groupID) != 0 && errno != EPERM) return errnoToOSErr(errno);
    }
    if (!link && chmod(p, perm.mode & 07777) != 0) return errnoToOSErr(errno);
  }

  // The attribute-modification date is the file system's change time, which moves by itself
  // with every change (this one included); a request to set it is answered by that.
  if (which & (kFSCatInfoContentMod | kFSCatInfoAccessDate)) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (which & kFSCatInfoAccessDate) times[0] = timespecFromUTC(in.accessDate);
    if (which & kFSCatInfoContentMod) times[1] = timespecFromUTC(in.contentModDate);
    if (utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW) != 0) return errnoToOSErr(errno);
  }
  return noErr;
}

void removeStaleSidecar(const std::string &sidecarPath) {
  appledouble::Sidecar s;
  if (appledouble::load(sidecarPath, &s, false) == appledouble::State::kValid) unlink(sidecarPath.c_str());
}

}  // namespace cs
