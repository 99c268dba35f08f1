// NSNumber.cpp: the NSNumber methods over CFNumber / CFBoolean.
#include <Foundation/Foundation.h>

namespace {

using ps::pooled;

// Fills a blank number with a value of the given CF type.
template <class T>
NSNumber *initWith(NSNumber *blank, CFNumberType type, T v) {
  // v is a by-value copy, so its address can be handed to CFNumberCreate; the new CFNumber goes to
  // ps::initWith together with the blank.
  return static_cast<NSNumber *>(ps::initWith(blank, CFNumberCreate(nullptr, type, &v)));
}

template <class T>
T get(const NSNumber *n, CFNumberType type) {
  // The flag returned by CFNumberGetValue is ignored; v starts zeroed so it is defined whatever is
  // stored.
  T v{};
  CFNumberGetValue(n, type, &v);
  return v;
}

}  // namespace

// The shared CF Boolean constants are returned directly, so every boolean NSNumber of one value is
// the same object; const_cast only drops const.
NSNumber *NSNumber::numberWithBool_(BOOL v) { return const_cast<NSNumber *>(v ? kCFBooleanTrue : kCFBooleanFalse); }
PS_CLASS_METHOD(NSNumber, numberWithBool_);

NSNumber *NSNumber::initWithBool_(BOOL v) {
  // The blank from alloc is released because the shared Boolean object is returned in its place.
  release();  // the blank; the shared Boolean takes its place
  return numberWithBool_(v);
}
PS_METHOD(NSNumber, initWithBool_);

NSNumber *NSNumber::numberWithChar_(char v) { return pooled<NSNumber>(alloc()->initWithChar_(v)); }
PS_FACTORY(NSNumber, numberWithChar_, initWithChar_);
NSNumber *NSNumber::initWithChar_(char v) { return initWith(this, kCFNumberCharType, v); }
PS_METHOD(NSNumber, initWithChar_);

NSNumber *NSNumber::numberWithShort_(short v) { return pooled<NSNumber>(alloc()->initWithShort_(v)); }
PS_FACTORY(NSNumber, numberWithShort_, initWithShort_);
NSNumber *NSNumber::initWithShort_(short v) { return initWith(this, kCFNumberShortType, v); }
PS_METHOD(NSNumber, initWithShort_);

NSNumber *NSNumber::numberWithInt_(int v) { return pooled<NSNumber>(alloc()->initWithInt_(v)); }
PS_FACTORY(NSNumber, numberWithInt_, initWithInt_);
NSNumber *NSNumber::initWithInt_(int v) { return initWith(this, kCFNumberIntType, v); }
PS_METHOD(NSNumber, initWithInt_);

NSNumber *NSNumber::numberWithUnsignedInt_(unsigned int v) {
  return pooled<NSNumber>(alloc()->initWithUnsignedInt_(v));
}
PS_FACTORY(NSNumber, numberWithUnsignedInt_, initWithUnsignedInt_);
NSNumber *NSNumber::initWithUnsignedInt_(unsigned int v) {
  // Widening to signed 64 bits keeps large unsigned values positive: 4000000000 is stored as
  // 4000000000, not as a negative 32-bit int.
  return initWith(this, kCFNumberSInt64Type, static_cast<int64_t>(v));
}
PS_METHOD(NSNumber, initWithUnsignedInt_);

NSNumber *NSNumber::numberWithLong_(long v) { return pooled<NSNumber>(alloc()->initWithLong_(v)); }
PS_FACTORY(NSNumber, numberWithLong_, initWithLong_);
NSNumber *NSNumber::initWithLong_(long v) { return initWith(this, kCFNumberSInt64Type, static_cast<int64_t>(v)); }
PS_METHOD(NSNumber, initWithLong_);

NSNumber *NSNumber::numberWithUnsignedLong_(unsigned long v) {
  return pooled<NSNumber>(alloc()->initWithUnsignedLong_(v));
}
PS_FACTORY(NSNumber, numberWithUnsignedLong_, initWithUnsignedLong_);
NSNumber *NSNumber::initWithUnsignedLong_(unsigned long v) {
  return initWith(this, kCFNumberSInt64Type, static_cast<int64_t>(v));
}
PS_METHOD(NSNumber, initWithUnsignedLong_);

NSNumber *NSNumber::numberWithLongLong_(long long v) { return pooled<NSNumber>(alloc()->initWithLongLong_(v)); }
PS_FACTORY(NSNumber, numberWithLongLong_, initWithLongLong_);
NSNumber *NSNumber::initWithLongLong_(long long v) { return initWith(this, kCFNumberLongLongType, v); }
PS_METHOD(NSNumber, initWithLongLong_);

NSNumber *NSNumber::numberWithUnsignedLongLong_(unsigned long long v) {
  return pooled<NSNumber>(alloc()->initWithUnsignedLongLong_(v));
}
PS_FACTORY(NSNumber, numberWithUnsignedLongLong_, initWithUnsignedLongLong_);
NSNumber *NSNumber::initWithUnsignedLongLong_(unsigned long long v) {
  // Values up to INT64_MAX fit SInt64; larger ones, such as 2^63, go into a 128-bit number with
  // high word 0 and low word v, so they stay positive.
  if (v <= static_cast<unsigned long long>(INT64_MAX)) return initWith(this, kCFNumberSInt64Type, static_cast<int64_t>(v));
  return initWith(this, kCFNumberSInt128Type, CFSInt128Struct{0, v});
}
PS_METHOD(NSNumber, initWithUnsignedLongLong_);

NSNumber *NSNumber::numberWithInteger_(NSInteger v) { return pooled<NSNumber>(alloc()->initWithInteger_(v)); }
PS_FACTORY(NSNumber, numberWithInteger_, initWithInteger_);
NSNumber *NSNumber::initWithInteger_(NSInteger v) {
  return initWith(this, kCFNumberSInt64Type, static_cast<int64_t>(v));
}
PS_METHOD(NSNumber, initWithInteger_);

NSNumber *NSNumber::numberWithFloat_(float v) { return pooled<NSNumber>(alloc()->initWithFloat_(v)); }
PS_FACTORY(NSNumber, numberWithFloat_, initWithFloat_);
NSNumber *NSNumber::initWithFloat_(float v) { return initWith(this, kCFNumberFloatType, v); }
PS_METHOD(NSNumber, initWithFloat_);

NSNumber *NSNumber::numberWithDouble_(double v) { return pooled<NSNumber>(alloc()->initWithDouble_(v)); }
PS_FACTORY(NSNumber, numberWithDouble_, initWithDouble_);
NSNumber *NSNumber::initWithDouble_(double v) { return initWith(this, kCFNumberDoubleType, v); }
PS_METHOD(NSNumber, initWithDouble_);

BOOL NSNumber::boolValue() const {
  // Booleans are read directly; any other number is YES when nonzero as a double, so 0.5 gives YES
  // and -0.0 gives NO.
  if (typeID() == kPSTypeIDBoolean) return CFBooleanGetValue(this) ? YES : NO;
  return doubleValue() != 0.0 ? YES : NO;
}
PS_METHOD(NSNumber, boolValue);
// The narrow integer getters all truncate the SInt64 reading; with an 8-bit char, 300 becomes 44.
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
// Every integer getter except unsignedLongLongValue reads through this SInt64 conversion.
long long NSNumber::longLongValue() const { return get<int64_t>(this, kCFNumberSInt64Type); }
PS_METHOD(NSNumber, longLongValue);
unsigned long long NSNumber::unsignedLongLongValue() const {
  // Booleans and floating values go through longLongValue; integers are read as 128 bits and the
  // low 64 bits kept, so a number made from ULLONG_MAX comes back whole.
  if (typeID() == kPSTypeIDBoolean || CFNumberIsFloatType(this)) return static_cast<unsigned long long>(longLongValue());
  return get<CFSInt128Struct>(this, kCFNumberSInt128Type).low;
}
PS_METHOD(NSNumber, unsignedLongLongValue);
NSInteger NSNumber::integerValue() const { return static_cast<NSInteger>(longLongValue()); }
PS_METHOD(NSNumber, integerValue);
float NSNumber::floatValue() const { return static_cast<float>(doubleValue()); }
PS_METHOD(NSNumber, floatValue);
// The one floating read; floatValue narrows it and boolValue tests it.
double NSNumber::doubleValue() const { return get<double>(this, kCFNumberFloat64Type); }
PS_METHOD(NSNumber, doubleValue);

NSString *NSNumber::stringValue() const { return description(); }
PS_METHOD(NSNumber, stringValue);

NSComparisonResult NSNumber::compare_(const NSNumber *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSNumber compare:]: nil argument");
  // Both doubles are read first, although only the floating branch below uses them.
  double a = doubleValue(), b = other->doubleValue();
  // When both are integers they compare as long long, which keeps 2^53 and 2^53+1 apart though
  // they are equal as doubles; if either is floating the doubles decide, and a NaN on either side
  // gives NSOrderedSame.
  if (!CFNumberIsFloatType(this) && !CFNumberIsFloatType(other)) {
    long long x = longLongValue(), y = other->longLongValue();
    return x < y ? NSOrderedAscending : (x > y ? NSOrderedDescending : NSOrderedSame);
  }
  return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
}
PS_METHOD(NSNumber, compare_);

BOOL NSNumber::isEqualToNumber_(const NSNumber *other) const {
  // A nil argument answers NO rather than reaching compare_, which would raise.
  return other && compare_(other) == NSOrderedSame ? YES : NO;
}
PS_METHOD(NSNumber, isEqualToNumber_);
