// NSDate.cpp: the NSDate methods over CFDate.
#include <Foundation/Foundation.h>

namespace {
NSDate *pooledDate(CFAbsoluteTime t) {
  CFDateRef d = CFDateCreate(nullptr, t);
  return d ? static_cast<NSDate *>(ps::obj(d)->autorelease()) : nullptr;
}
}  // namespace

NSDate *NSDate::date() { return pooledDate(CFAbsoluteTimeGetCurrent()); }
PS_CLASS_METHOD(NSDate, date);
NSDate *NSDate::dateWithTimeIntervalSinceReferenceDate_(NSTimeInterval s) { return pooledDate(s); }
PS_CLASS_METHOD(NSDate, dateWithTimeIntervalSinceReferenceDate_);
NSDate *NSDate::dateWithTimeIntervalSince1970_(NSTimeInterval s) {
  return pooledDate(s - kCFAbsoluteTimeIntervalSince1970);
}
PS_CLASS_METHOD(NSDate, dateWithTimeIntervalSince1970_);
NSDate *NSDate::dateWithTimeIntervalSinceNow_(NSTimeInterval s) { return pooledDate(CFAbsoluteTimeGetCurrent() + s); }
PS_CLASS_METHOD(NSDate, dateWithTimeIntervalSinceNow_);
NSDate *NSDate::distantPast() { return pooledDate(-63114076800.0); }
PS_CLASS_METHOD(NSDate, distantPast);
NSDate *NSDate::distantFuture() { return pooledDate(63113904000.0); }
PS_CLASS_METHOD(NSDate, distantFuture);

NSTimeInterval NSDate::timeIntervalSinceReferenceDate() const { return CFDateGetAbsoluteTime(this); }
PS_METHOD(NSDate, timeIntervalSinceReferenceDate);
NSTimeInterval NSDate::timeIntervalSince1970() const {
  return CFDateGetAbsoluteTime(this) + kCFAbsoluteTimeIntervalSince1970;
}
PS_METHOD(NSDate, timeIntervalSince1970);
NSTimeInterval NSDate::timeIntervalSinceDate_(const NSDate *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSDate timeIntervalSinceDate:]: nil argument");
  return CFDateGetTimeIntervalSinceDate(this, other);
}
PS_METHOD(NSDate, timeIntervalSinceDate_);
NSTimeInterval NSDate::timeIntervalSinceNow() const { return CFDateGetAbsoluteTime(this) - CFAbsoluteTimeGetCurrent(); }
PS_METHOD(NSDate, timeIntervalSinceNow);
NSComparisonResult NSDate::compare_(const NSDate *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSDate compare:]: nil argument");
  return static_cast<NSComparisonResult>(CFDateCompare(this, other, nullptr));
}
PS_METHOD(NSDate, compare_);
BOOL NSDate::isEqualToDate_(const NSDate *other) const { return other && CFEqual(this, other) ? YES : NO; }
PS_METHOD(NSDate, isEqualToDate_);
NSDate *NSDate::earlierDate_(NSDate *other) {
  return other && compare_(other) == NSOrderedDescending ? other : this;
}
PS_METHOD(NSDate, earlierDate_);
NSDate *NSDate::laterDate_(NSDate *other) { return other && compare_(other) == NSOrderedAscending ? other : this; }
PS_METHOD(NSDate, laterDate_);
