/* CFNumber.h: numbers and the two shared Boolean objects. */
#ifndef PS_CFNUMBER_H
#define PS_CFNUMBER_H

#include <CoreFoundation/CFBase.h>

typedef enum {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  /* 32 bits, as on the original 32-bit platform, also on this 64-bit host. */
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16,
  kCFNumberMaxType = 16,
  /* A 128-bit integer given as CFSInt128Struct. Numbers hold the range from -2^63 to
     2^64 - 1 (what property lists store: unsigned 64-bit values read as they are written);
     a number above 2^63 - 1 answers this type. */
  kCFNumberSInt128Type = 17
} CFNumberType;

typedef struct {
  SInt64 high;
  UInt64 low;
} CFSInt128Struct;

CF_EXTERN_C_BEGIN

CF_EXPORT const CFBooleanRef kCFBooleanTrue;
CF_EXPORT const CFBooleanRef kCFBooleanFalse;
CF_EXPORT CFTypeID CFBooleanGetTypeID(void);
CF_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);

CF_EXPORT CFTypeID CFNumberGetTypeID(void);
/* valuePtr points at a value of the given type; NULL or an unknown type gives NULL. */
CF_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType, const void *valuePtr);
/* The canonical storage type: kCFNumberSInt8/16/32/64Type, kCFNumberFloat32/64Type, or
   kCFNumberSInt128Type for an integer above 2^63 - 1. */
CF_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
CF_EXPORT CFIndex CFNumberGetByteSize(CFNumberRef number);
CF_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
/* Writes the value converted to theType; false (with the converted value still written)
   when the conversion lost information, false without writing for NULL arguments. */
CF_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr);
CF_EXPORT CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void *context);

CF_EXTERN_C_END

#endif
