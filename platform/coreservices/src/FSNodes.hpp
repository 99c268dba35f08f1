// FSNodes.hpp: the process-wide tables behind FSRef and FSSpec (private to the library).
//
// An FSRef packs a magic, the item's device and inode, its birth time where the file system
// keeps one, and an index into a table of canonical paths. Every use looks the item up again
// (lstat of the recorded path): when device, inode or birth time differ, the item was
// removed or replaced and the reference fails with fnfErr. The same table gives every item a
// node ID (directory IDs of FSSpec); volumes get reference numbers from a second table.
#pragma once

#include "CSInternal.hpp"

#include <sys/types.h>

namespace cs {

// What the file system says about an item, without following a final symbolic link.
struct ItemStat {
  uint64_t dev = 0, ino = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t nlink = 0;
  uint64_t size = 0, blocks = 0;
  uint32_t blksize = 0;
  struct timespec atime = {}, mtime = {}, ctime = {}, btime = {};
  bool hasBirth = false;  // btime is the file system's birth time
  bool isDir() const { return S_ISDIR(mode); }
  bool isLink() const { return S_ISLNK(mode); }
};
OSErr statItem(const std::string &path, ItemStat *out);

// A reference resolved and checked against the disk.
struct Item {
  uint32_t index = 0;
  std::string path;  // canonical: absolute, no "." or "..", no symbolic link above the leaf
  ItemStat st;
  SInt16 vRefNum = 0;
  std::string volumeRoot;
  bool isVolumeRoot() const { return path == volumeRoot; }
  uint32_t nodeID() const;       // fsRtDirID for a volume's root
  uint32_t parentDirID() const;  // fsRtParID for a volume's root
};

// The canonical path of a POSIX path (relative paths from the working directory). With
// followLeaf a final symbolic link is followed; otherwise the link itself is named.
OSErr canonicalPath(const char *path, bool followLeaf, std::string *out);

// Records the item at a canonical path and returns it checked; ref (optional) receives its
// reference.
OSErr itemAtPath(const std::string &canonical, Item *item, FSRef *ref);
// Checks a reference against the disk: paramErr for NULL, errFSBadFSRef for bytes that are no
// reference of this process, fnfErr when the item is gone or was replaced.
OSErr resolveRef(const FSRef *ref, Item *item);
// The reference of an item already resolved.
void makeRef(const Item &item, FSRef *ref);

// The folder a (volume, directory ID) pair names; nsvErr for an unknown volume, dirNFErr for
// an unknown or vanished directory.
OSErr directoryForID(SInt16 vRefNum, SInt32 dirID, Item *dir);
// The item with a node ID on a volume (used to read mangled FSSpec names back); fnfErr if none.
OSErr itemForNodeID(SInt16 vRefNum, uint32_t nodeID, Item *item);
// The root of a known volume.
OSErr volumeRoot(SInt16 vRefNum, Item *root);

// The name of a volume as the toolbox shows it: the last component of its mount point, and
// "/" for the root file system.
std::string volumeName(const Item &root);

}  // namespace cs
