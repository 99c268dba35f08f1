// NSData.cpp: the NSData / NSMutableData methods over CFData.
#include <Foundation/Foundation.h>

#include <cstring>

namespace {

template <class T>
T *pooled(CFTypeRef cf) {
  return cf ? static_cast<T *>(ps::obj(cf)->autorelease()) : nullptr;
}

void checkRange(const char *method, NSRange r, NSUInteger len) {
  if (r.location > len || r.length > len - r.location)
    NSException::raise(NSRangeException, "-[NSData %s]: range {%lu, %lu} exceeds data length %lu", method,
                       r.location, r.length, len);
}

}  // namespace

NSData *NSData::data() { return pooled<NSData>(CFDataCreate(nullptr, nullptr, 0)); }

NSData *NSData::dataWithBytes_length_(const void *bytes, NSUInteger length) {
  return pooled<NSData>(CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length)));
}

NSData *NSData::dataWithData_(const NSData *other) {
  return other ? pooled<NSData>(CFDataCreateCopy(nullptr, other)) : data();
}

NSUInteger NSData::length() const { return static_cast<NSUInteger>(CFDataGetLength(this)); }
const void *NSData::bytes() const { return CFDataGetBytePtr(this); }

void NSData::getBytes_length_(void *buffer, NSUInteger len) const {
  NSUInteger n = len < length() ? len : length();
  if (buffer && n) memcpy(buffer, bytes(), n);
}

void NSData::getBytes_range_(void *buffer, NSRange r) const {
  checkRange("getBytes:range:", r, length());
  if (buffer && r.length) memcpy(buffer, static_cast<const UInt8 *>(bytes()) + r.location, r.length);
}

NSData *NSData::subdataWithRange_(NSRange r) const {
  checkRange("subdataWithRange:", r, length());
  return dataWithBytes_length_(static_cast<const UInt8 *>(bytes()) + r.location, r.length);
}

BOOL NSData::isEqualToData_(const NSData *other) const { return other && CFEqual(this, other) ? YES : NO; }

NSMutableData *NSMutableData::data() { return pooled<NSMutableData>(CFDataCreateMutable(nullptr, 0)); }

NSMutableData *NSMutableData::dataWithCapacity_(NSUInteger capacity) {
  return pooled<NSMutableData>(CFDataCreateMutable(nullptr, static_cast<CFIndex>(capacity)));
}

NSMutableData *NSMutableData::dataWithLength_(NSUInteger length) {
  NSMutableData *d = data();
  if (d) d->setLength_(length);
  return d;
}

NSMutableData *NSMutableData::dataWithBytes_length_(const void *bytes, NSUInteger length) {
  NSMutableData *d = data();
  if (d) d->appendBytes_length_(bytes, length);
  return d;
}

void *NSMutableData::mutableBytes() { return CFDataGetMutableBytePtr(this); }
void NSMutableData::setLength_(NSUInteger length) { CFDataSetLength(this, static_cast<CFIndex>(length)); }
void NSMutableData::increaseLengthBy_(NSUInteger extra) { CFDataIncreaseLength(this, static_cast<CFIndex>(extra)); }
void NSMutableData::appendBytes_length_(const void *bytes, NSUInteger length) {
  CFDataAppendBytes(this, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
}
void NSMutableData::appendData_(const NSData *other) {
  if (other) appendBytes_length_(other->bytes(), other->length());
}
void NSMutableData::replaceBytesInRange_withBytes_(NSRange r, const void *bytes) {
  replaceBytesInRange_withBytes_length_(r, bytes, r.length);
}
void NSMutableData::replaceBytesInRange_withBytes_length_(NSRange r, const void *bytes, NSUInteger length) {
  checkRange("replaceBytesInRange:withBytes:length:", r, this->length());
  CFDataReplaceBytes(this, CFRangeMake(static_cast<CFIndex>(r.location), static_cast<CFIndex>(r.length)),
                     static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length));
}
void NSMutableData::resetBytesInRange_(NSRange r) {
  checkRange("resetBytesInRange:", r, length());
  if (r.length) memset(static_cast<UInt8 *>(mutableBytes()) + r.location, 0, r.length);
}
void NSMutableData::setData_(const NSData *other) {
  setLength_(0);
  appendData_(other);
}
