// NSDate.cpp: the NSDate methods over CFDate.
#include <Foundation/Foundation.h>

namespace {
NSDate *pooledDate(CFAbsoluteTime t) {
  CFDateRef d = CFDateCreate(nullptr, t);
  return d ? static_cast<NSDate *>(ps::obj(d)->autorelease()) : nullptr;
}
}  // namespace

NSDate *NSDate::date() { return pooledDate(CFAbsoluteTimeGetCurrent()); }
NSDate *NSDate::dateWithTimeIntervalSinceReferenceDate_(NSTimeInterval s) { return pooledDate(s); }
NSDate *NSDate::dateWithTimeIntervalSince1970_(NSTimeInterval s) {
  return pooledDate(s - kCFAbsoluteTimeIntervalSince1970);
}
NSDate *NSDate::dateWithTimeIntervalSinceNow_(NSTimeInterval s) { return pooledDate(CFAbsoluteTimeGetCurrent() + s); }
NSDate *NSDate::distantPast() { return pooledDate(-63114076800.0); }
NSDate *NSDate::distantFuture() { return pooledDate(63113904000.0); }

NSTimeInterval NSDate::timeIntervalSinceReferenceDate() const { return CFDateGetAbsoluteTime(this); }
NSTimeInterval NSDate::timeIntervalSince1970() const {
  return CFDateGetAbsoluteTime(this) + kCFAbsoluteTimeIntervalSince1970;
}
NSTimeInterval NSDate::timeIntervalSinceDate_(const NSDate *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSDate timeIntervalSinceDate:]: nil argument");
  return CFDateGetTimeIntervalSinceDate(this, other);
}
NSTimeInterval NSDate::timeIntervalSinceNow() const { return CFDateGetAbsoluteTime(this) - CFAbsoluteTimeGetCurrent(); }
NSComparisonResult NSDate::compare_(const NSDate *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSDate compare:]: nil argument");
  return static_cast<NSComparisonResult>(CFDateCompare(this, other, nullptr));
}
BOOL NSDate::isEqualToDate_(const NSDate *other) const { return other && CFEqual(this, other) ? YES : NO; }
NSDate *NSDate::earlierDate_(NSDate *other) {
  return other && compare_(other) == NSOrderedDescending ? other : this;
}
NSDate *NSDate::laterDate_(NSDate *other) { return other && compare_(other) == NSOrderedAscending ? other : this; }
