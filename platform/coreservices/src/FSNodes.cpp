// FSNodes.cpp: the process-wide tables of items and volumes behind FSRef and FSSpec.
#include "FSNodes.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace cs {

namespace {

constexpr uint32_t kRefMagic = 0x50534652;  // "PSFR"
constexpr uint32_t kFirstNodeID = 16;       // node IDs below this are reserved, as on HFS+
constexpr SInt16 kFirstVRefNum = -100;      // the root file system; further volumes count down
constexpr uint32_t kRefHasBirth = 1;

// The hidden bytes of an FSRef (host order; the reference never leaves the process).
struct RefBytes {
  uint32_t magic;
  uint32_t index;
  uint64_t dev;
  uint64_t ino;
  int64_t birthSec;
  uint32_t birthNsec;
  uint32_t flags;
  uint8_t zero[40];
};
static_assert(sizeof(RefBytes) == sizeof(FSRef), "the hidden bytes fill the FSRef exactly");

struct NodeEntry {
  uint64_t dev, ino;
  std::string path;
};

struct VolumeEntry {
  uint64_t dev;
  std::string root;
};

struct KeyHash {
  size_t operator()(const std::pair<uint64_t, uint64_t> &k) const {
    return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
  }
};

// Entries are never removed: an index stays meaningful for the life of the process.
struct Tables {
  std::mutex m;
  std::vector<NodeEntry> nodes;
  std::unordered_map<std::pair<uint64_t, uint64_t>, uint32_t, KeyHash> byKey;
  std::vector<VolumeEntry> volumes;
};

Tables &tables() {
  static Tables *t = [] {
    auto *n = new Tables;  // never destroyed: references may be used by exit-time code
    ItemStat st;
    if (statItem("/", &st) == noErr) n->volumes.push_back(VolumeEntry{st.dev, "/"});
    return n;
  }();
  return *t;
}

// The mount point that holds a canonical path: the highest folder above it on the same device.
std::string findVolumeRoot(const std::string &path, uint64_t dev) {
  std::string p = path;
  while (p != "/") {
    std::string parent = parentPath(p);
    ItemStat st;
    if (statItem(parent, &st) != noErr || st.dev != dev) return p;
    p = parent;
  }
  return p;
}

// Finds or adds the volume of an item; the caller holds the lock.
SInt16 volumeOf(Tables &t, const std::string &path, uint64_t dev, std::string *root) {
  for (size_t i = 0; i < t.volumes.size(); ++i) {
    if (t.volumes[i].dev == dev && isUnder(path, t.volumes[i].root)) {
      *root = t.volumes[i].root;
      return SInt16(kFirstVRefNum - SInt16(i));
    }
  }
  std::string r = findVolumeRoot(path, dev);
  // A second mount of a device already known, with a root above the known one, still gets
  // its own number: volumes are told apart by their mount points.
  if (t.volumes.size() >= size_t(kFirstVRefNum - INT16_MIN)) return 0;  // out of numbers
  t.volumes.push_back(VolumeEntry{dev, r});
  *root = r;
  return SInt16(kFirstVRefNum - SInt16(t.volumes.size() - 1));
}

uint32_t internLocked(Tables &t, const std::string &path, const ItemStat &st) {
  auto key = std::make_pair(st.dev, st.ino);
  auto it = t.byKey.find(key);
  if (it != t.byKey.end()) {
    t.nodes[it->second].path = path;  // the item moved, or is known under another link
    return it->second;
  }
  uint32_t index = uint32_t(t.nodes.size());
  t.nodes.push_back(NodeEntry{st.dev, st.ino, path});
  t.byKey.emplace(key, index);
  return index;
}

bool sameBirth(const ItemStat &a, int64_t sec, uint32_t nsec) {
  return int64_t(a.btime.tv_sec) == sec && uint32_t(a.btime.tv_nsec) == nsec;
}

// Fills an Item from a table entry, re-checking the disk; the caller holds the lock.
OSErr checkEntry(Tables &t, uint32_t index, Item *item) {
  const NodeEntry &e = t.nodes[index];
  ItemStat st;
  OSErr err = statItem(e.path, &st);
  if (err == fnfErr || err == dirNFErr) return fnfErr;
  if (err != noErr) return err;
  if (st.dev != e.dev || st.ino != e.ino) return fnfErr;
  item->index = index;
  item->path = e.path;
  item->st = st;
  item->vRefNum = volumeOf(t, e.path, st.dev, &item->volumeRoot);
  if (item->vRefNum == 0) return nsvErr;
  return noErr;
}

}  // namespace

OSErr statItem(const std::string &path, ItemStat *out) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return errnoToOSErr(errno);
  ItemStat s;
  s.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  s.ino = sx.stx_ino;
  s.mode = sx.stx_mode;
  s.uid = sx.stx_uid;
  s.gid = sx.stx_gid;
  s.nlink = sx.stx_nlink;
  s.size = sx.stx_size;
  s.blocks = sx.stx_blocks;
  s.blksize = sx.stx_blksize;
  s.atime = {sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec)};
  s.mtime = {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
  s.ctime = {sx.stx_ctime.tv_sec, long(sx.stx_ctime.tv_nsec)};
  if (sx.stx_mask & STATX_BTIME) {
    s.btime = {sx.stx_btime.tv_sec, long(sx.stx_btime.tv_nsec)};
    s.hasBirth = true;
  }
  *out = s;
  return noErr;
}

uint32_t Item::nodeID() const { return isVolumeRoot() ? uint32_t(fsRtDirID) : kFirstNodeID + index; }

uint32_t Item::parentDirID() const {
  if (isVolumeRoot()) return fsRtParID;
  std::string parent = parentPath(path);
  if (parent == volumeRoot) return fsRtDirID;
  Item p;
  if (itemAtPath(parent, &p, nullptr) != noErr) return 0;
  return p.nodeID();
}

OSErr canonicalPath(const char *path, bool followLeaf, std::string *out) {
  if (!path) return paramErr;
  if (!*path) return fnfErr;
  std::string p = path;
  if (p[0] != '/') {
    char *cwd = getcwd(nullptr, 0);
    if (!cwd) return errnoToOSErr(errno);
    p = joinPath(cwd, p);
    free(cwd);
  }
  // A trailing slash asks for a folder, which resolves a final link like any other.
  bool trailingSlash = false;
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
    trailingSlash = true;
  }
  std::string leaf = leafName(p);
  bool whole = followLeaf || trailingSlash || p == "/" || leaf == "." || leaf == "..";
  std::string result;
  if (!whole) {
    char *dir = realpath(parentPath(p).c_str(), nullptr);
    if (!dir) return errnoToOSErr(errno);
    result = joinPath(dir, leaf);
    free(dir);
    ItemStat st;
    OSErr err = statItem(result, &st);
    if (err != noErr) return err;
  } else {
    char *full = realpath(p.c_str(), nullptr);
    if (!full) return errnoToOSErr(errno);
    result = full;
    free(full);
    if (trailingSlash) {
      ItemStat st;
      if (statItem(result, &st) == noErr && !st.isDir()) return dirNFErr;
    }
  }
  *out = std::move(result);
  return noErr;
}

OSErr itemAtPath(const std::string &canonical, Item *item, FSRef *ref) {
  ItemStat st;
  OSErr err = statItem(canonical, &st);
  if (err != noErr) return err;
  Tables &t = tables();
  Item it;
  {
    std::lock_guard<std::mutex> lock(t.m);
    uint32_t index = internLocked(t, canonical, st);
    it.index = index;
    it.path = canonical;
    it.st = st;
    it.vRefNum = volumeOf(t, canonical, st.dev, &it.volumeRoot);
  }
  if (it.vRefNum == 0) return nsvErr;
  if (ref) makeRef(it, ref);
  if (item) *item = std::move(it);
  return noErr;
}

void makeRef(const Item &item, FSRef *ref) {
  RefBytes b = {};
  b.magic = kRefMagic;
  b.index = item.index;
  b.dev = item.st.dev;
  b.ino = item.st.ino;
  if (item.st.hasBirth) {
    b.birthSec = item.st.btime.tv_sec;
    b.birthNsec = uint32_t(item.st.btime.tv_nsec);
    b.flags |= kRefHasBirth;
  }
  memcpy(ref->hidden, &b, sizeof b);
}

OSErr resolveRef(const FSRef *ref, Item *item) {
  if (!ref) return paramErr;
  RefBytes b;
  memcpy(&b, ref->hidden, sizeof b);
  if (b.magic != kRefMagic || (b.flags & ~kRefHasBirth)) return errFSBadFSRef;
  for (uint8_t z : b.zero)
    if (z) return errFSBadFSRef;
  Tables &t = tables();
  Item it;
  {
    std::lock_guard<std::mutex> lock(t.m);
    if (b.index >= t.nodes.size()) return errFSBadFSRef;
    const NodeEntry &e = t.nodes[b.index];
    if (e.dev != b.dev || e.ino != b.ino) return errFSBadFSRef;
    OSErr err = checkEntry(t, b.index, &it);
    if (err != noErr) return err;
  }
  // An inode number the file system handed out again names a new item: its birth time differs.
  if ((b.flags & kRefHasBirth) && it.st.hasBirth && !sameBirth(it.st, b.birthSec, b.birthNsec)) return fnfErr;
  if (item) *item = std::move(it);
  return noErr;
}

OSErr volumeRoot(SInt16 vRefNum, Item *root) {
  Tables &t = tables();
  std::string path;
  uint64_t dev;
  {
    std::lock_guard<std::mutex> lock(t.m);
    int index = kFirstVRefNum - vRefNum;
    if (index < 0 || size_t(index) >= t.volumes.size()) return nsvErr;
    path = t.volumes[size_t(index)].root;
    dev = t.volumes[size_t(index)].dev;
  }
  Item it;
  OSErr err = itemAtPath(path, &it, nullptr);
  if (err != noErr || it.st.dev != dev || it.vRefNum != vRefNum) return nsvErr;
  *root = std::move(it);
  return noErr;
}

OSErr itemForNodeID(SInt16 vRefNum, uint32_t nodeID, Item *item) {
  if (nodeID == fsRtDirID) return volumeRoot(vRefNum, item);
  if (nodeID < kFirstNodeID) return fnfErr;
  Tables &t = tables();
  Item it;
  {
    std::lock_guard<std::mutex> lock(t.m);
    uint32_t index = nodeID - kFirstNodeID;
    if (index >= t.nodes.size()) return fnfErr;
    OSErr err = checkEntry(t, index, &it);
    if (err != noErr) return fnfErr;
  }
  if (it.vRefNum != vRefNum) return fnfErr;
  *item = std::move(it);
  return noErr;
}

OSErr directoryForID(SInt16 vRefNum, SInt32 dirID, Item *dir) {
  Item root;
  OSErr err = volumeRoot(vRefNum, &root);
  if (err != noErr) return err;
  if (dirID == fsRtDirID) {
    *dir = std::move(root);
    return noErr;
  }
  if (dirID <= 0 || itemForNodeID(vRefNum, uint32_t(dirID), dir) != noErr || !dir->st.isDir()) return dirNFErr;
  return noErr;
}

std::string volumeName(const Item &root) { return leafName(root.volumeRoot); }

}  // namespace cs
