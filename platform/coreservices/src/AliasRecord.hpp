// AliasRecord.hpp: the bytes of an alias record, written and read back with every length
// checked (private to the library; docs/aliases.md describes the format).
//
// Big-endian throughout:
//    0  4  userType             the caller's (SetAliasUserType); 0 in a new record
//    4  2  aliasSize            the record's whole length, equal to its handle's size
//    6  2  version              1
//    8  2  kind                 1 file, 2 folder, 3 anything else (link, device, socket, FIFO)
//   10  2  flags                bit 0: the birth time is known; the other bits are 0
//   12  8  device               of the item
//   20  8  inode
//   28  8  birth seconds        signed; 0 when unknown
//   36  4  birth nanoseconds    below 1,000,000,000; 0 when unknown
//   40  8  parent device        of the folder that held the item
//   48  8  parent inode
//   56     five strings, each a 16-bit length and that many bytes: path, name, parent path,
//          volume mount point, volume name; the record ends where the last one ends.
//
// decode() refuses (nullopt) a record shorter than its fixed part, whose aliasSize differs
// from the bytes given, whose strings reach past its end or leave bytes after the last one,
// of another version or kind, with unknown flags, or whose strings break the rules the
// writer keeps: no NUL; paths absolute, without empty, "." or ".." components, shorter than
// PATH_MAX; names of 1 to 255 bytes; the name and parent path those of the path; the path
// inside the mount point; the volume name the mount point's (the root volume's name for "/").
#pragma once

#include "CSInternal.hpp"

#include <optional>

namespace cs::alias {

enum : uint16_t { kVersion = 1 };
enum : size_t { kHeaderSize = 6, kFixedSize = 56 };
enum class Kind : uint16_t { kFile = 1, kFolder = 2, kOther = 3 };
enum : uint16_t { kFlagHasBirth = 1 };

struct Record {
  OSType userType = 0;
  Kind kind = Kind::kFile;
  uint64_t dev = 0, ino = 0;
  bool hasBirth = false;
  int64_t birthSec = 0;
  uint32_t birthNsec = 0;
  uint64_t parentDev = 0, parentIno = 0;
  std::string path, name, parentPath, mountPoint, volumeName;
};

// The name of the volume mounted at a mount point: its last name, and for "/" the name an
// HFS-style path gives the root volume.
std::string volumeNameOf(const std::string &mountPoint);

// The bytes of a record; nullopt when a string is too long for the format (a path of PATH_MAX
// bytes or more).
std::optional<std::vector<uint8_t>> encode(const Record &record);
// The record in bytes; nullopt for anything malformed (see above).
std::optional<Record> decode(const uint8_t *bytes, size_t size);

}  // namespace cs::alias
