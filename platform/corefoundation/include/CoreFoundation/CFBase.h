/* CFBase.h: the base types, result codes and export macros shared by every platform framework. */
#ifndef PS_CFBASE_H
#define PS_CFBASE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

/* Marks a name as part of a framework's public interface (frameworks build with hidden visibility). */
#define CF_EXPORT extern __attribute__((visibility("default")))
#define CF_CLASS_EXPORT __attribute__((visibility("default")))
#define CF_INLINE static inline

/* Fixed-width types with the platform's names. */
typedef unsigned char Boolean; /* one byte, 0 or 1 */
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef uint16_t UniChar;
typedef uint32_t UTF32Char;
typedef UniChar *UniCharPtr;
typedef unsigned long UniCharCount;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef uint32_t ByteCount;
typedef int32_t Size;
typedef char *Ptr;
typedef Ptr *Handle;
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str32[33];
typedef unsigned char Str31[32];
typedef unsigned char Str27[28];
typedef unsigned char Str15[16];
typedef unsigned char *StringPtr;
typedef const unsigned char *ConstStringPtr;
typedef const unsigned char *ConstStr255Param;
typedef const unsigned char *ConstStr63Param;
typedef const unsigned char *ConstStr31Param;
typedef UInt32 UTCDateTimeLow;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

enum { noErr = 0 };

/* Core Foundation scalar types: CFIndex and CFTypeID are this host's long / unsigned long. */
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

CF_INLINE CFRange CFRangeMake(CFIndex loc, CFIndex len) {
  CFRange r;
  r.location = loc;
  r.length = len;
  return r;
}

typedef enum {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
} CFComparisonResult;

typedef CFComparisonResult (*CFComparatorFunction)(const void *val1, const void *val2, void *context);

enum { kCFNotFound = -1 };

/* Object references. In C they are opaque; in C++ they are the bridged classes themselves
   (toll-free bridging): a CFStringRef is a const NSString*. */
typedef const void *CFTypeRef;
#ifdef __cplusplus
class NSObject;
class NSString;
class NSMutableString;
class NSArray;
class NSMutableArray;
class NSDictionary;
class NSMutableDictionary;
class NSNumber;
class NSData;
class NSMutableData;
class NSDate;
class NSNull;
class NSURL;
class NSBundle;
class NSCharacterSet;
class NSMutableCharacterSet;
class NSError;
struct __CFAllocator;
typedef const NSString *CFStringRef;
typedef NSMutableString *CFMutableStringRef;
typedef const NSArray *CFArrayRef;
typedef NSMutableArray *CFMutableArrayRef;
typedef const NSDictionary *CFDictionaryRef;
typedef NSMutableDictionary *CFMutableDictionaryRef;
typedef const NSNumber *CFNumberRef;
typedef const NSNumber *CFBooleanRef;
typedef const NSData *CFDataRef;
typedef NSMutableData *CFMutableDataRef;
typedef const NSDate *CFDateRef;
typedef const NSNull *CFNullRef;
typedef const NSURL *CFURLRef;
typedef NSBundle *CFBundleRef;
typedef const NSCharacterSet *CFCharacterSetRef;
typedef NSMutableCharacterSet *CFMutableCharacterSetRef;
typedef NSError *CFErrorRef;
typedef const struct __CFAllocator *CFAllocatorRef;
#else
typedef const struct __CFString *CFStringRef;
typedef struct __CFString *CFMutableStringRef;
typedef const struct __CFArray *CFArrayRef;
typedef struct __CFArray *CFMutableArrayRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef struct __CFDictionary *CFMutableDictionaryRef;
typedef const struct __CFNumber *CFNumberRef;
typedef const struct __CFNumber *CFBooleanRef;
typedef const struct __CFData *CFDataRef;
typedef struct __CFData *CFMutableDataRef;
typedef const struct __CFDate *CFDateRef;
typedef const struct __CFNull *CFNullRef;
typedef const struct __CFURL *CFURLRef;
typedef struct __CFBundle *CFBundleRef;
typedef const struct __CFCharacterSet *CFCharacterSetRef;
typedef struct __CFCharacterSet *CFMutableCharacterSetRef;
typedef struct __CFError *CFErrorRef;
typedef const struct __CFAllocator *CFAllocatorRef;
#endif
typedef CFTypeRef CFPropertyListRef;

CF_EXTERN_C_BEGIN

/* Allocators. Every allocator argument may be NULL (the default). Objects always come from
   the C heap; kCFAllocatorNull only matters to the ...NoCopy creators (the bytes are not freed). */
CF_EXPORT const CFAllocatorRef kCFAllocatorDefault;
CF_EXPORT const CFAllocatorRef kCFAllocatorSystemDefault;
CF_EXPORT const CFAllocatorRef kCFAllocatorMalloc;
CF_EXPORT const CFAllocatorRef kCFAllocatorMallocZone;
CF_EXPORT const CFAllocatorRef kCFAllocatorNull;
CF_EXPORT CFAllocatorRef CFAllocatorGetDefault(void);
CF_EXPORT void *CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags hint);
CF_EXPORT void CFAllocatorDeallocate(CFAllocatorRef allocator, void *ptr);
CF_EXPORT CFTypeID CFAllocatorGetTypeID(void);

/* The object model. */
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);
CF_EXPORT CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);
CF_EXPORT CFAllocatorRef CFGetAllocator(CFTypeRef cf);
CF_EXPORT CFTypeRef CFMakeCollectable(CFTypeRef cf);
/* Writes the object's description to standard error, then a newline. */
CF_EXPORT void CFShow(CFTypeRef obj);

/* The null object. */
CF_EXPORT const CFNullRef kCFNull;
CF_EXPORT CFTypeID CFNullGetTypeID(void);

CF_EXTERN_C_END

/* Fixed type IDs, the same in every library of the process. */
enum {
  kCFRuntimeNotATypeID = 0,
  kPSTypeIDObject = 1,      /* plain NSObject and host subclasses */
  kPSTypeIDAllocator = 2,
  kPSTypeIDNull = 3,
  kPSTypeIDBoolean = 4,
  kPSTypeIDNumber = 5,
  kPSTypeIDString = 6,
  kPSTypeIDData = 7,
  kPSTypeIDDate = 8,
  kPSTypeIDArray = 9,
  kPSTypeIDDictionary = 10,
  kPSTypeIDURL = 11,
  kPSTypeIDBundle = 12,
  kPSTypeIDCharacterSet = 13,
  kPSTypeIDError = 14,
  kPSTypeIDAutoreleasePool = 15,
  kPSTypeIDFileManager = 16,
  kPSTypeIDSet = 17,
  kPSTypeIDLocale = 18,
  kPSTypeIDTimeZone = 19,
  kPSTypeIDClass = 20,      /* class objects and metaclasses */
  kPSTypeIDKeyedArchiverUID = 21,
  /* Core Graphics keeps 32-39, apart from the run above, so the two never collide. */
  kPSTypeIDDataProvider = 32,
  kPSTypeIDImage = 33,
  kPSTypeIDColorSpace = 34,
  kPSTypeIDFirstHost = 64 /* classes defined outside the platform */
};

#endif
