// AEFlatten.hpp: the flattened form of a descriptor, in which events cross between processes
// (private to the library; the format is described in docs/apple-events.md).
#pragma once

#include "AEDataModelInternal.hpp"

namespace cs::ae {

constexpr uint32_t kFlatMagic = 0x6165466C;  // "aeFl"
constexpr uint16_t kFlatVersion = 1;
constexpr size_t kFlatHeaderSize = 16;

// Checks a descriptor's data to its innermost level: a list, record or event must parse, and
// so must every composite inside it, at most kAEMaxFlattenedDepth levels deep counting the
// depth levels above it. Other types are not looked into; a 'null' item has no data.
bool checkNested(DescType type, std::string_view data, int depth = 0);
// Header, type, size and data; nullopt when the data fails checkNested or the whole would be
// larger than kAEMaxFlattenedSize.
std::optional<std::string> flatten(DescType type, std::string_view data);
// Reads a flattened descriptor of exactly size bytes; nullopt for anything else.
std::optional<Item> unflatten(const uint8_t *bytes, size_t size);

}  // namespace cs::ae
