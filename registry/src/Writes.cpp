// Writes.cpp: changing the registry: writing and updating records, single fields, the
// installed application's location, and deleting records and product keys.
#include "LedgerInternal.hpp"

using namespace ledger;

namespace {

// True when at least one record of the call has a name that can be matched or stored. A call
// whose every name is unusable can neither write nor remove anything, so it leaves the file
// alone instead of loading and rewriting it.
bool anyUsableName(const MCARec *records, SInt32 count) {
  for (SInt32 i = 0; i < count; ++i) {
    // A null string means this record's name cannot be used; the scan returns at the first record
    // that yields one, so one usable name among many is enough to go on.
    ps::CFRef<CFStringRef> name(createNameString(&records[i]));
    if (name) return true;
  }
  return false;
}

// The first element of the array that is a record dictionary named like the record.
CFMutableDictionaryRef findNamed(CFArrayRef array, const MCARec *record) {
  const CFIndex n = CFArrayGetCount(array);
  for (CFIndex i = 0; i < n; ++i) {
    CFTypeRef element = CFArrayGetValueAtIndex(array, i);
    // Elements that are not dictionaries are passed over and only the name key is compared, so a
    // stored record whose other fields differ still counts as the same entry; when the array holds
    // a name twice, only the first is ever found.
    if (isDictionary(element) && MCARecIsEqualInKey(record, static_cast<CFDictionaryRef>(element), keyName()))
      return mutableDictionary(static_cast<CFDictionaryRef>(element));
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Returns how many records were written: each record updates the first element with its name or,
// when none exists, is appended. Two equal names in one call end as one element, because the
// second finds the element the first appended; written is then 2. Any failure before the save, or
// a failed save, returns 0 even when elements were already changed in the loaded tree. create
// decides whether a product key without an array gets one.
SInt32 MCARecArrayWriteCore(const char *productKey, SInt32 count, const MCARec *records, SInt32 create) {
  PS_GUARD_BEGIN
  ScratchScope scope;
  if (!scope.ok()) return 0;
  if (!productKey || !records || count <= 0 || !fitsKeyField(productKey)) return 0;
  // Checked before the lock is taken, so a call with no usable name neither loads nor rewrites the
  // file.
  if (!anyUsableName(records, count)) return 0;
  // The lock spans the load, every edit and the save, so no other writer's change can fall between
  // them and be overwritten.
  RegistryLock lock;
  // Passing true gives an empty tree when the file is missing, as the folder tests show, so the
  // first write starts from nothing.
  ps::CFRef<CFMutableDictionaryRef> root(MCARootCopyFromFile(true, nullptr));
  if (!root) return 0;
  // With create zero, a key that has no array makes the whole call return 0 without touching the
  // file.
  CFArrayRef array = MCARootGetArrayForName(root, productKey, create != 0, nullptr);
  if (!array) return 0;
  SInt32 written = 0;
  for (SInt32 i = 0; i < count; ++i) {
    if (CFMutableDictionaryRef existing = findNamed(array, &records[i])) {
      if (CFDictionarySetValueFromMCARec(existing, &records[i])) ++written;
    } else if (MCAArrayAppendMCARec(mutableArray(array), &records[i])) {
      ++written;
    }
  }
  // A failed save turns the result into 0, so callers never count records that did not reach the
  // file.
  if (!MCARootSaveToFile(root)) return 0;
  return written;
  PS_GUARD_END(0)
}

SInt32 MCARecArrayWrite(const char *productKey, SInt32 count, const MCARec *records) {
  MCAAutoDebug();
  return MCARecArrayWriteCore(productKey, count, records, 1);
}

// 1 only when the one record was written; every failure gives 0.
SInt32 MCARecWrite(const char *productKey, const MCARec *record) {
  MCAAutoDebug();
  return MCARecArrayWrite(productKey, 1, record) == 1 ? 1 : 0;
}

// Changes one field of a named record: it reads the record, edits the chosen item and writes it
// back, under one lock that covers both steps.
SInt32 MCARecItemWrite(const char *productKey, const char *name, UInt32 item, const void *value) {
  MCAAutoDebug();
  if (!productKey || !name || !value || !fitsNameField(name) || !fitsKeyField(productKey)) return 0;
  PS_GUARD_BEGIN
  // The read and the write are one change: no other writer may slip in between.
  RegistryLock lock;
  MCARec record = recordNamed(name);
  // When the record cannot be read, it is built again from the name alone with blank text fields
  // and no information bits, so nothing the failed read left in it survives.
  if (MCARecArrayReadCore(productKey, 1, &record, keyName(), 0, 0, 1, 1, false) != 1) {
    record = recordNamed(name);
    std::memset(record.region, ' ', sizeof record.region);
    std::memset(record.language, ' ', sizeof record.language);
    std::memset(record.version, ' ', sizeof record.version);
    record.information = 0;
  }
  // Items above kMCAItemBit29 are refused before any field is touched, so nothing is written for
  // them.
  if (item > kMCAItemBit29) return 0;
  switch (item) {
    case kMCAItemRegion:
      // Each of the three text items takes exactly four bytes from value.
      std::memcpy(record.region, value, 4);
      break;
    case kMCAItemLanguage:
      std::memcpy(record.language, value, 4);
      break;
    case kMCAItemVersion:
      std::memcpy(record.version, value, 4);
      break;
    // Every other item sets or clears one bit of information, counted down from the top: item
    // kMCAItemBit31 + k selects 1 << (31 - k), so k = 2 gives 0x20000000. A nonzero value sets the
    // bit, zero clears it, and the other bits keep what was read.
    default: {
      UInt32 v;
      std::memcpy(&v, value, 4);
      const UInt32 bit = 1u << (31 - (item - kMCAItemBit31));
      record.information = v ? (record.information | bit) : (record.information & ~bit);
      break;
    }
  }
  // create is 0 here, so the key's array must already exist; the record replaces the element with
  // its name or is appended to the array.
  return MCARecArrayWriteCore(productKey, 1, &record, 0) == 1 ? 1 : 0;
  PS_GUARD_END(0)
}

// Records where a named record's application lives. The key's array is never created, and the
// result is 1 only when a record with that name was found, its application info was set and the
// file was saved.
SInt32 MCARecWriteAppInfo(const char *productKey, const char *name, const MCAAppInfo *block) {
  PS_GUARD_BEGIN
  ScratchScope scope;
  if (!scope.ok()) return 0;
  if (!productKey || !name || !block || !fitsKeyField(productKey)) return 0;
  // The name must fit the record's name field (and be text at all) to be looked up.
  if (!fitsNameField(name)) return 0;
  MCARec record = recordNamed(name);
  // A name that fits the field but still yields no name string is refused before the lock is
  // taken.
  if (!anyUsableName(&record, 1)) return 0;
  RegistryLock lock;
  ps::CFRef<CFMutableDictionaryRef> root(MCARootCopyFromFile(true, nullptr));
  if (!root) return 0;
  CFArrayRef array = MCARootGetArrayForName(root, productKey, false, nullptr);
  if (!array) return 0;
  bool matched = false;
  bool set = false;
  if (CFMutableDictionaryRef element = findNamed(array, &record)) {
    matched = true;
    set = MCADictionarySetAppInfo(element, block);
  }
  // The tree is saved even when no record matched or the info could not be set; the result is
  // still 0 in those cases.
  const bool saved = MCARootSaveToFile(root);
  return matched && set && saved ? 1 : 0;
  PS_GUARD_END(0)
}

// Builds a two-entry dictionary of the application's path and its creator and stores it under the
// app-info key, replacing any earlier entry; a failure in either conversion returns false before
// dict is touched.
Boolean MCADictionarySetAppInfo(CFMutableDictionaryRef dict, const MCAAppInfo *block) {
  if (!dict || !block) return false;
  PS_GUARD_BEGIN
  FSSpec spec;
  // The spec is copied out of the block into a local before it is turned into a path.
  std::memcpy(&spec, &block->application, sizeof spec);
  ps::CFRef<CFStringRef> path(CFStringCreateWithFSSpec(&spec));
  if (!path) return false;
  const UInt8 *c = block->creator;
  // The four creator bytes are packed most significant first: bytes 1, 2, 3, 4 give 0x01020304.
  const OSType code = (OSType(c[0]) << 24) | (OSType(c[1]) << 16) | (OSType(c[2]) << 8) | OSType(c[3]);
  ps::CFRef<CFStringRef> creator(CFStringCreateWithOSType(code));
  if (!creator) return false;
  const void *keys[2] = {keyPath(), keyCreator()};
  const void *values[2] = {path.get(), creator.get()};
  ps::CFRef<CFDictionaryRef> appInfo(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2,
                                                        &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks));
  if (!appInfo) return false;
  CFDictionarySetValue(dict, keyAppInfo(), appInfo);
  return true;
  PS_GUARD_END(false)
}

// Appends a new dictionary filled from the record; when filling fails nothing is appended, so the
// array only ever gains complete entries.
Boolean MCAArrayAppendMCARec(CFMutableArrayRef array, const MCARec *record) {
  if (!array || !record) return false;
  PS_GUARD_BEGIN
  ps::CFRef<CFMutableDictionaryRef> dict(
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!dict || !CFDictionarySetValueFromMCARec(dict, record)) return false;
  CFArrayAppendValue(array, dict);
  return true;
  PS_GUARD_END(false)
}

// Removes every element of the key's array whose name matches any of the records and returns how
// many went. It returns 0 when the key is absent, and -1 when the scope, the arguments, the load
// or the save fail, or when the key's value is not an array. A record listed twice adds nothing
// the second time, because its matches are already gone.
SInt32 MCARecArrayDelete(const char *productKey, SInt32 count, const MCARec *records) {
  PS_GUARD_BEGIN
  ScratchScope scope;
  if (!scope.ok()) return -1;
  MCAAutoDebug();
  if (!productKey || !records || count <= 0) return -1;
  if (!anyUsableName(records, count)) {
    // Nothing can match, so nothing is removed and the file stays as it is; the result still
    // tells a registry that does not load, or a key that is not an array, from plain "none".
    Boolean exists = false;
    // false asks for no empty tree, so a missing file gives null with exists false and a result of
    // 0.
    ps::CFRef<CFMutableDictionaryRef> root(MCARootCopyFromFile(false, &exists));
    if (!root) return exists ? -1 : 0;
    Boolean hasKey = true;
    // A found array, or a key that is absent, gives 0; a key present with some other value gives
    // -1.
    return MCARootGetArrayForName(root, productKey, false, &hasKey) || !hasKey ? 0 : -1;
  }
  RegistryLock lock;
  ps::CFRef<CFMutableDictionaryRef> root(MCARootCopyFromFile(true, nullptr));
  if (!root) return -1;
  Boolean hasKey = true;
  CFArrayRef array = MCARootGetArrayForName(root, productKey, false, &hasKey);
  if (!array) return hasKey ? -1 : 0;
  SInt32 removed = 0;
  for (SInt32 r = 0; r < count; ++r) {
    // Walking from the end means removing index i shifts only elements already visited; each
    // record gets its own full pass over the array.
    for (CFIndex i = CFArrayGetCount(array) - 1; i >= 0; --i) {
      if (i >= CFArrayGetCount(array)) break;
      CFTypeRef element = CFArrayGetValueAtIndex(array, i);
      if (!isDictionary(element) || !MCARecIsEqualInKey(&records[r], static_cast<CFDictionaryRef>(element), keyName()))
        continue;
      CFArrayRemoveValueAtIndex(mutableArray(array), i);
      ++removed;
    }
  }
  // A key emptied by the call is removed from the root instead of being saved as an empty array.
  if (CFArrayGetCount(array) == 0) MCARootDeleteArrayForName(root, productKey);
  if (!MCARootSaveToFile(root)) return -1;
  return removed;
  PS_GUARD_END(-1)
}

// 1 when at least one element was removed; no match, an absent key and every failure (-1) all give
// 0.
SInt32 MCARecDelete(const char *productKey, const MCARec *record) {
  MCAAutoDebug();
  return MCARecArrayDelete(productKey, 1, record) > 0 ? 1 : 0;
}

// Drops the product key with all its records and returns how many the array held. An absent key
// gives 0 and the file is still saved; any failure gives -1.
SInt32 MCARecAllDelete(const char *productKey) {
  PS_GUARD_BEGIN
  ScratchScope scope;
  if (!scope.ok()) return -1;
  MCAAutoDebug();
  if (!productKey) return -1;
  RegistryLock lock;
  ps::CFRef<CFMutableDictionaryRef> root(MCARootCopyFromFile(true, nullptr));
  if (!root) return -1;
  const SInt32 n = MCARootDeleteArrayForName(root, productKey);
  if (n < 0) return -1;
  if (!MCARootSaveToFile(root)) return -1;
  return n;
  PS_GUARD_END(-1)
}

// Removes the key from the root whatever its value. It returns the element count when the value is
// an array, 0 for any other value or an absent key, and -1 when the key text cannot be made. Only
// the in-memory tree changes; saving is left to the caller.
SInt32 MCARootDeleteArrayForName(CFMutableDictionaryRef root, const char *productKey) {
  if (!root || !productKey) return -1;
  PS_GUARD_BEGIN
  ps::CFRef<CFStringRef> key(CFStringCreateWithGenericCString(productKey));
  if (!key) return -1;
  CFTypeRef value = CFDictionaryGetValue(root, key);
  if (!value) return 0;
  const SInt32 n = isArray(value) ? static_cast<SInt32>(CFArrayGetCount(static_cast<CFArrayRef>(value))) : 0;
  CFDictionaryRemoveValue(root, key);
  return n;
  PS_GUARD_END(-1)
}

}  // extern "C"
