// CFDate.cpp: absolute time, date objects and UTC calendar conversions.
#include "CFInternal.hpp"

#include "CFCalendar.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace {

// Holds one CFAbsoluteTime, seconds from the reference date, compared and hashed by value.
class PSDate final : public NSDate {
 public:
  explicit PSDate(CFAbsoluteTime t) : NSDate(NSDate::class_()), t_(t) {}
  // A blank date (the reference date) of the class alloc was sent to.
  explicit PSDate(const NSClass *cls) : NSDate(cls), t_(0) {}
  bool adoptContents(NSObject *other) override {
    if (!other || other == this || other->typeID() != kPSTypeIDDate) return false;
    t_ = static_cast<const PSDate *>(other)->t_;
    return true;
  }
  CFAbsoluteTime time() const { return t_; }
  // Hashes the whole seconds only, so dates in the same second share a hash while isEqual still
  // compares the exact values.
  CFHashCode hash() const override { return static_cast<CFHashCode>(static_cast<int64_t>(t_)); }
  bool isEqual(const NSObject *o) const override {
    return o == this || (o && o->typeID() == kPSTypeIDDate && static_cast<const PSDate *>(o)->t_ == t_);
  }
  CFStringRef copyDescription() const override {
    // Always formatted in UTC, hence the fixed "+0000", with fractional seconds dropped.
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(t_, nullptr);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", g.year, g.month, g.day, g.hour, g.minute,
             static_cast<int>(g.second));
    return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingASCII);
  }
  // Dates are immutable, so a retained self serves as the copy.
  id copy() const override { return retain(); }

 private:
  CFAbsoluteTime t_;
};

const PSDate *date(CFDateRef d) { return ps::isType(d, kPSTypeIDDate) ? static_cast<const PSDate *>(d) : nullptr; }

}  // namespace

const NSClass *NSDate::class_() {
  static const NSClass *c = [] {
    auto *cls = new NSClass("NSDate", NSObject::class_(), kPSTypeIDDate,
                            [](const NSClass *c) -> NSObject * { return new PSDate(c); });
    // Bridges compare: to CFDateCompare, and the cast relies on CFComparisonResult and
    // NSComparisonResult sharing their values (-1, 0, 1).
    cls->addMethod(PS_SEL("compare:"), +[](id self, SEL, id other) -> NSComparisonResult {
      return static_cast<NSComparisonResult>(CFDateCompare(static_cast<CFDateRef>(self), static_cast<CFDateRef>(other), nullptr));
    });
    return cls;
  }();
  return c;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Shifts the Unix epoch to the reference date and adds the microseconds as a fraction of a
  // second.
  return static_cast<double>(tv.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + tv.tv_usec / 1e6;
}

CFTypeID CFDateGetTypeID(void) { return kPSTypeIDDate; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
  try {
    return new PSDate(at);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef d) {
  const PSDate *x = date(d);
  // A non-date reads as 0.0, the reference date itself.
  return x ? x->time() : 0.0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef a, CFDateRef b) {
  return CFDateGetAbsoluteTime(a) - CFDateGetAbsoluteTime(b);
}

CFComparisonResult CFDateCompare(CFDateRef a, CFDateRef b, void *) {
  double x = CFDateGetAbsoluteTime(a), y = CFDateGetAbsoluteTime(b);
  // A null or non-date argument compares as the reference date.
  return x < y ? kCFCompareLessThan : (x > y ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef) {
  CFGregorianDate g{};
  double unix = at + kCFAbsoluteTimeIntervalSince1970;
  // floor, not truncation, so instants before 1970 land on the previous day, e.g. unix -1 gives
  // days -1 and rem 86399, i.e. 23:59:59 of the day before.
  double days = std::floor(unix / 86400.0);
  double rem = unix - days * 86400.0;
  int64_t y;
  unsigned m, d;
  ps::calendar::civilFromDays(static_cast<int64_t>(days), y, m, d);
  g.year = static_cast<SInt32>(y);
  g.month = static_cast<SInt8>(m);
  g.day = static_cast<SInt8>(d);
  int secs = static_cast<int>(std::floor(rem));
  g.hour = static_cast<SInt8>(secs / 3600);
  g.minute = static_cast<SInt8>((secs % 3600) / 60);
  // Keeps the fraction: rem 3725.5 gives secs 3725, hour 1, minute 2, second 3725.5 - 62*60 = 5.5.
  g.second = rem - (secs / 60) * 60;
  return g;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate g, CFTimeZoneRef) {
  // The time zone is ignored in both directions, so these conversions are always UTC.
  int64_t days = ps::calendar::daysFromCivil(g.year, static_cast<unsigned>(g.month), static_cast<unsigned>(g.day));
  return static_cast<double>(days) * 86400.0 + g.hour * 3600.0 + g.minute * 60.0 + g.second -
         kCFAbsoluteTimeIntervalSince1970;
}

Boolean CFGregorianDateIsValid(CFGregorianDate g, CFOptionFlags) {
  // February is given 29 days here so that the 29th passes this table, and the leap-year test
  // below then decides it.
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (g.month < 1 || g.month > 12 || g.day < 1 || g.day > mdays[g.month - 1]) return 0;
  bool leap = ps::calendar::isLeapYear(g.year);
  if (g.month == 2 && g.day == 29 && !leap) return 0;
  // Seconds must lie in [0, 60), so a leap second of 60 is rejected; the flags are not consulted.
  return g.hour >= 0 && g.hour < 24 && g.minute >= 0 && g.minute < 60 && g.second >= 0 && g.second < 60;
}
