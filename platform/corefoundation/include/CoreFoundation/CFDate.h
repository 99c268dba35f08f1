/* CFDate.h: absolute time (seconds from 2001-01-01 00:00:00 UTC) and dates. */
#ifndef PS_CFDATE_H
#define PS_CFDATE_H

#include <CoreFoundation/CFBase.h>

/* Seconds as a double, so a difference of two absolute times keeps its fraction of a second. */
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;
typedef const void *CFTimeZoneRef; /* only NULL (UTC) is supported */

/* Add this to a CFAbsoluteTime to get seconds since 1970-01-01 UTC: absolute time 0 is Unix time
   978307200. */
#define kCFAbsoluteTimeIntervalSince1970 978307200.0
/* The same shift for an epoch of 1904-01-01, which lies 2082844800 seconds before 1970. */
#define kCFAbsoluteTimeIntervalSince1904 3061152000.0

/* Calendar fields of a UTC moment; only second carries a fraction, so the other fields are
   integers. */
typedef struct {
  SInt32 year;
  SInt8 month;
  SInt8 day;
  SInt8 hour;
  SInt8 minute;
  double second;
} CFGregorianDate;

CF_EXTERN_C_BEGIN

CF_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);
CF_EXPORT CFTypeID CFDateGetTypeID(void);
CF_EXPORT CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CF_EXPORT CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);
CF_EXPORT CFTimeInterval CFDateGetTimeIntervalSinceDate(CFDateRef theDate, CFDateRef otherDate);
CF_EXPORT CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate, void *context);
/* Calendar conversions in UTC (the time zone argument must be NULL). */
CF_EXPORT CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz);
CF_EXPORT CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate, CFTimeZoneRef tz);
CF_EXPORT Boolean CFGregorianDateIsValid(CFGregorianDate gdate, CFOptionFlags unitFlags);

CF_EXTERN_C_END

#endif
