// NSData.cpp: the NSData / NSMutableData methods over CFData.
#include <Foundation/Foundation.h>

#include <cstring>

namespace {

using ps::pooled;

void checkRange(const char *method, NSRange r, NSUInteger len) {
  // Uses the same overflow-free test as the array check: with len 4, {4, 0} passes and {2, 3}
  // raises, since 3 > 2.
  if (r.location > len || r.length > len - r.location)
    NSException::raise(NSRangeException, "-[NSData %s]: range {%lu, %lu} exceeds data length %lu", method,
                       r.location, r.length, len);
}

}  // namespace

NSData *NSData::data() { return pooled<NSData>(alloc()->init()); }
PS_FACTORY(NSData, data, init);

NSData *NSData::dataWithBytes_length_(const void *bytes, NSUInteger length) {
  return pooled<NSData>(alloc()->initWithBytes_length_(bytes, length));
}
PS_FACTORY(NSData, dataWithBytes_length_, initWithBytes_length_);

NSData *NSData::dataWithData_(const NSData *other) { return pooled<NSData>(alloc()->initWithData_(other)); }
PS_FACTORY(NSData, dataWithData_, initWithData_);

NSData *NSData::init() { return initWithBytes_length_(nullptr, 0); }
PS_METHOD(NSData, init);

NSData *NSData::initWithBytes_length_(const void *bytes, NSUInteger length) {
  // Null bytes are accepted only with length 0, which gives empty data.
  if (!bytes && length) ps::refuseInit(this, "-[NSData initWithBytes:length:]: NULL bytes");
  // CFDataCreate copies the bytes, so the caller's buffer need not outlive the object.
  return static_cast<NSData *>(
      ps::initWith(this, CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length))));
}
PS_METHOD(NSData, initWithBytes_length_);

NSData *NSData::initWithData_(const NSData *other) {
  // A nil source gives empty data instead of raising.
  if (!other) return init();
  return static_cast<NSData *>(ps::initWith(this, CFDataCreateCopy(nullptr, other)));
}
PS_METHOD(NSData, initWithData_);

NSUInteger NSData::length() const { return static_cast<NSUInteger>(CFDataGetLength(this)); }
PS_METHOD(NSData, length);
const void *NSData::bytes() const { return CFDataGetBytePtr(this); }
PS_METHOD(NSData, bytes);

void NSData::getBytes_length_(void *buffer, NSUInteger len) const {
  // Copies min(len, length()) bytes: with 10 bytes of data and len 4, 4 bytes are copied. A null
  // buffer copies nothing.
  NSUInteger n = len < length() ? len : length();
  if (buffer && n) memcpy(buffer, bytes(), n);
}
PS_METHOD(NSData, getBytes_length_);

void NSData::getBytes_range_(void *buffer, NSRange r) const {
  // The range is checked even when buffer is null, so a bad range still raises.
  checkRange("getBytes:range:", r, length());
  if (buffer && r.length) memcpy(buffer, static_cast<const UInt8 *>(bytes()) + r.location, r.length);
}
PS_METHOD(NSData, getBytes_range_);

NSData *NSData::subdataWithRange_(NSRange r) const {
  checkRange("subdataWithRange:", r, length());
  // Goes through dataWithBytes_length_, so the subrange is copied into new data rather than
  // shared.
  return dataWithBytes_length_(static_cast<const UInt8 *>(bytes()) + r.location, r.length);
}
PS_METHOD(NSData, subdataWithRange_);

// A nil other yields NO; CFEqual compares length and bytes.
BOOL NSData::isEqualToData_(const NSData *other) const { return other && CFEqual(this, other) ? YES : NO; }
PS_METHOD(NSData, isEqualToData_);

NSMutableData *NSMutableData::data() { return pooled<NSMutableData>(alloc()->init()); }

NSMutableData *NSMutableData::dataWithCapacity_(NSUInteger capacity) {
  return pooled<NSMutableData>(alloc()->initWithCapacity_(capacity));
}
PS_FACTORY(NSMutableData, dataWithCapacity_, initWithCapacity_);

NSMutableData *NSMutableData::dataWithLength_(NSUInteger length) {
  return pooled<NSMutableData>(alloc()->initWithLength_(length));
}
PS_FACTORY(NSMutableData, dataWithLength_, initWithLength_);

NSMutableData *NSMutableData::dataWithBytes_length_(const void *bytes, NSUInteger length) {
  return pooled<NSMutableData>(alloc()->initWithBytes_length_(bytes, length));
}

// The capacity is ignored; the result is whatever init returns.
NSMutableData *NSMutableData::initWithCapacity_(NSUInteger) { return static_cast<NSMutableData *>(init()); }
PS_METHOD(NSMutableData, initWithCapacity_);

NSMutableData *NSMutableData::initWithLength_(NSUInteger length) {
  NSMutableData *d = static_cast<NSMutableData *>(init());
  // init may return nil, so setLength_ is sent only to a non-nil result.
  if (d) d->setLength_(length);
  return d;
}
PS_METHOD(NSMutableData, initWithLength_);

void *NSMutableData::mutableBytes() { return CFDataGetMutableBytePtr(this); }
PS_METHOD(NSMutableData, mutableBytes);
// CFDataSetLength zero-fills any bytes added when growing and drops the tail when shrinking.
void NSMutableData::setLength_(NSUInteger length) { CFDataSetLength(this, static_cast<CFIndex>(length)); }
PS_METHOD(NSMutableData, setLength_);
// The added bytes are zero-filled.
void NSMutableData::increaseLengthBy_(NSUInteger extra) { CFDataIncreaseLength(this, static_cast<CFIndex>(extra)); }
PS_METHOD(NSMutableData, increaseLengthBy_);
void NSMutableData::appendBytes_length_(const void *bytes, NSUInteger length) {
  CFDataAppendBytes(this, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
}
PS_METHOD(NSMutableData, appendBytes_length_);
void NSMutableData::appendData_(const NSData *other) {
  // A nil other appends nothing.
  if (other) appendBytes_length_(other->bytes(), other->length());
}
PS_METHOD(NSMutableData, appendData_);
void NSMutableData::replaceBytesInRange_withBytes_(NSRange r, const void *bytes) {
  // Uses the range's own length as the replacement length, so the data length stays the same and
  // bytes must hold r.length bytes.
  replaceBytesInRange_withBytes_length_(r, bytes, r.length);
}
PS_METHOD(NSMutableData, replaceBytesInRange_withBytes_);
void NSMutableData::replaceBytesInRange_withBytes_length_(NSRange r, const void *bytes, NSUInteger length) {
  // The range is checked against the current length. length may differ from r.length, growing or
  // shrinking the data: replacing {1, 2} of 5 bytes with 4 bytes gives 7.
  checkRange("replaceBytesInRange:withBytes:length:", r, this->length());
  CFDataReplaceBytes(this, CFRangeMake(static_cast<CFIndex>(r.location), static_cast<CFIndex>(r.length)),
                     static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
}
PS_METHOD(NSMutableData, replaceBytesInRange_withBytes_length_);
void NSMutableData::resetBytesInRange_(NSRange r) {
  checkRange("resetBytesInRange:", r, length());
  // Zeroes the bytes in place without changing the length; an empty range writes nothing.
  if (r.length) memset(static_cast<UInt8 *>(mutableBytes()) + r.location, 0, r.length);
}
PS_METHOD(NSMutableData, resetBytesInRange_);
void NSMutableData::setData_(const NSData *other) {
  // Truncates to empty, then appends, so a nil other leaves empty data.
  setLength_(0);
  appendData_(other);
}
PS_METHOD(NSMutableData, setData_);
