// CFNumber.cpp: numbers (integers up to 64 bits, 32- and 64-bit reals) and the shared Booleans.
#include "CFInternal.hpp"
#include "CFArena.hpp"
#include "CFPropertyListInternal.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Int holds every integer from -2^63 to 2^63 - 1; UInt only those above (up to 2^64 - 1).
enum class Kind { Int, UInt, Real };

// One object class for every number; the canonical type decides how GetType answers.
class PSNumber final : public NSNumber {
 public:
  // Every integer type is widened to int64_t; canonical only records the type that CFNumberGetType
  // and CFNumberGetByteSize will report.
  PSNumber(CFNumberType canonical, int64_t i) : NSNumber(NSNumber::class_()), type_(canonical), kind_(Kind::Int), i_(i) {}
  PSNumber(CFNumberType canonical, double d)
      : NSNumber(NSNumber::class_()), type_(canonical), kind_(Kind::Real), d_(d) {}
  // Only for values from 2^63 to 2^64 - 1, which no signed 64-bit type holds; such a number
  // reports kCFNumberSInt128Type.
  explicit PSNumber(uint64_t big) : NSNumber(NSNumber::class_()), type_(kCFNumberSInt128Type), kind_(Kind::UInt), u_(big) {}
  // A blank number (0) of the class alloc was sent to, for an init... method to fill.
  explicit PSNumber(const NSClass *cls) : NSNumber(cls), type_(kCFNumberSInt32Type), kind_(Kind::Int), i_(0) {}

  // Takes the type and value of another number (not a Boolean).
  bool adoptContents(NSObject *other) override {
    // Booleans have their own type ID, so they fail this test like any non-number, and the blank
    // number keeps its 0.
    if (!other || other == this || other->typeID() != kPSTypeIDNumber) return false;
    auto *o = static_cast<const PSNumber *>(other);
    type_ = o->type_;
    kind_ = o->kind_;
    u_ = o->u_;  // every member of the union is these 8 bytes
    return true;
  }

  CFNumberType type() const { return type_; }
  bool isReal() const { return kind_ == Kind::Real; }
  bool isBig() const { return kind_ == Kind::UInt; }
  uint64_t big() const { return u_; }
  // A UInt saturates to INT64_MAX and a real is truncated toward zero (-2.7 gives -2);
  // compareNumbers calls this only when neither side is real or big.
  int64_t asInt() const { return kind_ == Kind::Int ? i_ : kind_ == Kind::UInt ? INT64_MAX : static_cast<int64_t>(d_); }
  double asReal() const {
    // A UInt above 2^53 rounds to the nearest double here, so callers needing exactness check
    // isBig first.
    return kind_ == Kind::Real ? d_ : kind_ == Kind::UInt ? static_cast<double>(u_) : static_cast<double>(i_);
  }

  CFHashCode hash() const override {
    if (kind_ == Kind::Int) return static_cast<CFHashCode>(i_);
    if (kind_ == Kind::UInt) return static_cast<CFHashCode>(u_);
    // An integral real hashes as the integer it equals, so that equal numbers hash alike.
    double ip;
    // For example, Int 3 and Real 3.0 compare equal in compareNumbers, and both hash to 3 here.
    // Infinities pass modf but fit neither range, so they fall through to the bit hash.
    if (std::modf(d_, &ip) == 0.0) {
      if (d_ >= -9223372036854775808.0 && d_ < 9223372036854775808.0)
        return static_cast<CFHashCode>(static_cast<int64_t>(d_));
      // Integral reals from 2^63 below 2^64 hash like the UInt of the same value.
      if (d_ > 0 && d_ < 18446744073709551616.0) return static_cast<CFHashCode>(static_cast<uint64_t>(d_));
    }
    uint64_t bits;
    memcpy(&bits, &d_, sizeof bits);
    // Non-integral reals and NaN mix their bit pattern, folding high bits down so they reach the
    // low bits.
    return static_cast<CFHashCode>(bits ^ (bits >> 29));
  }
  bool isEqual(const NSObject *other) const override;
  CFStringRef copyDescription() const override {
    char buf[64];
    // %.17g prints enough significant digits for the text to read back as the same double.
    if (kind_ == Kind::Int)
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i_));
    else if (kind_ == Kind::UInt)
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(u_));
    else
      snprintf(buf, sizeof buf, "%.17g", d_);
    return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingASCII);
  }
  id copy() const override { return retain(); }

 private:
  CFNumberType type_;
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
    double d_;
  };
};

class PSBoolean final : public NSNumber {
 public:
  explicit PSBoolean(bool v) : NSNumber(cls()), v_(v) { makeImmortal(); }
  static const NSClass *cls() {
    static const NSClass *c = new NSClass("__NSCFBoolean", NSNumber::class_(), kPSTypeIDBoolean);
    return c;
  }
  bool value() const { return v_; }
  CFHashCode hash() const override { return v_ ? 1 : 0; }
  // Both descriptions are constant strings, so nothing is allocated.
  CFStringRef copyDescription() const override { return v_ ? CFSTR("1") : CFSTR("0"); }
  id copy() const override { return retain(); }

 private:
  bool v_;
};

// The only two Boolean objects; kCFBooleanTrue and kCFBooleanFalse are their addresses.
PSBoolean g_true(true);
PSBoolean g_false(false);

// NULL for Booleans too, since they carry a different type ID; each caller decides how to treat
// them.
const PSNumber *num(CFNumberRef n) { return ps::isType(n, kPSTypeIDNumber) ? static_cast<const PSNumber *>(n) : nullptr; }

// Returns -1, 0 or 1. Two integers compare as int64_t unless one is big; anything involving a real
// compares as floating point. NaN sorts below every other number and equals another NaN.
int compareNumbers(const PSNumber *a, const PSNumber *b) {
  if (!a->isReal() && !b->isReal()) {
    // Every integer above 2^63 - 1 is greater than every other kind of integer.
    if (a->isBig() || b->isBig()) {
      // For example, a big 2^63 against Int -1 gives 1 without any conversion.
      if (!b->isBig()) return 1;
      if (!a->isBig()) return -1;
      return a->big() < b->big() ? -1 : (a->big() > b->big() ? 1 : 0);
    }
    return a->asInt() < b->asInt() ? -1 : (a->asInt() > b->asInt() ? 1 : 0);
  }
  if (a->isBig() || b->isBig()) {
    // Against a real, in a type that holds both exactly enough to order them.
    long double x = a->isBig() ? static_cast<long double>(a->big()) : static_cast<long double>(a->asReal());
    long double y = b->isBig() ? static_cast<long double>(b->big()) : static_cast<long double>(b->asReal());
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  double x = a->asReal(), y = b->asReal();
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Equality crosses kinds: Int 3 equals Real 3.0. A Boolean is never equal to a number here,
// because its type ID differs.
bool PSNumber::isEqual(const NSObject *other) const {
  if (other == this) return true;
  if (!other || other->typeID() != kPSTypeIDNumber) return false;
  return compareNumbers(this, static_cast<const PSNumber *>(other)) == 0;
}

// Folds every alias onto its fixed-width type; Long is folded to 32 bits, matching the 32 bits
// CFNumberCreate reads for it. Unknown types give 0.
CFNumberType canonicalType(CFNumberType t) {
  switch (t) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberLongType:
      return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      return kCFNumberFloat64Type;
    case kCFNumberSInt128Type:
      return kCFNumberSInt128Type;
    default:
      return static_cast<CFNumberType>(0);
  }
}

template <class T>
bool storeInt(const PSNumber *n, void *out) {
  T v;
  bool exact;
  if (n->isReal()) {
    double d = n->asReal();
    double ip;
    exact = !std::isnan(d) && std::modf(d, &ip) == 0.0 && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
            d <= static_cast<double>(std::numeric_limits<T>::max());
    v = std::isnan(d) ? 0
        : d <= static_cast<double>(std::numeric_limits<T>::min()) ? std::numeric_limits<T>::min()
        : d >= static_cast<double>(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max()
                                                                   : static_cast<T>(d);
  } else if (n->isBig()) {
    // A big value is beyond every signed type, so it saturates to T's maximum and is never exact.
    v = std::numeric_limits<T>::max();  // beyond every signed type
    exact = false;
  } else {
    int64_t i = n->asInt();
    v = static_cast<T>(i);
    // An integer is exact only when it survives the round trip through T.
    exact = static_cast<int64_t>(v) == i;
  }
  memcpy(out, &v, sizeof v);
  return exact;
}

// The 128-bit form: exact for every integer and for integral reals in the numbers' range.
bool store128(const PSNumber *n, void *out) {
  // Two's complement across high and low: a negative sign-extends high to -1, so -5 is high -1,
  // low 0xFFFFFFFFFFFFFFFB. NaN leaves both words at 0.
  CFSInt128Struct v = {0, 0};
  bool exact = true;
  if (n->isBig()) {
    v.low = n->big();
  } else if (n->isReal()) {
    double d = n->asReal(), ip;
    exact = !std::isnan(d) && std::modf(d, &ip) == 0.0 && d >= -9223372036854775808.0 && d < 18446744073709551616.0;
    if (std::isnan(d)) {
      exact = false;
    } else if (d >= 9223372036854775808.0) {
      v.low = d < 18446744073709551616.0 ? static_cast<uint64_t>(d) : UINT64_MAX;
    } else {
      // Reals below -2^63 clamp to INT64_MIN.
      int64_t i = d < -9223372036854775808.0 ? INT64_MIN : static_cast<int64_t>(d);
      v.high = i < 0 ? -1 : 0;
      v.low = static_cast<uint64_t>(i);
    }
  } else {
    int64_t i = n->asInt();
    v.high = i < 0 ? -1 : 0;
    v.low = static_cast<uint64_t>(i);
  }
  memcpy(out, &v, sizeof v);
  return exact;
}

// Converts through asReal and is exact when the stored value equals the original. For example, Int
// 16777217 stored as float becomes 16777216 and returns false. NaN counts as exact.
template <class T>
bool storeReal(const PSNumber *n, void *out) {
  T v = static_cast<T>(n->asReal());
  bool exact = n->isReal() ? (std::isnan(n->asReal()) || static_cast<double>(v) == n->asReal())
               : n->isBig() ? static_cast<long double>(v) == static_cast<long double>(n->big())
                            : static_cast<long double>(v) == static_cast<long double>(n->asInt());
  memcpy(out, &v, sizeof v);
  return exact;
}

}  // namespace

const NSClass *NSNumber::class_() {
  static const NSClass *c = [] {
    // The alloc factory makes a blank SInt32 zero of the class named; init methods fill it through
    // adoptContents.
    auto *cls = new NSClass("NSNumber", NSObject::class_(), kPSTypeIDNumber,
                            [](const NSClass *c) -> NSObject * { return new PSNumber(c); });
    // Forwards to CFNumberCompare, so comparing with a Boolean or nil follows that function's
    // ordering.
    cls->addMethod(PS_SEL("compare:"), +[](id self, SEL, id other) -> NSComparisonResult {
      return static_cast<NSComparisonResult>(CFNumberCompare(static_cast<CFNumberRef>(self), static_cast<CFNumberRef>(other), nullptr));
    });
    return cls;
  }();
  return c;
}

const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;

CFTypeID CFBooleanGetTypeID(void) { return kPSTypeIDBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef b) {
  // Null or any non-Boolean answers 0.
  return ps::isType(b, kPSTypeIDBoolean) && static_cast<const PSBoolean *>(b)->value() ? 1 : 0;
}

CFTypeID CFNumberGetTypeID(void) { return kPSTypeIDNumber; }

CFNumberRef ps::plist::makeInteger(int64_t value, bool inArena) {
  CFNumberType c = canonicalType(kCFNumberSInt64Type);
  if (!inArena) return new PSNumber(c, value);
  // Built in arena memory, then marked so that destroying it hands the block back to the arena
  // rather than the heap.
  auto *n = new (ps::arena::allocate(sizeof(PSNumber))) PSNumber(c, value);
  PSObjectAccess::markArenaBlock(n);
  return n;
}

// Returns NULL for a null pointer, an unknown type, a 128-bit value outside the int64 and uint64
// ranges, or allocation failure (plain new throws bad_alloc, which is caught).
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *p) {
  if (!p) return nullptr;
  CFNumberType c = canonicalType(theType);
  try {
    switch (theType) {
      case kCFNumberSInt8Type:
        return new PSNumber(c, static_cast<int64_t>(*static_cast<const int8_t *>(p)));
      case kCFNumberCharType:
        // Whether plain char is signed follows the platform, so byte 0xFF reads as -1 or 255.
        return new PSNumber(c, static_cast<int64_t>(*static_cast<const char *>(p)));
      case kCFNumberSInt16Type:
      case kCFNumberShortType:
        return new PSNumber(c, static_cast<int64_t>(*static_cast<const int16_t *>(p)));
      case kCFNumberSInt32Type:
      case kCFNumberIntType:
      case kCFNumberLongType:  // 32 bits
        return new PSNumber(c, static_cast<int64_t>(*static_cast<const int32_t *>(p)));
      case kCFNumberSInt64Type:
      case kCFNumberLongLongType:
      case kCFNumberCFIndexType:
      case kCFNumberNSIntegerType:
        return new PSNumber(c, *static_cast<const int64_t *>(p));
      case kCFNumberFloat32Type:
      case kCFNumberFloatType:
        return new PSNumber(c, static_cast<double>(*static_cast<const float *>(p)));
      case kCFNumberFloat64Type:
      case kCFNumberDoubleType:
      case kCFNumberCGFloatType:
        return new PSNumber(c, *static_cast<const double *>(p));
      case kCFNumberSInt128Type: {
        CFSInt128Struct v;
        memcpy(&v, p, sizeof v);
        // For example, high 0 with low 2^63 becomes a big number.
        if (v.high == 0 && v.low > static_cast<uint64_t>(INT64_MAX)) return new PSNumber(v.low);
        // The second case is a negative in sign-extended form: high -1 with low 0xFFFFFFFFFFFFFFFB
        // is -5. These values report kCFNumberSInt64Type, not 128; anything else, such as high 1,
        // gives NULL.
        const bool fits64 = (v.high == 0 && v.low <= static_cast<uint64_t>(INT64_MAX)) ||
                            (v.high == -1 && v.low > static_cast<uint64_t>(INT64_MAX));
        return fits64 ? new PSNumber(kCFNumberSInt64Type, static_cast<int64_t>(v.low)) : nullptr;
      }
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFNumberType CFNumberGetType(CFNumberRef n) {
  const PSNumber *x = num(n);
  // Gives the canonical type, so a number made as kCFNumberIntType reports kCFNumberSInt32Type.
  // Booleans and null give 0.
  return x ? x->type() : static_cast<CFNumberType>(0);
}

CFIndex CFNumberGetByteSize(CFNumberRef n) {
  switch (CFNumberGetType(n)) {
    case kCFNumberSInt8Type:
      return 1;
    case kCFNumberSInt16Type:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
      return 4;
    case kCFNumberSInt64Type:
    case kCFNumberFloat64Type:
      return 8;
    case kCFNumberSInt128Type:
      return 16;
    default:
      return 0;
  }
}

Boolean CFNumberIsFloatType(CFNumberRef n) {
  const PSNumber *x = num(n);
  return x && x->isReal() ? 1 : 0;
}

// The converted value is written even when the result is false; the result says only whether the
// conversion was exact.
Boolean CFNumberGetValue(CFNumberRef n, CFNumberType theType, void *out) {
  const PSNumber *x = num(n);
  if (!x || !out) {
    // A Boolean answers as the number 0 or 1, as NSNumber does.
    if (out && ps::isType(n, kPSTypeIDBoolean)) {
      // The temporary is a real number, so the recursive call passes the first test and ends
      // there.
      PSNumber tmp(kCFNumberSInt8Type, static_cast<int64_t>(CFBooleanGetValue(n)));
      return CFNumberGetValue(&tmp, theType, out);
    }
    return 0;
  }
  switch (theType) {
    case kCFNumberSInt8Type:
      return storeInt<int8_t>(x, out);
    case kCFNumberCharType:
      return storeInt<signed char>(x, out);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return storeInt<int16_t>(x, out);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberLongType:
      return storeInt<int32_t>(x, out);
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return storeInt<int64_t>(x, out);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return storeReal<float>(x, out);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      return storeReal<double>(x, out);
    case kCFNumberSInt128Type:
      return store128(x, out);
    default:
      // An unknown type writes nothing.
      return 0;
  }
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *) {
  const PSNumber *x = num(a), *y = num(b);
  // Null and non-numbers, Booleans included, sort below every number, and two of them compare
  // equal.
  if (!x || !y) return x ? kCFCompareGreaterThan : (y ? kCFCompareLessThan : kCFCompareEqualTo);
  return static_cast<CFComparisonResult>(compareNumbers(x, y));
}
