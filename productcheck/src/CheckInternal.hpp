// CheckInternal.hpp: what the ProductCheck sources share (private to the bundle): the records
// exchanged with ProductLedger, the shapes of its entry points, and small helpers.
#pragma once

#include <ProductCheck/ProductCheck.h>

#include <cstdlib>
#include <cstring>

// ProductLedger's record, laid out as ProductLedger exchanges it. ProductCheck never links or
// includes ProductLedger; the layout is the contract between the two bundles.
struct MCARec {
  char name[32];
  char region[4];
  char language[4];
  char version[4];
  UInt32 information;
  UInt8 reserved[8];
};
static_assert(sizeof(MCARec) == 56 && offsetof(MCARec, region) == 32 && offsetof(MCARec, language) == 36 &&
                  offsetof(MCARec, version) == 40 && offsetof(MCARec, information) == 44 &&
                  offsetof(MCARec, reserved) == 48,
              "MCARec has ProductLedger's 56-byte layout");

namespace productcheck {

// One entry of ProductLedger's all-record read and of its keyed single read: the product key,
// then the record (88 bytes).
struct KeyedRecord {
  char key[32];
  MCARec rec;
};
static_assert(sizeof(KeyedRecord) == 88 && offsetof(KeyedRecord, rec) == 32, "the keyed entry is 88 bytes");

// The app-information block handed to the registry: the creator code, most significant byte
// first, then the application's 70-byte file specification.
constexpr std::size_t kFileSpecSize = 70;
constexpr std::size_t kAppInfoSize = 4 + kFileSpecSize;

// ProductLedger's entry points, as ProductCheck calls them.
using GetCountFn = SInt32 (*)(const char *productKey);
using ArrayReadFn = SInt32 (*)(const char *productKey, SInt32 count, MCARec *records);
using GetAllCountFn = SInt32 (*)();
using AllReadFn = SInt32 (*)(SInt32 maxCount, KeyedRecord *entries);
using ReadFn = SInt32 (*)(const char *productKey, MCARec *record);
using ReadWithAppFn = SInt32 (*)(const char *productKey, const char *name, KeyedRecord *entry);
using WriteFn = SInt32 (*)(const char *productKey, const MCARec *record);
using DeleteFn = SInt32 (*)(const char *productKey, const MCARec *record);
using WriteAppInfoFn = SInt32 (*)(const char *productKey, const char *name, const UInt8 *block);

// Looks an entry point up by its exact name, just before it is called.
template <class Fn>
Fn lookup(CFBundleRef bundle, const char *name) {
  return reinterpret_cast<Fn>(GetProcAddress(bundle, name));
}

// Hands the bundle back with FreeLibrary on every way out of an export.
class LedgerUse {
 public:
  LedgerUse() : bundle_(GetProductLedger()) {}
  ~LedgerUse() {
    if (bundle_) FreeLibrary(bundle_);
  }
  LedgerUse(const LedgerUse &) = delete;
  LedgerUse &operator=(const LedgerUse &) = delete;
  CFBundleRef get() const { return bundle_; }
  explicit operator bool() const { return bundle_ != nullptr; }

 private:
  CFBundleRef bundle_;
};

// A zero-filled array from calloc, freed on scope exit; empty until allocate succeeds.
template <class T>
class CallocArray {
 public:
  CallocArray() = default;
  ~CallocArray() { std::free(p_); }
  CallocArray(const CallocArray &) = delete;
  CallocArray &operator=(const CallocArray &) = delete;
  // False when n is 0 or memory runs out.
  bool allocate(std::size_t n) {
    std::free(p_);
    p_ = n ? static_cast<T *>(std::calloc(n, sizeof(T))) : nullptr;
    return p_ != nullptr;
  }
  T *get() const { return p_; }

 private:
  T *p_ = nullptr;
};

// True when a C string of a fixed field (or a caller's string) ends within size bytes.
inline bool fitsField(const char *s, std::size_t size) { return s && strnlen(s, size) < size; }
constexpr std::size_t kFieldSize = 32;

// The conversions of MCARecToProductInfo and ProductInfoToMCARec; false (nothing written) when
// the key or a name does not fit its field.
bool recordToInfo(const char *key, const MCARec &record, product_info &info);
bool infoToRecord(const product_info &info, MCARec &record);

// A target every check accepts: present, key and name within their fields.
inline bool usableTarget(const product_info *t) {
  return t && fitsField(t->key, kFieldSize) && fitsField(t->name, kFieldSize);
}

}  // namespace productcheck
