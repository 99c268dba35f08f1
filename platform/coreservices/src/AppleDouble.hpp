// AppleDouble.hpp: the sidecar file "._name" that keeps an item's Finder information and
// resource fork on file systems without forks (private to the library).
//
// The format is the one Mac OS X writes on foreign volumes, so sidecars move between this
// system and Macs: big-endian throughout; magic 0x00051607, version 0x00020000, 16 filler bytes
// ("Mac OS X" padded with spaces), a 16-bit entry count, then entries {id, offset, length}
// (32 bits each). Entry 9 holds the 32 bytes of Finder information (Mac OS X may pack its
// extended attributes after them inside the same entry); entry 2 holds the resource fork and
// is written last so that it can grow. A sidecar with just these two entries is 82 bytes plus
// the fork. Entry 8 (file dates) keeps a creation or backup date the file system cannot hold.
// Readers accept any entry order and reject entries that overlap the header or reach past
// the end of the file. Entries this code does not know are kept as they are.
//
// Fork calls use load() / store(): read the whole store, change the Finder information or the
// whole resource fork, write it back. The sidecar is created on the first store() that has
// something to keep and removed by the first that has nothing (Finder information all zero,
// empty fork, no other entries).
#pragma once

#include "CSInternal.hpp"

#include <optional>

namespace cs::appledouble {

enum : uint32_t { kMagic = 0x00051607, kVersion = 0x00020000 };
enum : uint32_t { kEntryResourceFork = 2, kEntryFileDates = 8, kEntryFinderInfo = 9 };
enum : size_t { kHeaderSize = 26, kEntrySize = 12, kFinderInfoSize = 32 };

// File-dates entry: four signed 32-bit seconds since 2000-01-01 00:00:00 UTC.
enum DateIndex { kCreateDate = 0, kModifyDate = 1, kBackupDate = 2, kAccessDate = 3 };
constexpr int32_t kUnknownDate = INT32_MIN;  // 0x80000000
constexpr int64_t kUnixTo2000 = 946684800;   // seconds from 1970-01-01 to 2000-01-01

struct Entry {
  uint32_t id;
  std::vector<uint8_t> bytes;
};

struct Sidecar {
  uint8_t finderInfo[kFinderInfoSize] = {};  // disk (big-endian) order
  std::vector<uint8_t> finderInfoTail;       // bytes after the first 32 of entry 9
  std::vector<uint8_t> resourceFork;
  uint64_t resourceForkLength = 0;           // set by load() also when the fork was not read
  std::vector<Entry> others;                 // every other entry, the file dates among them

  bool finderInfoIsDefault() const;
  bool isEmpty() const { return finderInfoIsDefault() && finderInfoTail.empty() && resourceForkLength == 0 && others.empty(); }

  // A date of the file-dates entry; nullopt when the entry or the date is missing.
  std::optional<int32_t> date(DateIndex which) const;
  // Sets or (nullopt) clears one date; the entry goes when no date is left in it.
  void setDate(DateIndex which, std::optional<int32_t> secondsSince2000);

  void setResourceFork(std::vector<uint8_t> fork) {
    resourceFork = std::move(fork);
    resourceForkLength = resourceFork.size();
  }
};

// Decodes a whole sidecar held in memory; false for anything malformed.
bool decode(const uint8_t *bytes, size_t size, Sidecar *out);
// The bytes of a sidecar: Finder information first, the fork last.
std::vector<uint8_t> encode(const Sidecar &sidecar);

// The sidecar path of an item: "dir/._name", for the root of a volume "root/._.".
std::string sidecarPath(const std::string &itemPath, bool isVolumeRoot);
// True for a name that is a sidecar's ("._" prefix); listings hide these.
inline bool isSidecarName(std::string_view name) { return name.size() > 2 && name[0] == '.' && name[1] == '_'; }

enum class State { kAbsent, kValid, kMalformed };

// Reads the sidecar at path. Absent and malformed sidecars give an empty Sidecar; the state
// tells them apart. The resource fork is read only when withFork is true (its length always).
State load(const std::string &path, Sidecar *out, bool withFork);
// Writes the sidecar atomically (temporary file in the same folder, fsync, rename), keeping the
// mode of an existing one; an empty sidecar removes the file instead.
OSErr store(const std::string &path, const Sidecar &sidecar);

// Loads for a change: refuses (ioErr) to go on when a file of the sidecar's name is there but
// is not a sidecar, so that a change never overwrites a file that merely has such a name.
OSErr loadForUpdate(const std::string &path, Sidecar *out);

}  // namespace cs::appledouble
