// NSDate.h: points in time (CFDateRef is const NSDate*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

typedef double NSTimeInterval;

class CF_CLASS_EXPORT NSDate : public NSObject {
 public:
  static const NSClass *class_();

  // A blank instance (+1) for an init... method.
  static NSDate *alloc() { return static_cast<NSDate *>(class_()->allocInstance()); }

  // Autoreleased, of the class the message is sent to.
  static NSDate *date();
  static NSDate *dateWithTimeIntervalSinceReferenceDate_(NSTimeInterval secs);
  static NSDate *dateWithTimeIntervalSince1970_(NSTimeInterval secs);
  static NSDate *dateWithTimeIntervalSinceNow_(NSTimeInterval secs);
  static NSDate *distantPast();
  static NSDate *distantFuture();

  // Initialisers of a blank instance from alloc (+1).
  NSDate *init();  // now
  NSDate *initWithTimeIntervalSinceReferenceDate_(NSTimeInterval secs);
  NSDate *initWithTimeIntervalSince1970_(NSTimeInterval secs);
  NSDate *initWithTimeIntervalSinceNow_(NSTimeInterval secs);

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
