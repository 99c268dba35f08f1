// AEDataModel.cpp: creating, copying, reading and disposing of Apple event descriptors; the
// item layout of lists, records and Apple events and the calls that read and change them.
#include "AEDataModelInternal.hpp"

#include <CoreFoundation/CFRuntime.hpp>

#include <atomic>
#include <climits>
#include <cstring>

namespace cs::ae {

namespace {

// Reads four bytes as a big-endian value whatever the host order. The composite layout stores its
// counts, keys, types and sizes this way.
uint32_t be32(const char *p) {
  auto u = reinterpret_cast<const uint8_t *>(p);
  return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}
// Appends v as four big-endian bytes; this is the inverse of be32.
void putBE32(std::string &s, uint32_t v) {
  char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  s.append(b, 4);
}

constexpr size_t kEntryHeader = 12;  // key, type, size

// Reads count entries from bytes[*pos...]; false when one reaches past the end.
bool readEntries(std::string_view bytes, size_t *pos, uint32_t count, std::vector<Item> *out) {
  // Each entry takes at least 12 bytes: a count that cannot fit is refused before reserving.
  if (count > (bytes.size() - *pos) / kEntryHeader) return false;
  // The bound above limits this reservation to one Item per 12 remaining bytes.
  out->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry header is length-checked before be32 reads from it.
    if (bytes.size() - *pos < kEntryHeader) return false;
    Item it;
    it.key = be32(bytes.data() + *pos);
    it.type = be32(bytes.data() + *pos + 4);
    uint32_t size = be32(bytes.data() + *pos + 8);
    *pos += kEntryHeader;
    // size is compared against the remaining length rather than added to pos, so a huge size
    // cannot wrap around.
    if (size > bytes.size() - *pos) return false;
    // A typeNull entry must carry no data, which matches what Composite::put and putNth store.
    if (it.type == typeNull && size != 0) return false;
    it.data.assign(bytes.data() + *pos, size);
    *pos += size;
    out->push_back(std::move(it));
  }
  return true;
}

// Compares every pair, so the cost is quadratic in the count. A duplicate makes parseComposite
// reject a record or event.
bool uniqueKeys(const std::vector<Item> &items) {
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[i].key == items[j].key) return false;
  return true;
}

// Each item is written as big-endian key, type and 32-bit data size, followed by the data.
void writeEntries(std::string &s, const std::vector<Item> &items) {
  for (const Item &it : items) {
    putBE32(s, it.key);
    putBE32(s, it.type);
    putBE32(s, uint32_t(it.data.size()));
    s += it.data;
  }
}

}  // namespace

// Copies size bytes into a new handle; bytes may be null only when size is 0. It returns null when
// the allocation fails.
AEDataStorage newStorage(const void *bytes, Size size) {
  Handle h = NewHandle(size);
  if (!h) return nullptr;
  if (size > 0) memcpy(*h, bytes, size_t(size));
  return storageOf(h);
}

// A descriptor with no handle, such as a null descriptor, reads as empty data. The result is
// nullopt only when the handle's size cannot be read.
std::optional<std::string> dataOf(const AEDesc &desc) {
  if (!desc.dataHandle) return std::string();
  Handle h = handleOf(desc.dataHandle);
  Size size = GetHandleSize(h);
  if (MemError() != noErr) return std::nullopt;
  return std::string(*h, size_t(size));
}

// Sizes above INT32_MAX are refused before the cast to Size. desc ends as a null descriptor on
// every failure, including failures inside AECreateDesc.
OSErr makeDesc(DescType type, std::string_view bytes, AEDesc *desc) {
  if (bytes.size() > size_t(INT32_MAX)) {
    AEInitializeDesc(desc);
    return memFullErr;
  }
  return AECreateDesc(type, bytes.data(), Size(bytes.size()), desc);
}

// A linear search of the chosen section that returns the first match. In parsed records and events
// that match is the only one, because their keys are unique.
Item *Composite::find(AEKeyword key, bool attribute) {
  for (Item &it : attribute ? attributes : items)
    if (it.key == key) return &it;
  return nullptr;
}

const Item *Composite::find(AEKeyword key, bool attribute) const {
  // The const version reuses the non-const search; nothing is modified through the cast.
  return const_cast<Composite *>(this)->find(key, attribute);
}

// An existing key is replaced in place, keeping its position; otherwise the entry is appended.
// typeNull data is dropped so that null entries stay empty.
void Composite::put(AEKeyword key, DescType type, std::string data, bool attribute) {
  if (type == typeNull) data.clear();
  if (Item *it = find(key, attribute)) {
    it->type = type;
    it->data = std::move(data);
    return;
  }
  (attribute ? attributes : items).push_back(Item{key, type, std::move(data)});
}

// The layout is two big-endian counts (attributes, then items), then the attribute entries, then
// the item entries. Each entry is a 12-byte header followed by its data. An empty list or record
// is just 8 zero bytes.
std::optional<Composite> parseComposite(DescType kind, std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  uint32_t attrCount = be32(bytes.data());
  uint32_t itemCount = be32(bytes.data() + 4);
  // Only Apple events may have attributes.
  if (kind != typeAppleEvent && attrCount != 0) return std::nullopt;
  Composite c;
  c.kind = kind;
  size_t pos = 8;
  if (!readEntries(bytes, &pos, attrCount, &c.attributes) || !readEntries(bytes, &pos, itemCount, &c.items))
    return std::nullopt;
  // Any bytes left after the last entry make the data corrupt.
  if (pos != bytes.size()) return std::nullopt;
  // List items must all have key 0. Records and events need unique keys within each section, which
  // find and put rely on.
  if (kind == typeAEList) {
    for (const Item &it : c.items)
      if (it.key != 0) return std::nullopt;
  } else if (!uniqueKeys(c.items) || !uniqueKeys(c.attributes)) {
    return std::nullopt;
  }
  return c;
}

std::string serializeComposite(const Composite &c) {
  std::string s;
  // Reserving the exact total lets the appends below run without reallocating.
  size_t total = 8;
  for (const Item &it : c.attributes) total += kEntryHeader + it.data.size();
  for (const Item &it : c.items) total += kEntryHeader + it.data.size();
  s.reserve(total);
  putBE32(s, uint32_t(c.attributes.size()));
  putBE32(s, uint32_t(c.items.size()));
  writeEntries(s, c.attributes);
  writeEntries(s, c.items);
  return s;
}

// out is changed only on success. Non-composite types fail with errAEWrongDataType before any
// bytes are read.
OSErr readComposite(const AEDesc *desc, Composite *out) {
  if (!desc) return paramErr;
  if (!isComposite(desc->descriptorType)) return errAEWrongDataType;
  std::optional<std::string> bytes = dataOf(*desc);
  if (!bytes) return errAENotAEDesc;
  std::optional<Composite> c = parseComposite(desc->descriptorType, *bytes);
  if (!c) return errAECorruptData;
  *out = std::move(*c);
  return noErr;
}

// Rewrites the data while keeping the descriptor's type. AEReplaceDescData keeps the old data if
// the new descriptor cannot be made.
OSErr writeComposite(AEDesc *desc, const Composite &c) {
  std::string bytes = serializeComposite(c);
  if (bytes.size() > size_t(INT32_MAX)) return memFullErr;
  return AEReplaceDescData(desc->descriptorType, bytes.data(), Size(bytes.size()), desc);
}

}  // namespace cs::ae

using namespace cs::ae;

namespace {

// The item's data coerced to desiredType (typeWildCard or its own type: as it is).
OSErr coerceItem(const Item &it, DescType desiredType, DescType *outType, std::string *out) {
  // Other targets go through coerce, which may also unwrap a one-item list.
  if (desiredType == typeWildCard || desiredType == it.type) {
    *outType = it.type;
    *out = it.data;
    return noErr;
  }
  return coerce(it.type, it.data, desiredType, outType, out);
}

// Every caller resets result first, and makeDesc leaves it null on failure.
OSErr itemToDesc(const Item &it, DescType desiredType, AEDesc *result) {
  DescType type;
  std::string data;
  OSErr err = coerceItem(it, desiredType, &type, &data);
  if (err != noErr) return err;
  return makeDesc(type, data, result);
}

// Copies at most maximumSize bytes but reports the full size in actualSize, so a caller can spot
// truncation and retry. Sizes beyond INT32_MAX are reported as INT32_MAX.
OSErr itemToPtr(const Item &it, DescType desiredType, DescType *typeCode, void *dataPtr, Size maximumSize,
                Size *actualSize) {
  if (maximumSize < 0 || (!dataPtr && maximumSize > 0)) return paramErr;
  DescType type;
  std::string data;
  OSErr err = coerceItem(it, desiredType, &type, &data);
  if (err != noErr) return err;
  if (typeCode) *typeCode = type;
  if (actualSize) *actualSize = data.size() > size_t(INT32_MAX) ? INT32_MAX : Size(data.size());
  size_t n = std::min(data.size(), size_t(maximumSize));
  if (n > 0) memcpy(dataPtr, data.data(), n);
  return noErr;
}

// The item of a list, record or event by index (1-based) or keyword.
OSErr nthItem(const AEDesc *list, long index, Item *out) {
  Composite c;
  OSErr err = readComposite(list, &c);
  if (err != noErr) return err;
  // Indices start at 1; 0, a negative index or one past the end gives errAEIllegalIndex. Records
  // and events are accepted too and yield their items in stored order.
  if (index < 1 || size_t(index) > c.items.size()) return errAEIllegalIndex;
  *out = std::move(c.items[size_t(index - 1)]);
  return noErr;
}

// List items have no keys, so asking for one by key is a wrong-type error. Attributes exist only
// on Apple events.
OSErr keyItem(const AEDesc *record, AEKeyword key, bool attribute, Item *out) {
  Composite c;
  OSErr err = readComposite(record, &c);
  if (err != noErr) return err;
  if (c.kind == typeAEList && !attribute) return errAEWrongDataType;
  if (attribute && c.kind != typeAppleEvent) return errAENotAppleEvent;
  const Item *it = c.find(key, attribute);
  if (!it) return errAEDescNotFound;
  *out = *it;
  return noErr;
}

// The whole composite is parsed, changed and rewritten, so each put costs time in proportion to
// its total size.
OSErr putKey(AEDesc *record, AEKeyword key, DescType type, std::string data, bool attribute) {
  Composite c;
  OSErr err = readComposite(record, &c);
  if (err != noErr) return err;
  // These are the same rules as keyItem: attributes need an Apple event, and keyed items need a
  // record or event.
  if (attribute ? c.kind != typeAppleEvent : c.kind == typeAEList) return attribute ? errAENotAppleEvent : errAEWrongDataType;
  c.put(key, type, std::move(data), attribute);
  return writeComposite(record, c);
}

// The bytes of a descriptor handed in to be stored (its own data, read before anything
// changes, so a list may be put into itself).
OSErr descBytes(const AEDesc *desc, DescType *type, std::string *data) {
  if (!desc) return paramErr;
  std::optional<std::string> bytes = dataOf(*desc);
  if (!bytes) return errAENotAEDesc;
  *type = desc->descriptorType;
  *data = desc->descriptorType == typeNull ? std::string() : std::move(*bytes);
  return noErr;
}

// Copies the caller's bytes; a null dataPtr is allowed only with size 0.
OSErr ptrBytes(const void *dataPtr, Size dataSize, std::string *data) {
  if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
  data->assign(static_cast<const char *>(dataPtr), size_t(dataSize));
  return noErr;
}

OSErr putNth(AEDesc *list, long index, DescType type, std::string data) {
  Composite c;
  OSErr err = readComposite(list, &c);
  if (err != noErr) return err;
  if (c.kind != typeAEList) return errAEWrongDataType;
  if (type == typeNull) data.clear();
  // Index 0 or one past the end appends, and 1 through the count replaces. With 3 items, index 4
  // appends and index 5 fails. A negative index becomes a huge size_t, matches neither test and
  // fails.
  if (index == 0 || size_t(index) == c.items.size() + 1)
    c.items.push_back(Item{0, type, std::move(data)});
  else if (index >= 1 && size_t(index) <= c.items.size())
    c.items[size_t(index - 1)] = Item{0, type, std::move(data)};
  else
    return errAEIllegalIndex;
  return writeComposite(list, c);
}

// The counter is shared by all threads, and fetch_add gives each call a distinct value.
std::atomic<int> nextReturnID{1};

AEReturnID generateReturnID() {
  for (;;) {
    // Only the low 15 bits are kept, so IDs fit a positive SInt16 and cycle through 1 to 32767. A
    // counter of 32768 masks to 0 and is skipped; the loop then takes 32769, which masks to 1.
    int id = nextReturnID.fetch_add(1) & 0x7FFF;
    if (id != 0) return AEReturnID(id);
  }
}

// A value's bytes as descriptors hold them: in the host's order.
template <class T>
std::string hostBytes(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

}  // namespace

extern "C" {

// A null desc is ignored.
void AEInitializeDesc(AEDesc *desc) {
  if (!desc) return;
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

// result is reset first, so it is null on any error. A typeNull descriptor never gets storage,
// whatever data is passed.
OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result) {
  if (!result) return paramErr;
  AEInitializeDesc(result);
  if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
  if (typeCode == typeNull) return noErr;
  AEDataStorage s = newStorage(dataPtr, dataSize);
  if (!s) return memFullErr;
  result->descriptorType = typeCode;
  result->dataHandle = s;
  return noErr;
}

// The descriptor is left null, so disposing it again does nothing.
OSErr AEDisposeDesc(AEDesc *theAEDesc) {
  if (!theAEDesc) return paramErr;
  if (theAEDesc->dataHandle) DisposeHandle(handleOf(theAEDesc->dataHandle));
  AEInitializeDesc(theAEDesc);
  return noErr;
}

// Returns 0 for a null pointer or a descriptor without data.
Size AEGetDescDataSize(const AEDesc *theAEDesc) {
  if (!theAEDesc || !theAEDesc->dataHandle) return 0;
  return GetHandleSize(handleOf(theAEDesc->dataHandle));
}

// Copies at most maximumSize bytes and does not report truncation; AEGetDescDataSize gives the
// full size.
OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize) {
  if (!theAEDesc || !dataPtr || maximumSize < 0) return paramErr;
  if (!theAEDesc->dataHandle) return noErr;
  Handle h = handleOf(theAEDesc->dataHandle);
  Size size = GetHandleSize(h);
  if (MemError() != noErr) return errAENotAEDesc;
  Size n = size < maximumSize ? size : maximumSize;
  if (n > 0) memcpy(dataPtr, *h, size_t(n));
  return noErr;
}

// A descriptor without data duplicates just its type and gets no handle.
OSErr AEDuplicateDesc(const AEDesc *theAEDesc, AEDesc *result) {
  if (!theAEDesc || !result) return paramErr;
  if (!theAEDesc->dataHandle) {
    DescType t = theAEDesc->descriptorType;
    AEInitializeDesc(result);
    result->descriptorType = t;
    return noErr;
  }
  Handle h = handleOf(theAEDesc->dataHandle);
  Size size = GetHandleSize(h);
  if (MemError() != noErr) {
    AEInitializeDesc(result);
    return errAENotAEDesc;
  }
  DescType type = theAEDesc->descriptorType;
  // The bytes are copied into new storage, so disposing one descriptor does not affect the other.
  AEDataStorage s = newStorage(*h, size);
  if (!s) {
    AEInitializeDesc(result);
    return memFullErr;
  }
  result->descriptorType = type;
  result->dataHandle = s;
  return noErr;
}

// The new descriptor is built first and the old one disposed only on success, so a failure leaves
// theAEDesc unchanged.
OSErr AEReplaceDescData(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *theAEDesc) {
  if (!theAEDesc) return paramErr;
  if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
  AEDesc fresh;
  OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &fresh);
  if (err != noErr) return err;
  AEDisposeDesc(theAEDesc);
  *theAEDesc = fresh;
  return noErr;
}

// ---- Lists and records -------------------------------------------------------------------

OSErr AECreateList(const void *factoringPtr, Size factoredSize, Boolean isRecord, AEDescList *resultList) {
  if (!resultList) return paramErr;
  AEInitializeDesc(resultList);
  // Factoring is refused: any factoring pointer or a nonzero factored size gives paramErr.
  if (factoringPtr || factoredSize != 0) return paramErr;
  PS_GUARD_BEGIN
  Composite c;
  c.kind = isRecord ? typeAERecord : typeAEList;
  // The new list or record is only the 8-byte header, with both counts 0.
  return makeDesc(c.kind, serializeComposite(c), resultList);
  PS_GUARD_END(memFullErr)
}

// Records and Apple events are accepted too; only their items are counted, not their attributes.
OSErr AECountItems(const AEDescList *theAEDescList, long *theCount) {
  if (!theAEDescList || !theCount) return paramErr;
  PS_GUARD_BEGIN
  Composite c;
  OSErr err = readComposite(theAEDescList, &c);
  if (err != noErr) return err;
  *theCount = long(c.items.size());
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr AEPutPtr(AEDescList *theAEDescList, long index, DescType typeCode, const void *dataPtr, Size dataSize) {
  if (!theAEDescList) return paramErr;
  PS_GUARD_BEGIN
  std::string data;
  // The pointer and size are checked before the list is read, so a bad argument fails without
  // touching the list.
  OSErr err = ptrBytes(dataPtr, dataSize, &data);
  if (err != noErr) return err;
  return putNth(theAEDescList, index, typeCode, std::move(data));
  PS_GUARD_END(memFullErr)
}

OSErr AEPutDesc(AEDescList *theAEDescList, long index, const AEDesc *theAEDesc) {
  if (!theAEDescList) return paramErr;
  PS_GUARD_BEGIN
  DescType type;
  std::string data;
  OSErr err = descBytes(theAEDesc, &type, &data);
  if (err != noErr) return err;
  return putNth(theAEDescList, index, type, std::move(data));
  PS_GUARD_END(memFullErr)
}

OSErr AEGetNthPtr(const AEDescList *theAEDescList, long index, DescType desiredType, AEKeyword *theAEKeyword,
                  DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize) {
  PS_GUARD_BEGIN
  Item it;
  OSErr err = nthItem(theAEDescList, index, &it);
  if (err != noErr) return err;
  err = itemToPtr(it, desiredType, typeCode, dataPtr, maximumSize, actualSize);
  // The keyword is reported only on success; list items give 0.
  if (err == noErr && theAEKeyword) *theAEKeyword = it.key;
  return err;
  PS_GUARD_END(memFullErr)
}

OSErr AEGetNthDesc(const AEDescList *theAEDescList, long index, DescType desiredType, AEKeyword *theAEKeyword,
                   AEDesc *result) {
  if (!result) return paramErr;
  // result is left a null descriptor on any failure.
  AEInitializeDesc(result);
  PS_GUARD_BEGIN
  Item it;
  OSErr err = nthItem(theAEDescList, index, &it);
  if (err != noErr) return err;
  err = itemToDesc(it, desiredType, result);
  if (err == noErr && theAEKeyword) *theAEKeyword = it.key;
  return err;
  PS_GUARD_END(memFullErr)
}

OSErr AESizeOfNthItem(const AEDescList *theAEDescList, long index, DescType *typeCode, Size *dataSize) {
  PS_GUARD_BEGIN
  Item it;
  OSErr err = nthItem(theAEDescList, index, &it);
  if (err != noErr) return err;
  if (typeCode) *typeCode = it.type;
  // The stored type and size are reported without any coercion.
  if (dataSize) *dataSize = Size(it.data.size());
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr AEDeleteItem(AEDescList *theAEDescList, long index) {
  PS_GUARD_BEGIN
  Composite c;
  OSErr err = readComposite(theAEDescList, &c);
  if (err != noErr) return err;
  if (index < 1 || size_t(index) > c.items.size()) return errAEIllegalIndex;
  // Later items shift down by one, so each of their indices drops by one.
  c.items.erase(c.items.begin() + (index - 1));
  return writeComposite(theAEDescList, c);
  PS_GUARD_END(memFullErr)
}

OSErr AEPutKeyPtr(AERecord *theAERecord, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                  Size dataSize) {
  if (!theAERecord) return paramErr;
  PS_GUARD_BEGIN
  std::string data;
  OSErr err = ptrBytes(dataPtr, dataSize, &data);
  if (err != noErr) return err;
  // false selects the item section rather than attributes.
  return putKey(theAERecord, theAEKeyword, typeCode, std::move(data), false);
  PS_GUARD_END(memFullErr)
}

OSErr AEPutKeyDesc(AERecord *theAERecord, AEKeyword theAEKeyword, const AEDesc *theAEDesc) {
  if (!theAERecord) return paramErr;
  PS_GUARD_BEGIN
  DescType type;
  std::string data;
  OSErr err = descBytes(theAEDesc, &type, &data);
  if (err != noErr) return err;
  return putKey(theAERecord, theAEKeyword, type, std::move(data), false);
  PS_GUARD_END(memFullErr)
}

OSErr AEGetKeyPtr(const AERecord *theAERecord, AEKeyword theAEKeyword, DescType desiredType, DescType *typeCode,
                  void *dataPtr, Size maximumSize, Size *actualSize) {
  PS_GUARD_BEGIN
  Item it;
  OSErr err = keyItem(theAERecord, theAEKeyword, false, &it);
  if (err != noErr) return err;
  return itemToPtr(it, desiredType, typeCode, dataPtr, maximumSize, actualSize);
  PS_GUARD_END(memFullErr)
}

OSErr AEGetKeyDesc(const AERecord *theAERecord, AEKeyword theAEKeyword, DescType desiredType, AEDesc *result) {
  if (!result) return paramErr;
  AEInitializeDesc(result);
  PS_GUARD_BEGIN
  Item it;
  OSErr err = keyItem(theAERecord, theAEKeyword, false, &it);
  if (err != noErr) return err;
  return itemToDesc(it, desiredType, result);
  PS_GUARD_END(memFullErr)
}

OSErr AESizeOfKeyDesc(const AERecord *theAERecord, AEKeyword theAEKeyword, DescType *typeCode, Size *dataSize) {
  PS_GUARD_BEGIN
  Item it;
  OSErr err = keyItem(theAERecord, theAEKeyword, false, &it);
  if (err != noErr) return err;
  if (typeCode) *typeCode = it.type;
  if (dataSize) *dataSize = Size(it.data.size());
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr AEDeleteKeyDesc(AERecord *theAERecord, AEKeyword theAEKeyword) {
  PS_GUARD_BEGIN
  Composite c;
  OSErr err = readComposite(theAERecord, &c);
  if (err != noErr) return err;
  // Lists have no keys. Only items are searched, so attributes are never deleted here.
  if (c.kind == typeAEList) return errAEWrongDataType;
  for (auto i = c.items.begin(); i != c.items.end(); ++i) {
    if (i->key == theAEKeyword) {
      c.items.erase(i);
      return writeComposite(theAERecord, c);
    }
  }
  // A missing keyword leaves the record unchanged.
  return errAEDescNotFound;
  PS_GUARD_END(memFullErr)
}

Boolean AECheckIsRecord(const AEDesc *theDesc) {
  // Only the type is checked, not the data. Apple events count as records because they hold keyed
  // items.
  return theDesc && (theDesc->descriptorType == typeAERecord || theDesc->descriptorType == typeAppleEvent);
}

// ---- Apple events ------------------------------------------------------------------------

OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc *target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent *result) {
  if (!result) return paramErr;
  AEInitializeDesc(result);
  PS_GUARD_BEGIN
  Composite c;
  c.kind = typeAppleEvent;
  // Attribute values are stored in host byte order, like other descriptor data, unlike the
  // big-endian framing of the layout.
  c.put(keyEventClassAttr, typeType, hostBytes(theAEEventClass), true);
  c.put(keyEventIDAttr, typeType, hostBytes(theAEEventID), true);
  DescType addrType = typeNull;
  std::string addr;
  // Without a target, the address attribute is a typeNull entry with no data.
  if (target) {
    OSErr err = descBytes(target, &addrType, &addr);
    if (err != noErr) return err;
  }
  c.put(keyAddressAttr, addrType, std::move(addr), true);
  // kAutoGenerateReturnID is replaced by a fresh ID; any other value is stored as given.
  if (returnID == kAutoGenerateReturnID) returnID = generateReturnID();
  c.put(keyReturnIDAttr, typeSInt16, hostBytes(returnID), true);
  c.put(keyTransactionIDAttr, typeSInt32, hostBytes(transactionID), true);
  return makeDesc(typeAppleEvent, serializeComposite(c), result);
  PS_GUARD_END(memFullErr)
}

OSErr AEPutParamPtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                    Size dataSize) {
  // A non-event type fails here. A null theAppleEvent is passed on, and AEPutKeyPtr then returns
  // paramErr.
  if (theAppleEvent && theAppleEvent->descriptorType != typeAppleEvent) return errAENotAppleEvent;
  return AEPutKeyPtr(theAppleEvent, theAEKeyword, typeCode, dataPtr, dataSize);
}

OSErr AEPutParamDesc(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, const AEDesc *theAEDesc) {
  if (theAppleEvent && theAppleEvent->descriptorType != typeAppleEvent) return errAENotAppleEvent;
  return AEPutKeyDesc(theAppleEvent, theAEKeyword, theAEDesc);
}

OSErr AEGetParamPtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                    DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize) {
  if (theAppleEvent && theAppleEvent->descriptorType != typeAppleEvent) return errAENotAppleEvent;
  return AEGetKeyPtr(theAppleEvent, theAEKeyword, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

OSErr AEGetParamDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                     AEDesc *result) {
  // result is reset here because AEGetKeyDesc, which would otherwise reset it, is not reached.
  if (theAppleEvent && theAppleEvent->descriptorType != typeAppleEvent) {
    AEInitializeDesc(result);
    return errAENotAppleEvent;
  }
  return AEGetKeyDesc(theAppleEvent, theAEKeyword, desiredType, result);
}

OSErr AESizeOfParam(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType *typeCode, Size *dataSize) {
  if (theAppleEvent && theAppleEvent->descriptorType != typeAppleEvent) return errAENotAppleEvent;
  return AESizeOfKeyDesc(theAppleEvent, theAEKeyword, typeCode, dataSize);
}

OSErr AEDeleteParam(AppleEvent *theAppleEvent, AEKeyword theAEKeyword) {
  if (theAppleEvent && theAppleEvent->descriptorType != typeAppleEvent) return errAENotAppleEvent;
  return AEDeleteKeyDesc(theAppleEvent, theAEKeyword);
}

OSErr AEPutAttributePtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                        Size dataSize) {
  // putKey then requires the descriptor to be an Apple event.
  if (!theAppleEvent) return paramErr;
  PS_GUARD_BEGIN
  std::string data;
  OSErr err = ptrBytes(dataPtr, dataSize, &data);
  if (err != noErr) return err;
  return putKey(theAppleEvent, theAEKeyword, typeCode, std::move(data), true);
  PS_GUARD_END(memFullErr)
}

OSErr AEPutAttributeDesc(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, const AEDesc *theAEDesc) {
  if (!theAppleEvent) return paramErr;
  PS_GUARD_BEGIN
  DescType type;
  std::string data;
  OSErr err = descBytes(theAEDesc, &type, &data);
  if (err != noErr) return err;
  return putKey(theAppleEvent, theAEKeyword, type, std::move(data), true);
  PS_GUARD_END(memFullErr)
}

OSErr AEGetAttributePtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                        DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize) {
  PS_GUARD_BEGIN
  Item it;
  // true selects the attribute section, and keyItem returns errAENotAppleEvent for lists and
  // records.
  OSErr err = keyItem(theAppleEvent, theAEKeyword, true, &it);
  if (err != noErr) return err;
  return itemToPtr(it, desiredType, typeCode, dataPtr, maximumSize, actualSize);
  PS_GUARD_END(memFullErr)
}

OSErr AEGetAttributeDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                         AEDesc *result) {
  if (!result) return paramErr;
  AEInitializeDesc(result);
  PS_GUARD_BEGIN
  Item it;
  OSErr err = keyItem(theAppleEvent, theAEKeyword, true, &it);
  if (err != noErr) return err;
  return itemToDesc(it, desiredType, result);
  PS_GUARD_END(memFullErr)
}

OSErr AESizeOfAttribute(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType *typeCode,
                        Size *dataSize) {
  PS_GUARD_BEGIN
  Item it;
  OSErr err = keyItem(theAppleEvent, theAEKeyword, true, &it);
  if (err != noErr) return err;
  // The attribute's stored type and size are reported without coercion.
  if (typeCode) *typeCode = it.type;
  if (dataSize) *dataSize = Size(it.data.size());
  return noErr;
  PS_GUARD_END(memFullErr)
}

}  // extern "C"
