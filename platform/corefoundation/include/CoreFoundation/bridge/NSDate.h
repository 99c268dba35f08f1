// NSDate.h: points in time (CFDateRef is const NSDate*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

typedef double NSTimeInterval;

class CF_CLASS_EXPORT NSDate : public NSObject {
 public:
  static const NSClass *class_();

  static NSDate *date();
  static NSDate *dateWithTimeIntervalSinceReferenceDate_(NSTimeInterval secs);
  static NSDate *dateWithTimeIntervalSince1970_(NSTimeInterval secs);
  static NSDate *dateWithTimeIntervalSinceNow_(NSTimeInterval secs);
  static NSDate *distantPast();
  static NSDate *distantFuture();

  NSTimeInterval timeIntervalSinceReferenceDate() const;
  NSTimeInterval timeIntervalSince1970() const;
  NSTimeInterval timeIntervalSinceDate_(const NSDate *other) const;
  NSTimeInterval timeIntervalSinceNow() const;
  NSComparisonResult compare_(const NSDate *other) const;
  BOOL isEqualToDate_(const NSDate *other) const;
  NSDate *earlierDate_(NSDate *other);
  NSDate *laterDate_(NSDate *other);

 protected:
  using NSObject::NSObject;
};
