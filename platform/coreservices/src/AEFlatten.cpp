// AEFlatten.cpp: descriptors to and from their flattened form, checked level by level.
#include "AEFlatten.hpp"

#include <CoreFoundation/CFRuntime.hpp>

#include <cstring>

namespace cs::ae {

namespace {

// Reads four bytes as a big-endian value; the caller must make sure four bytes are there.
uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// Appends the low `bytes` bytes of v, most significant first: putBE(s, 0x0102, 2) appends 0x01
// then 0x02.
void putBE(std::string &s, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char(v >> (8 * i)));
}

}  // namespace

// depth counts the composite levels above this one. A top-level list is checked at depth 0 and
// needs kAEMaxFlattenedDepth ≥ 1; a record inside it needs ≥ 2. A non-composite item returns
// before the depth test, so it passes at any depth.
bool checkNested(DescType type, std::string_view data, int depth) {
  if (type == typeNull) return data.empty();
  if (!isComposite(type)) return true;
  if (depth + 1 > kAEMaxFlattenedDepth) return false;
  std::optional<Composite> c = parseComposite(type, data);
  if (!c) return false;
  for (const auto *items : {&c->attributes, &c->items})
    for (const Item &it : *items)
      if (!checkNested(it.type, it.data, depth + 1)) return false;
  return true;
}

std::optional<std::string> flatten(DescType type, std::string_view data) {
  // The size test comes first, so the length written below matches the data and the whole stays
  // within kAEMaxFlattenedSize.
  if (data.size() > size_t(kAEMaxFlattenedSize) - kFlatHeaderSize) return std::nullopt;
  if (!checkNested(type, data)) return std::nullopt;
  std::string out;
  out.reserve(kFlatHeaderSize + data.size());
  // Header: magic (4 bytes), version (2), two zero bytes, type (4), data length (4), which totals
  // kFlatHeaderSize.
  putBE(out, kFlatMagic, 4);
  putBE(out, kFlatVersion, 2);
  putBE(out, 0, 2);
  putBE(out, type, 4);
  putBE(out, uint32_t(data.size()), 4);
  out.append(data);
  return out;
}

std::optional<Item> unflatten(const uint8_t *bytes, size_t size) {
  if (!bytes || size < kFlatHeaderSize || size > size_t(kAEMaxFlattenedSize)) return std::nullopt;
  if (be32(bytes) != kFlatMagic) return std::nullopt;
  // The two bytes after the version must be zero, just as flatten writes them.
  if (((bytes[4] << 8) | bytes[5]) != kFlatVersion || bytes[6] != 0 || bytes[7] != 0) return std::nullopt;
  Item it;
  it.type = be32(bytes + 8);
  uint32_t length = be32(bytes + 12);
  // The stated length must equal exactly the bytes after the header, so trailing or missing bytes
  // are rejected.
  if (length != size - kFlatHeaderSize) return std::nullopt;
  std::string_view data(reinterpret_cast<const char *>(bytes) + kFlatHeaderSize, length);
  // Nested data is checked again on read, so malformed composites from another process never
  // become descriptors.
  if (!checkNested(it.type, data)) return std::nullopt;
  it.data.assign(data);
  return it;
}

}  // namespace cs::ae

using namespace cs::ae;

extern "C" {

// 0 means failure. A valid flattened descriptor is never smaller than kFlatHeaderSize.
Size AESizeOfFlattenedDesc(const AEDesc *theAEDesc) {
  if (!theAEDesc) return 0;
  PS_GUARD_BEGIN
  std::optional<std::string> data = dataOf(*theAEDesc);
  if (!data) return 0;
  if (data->size() > size_t(kAEMaxFlattenedSize) - kFlatHeaderSize) return 0;
  if (!checkNested(theAEDesc->descriptorType, *data)) return 0;
  return Size(kFlatHeaderSize + data->size());
  PS_GUARD_END(0)
}

OSStatus AEFlattenDesc(const AEDesc *theAEDesc, Ptr buffer, Size bufferSize, Size *actualSize) {
  // A null buffer is allowed only with size 0. It then always yields errAEBufferTooSmall, because
  // every flattened form has at least a header.
  if (!theAEDesc || bufferSize < 0 || (!buffer && bufferSize > 0)) return paramErr;
  PS_GUARD_BEGIN
  std::optional<std::string> data = dataOf(*theAEDesc);
  if (!data) return errAENotAEDesc;
  std::optional<std::string> flat = flatten(theAEDesc->descriptorType, *data);
  if (!flat) return errAECorruptData;
  // When the buffer is too small, *actualSize is not written.
  if (flat->size() > size_t(bufferSize)) return errAEBufferTooSmall;
  memcpy(buffer, flat->data(), flat->size());
  if (actualSize) *actualSize = Size(flat->size());
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSStatus AEUnflattenDescFromBuffer(const void *buffer, Size bufferSize, AEDesc *result) {
  if (!result) return paramErr;
  // result is initialized before the other checks, so the caller can dispose it whatever is
  // returned.
  AEInitializeDesc(result);
  if (!buffer || bufferSize < 0) return paramErr;
  PS_GUARD_BEGIN
  std::optional<Item> it = unflatten(static_cast<const uint8_t *>(buffer), size_t(bufferSize));
  if (!it) return errAECorruptData;
  // A typeNull item, whose data checkNested requires to be empty, becomes the null descriptor.
  return makeDesc(it->type, it->data, result);
  PS_GUARD_END(memFullErr)
}

}  // extern "C"
