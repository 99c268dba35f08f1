// ResourcesFormat.cpp: the classic resource-fork format, checked on the way in.
#include "ResourcesFormat.hpp"

#include <cstring>

namespace cs::rsrc {

namespace {

// Big-endian readers with no bounds check of their own, so every caller first proves that 2, 3 or
// 4 bytes are readable at p.
uint16_t be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be24(const uint8_t *p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]); }
uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// Big-endian writers of the low 16, 24 or 32 bits of x at index at; serialize sizes the vector for
// the whole fork before any of these run.
void put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 8);
  v[at + 1] = uint8_t(x);
}
void put24(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 16);
  v[at + 1] = uint8_t(x >> 8);
  v[at + 2] = uint8_t(x);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 24);
  v[at + 1] = uint8_t(x >> 16);
  v[at + 2] = uint8_t(x >> 8);
  v[at + 3] = uint8_t(x);
}

// True when [offset, offset + length) lies inside [0, limit), without overflow.
bool within(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

}  // namespace

// Reads the 16-byte fork header (data offset, map offset, data length, map length), then the map
// header's attributes at 22 and its type-list and name-list offsets at 24 and 26. It walks every
// type entry and its reference entries, checking each offset against the region it points into
// before following it.
int16_t parse(const uint8_t *bytes, size_t size, Map *out) {
  *out = Map();
  // An empty fork gets its own code, separate from a malformed one.
  if (size == 0) return kEofErr;
  if (size < kHeaderSize) return kMapReadErr;
  const uint32_t dataOffset = be32(bytes), mapOffset = be32(bytes + 4);
  const uint32_t dataLength = be32(bytes + 8), mapLength = be32(bytes + 12);
  // within works in 64 bits, so offset plus length cannot wrap: dataOffset 0xFFFFFFF0 with length
  // 0x20 in a 300-byte fork fails on offset <= limit.
  if (!within(dataOffset, dataLength, size) || !within(mapOffset, mapLength, size)) return kMapReadErr;
  // Offsets below 16 would overlap the header, and a map of at least 28 bytes makes the reads at
  // map+22 to map+27 valid.
  if (dataOffset < kHeaderSize || mapOffset < kHeaderSize || mapLength < kMapHeaderSize) return kMapReadErr;

  const uint8_t *map = bytes + mapOffset;
  const uint8_t *data = bytes + dataOffset;
  const uint16_t typeListOffset = be16(map + 24), nameListOffset = be16(map + 26);
  if (!within(typeListOffset, 2, mapLength)) return kMapReadErr;
  const uint8_t *typeList = map + typeListOffset;
  // Counts are stored minus one, and the 16-bit wrap turns 0xFFFF into 0: a stored 2 means three
  // types.
  const size_t typeCount = size_t(uint16_t(be16(typeList) + 1));  // 0xFFFF: no types
  const size_t typeListRoom = mapLength - typeListOffset;
  // Type entries start two bytes into the type list, and the room runs to the end of the map:
  // three types need 2 + 24 = 26 bytes.
  if (!within(2, uint64_t(typeCount) * kTypeEntrySize, typeListRoom)) return kMapReadErr;

  // Only allocation can throw here, and it is reported as a malformed fork with an emptied map.
  try {
    // The reserved copy stops at 256, the data offset or the map offset, whichever is first, so it
    // never takes data or map bytes. For example, dataOffset 100 keeps bytes 16..99.
    size_t reservedEnd = dataOffset < kDataStart ? size_t(dataOffset) : size_t(kDataStart);
    if (mapOffset < reservedEnd) reservedEnd = mapOffset;
    out->reserved.assign(bytes + kHeaderSize, bytes + reservedEnd);
    out->attributes = be16(map + 22);
    out->types.resize(typeCount);
    for (size_t t = 0; t < typeCount; ++t) {
      const uint8_t *e = typeList + 2 + t * kTypeEntrySize;
      TypeEntry &type = out->types[t];
      type.type = be32(e);
      const size_t refCount = size_t(uint16_t(be16(e + 4) + 1));
      const uint16_t refListOffset = be16(e + 6);  // from the start of the type list
      // Reference-list offsets count from the type list, so checking against typeListRoom keeps
      // every 12-byte entry inside the map.
      if (!within(refListOffset, uint64_t(refCount) * kRefEntrySize, typeListRoom)) return kMapReadErr;
      type.refs.resize(refCount);
      for (size_t r = 0; r < refCount; ++r) {
        const uint8_t *ref = typeList + refListOffset + r * kRefEntrySize;
        Reference &res = type.refs[r];
        res.id = int16_t(be16(ref));
        const uint16_t nameOffset = be16(ref + 2);
        res.attributes = ref[4];
        // The 24-bit offset is relative to the data section and points at a 4-byte length word
        // followed by that many bytes.
        const uint32_t offset = be24(ref + 5);
        if (!within(offset, 4, dataLength)) return kMapReadErr;
        const uint32_t length = be32(data + offset);
        // For example, offset 10 with length 6 spans bytes 10..19 of the data section, so
        // dataLength must be at least 20.
        if (!within(uint64_t(offset) + 4, length, dataLength)) return kMapReadErr;
        // Stored relative to the fork and past the length word, so a caller can slice bytes
        // directly.
        res.dataOffset = dataOffset + offset + 4;
        res.dataLength = length;
        // 0xFFFF means no name. Otherwise the offset counts from the name list, which counts from
        // the map, and the Pascal length byte and its text are both checked against mapLength.
        if (nameOffset != 0xFFFF) {
          const uint64_t at = uint64_t(nameListOffset) + nameOffset;
          if (!within(at, 1, mapLength) || !within(at + 1, map[at], mapLength)) return kMapReadErr;
          res.hasName = true;
          res.name.assign(reinterpret_cast<const char *>(map + at + 1), map[at]);
        }
      }
    }
  } catch (...) {
    *out = Map();
    return kMapReadErr;
  }
  return 0;
}

// Computes every size first, then lays out the header, 240 reserved bytes, data from offset 256 in
// type-then-reference order, and the map. The map holds the header copy, the type list, all
// reference entries back to back and the name list.
int16_t serialize(Map *m, const std::vector<std::vector<Blob>> &data, std::vector<uint8_t> *out) {
  if (data.size() != m->types.size()) return kAddResFailed;
  // Sizes first, so that nothing is written for a map the format cannot hold.
  uint64_t dataLength = 0, refCount = 0, namesLength = 0;
  for (size_t t = 0; t < m->types.size(); ++t) {
    const TypeEntry &type = m->types[t];
    // The minus-one 16-bit count allows 1 to 65536 references per type, and the data row must
    // match them one for one.
    if (type.refs.empty() || type.refs.size() > 0x10000 || data[t].size() != type.refs.size()) return kAddResFailed;
    for (size_t r = 0; r < type.refs.size(); ++r) {
      // Checked before adding, so each resource's offset (the running dataLength) fits the 24-bit
      // field and its length fits the 32-bit length word.
      if (dataLength > kMaxDataOffset || data[t][r].length > 0xFFFFFFFFu) return kAddResFailed;
      dataLength += 4 + data[t][r].length;
      if (type.refs[r].hasName) {
        // A name's offset is 16 bits, 0xFFFF meaning "no name".
        if (type.refs[r].name.size() > 255 || namesLength > 0xFFFE) return kAddResFailed;
        namesLength += 1 + type.refs[r].name.size();
      }
    }
    refCount += type.refs.size();
  }
  if (m->types.size() > 0x10000) return kAddResFailed;
  // For example, 2 types and 3 references give 2 + 16 + 36 = 54 bytes, so the name list starts at
  // 28 + 54 = 82.
  const uint64_t typeListLength = 2 + m->types.size() * kTypeEntrySize + refCount * kRefEntrySize;
  const uint64_t nameListOffset = kMapHeaderSize + typeListLength;
  // Reference-list offsets are smaller than this, so they fit 16 bits as well.
  if (nameListOffset > 0xFFFF) return kAddResFailed;
  const uint64_t mapLength = nameListOffset + namesLength;
  const uint64_t total = kDataStart + dataLength + mapLength;
  if (total > 0xFFFFFFFFu) return kAddResFailed;

  try {
    // Zero-filled, so map bytes 16..21 and any reserved bytes not copied stay zero.
    std::vector<uint8_t> f(size_t(total), 0);
    const uint32_t mapOffset = uint32_t(kDataStart + dataLength);
    put32(f, 0, kDataStart);
    put32(f, 4, mapOffset);
    put32(f, 8, uint32_t(dataLength));
    put32(f, 12, uint32_t(mapLength));
    const size_t reserved = m->reserved.size() < kDataStart - kHeaderSize ? m->reserved.size() : kDataStart - kHeaderSize;
    if (reserved) memcpy(f.data() + kHeaderSize, m->reserved.data(), reserved);
    // The map header begins with a copy of the fork header, so this must follow the four put32
    // calls.
    memcpy(f.data() + mapOffset, f.data(), kHeaderSize);
    put16(f, mapOffset + 22, m->attributes);
    put16(f, mapOffset + 24, kMapHeaderSize);
    put16(f, mapOffset + 26, uint32_t(nameListOffset));
    const size_t typeList = mapOffset + kMapHeaderSize;
    // With no types, size_t wraparound truncated to 16 bits writes 0xFFFF, which parse reads back
    // as zero types.
    put16(f, typeList, uint32_t(m->types.size() - 1));  // 0xFFFF for none

    // dataAt is the fork offset of the next length word, refAt the next reference entry's offset
    // from the type list (after all type entries), and nameAt the offset into the name list.
    size_t dataAt = kDataStart, refAt = 2 + m->types.size() * kTypeEntrySize, nameAt = 0;
    for (size_t t = 0; t < m->types.size(); ++t) {
      TypeEntry &type = m->types[t];
      const size_t e = typeList + 2 + t * kTypeEntrySize;
      put32(f, e, type.type);
      put16(f, e + 4, uint32_t(type.refs.size() - 1));
      put16(f, e + 6, uint32_t(refAt));
      for (size_t r = 0; r < type.refs.size(); ++r, refAt += kRefEntrySize) {
        Reference &res = type.refs[r];
        const Blob &b = data[t][r];
        const size_t ref = typeList + refAt;
        put16(f, ref, uint16_t(res.id));
        if (res.hasName) {
          put16(f, ref + 2, uint32_t(nameAt));
          const size_t n = mapOffset + nameListOffset + nameAt;
          f[n] = uint8_t(res.name.size());
          memcpy(f.data() + n + 1, res.name.data(), res.name.size());
          nameAt += 1 + res.name.size();
        } else {
          put16(f, ref + 2, 0xFFFF);
        }
        f[ref + 4] = res.attributes;
        // Written relative to the data section, the form parse expects.
        put24(f, ref + 5, uint32_t(dataAt - kDataStart));
        put32(f, dataAt, uint32_t(b.length));
        if (b.length) memcpy(f.data() + dataAt + 4, b.bytes, b.length);
        // The caller's map is updated to describe the new fork, which is why m is not const.
        res.dataOffset = uint32_t(dataAt + 4);
        res.dataLength = uint32_t(b.length);
        dataAt += 4 + b.length;
      }
    }
    // out is replaced only once the fork is complete, so a failure leaves it as it was.
    out->swap(f);
  } catch (...) {
    return kAddResFailed;
  }
  return 0;
}

// An empty map passes every check: the result is 256 + 28 + 2 = 286 bytes with a type count of
// 0xFFFF.
std::vector<uint8_t> emptyFork() {
  Map m;
  std::vector<uint8_t> out;
  serialize(&m, {}, &out);
  return out;
}

}  // namespace cs::rsrc
