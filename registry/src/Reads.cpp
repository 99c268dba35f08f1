// Reads.cpp: reading records: the read engine and its fixed settings, single fields, counts,
// and the read of every record of every product key.
#include "LedgerInternal.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

using namespace ledger;

namespace {

constexpr int kLineMatching = 326;
constexpr int kLineListing = 355;

// Loads the registry read-only (+1 or NULL). No lock: saves replace the file atomically.
CFDictionaryRef loadForReading(Boolean *fileExists) { return MCARootCopyFromFile(false, fileExists); }

// The keys of a root that have a direct C-string form that fits the all-read entry, in the
// dictionary's order, paired with those C strings (borrowed from the root's own key strings).
struct RootKey {
  CFStringRef key;
  const char *text;
};

std::vector<RootKey> keysWithText(CFDictionaryRef root) {
  std::vector<RootKey> out;
  const CFIndex n = CFDictionaryGetCount(root);
  if (n <= 0) return out;
  std::vector<const void *> keys(static_cast<size_t>(n), nullptr);
  CFDictionaryGetKeysAndValues(root, keys.data(), nullptr);
  out.reserve(keys.size());
  for (const void *k : keys) {
    if (!isString(k)) continue;
    const char *text = CFStringGetGenericCStringPtr(static_cast<CFStringRef>(k));
    if (text && fitsKeyField(text)) out.push_back({static_cast<CFStringRef>(k), text});
  }
  return out;
}

// The number of elements of the array under key, 0 when its value is not an array.
SInt32 arrayCount(CFDictionaryRef root, CFStringRef key) {
  CFTypeRef value = CFDictionaryGetValue(root, key);
  if (!isArray(value)) return 0;
  const CFIndex n = CFArrayGetCount(static_cast<CFArrayRef>(value));
  return n > INT32_MAX ? INT32_MAX : static_cast<SInt32>(n);
}

// MCARecGetCount's work and log line for one key of a loaded root.
SInt32 countWithLog(CFDictionaryRef root, const char *productKey) {
  SInt32 n = countInRoot(root, productKey);
  LEDGER_LOG("count %i", static_cast<int>(n));
  return n;
}


SInt32 countOperation(const char *productKey) {
  if (!productKey) return 0;
  PS_GUARD_BEGIN
  ps::CFRef<CFDictionaryRef> root(loadForReading(nullptr));
  return root ? countInRoot(root, productKey) : 0;
  PS_GUARD_END(0)
}

// One load serves every key, so the total describes one state of the file.
SInt32 allCountOperation() {
  PS_GUARD_BEGIN
  ps::CFRef<CFDictionaryRef> root(loadForReading(nullptr));
  if (!root) return 0;
  SInt32 total = 0;
  for (const RootKey &k : keysWithText(root)) total += countWithLog(root, k.text);
  return total;
  PS_GUARD_END(0)  // includes a failure to allocate the list of keys
}

// One load serves every key: the count and the read of each key, and all keys together,
// describe the same state of the file.
SInt32 allReadOperation(SInt32 maxCount, MCAKeyedRec *entries) {
  if (maxCount <= 0 || !entries) return -1;
  PS_GUARD_BEGIN
  Boolean exists = true;
  ps::CFRef<CFDictionaryRef> root(loadForReading(&exists));
  if (!root) return exists ? 0 : -1;
  SInt32 next = 0;
  SInt32 total = 0;
  for (const RootKey &k : keysWithText(root)) {
    // The valid records' count is only wanted for its diagnostic line: the read itself keeps
    // at most every element of the key's array.
    const SInt32 n = logEnabled() ? countWithLog(root, k.text) : arrayCount(root, k.key);
    if (n <= 0) continue;
    std::unique_ptr<MCARec[]> scratch(new (std::nothrow) MCARec[static_cast<size_t>(n)]());
    if (!scratch) continue;
    const SInt32 c = readCoreInRoot(root, k.text, n, scratch.get(), nullptr, false, true, false, true);
    if (c == -1) return -1;
    total += c;
    const SInt32 m = std::min(n, c);
    char key[sizeof(MCAKeyedRec::key)];
    const bool haveKey = m > 0 && CFStringGetGenericCString(k.key, key, sizeof key);
    const size_t keyBytes = haveKey ? strnlen(key, sizeof key - 1) + 1 : 0;
    for (SInt32 r = 0; r < m; ++r) {
      // Never past the caller's array: records that do not fit fail the whole read.
      if (next >= maxCount) return -1;
      if (haveKey) {
        std::memcpy(entries[next].key, key, keyBytes);
        MCARecCopy(&scratch[r], &entries[next].rec);
      }
      ++next;
    }
  }
  return total;
  PS_GUARD_END(0)  // includes a failure to allocate the list of keys
}

}  // namespace

namespace ledger {

SInt32 readCoreInRoot(CFDictionaryRef root, const char *productKey, SInt32 count, MCARec *records,
                      CFStringRef matchKey, bool usePriority, bool checkApplication, bool missingIsError,
                      bool validate) {
  MCARec priority;
  std::memset(&priority, 0, sizeof priority);
  bool havePriority = false;
  if (usePriority) {
    for (int i = 0; i < 2 && !havePriority; ++i)
      havePriority = MCARootFindMCARecWithKeys(root, kReadPriorityProducts[i], kReadPriorityNames[i], &priority);
  }

  CFArrayRef array = MCARootGetArrayForName(root, productKey, false, nullptr);
  if (!array) return missingIsError ? -1 : 0;
  const CFIndex n = CFArrayGetCount(array);

  // The tests every element goes through before it may be read.
  auto passes = [&](CFTypeRef element, int line) {
    if (!isDictionary(element)) {
      LEDGER_LOG("%s:continue at line %i.", "MCARecArrayReadCore", line);
      return false;
    }
    auto dict = static_cast<CFDictionaryRef>(element);
    if (checkApplication && !MCADictionaryIsValidAppInfo(dict, nullptr)) return false;
    if (validate && !MCADictionaryIsValid(dict)) return false;
    return true;
  };

  SInt32 filled = 0;
  if (matchKey) {
    for (SInt32 j = 0; j < count; ++j) {
      for (CFIndex i = 0; i < n; ++i) {
        CFTypeRef element = CFArrayGetValueAtIndex(array, i);
        if (!passes(element, kLineMatching)) continue;
        auto dict = static_cast<CFDictionaryRef>(element);
        if (!MCARecIsEqualInKey(&records[j], dict, matchKey)) continue;
        if (!MCARecSetValueFromDictionary(&records[j], dict)) return -1;
        if (havePriority) MACRecCopyPriorityMember(&records[j], &priority);
        ++filled;
        break;
      }
    }
    return filled;
  }

  if (n == 0) return -1;
  for (CFIndex i = 0; i < n && filled < count; ++i) {
    CFTypeRef element = CFArrayGetValueAtIndex(array, i);
    if (!passes(element, kLineListing)) continue;
    if (!MCARecSetValueFromDictionary(&records[filled], static_cast<CFDictionaryRef>(element))) return -1;
    if (havePriority) MACRecCopyPriorityMember(&records[filled], &priority);
    ++filled;
  }
  return filled;
}

SInt32 countInRoot(CFDictionaryRef root, const char *productKey) {
  if (!root || !productKey) return 0;
  CFArrayRef array = MCARootGetArrayForName(root, productKey, false, nullptr);
  if (!array) return 0;
  SInt32 n = 0;
  const CFIndex total = CFArrayGetCount(array);
  for (CFIndex i = 0; i < total; ++i) {
    CFTypeRef element = CFArrayGetValueAtIndex(array, i);
    if (isDictionary(element) && MCADictionaryIsValid(static_cast<CFDictionaryRef>(element))) ++n;
  }
  return n;
}

}  // namespace ledger

extern "C" {

SInt32 MCARecArrayReadCore(const char *productKey, SInt32 count, MCARec *records, CFStringRef matchKey,
                           SInt32 usePriority, SInt32 checkApplication, SInt32 ignored, SInt32 missingIsError,
                           Boolean validate) {
  (void)ignored;
  PS_GUARD_BEGIN
  ScratchScope scope;
  if (!scope.ok()) return -1;
  if (!productKey || !records || count <= 0) return -1;
  ps::CFRef<CFDictionaryRef> root(loadForReading(nullptr));
  if (!root) return -1;
  return readCoreInRoot(root, productKey, count, records, matchKey, usePriority != 0, checkApplication != 0,
                        missingIsError != 0, validate != 0);
  PS_GUARD_END(-1)
}

SInt32 MCARecRead(const char *productKey, MCARec *record) {
  MCAAutoDebug();
  return MCARecArrayReadCore(productKey, 1, record, keyName(), 0, 1, 1, 1, true) == 1 ? 1 : 0;
}

SInt32 MCARecReadInstaller(const char *productKey, MCARec *record) { return MCARecRead(productKey, record); }

SInt32 MCARecArrayRead(const char *productKey, SInt32 count, MCARec *records) {
  MCAAutoDebug();
  return MCARecArrayReadCore(productKey, count, records, nullptr, 0, 1, 1, 1, true);
}

SInt32 MCARecArrayReadInstaller(const char *productKey, SInt32 count, MCARec *records) {
  return MCARecArrayRead(productKey, count, records);
}

SInt32 MCARecItemRead(const char *productKey, const char *name, UInt32 item, void *value) {
  MCAAutoDebug();
  if (!productKey || !name || !value || !fitsNameField(name)) return 0;
  MCARec record = recordNamed(name);
  if (MCARecArrayReadCore(productKey, 1, &record, keyName(), 0, 1, 1, 1, true) != 1) return 0;
  UInt32 bit;
  switch (item) {
    case kMCAItemRegion:
      std::memcpy(value, record.region, 4);
      return 1;
    case kMCAItemLanguage:
      std::memcpy(value, record.language, 4);
      return 1;
    case kMCAItemVersion:
      std::memcpy(value, record.version, 4);
      return 1;
    case kMCAItemBit31:
    case kMCAItemBit30:
    case kMCAItemBit29:
      bit = (record.information >> (31 - (item - kMCAItemBit31))) & 1u;
      std::memcpy(value, &bit, 4);
      return 1;
    default:
      return 0;
  }
}

SInt32 MCARecGetCount(const char *productKey) {
  ScratchScope scope;
  SInt32 result = 0;
  if (scope.ok()) {
    MCAAutoDebug();
    result = countOperation(productKey);
  }
  LEDGER_LOG("count %i", static_cast<int>(result));
  return result;
}

SInt32 MCARecGetAllCount(void) {
  ScratchScope scope;
  SInt32 result = 0;
  if (scope.ok()) {
    MCAAutoDebug();
    result = allCountOperation();
  }
  LEDGER_LOG("all count %i", static_cast<int>(result));
  return result;
}

SInt32 MCARecAllRead(SInt32 maxCount, MCAKeyedRec *entries) {
  ScratchScope scope;
  SInt32 result = 0;
  if (scope.ok()) {
    MCAAutoDebug();
    result = allReadOperation(maxCount, entries);
  }
  LEDGER_LOG("MCARecAllRead:%i", static_cast<int>(result));
  return result;
}

SInt32 MCARecReadWithApp(const char *productKey, const char *name, MCAKeyedRec *entry) {
  MCAAutoDebug();
  if (!productKey || !name || !entry || !fitsNameField(name)) return 0;
  if (strnlen(productKey, sizeof entry->key) >= sizeof entry->key) return 0;
  MCARec record = recordNamed(name);
  if (MCARecArrayReadCore(productKey, 1, &record, keyName(), 0, 1, 1, 1, true) != 1) return 0;
  MCAKeyedRec filled;
  std::memset(&filled, 0, sizeof filled);
  std::memcpy(filled.key, productKey, std::strlen(productKey));
  filled.rec = record;
  *entry = filled;
  return 1;
}

Boolean MCARootFindMCARecWithKeys(CFDictionaryRef root, const char *productKey, const char *name, MCARec *record) {
  if (!root || !productKey || !name || !record) return false;
  PS_GUARD_BEGIN
  CFArrayRef array = MCARootGetArrayForName(root, productKey, false, nullptr);
  if (!array) return false;
  ps::CFRef<CFStringRef> wanted(CFStringCreateWithGenericCString(name));
  if (!wanted) return false;
  const CFIndex n = CFArrayGetCount(array);
  for (CFIndex i = 0; i < n; ++i) {
    CFTypeRef element = CFArrayGetValueAtIndex(array, i);
    if (!isDictionary(element)) continue;
    CFTypeRef value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(element), keyName());
    if (!isString(value) || !CFEqual(value, wanted)) continue;
    MCARecSetValueFromDictionary(record, static_cast<CFDictionaryRef>(element));
    return true;
  }
  return false;
  PS_GUARD_END(false)
}

void MACRecCopyPriorityMember(MCARec *record, const MCARec *priority) {
  if (!record || !priority) return;
  std::memmove(record->region, priority->region, sizeof record->region);
  std::memmove(record->language, priority->language, sizeof record->language);
}

}  // extern "C"
