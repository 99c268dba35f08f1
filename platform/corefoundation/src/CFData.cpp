// CFData.cpp: immutable and mutable byte buffers.
#include "CFInternal.hpp"
#include "CFArena.hpp"
#include "CFPropertyListInternal.hpp"


#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PSData final : public NSMutableData {
 public:
  // The flag, not the class pointer alone, is what mdata checks before any mutation, so a buffer
  // built as immutable stays read-only.
  explicit PSData(bool isMutable) : NSMutableData(isMutable ? NSMutableData::class_() : NSData::class_()), mutable_flag_(isMutable) {}
  // Who frees the bytes of a ...NoCopy creation.
  enum class Owner : uint8_t { None, Malloc, Arena, Mapping };
  // Only this constructor sets external_, and it always makes an immutable buffer, so every
  // mutable buffer keeps its bytes in bytes_ and vec() is its real store.
  PSData(const UInt8 *bytes, CFIndex len, Owner owner)
      : NSMutableData(NSData::class_()), mutable_flag_(false), external_(bytes), extLen_(len), owner_(owner) {}
  // A blank buffer of a class alloc was sent to: mutable for NSMutableData and subclasses.
  explicit PSData(const NSClass *cls)
      : NSMutableData(cls), mutable_flag_(cls->isSubclassOfClass(NSMutableData::class_())) {}
  // With Owner::None the bytes are left to the caller, who must keep them alive as long as this
  // object.
  ~PSData() override {
    if (owner_ == Owner::Malloc) free(const_cast<UInt8 *>(external_));
    if (owner_ == Owner::Arena) ps::arena::free(const_cast<UInt8 *>(external_));
    if (owner_ == Owner::Mapping) ps::plist::releaseOutputMapping(const_cast<UInt8 *>(external_), static_cast<size_t>(extLen_));
  }
  // Takes a copy of another buffer's bytes (the other may be shared).
  bool adoptContents(NSObject *other) override {
    // A buffer that wraps external bytes refuses, because ptr() and len() would keep reporting the
    // external bytes and ignore the copy.
    if (!other || other == this || other->typeID() != kPSTypeIDData || external_) return false;
    auto *o = static_cast<PSData *>(other);
    bytes_.assign(o->ptr(), o->ptr() + o->len());
    return true;
  }

  bool isMutable() const { return mutable_flag_; }
  // Every reader goes through ptr() and len(), so the two storage forms look the same to callers.
  const UInt8 *ptr() const { return external_ ? external_ : bytes_.data(); }
  CFIndex len() const { return external_ ? extLen_ : static_cast<CFIndex>(bytes_.size()); }
  std::vector<UInt8> &vec() { return bytes_; }

  CFHashCode hash() const override {
    // FNV-1a over at most the first 80 bytes, plus the length.
    CFHashCode h = 1469598103934665603UL ^ static_cast<CFHashCode>(len());
    // Buffers longer than 80 bytes that share their first 80 bytes and their length hash alike,
    // and isEqual then tells them apart.
    CFIndex n = len() < 80 ? len() : 80;
    for (CFIndex i = 0; i < n; ++i) h = (h ^ ptr()[i]) * 1099511628211UL;
    return h;
  }
  bool isEqual(const NSObject *o) const override {
    if (o == this) return true;
    if (!o || o->typeID() != kPSTypeIDData) return false;
    auto *d = static_cast<const PSData *>(o);
    // The length test runs first, and memcmp is skipped for empty buffers, whose pointer may be
    // null.
    return d->len() == len() && (len() == 0 || memcmp(d->ptr(), ptr(), static_cast<size_t>(len())) == 0);
  }
  CFStringRef copyDescription() const override {
    std::string s = "<";
    // Room for two hex digits and the terminating NUL.
    char b[4];
    for (CFIndex i = 0; i < len(); ++i) {
      // Puts a space before every fourth byte after the first, e.g. bytes 01 02 03 04 05 print as
      // "<01020304 05>".
      if (i && i % 4 == 0) s += ' ';
      snprintf(b, sizeof b, "%02x", ptr()[i]);
      s += b;
    }
    s += '>';
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingASCII);
  }
  id copy() const override {
    // An immutable buffer cannot change, so a retained self serves as its copy; a mutable one gets
    // a new immutable snapshot of its current bytes.
    if (!mutable_flag_) return retain();
    return const_cast<NSData *>(static_cast<const NSData *>(CFDataCreate(nullptr, ptr(), len())));
  }
  id mutableCopy() const override { return CFDataCreateMutableCopy(nullptr, 0, this); }

 private:
  bool mutable_flag_;
  std::vector<UInt8> bytes_;
  const UInt8 *external_ = nullptr;
  CFIndex extLen_ = 0;
  Owner owner_ = Owner::None;
};

PSData *data(CFDataRef d) {
  return ps::isType(d, kPSTypeIDData) ? static_cast<PSData *>(const_cast<NSData *>(d)) : nullptr;
}
// Returns null for immutable buffers, so every mutator below silently does nothing on them.
PSData *mdata(CFMutableDataRef d) {
  PSData *x = data(d);
  return x && x->isMutable() ? x : nullptr;
}

// Written as length <= len - location so that location + length can never overflow, e.g. len 10:
// {8,2} passes, {8,3} fails, {10,0} passes.
bool rangeOK(CFRange r, CFIndex len) { return r.location >= 0 && r.length >= 0 && r.location <= len && r.length <= len - r.location; }

}  // namespace

namespace {
NSObject *allocData(const NSClass *cls) { return new PSData(cls); }
}  // namespace

const NSClass *NSData::class_() {
  static const NSClass *c = new NSClass("NSData", NSObject::class_(), kPSTypeIDData, &allocData);
  return c;
}

const NSClass *NSMutableData::class_() {
  static const NSClass *c = new NSClass("NSMutableData", NSData::class_(), kPSTypeIDData, &allocData);
  return c;
}

CFTypeID CFDataGetTypeID(void) { return kPSTypeIDData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  try {
    auto *d = new PSData(false);
    if (length) d->vec().assign(bytes, bytes + length);
    return d;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFDataRef ps::plist::dataAdopting(const UInt8 *bytes, size_t length, bool mapped) {
  return new PSData(bytes, static_cast<CFIndex>(length), mapped ? PSData::Owner::Mapping : PSData::Owner::Arena);
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex length, CFAllocatorRef dealloc) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  try {
    // Any deallocator other than kCFAllocatorNull makes the buffer release the bytes with free()
    // when destroyed, so they must come from malloc.
    return new PSData(bytes, length, dealloc != kCFAllocatorNull ? PSData::Owner::Malloc : PSData::Owner::None);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFDataRef CFDataCreateCopy(CFAllocatorRef a, CFDataRef d) {
  PSData *x = data(d);
  if (!x) return nullptr;
  // An immutable source is shared rather than copied.
  if (!x->isMutable()) return static_cast<CFDataRef>(CFRetain(d));
  return CFDataCreate(a, x->ptr(), x->len());
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  if (capacity < 0) return nullptr;
  try {
    auto *d = new PSData(true);
    // capacity is only a hint: the reservation is capped at 1 MiB, and the buffer still grows past
    // it on demand.
    if (capacity) d->vec().reserve(static_cast<size_t>(capacity < (1 << 20) ? capacity : (1 << 20)));
    return d;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef a, CFIndex capacity, CFDataRef d) {
  PSData *x = data(d);
  if (!x) return nullptr;
  // The new buffer reuses CFDataCreateMutable's capacity checks, so a negative capacity also fails
  // the copy.
  CFMutableDataRef m = CFDataCreateMutable(a, capacity);
  if (!m) return nullptr;
  try {
    data(m)->vec().assign(x->ptr(), x->ptr() + x->len());
  } catch (const std::bad_alloc &) {
    // Releasing the half-made buffer on failure leaves no leak, and the caller gets null.
    CFRelease(m);
    return nullptr;
  }
  return m;
}

CFIndex CFDataGetLength(CFDataRef d) {
  PSData *x = data(d);
  return x ? x->len() : 0;
}

const UInt8 *CFDataGetBytePtr(CFDataRef d) {
  PSData *x = data(d);
  return x ? x->ptr() : nullptr;
}

UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef d) {
  PSData *x = mdata(d);
  // Valid until the next call that resizes the buffer, since resizing may move the vector's
  // storage.
  return x ? x->vec().data() : nullptr;
}

void CFDataGetBytes(CFDataRef d, CFRange r, UInt8 *buffer) {
  PSData *x = data(d);
  // A null buffer or a bad range copies nothing and reports no error.
  if (!x || !buffer || !rangeOK(r, x->len()) || r.length == 0) return;
  memcpy(buffer, x->ptr() + r.location, static_cast<size_t>(r.length));
}

void CFDataSetLength(CFMutableDataRef d, CFIndex length) {
  PSData *x = mdata(d);
  if (!x || length < 0) return;
  try {
    // Growth fills the new bytes with zeros; shrinking drops the tail, and on allocation failure
    // the length is left as it was.
    x->vec().resize(static_cast<size_t>(length), 0);
  } catch (const std::bad_alloc &) {
  }
}

void CFDataIncreaseLength(CFMutableDataRef d, CFIndex extra) {
  PSData *x = mdata(d);
  if (!x || extra < 0) return;
  // A new length that overflows CFIndex turns negative and is then ignored by CFDataSetLength.
  CFDataSetLength(d, x->len() + extra);
}

void CFDataAppendBytes(CFMutableDataRef d, const UInt8 *bytes, CFIndex length) {
  PSData *x = mdata(d);
  if (!x || !bytes || length <= 0) return;
  try {
    x->vec().insert(x->vec().end(), bytes, bytes + length);
  } catch (const std::bad_alloc &) {
  }
}

void CFDataReplaceBytes(CFMutableDataRef d, CFRange r, const UInt8 *newBytes, CFIndex newLength) {
  PSData *x = mdata(d);
  if (!x || !rangeOK(r, x->len()) || newLength < 0 || (!newBytes && newLength > 0)) return;
  try {
    std::vector<UInt8> copy(newBytes, newBytes + newLength);  // newBytes may point into the data itself
    auto &v = x->vec();
    // Erasing before inserting shifts the tail only twice, e.g. length 6, range {1,2} with 3 new
    // bytes gives length 7.
    v.erase(v.begin() + r.location, v.begin() + r.location + r.length);
    v.insert(v.begin() + r.location, copy.begin(), copy.end());
  } catch (const std::bad_alloc &) {
  }
}

// Deleting is a replacement by zero bytes, so it shares the same range checks.
void CFDataDeleteBytes(CFMutableDataRef d, CFRange r) { CFDataReplaceBytes(d, r, nullptr, 0); }
