// NSNumber.h: numbers and Booleans (CFNumberRef and CFBooleanRef are const NSNumber*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

class CF_CLASS_EXPORT NSNumber : public NSObject {
 public:
  static const NSClass *class_();

  // A blank instance (+1) for an init... method.
  static NSNumber *alloc() { return static_cast<NSNumber *>(class_()->allocInstance()); }

  // Autoreleased, of the class the message is sent to (numberWithBool: answers one of the
  // two shared Booleans).
  static NSNumber *numberWithBool_(BOOL v);
  static NSNumber *numberWithChar_(char v);
  static NSNumber *numberWithShort_(short v);
  static NSNumber *numberWithInt_(int v);
  static NSNumber *numberWithUnsignedInt_(unsigned int v);
  static NSNumber *numberWithLong_(long v);
  static NSNumber *numberWithUnsignedLong_(unsigned long v);
  static NSNumber *numberWithLongLong_(long long v);
  static NSNumber *numberWithUnsignedLongLong_(unsigned long long v);  // the whole unsigned range
  static NSNumber *numberWithInteger_(NSInteger v);
  static NSNumber *numberWithFloat_(float v);
  static NSNumber *numberWithDouble_(double v);

  // Initialisers of a blank instance from alloc (+1). initWithBool_ releases the blank and
  // answers the shared Boolean, retained.
  NSNumber *initWithBool_(BOOL v);
  NSNumber *initWithChar_(char v);
  NSNumber *initWithShort_(short v);
  NSNumber *initWithInt_(int v);
  NSNumber *initWithUnsignedInt_(unsigned int v);
  NSNumber *initWithLong_(long v);
  NSNumber *initWithUnsignedLong_(unsigned long v);
  NSNumber *initWithLongLong_(long long v);
  NSNumber *initWithUnsignedLongLong_(unsigned long long v);
  NSNumber *initWithInteger_(NSInteger v);
  NSNumber *initWithFloat_(float v);
  NSNumber *initWithDouble_(double v);

  BOOL boolValue() const;
  char charValue() const;
  short shortValue() const;
  int intValue() const;
  unsigned int unsignedIntValue() const;
  long longValue() const;
  unsigned long unsignedLongValue() const;
  long long longLongValue() const;
  unsigned long long unsignedLongLongValue() const;  // exact for unsigned numbers above 2^63 - 1
  NSInteger integerValue() const;
  float floatValue() const;
  double doubleValue() const;
  NSString *stringValue() const;
  NSComparisonResult compare_(const NSNumber *other) const;  // raises for nil
  BOOL isEqualToNumber_(const NSNumber *other) const;

 protected:
  using NSObject::NSObject;
};
