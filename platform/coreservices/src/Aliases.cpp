// Aliases.cpp: the Alias Manager: alias records made from references and resolved again after
// a rename, a move or a replacement, and alias files (symbolic links, Finder alias files)
// resolved in place.
#include "AliasRecord.hpp"
#include "FSCatalog.hpp"
#include "MacMemoryInternal.hpp"
#include "ResourcesFormat.hpp"

#include <CoreServices/Aliases.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <set>

using namespace cs;

namespace {

// Bounds of the search for a moved item (documented in Aliases.h and docs/aliases.md).
constexpr size_t kSearchEntries = 10000;  // directory entries read in each searched tree
constexpr int kSearchDepth = 8;           // levels below the searched folder
constexpr int kMaxChain = 16;             // alias files passed in one FSResolveAliasFile
constexpr SInt64 kMaxAliasFork = SInt64(64) << 20;  // the Resource Manager reads no larger fork
constexpr ResType kAliasResourceType = fourcc("alis");
constexpr ResID kAliasResourceID = 0;

using Identity = std::pair<uint64_t, uint64_t>;  // device, inode

alias::Kind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return alias::Kind::kFile;
  if (S_ISDIR(mode)) return alias::Kind::kFolder;
  return alias::Kind::kOther;
}

// True when the status describes the recorded item: device, inode and kind, and the birth
// time when both sides know it (an inode number handed out again gets a new birth time).
bool isRecordedItem(const alias::Record &r, const ItemStat &st) {
  if (st.dev != r.dev || st.ino != r.ino || kindOf(st.mode) != r.kind) return false;
  if (r.hasBirth && st.hasBirth)
    return int64_t(st.btime.tv_sec) == r.birthSec && uint32_t(st.btime.tv_nsec) == r.birthNsec;
  return true;
}

// The record in an alias handle; paramErr for anything that is not a live handle holding a
// well-formed record.
OSErr recordOf(AliasHandle alias, alias::Record *out) {
  Handle h = reinterpret_cast<Handle>(alias);
  if (!h || !memory::isHandle(h)) return paramErr;
  Size size = GetHandleSize(h);
  if (size <= 0 || !*h) return paramErr;
  auto record = alias::decode(reinterpret_cast<const uint8_t *>(*h), size_t(size));
  if (!record) return paramErr;
  *out = std::move(*record);
  return noErr;
}

// ---- Resolution --------------------------------------------------------------------------

// The canonical path of what stands at a path now (a final link not followed); nullopt when
// nothing does.
std::optional<std::string> standingAt(const std::string &path, ItemStat *st) {
  std::string canonical;
  if (canonicalPath(path.c_str(), false, &canonical) != noErr) return std::nullopt;
  if (statItem(canonical, st) != noErr) return std::nullopt;
  return canonical;
}

// Step 1: the recorded path, when the recorded item still stands there.
std::optional<std::string> atRecordedPath(const alias::Record &r) {
  ItemStat st;
  auto found = standingAt(r.path, &st);
  if (found && isRecordedItem(r, st)) return found;
  return std::nullopt;
}

// Looks for the recorded item under root, breadth first and in name order within a folder:
// entries down to maxDepth levels below root, at most kSearchEntries of them, in folders on
// the recorded device only. No symbolic link is followed (folders are opened with
// O_NOFOLLOW), unreadable folders are passed over, and a folder met twice (a bind mount) is
// listed once. A tree whose root has the identity `skip` is not entered. *rootIdentity
// receives the identity of root when it could be opened.
std::optional<std::string> searchTree(const alias::Record &r, const std::string &root, int maxDepth,
                                      const std::optional<Identity> &skip, std::optional<Identity> *rootIdentity) {
  size_t budget = kSearchEntries;
  std::set<Identity> listed;
  std::deque<std::pair<std::string, int>> queue;
  queue.emplace_back(root, 0);
  while (!queue.empty() && budget > 0) {
    auto [dir, depth] = std::move(queue.front());
    queue.pop_front();
    // O_DIRECTORY also keeps a FIFO put where a folder was from blocking the open.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat ds;
    if (fstat(fd, &ds) != 0) {
      close(fd);
      continue;
    }
    Identity id{uint64_t(ds.st_dev), uint64_t(ds.st_ino)};
    if (depth == 0 && rootIdentity) *rootIdentity = id;
    if (id.first != r.dev || (skip && id == *skip) || !listed.insert(id).second) {
      close(fd);
      continue;
    }
    DIR *d = fdopendir(fd);
    if (!d) {
      close(fd);
      continue;
    }
    std::vector<std::string> names;
    while (budget > 0) {
      errno = 0;
      struct dirent *e = readdir(d);
      if (!e) break;
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      names.emplace_back(n);
      --budget;
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      struct statx sx;
      if (statx(dirfd(d), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) continue;
      ItemStat st;
      st.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      st.ino = sx.stx_ino;
      st.mode = sx.stx_mode;
      if (sx.stx_mask & STATX_BTIME) {
        st.btime = {sx.stx_btime.tv_sec, long(sx.stx_btime.tv_nsec)};
        st.hasBirth = true;
      }
      std::string path = joinPath(dir, name);
      if (isRecordedItem(r, st)) {
        closedir(d);
        return path;
      }
      if (S_ISDIR(st.mode) && st.dev == r.dev && depth + 1 < maxDepth) queue.emplace_back(std::move(path), depth + 1);
    }
    closedir(d);
  }
  return std::nullopt;
}

// Step 2: the recorded item inside the folder at the recorded parent path (renamed there).
std::optional<std::string> inRecordedParent(const alias::Record &r) {
  return searchTree(r, r.parentPath, 1, std::nullopt, nullptr);
}

// Step 3: the recorded item below the parent's parent, then anywhere else on the volume.
std::optional<std::string> searchVolume(const alias::Record &r) {
  std::string above = parentPath(r.parentPath);
  std::optional<Identity> searched;
  if (auto found = searchTree(r, above, kSearchDepth, std::nullopt, &searched)) return found;
  return searchTree(r, r.mountPoint, kSearchDepth, searched, nullptr);
}

// Step 4: whatever stands at the recorded path now.
std::optional<std::string> replacedAtPath(const alias::Record &r) {
  ItemStat st;
  return standingAt(r.path, &st);
}

OSErr resolveRecord(const alias::Record &r, unsigned long mountFlags, Item *item, bool *changed) {
  using Step = std::optional<std::string> (*)(const alias::Record &);
  // Every order tries the identity lookups before accepting another item at the path.
  static const Step kPathFirst[] = {atRecordedPath, inRecordedParent, searchVolume, replacedAtPath};
  static const Step kIdentityFirst[] = {inRecordedParent, searchVolume, atRecordedPath, replacedAtPath};
  const Step *steps = (mountFlags & kResolveAliasTryFileIDFirst) ? kIdentityFirst : kPathFirst;
  for (size_t i = 0; i < 4; ++i) {
    std::optional<std::string> found = steps[i](r);
    if (!found) continue;
    std::string canonical;
    Item it;
    if (canonicalPath(found->c_str(), false, &canonical) != noErr || itemAtPath(canonical, &it, nullptr) != noErr)
      continue;  // gone in the meantime
    *changed = !(isRecordedItem(r, it.st) && it.path == r.path);
    *item = std::move(it);
    return noErr;
  }
  return fnfErr;
}

// ---- Alias files ---------------------------------------------------------------------------

enum class AliasFileKind { kNone, kSymbolicLink, kFinderAlias };

AliasFileKind aliasFileKindOf(const Item &item) {
  if (item.st.isLink()) return AliasFileKind::kSymbolicLink;
  if (S_ISREG(item.st.mode) && (finderFlagsOf(item) & kIsAlias)) return AliasFileKind::kFinderAlias;
  return AliasFileKind::kNone;
}

// One step through a symbolic link: the item its text names (a link there is not followed).
OSErr followLink(const Item &link, Item *next) {
  std::vector<char> text(PATH_MAX + 1);
  ssize_t n = readlink(link.path.c_str(), text.data(), text.size());
  if (n < 0) return errno == ENOENT ? OSErr(fnfErr) : errnoToOSErr(errno);
  if (n == 0 || size_t(n) >= text.size()) return fnfErr;  // no path is that long
  std::string target(text.data(), size_t(n));
  if (target[0] != '/') target = joinPath(parentPath(link.path), target);
  std::string canonical;
  OSErr err = canonicalPath(target.c_str(), false, &canonical);
  if (err == noErr) err = itemAtPath(canonical, next, nullptr);
  // A target that is missing, not reachable through folders or caught in a loop of links
  // above it is a dangling link.
  if (err != noErr && err != memFullErr && err != afpAccessDenied) return fnfErr;
  return err;
}

// The bytes of resource 'alis' 0 in the file's resource fork; fnfErr when there is none.
OSErr aliasResourceOf(const Item &file, std::vector<uint8_t> *out) {
  FSRef ref;
  makeRef(file, &ref);
  HFSUniStr255 forkName;
  FSGetResourceForkName(&forkName);
  FSIORefNum fork = 0;
  OSErr err = FSOpenFork(&ref, forkName.length, forkName.unicode, fsRdPerm, &fork);
  if (err != noErr) return err == afpAccessDenied || err == memFullErr ? err : OSErr(fnfErr);
  SInt64 size = 0;
  std::vector<uint8_t> bytes;
  err = FSGetForkSize(fork, &size);
  if (err == noErr && (size <= 0 || size > kMaxAliasFork)) err = fnfErr;
  if (err == noErr) {
    bytes.resize(size_t(size));
    ByteCount got = 0;
    err = FSReadFork(fork, fsFromStart, 0, ByteCount(size), bytes.data(), &got);
    if (err == noErr && got != ByteCount(size)) err = fnfErr;
  }
  FSCloseFork(fork);
  if (err != noErr) return err == memFullErr ? err : OSErr(fnfErr);
  rsrc::Map map;
  if (rsrc::parse(bytes.data(), bytes.size(), &map) != 0) return fnfErr;
  for (const rsrc::TypeEntry &t : map.types) {
    if (t.type != kAliasResourceType) continue;
    for (const rsrc::Reference &res : t.refs) {
      if (res.id != kAliasResourceID) continue;
      out->assign(bytes.begin() + res.dataOffset, bytes.begin() + res.dataOffset + res.dataLength);
      return noErr;
    }
  }
  return fnfErr;
}

// One step through a Finder alias file: the item its record finds.
OSErr followFinderAlias(const Item &file, unsigned long mountFlags, Item *next) {
  std::vector<uint8_t> bytes;
  OSErr err = aliasResourceOf(file, &bytes);
  if (err != noErr) return err;
  auto record = alias::decode(bytes.data(), bytes.size());
  if (!record) return fnfErr;
  bool changed = false;
  return resolveRecord(*record, mountFlags, next, &changed);
}

}  // namespace

extern "C" {

OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias) {
  (void)fromFile;  // records hold absolute paths; nothing is relative to another item
  PS_GUARD_BEGIN
  if (inAlias) *inAlias = nullptr;
  if (!target || !inAlias) return paramErr;
  Item item;
  OSErr err = resolveRef(target, &item);
  if (err != noErr) return err;
  alias::Record r;
  r.kind = kindOf(item.st.mode);
  r.dev = item.st.dev;
  r.ino = item.st.ino;
  if (item.st.hasBirth) {
    r.hasBirth = true;
    r.birthSec = item.st.btime.tv_sec;
    r.birthNsec = uint32_t(item.st.btime.tv_nsec);
  }
  r.path = item.path;
  r.name = leafName(item.path);
  r.parentPath = parentPath(item.path);
  ItemStat parent;
  if ((err = statItem(r.parentPath, &parent)) != noErr) return err;
  r.parentDev = parent.dev;
  r.parentIno = parent.ino;
  r.mountPoint = item.volumeRoot;
  r.volumeName = alias::volumeNameOf(item.volumeRoot);
  auto bytes = alias::encode(r);
  if (!bytes) return pathTooLongErr;
  Handle h = NewHandle(Size(bytes->size()));
  if (!h) return memFullErr;
  memcpy(*h, bytes->data(), bytes->size());
  *inAlias = reinterpret_cast<AliasHandle>(h);
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr FSResolveAliasWithMountFlags(const FSRef *fromFile, AliasHandle inAlias, FSRef *target, Boolean *wasChanged,
                                   unsigned long mountFlags) {
  (void)fromFile;  // records hold absolute paths
  PS_GUARD_BEGIN
  if (!inAlias || !target) return paramErr;
  alias::Record r;
  OSErr err = recordOf(inAlias, &r);
  if (err != noErr) return err;
  Item item;
  bool changed = false;
  if ((err = resolveRecord(r, mountFlags, &item, &changed)) != noErr) return err;
  makeRef(item, target);
  if (wasChanged) *wasChanged = changed;
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr FSResolveAlias(const FSRef *fromFile, AliasHandle alias, FSRef *target, Boolean *wasChanged) {
  return FSResolveAliasWithMountFlags(fromFile, alias, target, wasChanged, 0);
}

OSErr FSResolveAliasFileWithMountFlags(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder,
                                       Boolean *wasAliased, unsigned long mountFlags) {
  PS_GUARD_BEGIN
  if (!theRef) return paramErr;
  Item item;
  OSErr err = resolveRef(theRef, &item);
  if (err != noErr) return err;
  std::set<Identity> passed;
  int steps = 0;
  for (;;) {
    AliasFileKind kind = aliasFileKindOf(item);
    if (kind == AliasFileKind::kNone || (steps > 0 && !resolveAliasChains)) break;
    // A chain that comes back to an alias file it passed would never end.
    if (steps == kMaxChain || !passed.insert(Identity{item.st.dev, item.st.ino}).second) return paramErr;
    Item next;
    err = kind == AliasFileKind::kSymbolicLink ? followLink(item, &next) : followFinderAlias(item, mountFlags, &next);
    if (err != noErr) return err;
    item = std::move(next);
    ++steps;
  }
  makeRef(item, theRef);
  if (targetIsFolder) *targetIsFolder = item.st.isDir();
  if (wasAliased) *wasAliased = steps > 0;
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder, Boolean *wasAliased) {
  return FSResolveAliasFileWithMountFlags(theRef, resolveAliasChains, targetIsFolder, wasAliased, 0);
}

OSErr FSIsAliasFile(const FSRef *fileRef, Boolean *aliasFileFlag, Boolean *folderFlag) {
  PS_GUARD_BEGIN
  if (!fileRef || !aliasFileFlag) return paramErr;
  Item item;
  OSErr err = resolveRef(fileRef, &item);
  if (err != noErr) return err;
  *aliasFileFlag = aliasFileKindOf(item) != AliasFileKind::kNone;
  if (folderFlag) *folderFlag = item.st.isDir();
  return noErr;
  PS_GUARD_END(memFullErr)
}

Size GetAliasSize(AliasHandle alias) {
  Handle h = reinterpret_cast<Handle>(alias);
  if (!h || !memory::isHandle(h) || GetHandleSize(h) < Size(alias::kHeaderSize)) return 0;
  return Size(getBE16(reinterpret_cast<const uint8_t *>(*h) + 4));
}

OSType GetAliasUserType(AliasHandle alias) {
  Handle h = reinterpret_cast<Handle>(alias);
  if (!h || !memory::isHandle(h) || GetHandleSize(h) < Size(alias::kHeaderSize)) return 0;
  return getBE32(reinterpret_cast<const uint8_t *>(*h));
}

void SetAliasUserType(AliasHandle alias, OSType userType) {
  Handle h = reinterpret_cast<Handle>(alias);
  if (!h || !memory::isHandle(h) || GetHandleSize(h) < Size(alias::kHeaderSize)) return;
  putBE32(reinterpret_cast<uint8_t *>(*h), userType);
}

}  // extern "C"
