// CFDate.cpp: absolute time, date objects and UTC calendar conversions.
#include "CFInternal.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace {

class PSDate final : public NSDate {
 public:
  explicit PSDate(CFAbsoluteTime t) : NSDate(NSDate::class_()), t_(t) {}
  CFAbsoluteTime time() const { return t_; }
  CFHashCode hash() const override { return static_cast<CFHashCode>(static_cast<int64_t>(t_)); }
  bool isEqual(const NSObject *o) const override {
    return o == this || (o && o->typeID() == kPSTypeIDDate && static_cast<const PSDate *>(o)->t_ == t_);
  }
  CFStringRef copyDescription() const override {
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(t_, nullptr);
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", g.year, g.month, g.day, g.hour, g.minute,
             static_cast<int>(g.second));
    return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingASCII);
  }
  id copy() const override { return retain(); }

 private:
  CFAbsoluteTime t_;
};

const PSDate *date(CFDateRef d) { return ps::isType(d, kPSTypeIDDate) ? static_cast<const PSDate *>(d) : nullptr; }

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

}  // namespace

const NSClass *NSDate::class_() {
  static const NSClass *c = [] {
    auto *cls = new NSClass("NSDate", NSObject::class_(), kPSTypeIDDate);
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
  return x ? x->time() : 0.0;
}

CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef a, CFDateRef b) {
  return CFDateGetAbsoluteTime(a) - CFDateGetAbsoluteTime(b);
}

CFComparisonResult CFDateCompare(CFDateRef a, CFDateRef b, void *) {
  double x = CFDateGetAbsoluteTime(a), y = CFDateGetAbsoluteTime(b);
  return x < y ? kCFCompareLessThan : (x > y ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef) {
  CFGregorianDate g{};
  double unix = at + kCFAbsoluteTimeIntervalSince1970;
  double days = std::floor(unix / 86400.0);
  double rem = unix - days * 86400.0;
  int64_t y;
  unsigned m, d;
  civilFromDays(static_cast<int64_t>(days), y, m, d);
  g.year = static_cast<SInt32>(y);
  g.month = static_cast<SInt8>(m);
  g.day = static_cast<SInt8>(d);
  int secs = static_cast<int>(std::floor(rem));
  g.hour = static_cast<SInt8>(secs / 3600);
  g.minute = static_cast<SInt8>((secs % 3600) / 60);
  g.second = rem - (secs / 60) * 60;
  return g;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate g, CFTimeZoneRef) {
  int64_t days = daysFromCivil(g.year, static_cast<unsigned>(g.month), static_cast<unsigned>(g.day));
  return static_cast<double>(days) * 86400.0 + g.hour * 3600.0 + g.minute * 60.0 + g.second -
         kCFAbsoluteTimeIntervalSince1970;
}

Boolean CFGregorianDateIsValid(CFGregorianDate g, CFOptionFlags) {
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (g.month < 1 || g.month > 12 || g.day < 1 || g.day > mdays[g.month - 1]) return 0;
  bool leap = (g.year % 4 == 0 && g.year % 100 != 0) || g.year % 400 == 0;
  if (g.month == 2 && g.day == 29 && !leap) return 0;
  return g.hour >= 0 && g.hour < 24 && g.minute >= 0 && g.minute < 60 && g.second >= 0 && g.second < 60;
}
