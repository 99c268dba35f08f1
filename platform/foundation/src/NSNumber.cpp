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
PS_CLASS_METHOD(NSNumber, numberWithBool_);
NSNumber *NSNumber::numberWithChar_(char v) { return make(kCFNumberCharType, v); }
PS_CLASS_METHOD(NSNumber, numberWithChar_);
NSNumber *NSNumber::numberWithShort_(short v) { return make(kCFNumberShortType, v); }
PS_CLASS_METHOD(NSNumber, numberWithShort_);
NSNumber *NSNumber::numberWithInt_(int v) { return make(kCFNumberIntType, v); }
PS_CLASS_METHOD(NSNumber, numberWithInt_);
NSNumber *NSNumber::numberWithUnsignedInt_(unsigned int v) { return make(kCFNumberSInt64Type, static_cast<int64_t>(v)); }
PS_CLASS_METHOD(NSNumber, numberWithUnsignedInt_);
NSNumber *NSNumber::numberWithLong_(long v) { return make(kCFNumberSInt64Type, static_cast<int64_t>(v)); }
PS_CLASS_METHOD(NSNumber, numberWithLong_);
NSNumber *NSNumber::numberWithUnsignedLong_(unsigned long v) {
  return make(kCFNumberSInt64Type, static_cast<int64_t>(v));
}
PS_CLASS_METHOD(NSNumber, numberWithUnsignedLong_);
NSNumber *NSNumber::numberWithLongLong_(long long v) { return make(kCFNumberLongLongType, v); }
PS_CLASS_METHOD(NSNumber, numberWithLongLong_);
NSNumber *NSNumber::numberWithInteger_(NSInteger v) { return make(kCFNumberSInt64Type, static_cast<int64_t>(v)); }
PS_CLASS_METHOD(NSNumber, numberWithInteger_);
NSNumber *NSNumber::numberWithFloat_(float v) { return make(kCFNumberFloatType, v); }
PS_CLASS_METHOD(NSNumber, numberWithFloat_);
NSNumber *NSNumber::numberWithDouble_(double v) { return make(kCFNumberDoubleType, v); }
PS_CLASS_METHOD(NSNumber, numberWithDouble_);

BOOL NSNumber::boolValue() const {
  if (typeID() == kPSTypeIDBoolean) return CFBooleanGetValue(this) ? YES : NO;
  return doubleValue() != 0.0 ? YES : NO;
}
PS_METHOD(NSNumber, boolValue);
char NSNumber::charValue() const { return static_cast<char>(longLongValue()); }
PS_METHOD(NSNumber, charValue);
short NSNumber::shortValue() const { return static_cast<short>(longLongValue()); }
PS_METHOD(NSNumber, shortValue);
int NSNumber::intValue() const { return static_cast<int>(longLongValue()); }
PS_METHOD(NSNumber, intValue);
unsigned int NSNumber::unsignedIntValue() const { return static_cast<unsigned int>(longLongValue()); }
PS_METHOD(NSNumber, unsignedIntValue);
long NSNumber::longValue() const { return static_cast<long>(longLongValue()); }
PS_METHOD(NSNumber, longValue);
unsigned long NSNumber::unsignedLongValue() const { return static_cast<unsigned long>(longLongValue()); }
PS_METHOD(NSNumber, unsignedLongValue);
long long NSNumber::longLongValue() const { return get<int64_t>(this, kCFNumberSInt64Type); }
PS_METHOD(NSNumber, longLongValue);
NSInteger NSNumber::integerValue() const { return static_cast<NSInteger>(longLongValue()); }
PS_METHOD(NSNumber, integerValue);
float NSNumber::floatValue() const { return static_cast<float>(doubleValue()); }
PS_METHOD(NSNumber, floatValue);
double NSNumber::doubleValue() const { return get<double>(this, kCFNumberFloat64Type); }
PS_METHOD(NSNumber, doubleValue);

NSString *NSNumber::stringValue() const { return description(); }
PS_METHOD(NSNumber, stringValue);

NSComparisonResult NSNumber::compare_(const NSNumber *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSNumber compare:]: nil argument");
  double a = doubleValue(), b = other->doubleValue();
  if (!CFNumberIsFloatType(this) && !CFNumberIsFloatType(other)) {
    long long x = longLongValue(), y = other->longLongValue();
    return x < y ? NSOrderedAscending : (x > y ? NSOrderedDescending : NSOrderedSame);
  }
  return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
}
PS_METHOD(NSNumber, compare_);

BOOL NSNumber::isEqualToNumber_(const NSNumber *other) const {
  return other && compare_(other) == NSOrderedSame ? YES : NO;
}
PS_METHOD(NSNumber, isEqualToNumber_);
