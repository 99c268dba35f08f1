// AEDataModelInternal.hpp: the storage behind a descriptor's dataHandle and the item layout of
// lists, records and Apple events (private to the library). The storage is a Memory Manager
// handle; a list, record or event keeps its items in it in the layout of
// docs/apple-events.md, parsed into a Composite to be read or changed and written back whole.
#pragma once

#include <CoreServices/AEDataModel.h>
#include <CoreServices/MacMemory.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cs::ae {

inline Handle handleOf(AEDataStorage storage) { return reinterpret_cast<Handle>(storage); }
inline AEDataStorage storageOf(Handle h) { return reinterpret_cast<AEDataStorage>(h); }

// New storage holding a copy of size bytes; nullptr when memory runs out.
AEDataStorage newStorage(const void *bytes, Size size);

// The descriptor's data as bytes (empty for the null descriptor); nullopt for storage the
// Memory Manager does not know.
std::optional<std::string> dataOf(const AEDesc &desc);
// Sets *desc to a new descriptor of the type holding the bytes (memFullErr, paramErr for
// data over 2 GiB). typeNull gives the null descriptor.
OSErr makeDesc(DescType type, std::string_view bytes, AEDesc *desc);

inline bool isComposite(DescType t) { return t == typeAEList || t == typeAERecord || t == typeAppleEvent; }

// One item of a list (key 0), record or event.
struct Item {
  AEKeyword key = 0;
  DescType type = typeNull;
  std::string data;
};

// The parsed data of a list, record or event: attributes (events only) and items.
struct Composite {
  DescType kind = typeAEList;
  std::vector<Item> attributes;
  std::vector<Item> items;

  Item *find(AEKeyword key, bool attribute);
  const Item *find(AEKeyword key, bool attribute) const;
  void put(AEKeyword key, DescType type, std::string data, bool attribute);
};

// Parses the bytes of a composite of the kind: nullopt when they are not well formed (items
// past the end, trailing bytes, a record or event with a repeated keyword). Items are not
// descended into.
std::optional<Composite> parseComposite(DescType kind, std::string_view bytes);
std::string serializeComposite(const Composite &c);

// Reads the composite of a list, record or event descriptor: errAEWrongDataType for other
// types, errAECorruptData for malformed data.
OSErr readComposite(const AEDesc *desc, Composite *out);
// Replaces the descriptor's data with the composite's (same type).
OSErr writeComposite(AEDesc *desc, const Composite &c);

// Coerces bytes of one type to another (the table of AEDataModel.h).
OSErr coerce(DescType from, std::string_view bytes, DescType to, DescType *outType, std::string *out);

}  // namespace cs::ae
