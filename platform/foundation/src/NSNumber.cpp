// NSNumber.cpp: the NSNumber methods over CFNumber / CFBoolean.
#include <Foundation/Foundation.h>

namespace {

template <class T>
NSNumber *make(CFNumberType type, T v) {
  CFNumberRef n = CFNumberCreate(nullptr, type, &v);
  return n ? static_cast<NSNumber *>(const_cast<NSObject *>(ps::obj(n))->autorelease()) : nullptr;
}

template <class T>
T get(const NSNumber *n, CFNumberType type) {
  T v{};
  CFNumberGetValue(n, type, &v);
  return v;
}

}  // namespace

NSNumber *NSNumber::numberWithBool_(BOOL v) { return const_cast<NSNumber *>(v ? kCFBooleanTrue : kCFBooleanFalse); }
NSNumber *NSNumber::numberWithChar_(char v) { return make(kCFNumberCharType, v); }
NSNumber *NSNumber::numberWithShort_(short v) { return make(kCFNumberShortType, v); }
NSNumber *NSNumber::numberWithInt_(int v) { return make(kCFNumberIntType, v); }
NSNumber *NSNumber::numberWithUnsignedInt_(unsigned int v) { return make(kCFNumberSInt64Type, static_cast<int64_t>(v)); }
NSNumber *NSNumber::numberWithLong_(long v) { return make(kCFNumberSInt64Type, static_cast<int64_t>(v)); }
NSNumber *NSNumber::numberWithUnsignedLong_(unsigned long v) {
  return make(kCFNumberSInt64Type, static_cast<int64_t>(v));
}
NSNumber *NSNumber::numberWithLongLong_(long long v) { return make(kCFNumberLongLongType, v); }
NSNumber *NSNumber::numberWithInteger_(NSInteger v) { return make(kCFNumberSInt64Type, static_cast<int64_t>(v)); }
NSNumber *NSNumber::numberWithFloat_(float v) { return make(kCFNumberFloatType, v); }
NSNumber *NSNumber::numberWithDouble_(double v) { return make(kCFNumberDoubleType, v); }

BOOL NSNumber::boolValue() const {
  if (typeID() == kPSTypeIDBoolean) return CFBooleanGetValue(this) ? YES : NO;
  return doubleValue() != 0.0 ? YES : NO;
}
char NSNumber::charValue() const { return static_cast<char>(longLongValue()); }
short NSNumber::shortValue() const { return static_cast<short>(longLongValue()); }
int NSNumber::intValue() const { return static_cast<int>(longLongValue()); }
unsigned int NSNumber::unsignedIntValue() const { return static_cast<unsigned int>(longLongValue()); }
long NSNumber::longValue() const { return static_cast<long>(longLongValue()); }
unsigned long NSNumber::unsignedLongValue() const { return static_cast<unsigned long>(longLongValue()); }
long long NSNumber::longLongValue() const { return get<int64_t>(this, kCFNumberSInt64Type); }
NSInteger NSNumber::integerValue() const { return static_cast<NSInteger>(longLongValue()); }
float NSNumber::floatValue() const { return static_cast<float>(doubleValue()); }
double NSNumber::doubleValue() const { return get<double>(this, kCFNumberFloat64Type); }

NSString *NSNumber::stringValue() const { return description(); }

NSComparisonResult NSNumber::compare_(const NSNumber *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSNumber compare:]: nil argument");
  double a = doubleValue(), b = other->doubleValue();
  if (!CFNumberIsFloatType(this) && !CFNumberIsFloatType(other)) {
    long long x = longLongValue(), y = other->longLongValue();
    return x < y ? NSOrderedAscending : (x > y ? NSOrderedDescending : NSOrderedSame);
  }
  return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
}

BOOL NSNumber::isEqualToNumber_(const NSNumber *other) const {
  return other && compare_(other) == NSOrderedSame ? YES : NO;
}
