// NSDate.cpp: the NSDate methods over CFDate.
#include <Foundation/Foundation.h>

using ps::pooled;

NSDate *NSDate::date() { return pooled<NSDate>(alloc()->init()); }
PS_FACTORY(NSDate, date, init);
// Each factory pairs with the initializer of the same name and returns its result through
// ps::pooled.
NSDate *NSDate::dateWithTimeIntervalSinceReferenceDate_(NSTimeInterval s) {
  return pooled<NSDate>(alloc()->initWithTimeIntervalSinceReferenceDate_(s));
}
PS_FACTORY(NSDate, dateWithTimeIntervalSinceReferenceDate_, initWithTimeIntervalSinceReferenceDate_);
NSDate *NSDate::dateWithTimeIntervalSince1970_(NSTimeInterval s) {
  return pooled<NSDate>(alloc()->initWithTimeIntervalSince1970_(s));
}
PS_FACTORY(NSDate, dateWithTimeIntervalSince1970_, initWithTimeIntervalSince1970_);
NSDate *NSDate::dateWithTimeIntervalSinceNow_(NSTimeInterval s) {
  return pooled<NSDate>(alloc()->initWithTimeIntervalSinceNow_(s));
}
PS_FACTORY(NSDate, dateWithTimeIntervalSinceNow_, initWithTimeIntervalSinceNow_);
// A fixed interval from the reference date, so each call makes a new object, and those objects
// compare equal by value.
NSDate *NSDate::distantPast() { return dateWithTimeIntervalSinceReferenceDate_(-63114076800.0); }
PS_CLASS_METHOD(NSDate, distantPast);
NSDate *NSDate::distantFuture() { return dateWithTimeIntervalSinceReferenceDate_(63113904000.0); }
PS_CLASS_METHOD(NSDate, distantFuture);

// The current time is read once, so the date is the moment of this call.
NSDate *NSDate::init() { return initWithTimeIntervalSinceReferenceDate_(CFAbsoluteTimeGetCurrent()); }
PS_METHOD(NSDate, init);
NSDate *NSDate::initWithTimeIntervalSinceReferenceDate_(NSTimeInterval s) {
  return static_cast<NSDate *>(ps::initWith(this, CFDateCreate(nullptr, s)));
}
PS_METHOD(NSDate, initWithTimeIntervalSinceReferenceDate_);
NSDate *NSDate::initWithTimeIntervalSince1970_(NSTimeInterval s) {
  // Shifts from the 1970 epoch to the reference date. For example, s =
  // kCFAbsoluteTimeIntervalSince1970 (978307200) gives 0, the reference date itself.
  return initWithTimeIntervalSinceReferenceDate_(s - kCFAbsoluteTimeIntervalSince1970);
}
PS_METHOD(NSDate, initWithTimeIntervalSince1970_);
NSDate *NSDate::initWithTimeIntervalSinceNow_(NSTimeInterval s) {
  // An offset from the clock at call time: a negative s gives a date in the past.
  return initWithTimeIntervalSinceReferenceDate_(CFAbsoluteTimeGetCurrent() + s);
}
PS_METHOD(NSDate, initWithTimeIntervalSinceNow_);

NSTimeInterval NSDate::timeIntervalSinceReferenceDate() const { return CFDateGetAbsoluteTime(this); }
PS_METHOD(NSDate, timeIntervalSinceReferenceDate);
NSTimeInterval NSDate::timeIntervalSince1970() const {
  return CFDateGetAbsoluteTime(this) + kCFAbsoluteTimeIntervalSince1970;
}
PS_METHOD(NSDate, timeIntervalSince1970);
NSTimeInterval NSDate::timeIntervalSinceDate_(const NSDate *other) const {
  // A nil argument raises instead of returning a number, since no interval could stand for it.
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSDate timeIntervalSinceDate:]: nil argument");
  return CFDateGetTimeIntervalSinceDate(this, other);
}
PS_METHOD(NSDate, timeIntervalSinceDate_);
// Positive for a date in the future, negative for one in the past. The clock is read at each call.
NSTimeInterval NSDate::timeIntervalSinceNow() const { return CFDateGetAbsoluteTime(this) - CFAbsoluteTimeGetCurrent(); }
PS_METHOD(NSDate, timeIntervalSinceNow);
NSComparisonResult NSDate::compare_(const NSDate *other) const {
  if (!other) NSException::raise(NSInvalidArgumentException, "-[NSDate compare:]: nil argument");
  // The cast relies on CF's and Foundation's comparison results sharing the values -1, 0 and 1.
  return static_cast<NSComparisonResult>(CFDateCompare(this, other, nullptr));
}
PS_METHOD(NSDate, compare_);
// A nil argument gives NO rather than raising, unlike compare_.
BOOL NSDate::isEqualToDate_(const NSDate *other) const { return other && CFEqual(this, other) ? YES : NO; }
PS_METHOD(NSDate, isEqualToDate_);
NSDate *NSDate::earlierDate_(NSDate *other) {
  // Returns the receiver on a tie or a nil argument. `other` wins only when the receiver compares
  // later.
  return other && compare_(other) == NSOrderedDescending ? other : this;
}
PS_METHOD(NSDate, earlierDate_);
// The mirror of earlierDate_: the receiver is kept on a tie or a nil argument.
NSDate *NSDate::laterDate_(NSDate *other) { return other && compare_(other) == NSOrderedAscending ? other : this; }
PS_METHOD(NSDate, laterDate_);
