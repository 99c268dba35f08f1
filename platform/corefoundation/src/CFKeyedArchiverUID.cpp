// CFKeyedArchiverUID.cpp: keyed-archive UIDs, the 32-bit references of binary property lists.
#include "CFInternal.hpp"

#include <cstdio>
#include <new>

namespace {

// The value is fixed at construction, so hash and isEqual stay stable while the object sits in a
// set or dictionary.
class PSKeyedArchiverUID final : public NSObject {
 public:
  explicit PSKeyedArchiverUID(UInt32 value) : NSObject(cls()), value_(value) {}
  static const NSClass *cls() {
    // The class object is made on first use and kept for the life of the process; its type ID is
    // what isEqual and GetValue test.
    static const NSClass *c = new NSClass("PSKeyedArchiverUID", NSObject::class_(), kPSTypeIDKeyedArchiverUID);
    return c;
  }
  UInt32 value() const { return value_; }
  CFHashCode hash() const override { return value_; }
  bool isEqual(const NSObject *other) const override {
    // Equality is by value: two separate UIDs holding 7 are equal, while null and every other type
    // are not.
    return other == this || (other && other->typeID() == kPSTypeIDKeyedArchiverUID &&
                             static_cast<const PSKeyedArchiverUID *>(other)->value_ == value_);
  }
  CFStringRef copyDescription() const override {
    char buf[64];
    snprintf(buf, sizeof buf, "<CFKeyedArchiverUID>{value = %u}", static_cast<unsigned>(value_));
    return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingASCII);
  }
  // Nothing can change after construction, so a copy is this same object with one more reference.
  id copy() const override { return retain(); }

 private:
  UInt32 value_;
};

}  // namespace

CFTypeID PSKeyedArchiverUIDGetTypeID(void) { return kPSTypeIDKeyedArchiverUID; }

CFTypeRef PSKeyedArchiverUIDCreate(CFAllocatorRef, UInt32 value) {
  // The allocator is unused; on allocation failure nothrow new yields NULL.
  return new (std::nothrow) PSKeyedArchiverUID(value);
}

UInt32 PSKeyedArchiverUIDGetValue(CFTypeRef uid) {
  // A null or non-UID argument reads as 0, the same answer a UID holding 0 gives.
  return ps::isType(uid, kPSTypeIDKeyedArchiverUID) ? static_cast<const PSKeyedArchiverUID *>(uid)->value() : 0;
}
