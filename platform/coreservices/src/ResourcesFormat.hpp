// ResourcesFormat.hpp: reading and writing the classic resource-fork format in memory
// (private to the library; the resource-fork fuzz target reaches it through the library).
//
// parse() checks every offset, length and count against the fork and the map before it
// reads through it, so that no fork, however damaged, makes it read outside the bytes it
// was given. serialize() writes a fork that parse() reads back to the same map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cs::rsrc {

enum : int16_t { kEofErr = -39, kMapReadErr = -199, kAddResFailed = -194 };

// Where the format's fixed parts sit.
enum : size_t {
  kHeaderSize = 16,
  kDataStart = 256,     // the data follows the header and 240 reserved bytes
  kMapHeaderSize = 28,  // header copy, next map, file ref, attributes, two list offsets
  kTypeEntrySize = 8,
  kRefEntrySize = 12
};
constexpr uint32_t kMaxDataOffset = 0xFFFFFF;  // 24-bit offsets into the data

struct Reference {
  int16_t id = 0;
  uint8_t attributes = 0;
  bool hasName = false;
  std::string name;          // the Pascal string's bytes
  uint32_t dataOffset = 0;   // of the data's bytes in the fork (after the length word)
  uint32_t dataLength = 0;
};

struct TypeEntry {
  uint32_t type = 0;
  std::vector<Reference> refs;
};

struct Map {
  std::vector<uint8_t> reserved;  // header bytes 16..255 as found, so writing keeps them
  uint16_t attributes = 0;
  std::vector<TypeEntry> types;
};

// Parses a whole fork. 0 on success, kEofErr for an empty fork, kMapReadErr for anything
// malformed.
int16_t parse(const uint8_t *bytes, size_t size, Map *out);

// The data of one resource for serialize(): bytes and length.
struct Blob {
  const uint8_t *bytes;
  size_t length;
};

// Writes a fork of the map, taking each resource's data from data[t][r] (same shape as
// map.types). 0 on success, kAddResFailed when the map does not fit the format's offsets.
// On success the references' dataOffset / dataLength describe the new fork.
int16_t serialize(Map *map, const std::vector<std::vector<Blob>> &data, std::vector<uint8_t> *out);

// The bytes of a fork holding an empty map.
std::vector<uint8_t> emptyFork();

}  // namespace cs::rsrc
