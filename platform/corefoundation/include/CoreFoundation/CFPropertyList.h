/* CFPropertyList.h: reading, writing, copying and checking property lists.

   A property list is a tree of strings, numbers, Booleans, dates, data, arrays and
   dictionaries whose keys are strings. It is read from XML (version 1.0, UTF-8) or from the
   binary form ("bplist00"), and written as XML text, byte for byte in the platform's layout:

     <?xml version="1.0" encoding="UTF-8"?>
     <!DOCTYPE plist PUBLIC ...>
     <plist version="1.0">
     <dict>
     	<key>name</key>
     	<string>Lumenfold</string>
     </dict>
     </plist>

   Reading is strict: no document type definition is processed (a DOCTYPE with an internal
   subset is refused, so are entity declarations and unknown entities), containers nest at most
   512 levels, text must be valid UTF-8, and every refusal comes with an error text that names
   the line. */
#ifndef PS_CFPROPERTYLIST_H
#define PS_CFPROPERTYLIST_H

#include <CoreFoundation/CFBase.h>

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum {
  kCFPropertyListImmutable = 0,                  /* every object of the result is immutable */
  kCFPropertyListMutableContainers = 1,          /* arrays and dictionaries are mutable */
  kCFPropertyListMutableContainersAndLeaves = 2  /* ... and so are strings and data */
};

typedef CFIndex CFPropertyListFormat;
enum {
  kCFPropertyListOpenStepFormat = 1,
  kCFPropertyListXMLFormat_v1_0 = 100,
  kCFPropertyListBinaryFormat_v1_0 = 200
};

/* Error codes of the CFError-returning calls. */
enum {
  kCFPropertyListReadCorruptError = 3840,
  kCFPropertyListReadUnknownVersionError = 3841,
  kCFPropertyListReadStreamError = 3842,
  kCFPropertyListWriteStreamError = 3851
};

CF_EXTERN_C_BEGIN

/* Parses XML or binary property-list data. mutabilityOption is one of the options above.
   On failure the result is NULL and, when errorString is not NULL, *errorString receives a
   new string (released by the caller) such as "Encountered unknown tag <dcit> on line 4";
   on success *errorString is set to NULL. Any value, not only a container, may be the root. */
CF_EXPORT CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                            CFOptionFlags mutabilityOption,
                                                            CFStringRef *errorString);

/* As CFPropertyListCreateFromXMLData (any format the reader knows), but lenient where the
   strict reader keeps nothing back: it sets *losses (when not NULL) to what a program that
   loads the list and saves it back would lose: the dictionary entries, at any depth, that a
   later entry with an equal key replaced, plus the integers beyond the range of numbers
   (below -2^63 or above 2^64 - 1), which it reads as reals of about their value instead of
   failing. */
CF_EXPORT CFPropertyListRef PSPropertyListCreateCountingLosses(CFAllocatorRef allocator, CFDataRef data,
                                                               CFOptionFlags mutabilityOption, CFIndex *losses,
                                                               CFStringRef *errorString);

/* The memory that the property-list readers make their objects in (see "Parsed trees" in
   docs/architecture.md): *inUse (when not NULL) receives the bytes mapped for objects of
   parsed trees still alive, *kept the bytes kept empty for the next read (at most 32 MiB,
   or $PLATFORM_ARENA_KEEP_MB MiB). Both are 0 in builds with AddressSanitizer, where every
   object comes from the heap. */
CF_EXPORT void PSPropertyListGetArenaUsage(CFIndex *inUse, CFIndex *kept);

/* Keyed-archive UIDs: the references between the objects of a keyed archive, a type that
   binary property lists hold (marker 0x8, a 32-bit value). XML holds one as a dictionary
   with the single key "CF$UID" and an integer from 0 to 2^32 - 1, which every reader turns
   back into a UID; so both formats keep them. Not valid in the old text form. */
CF_EXPORT CFTypeID PSKeyedArchiverUIDGetTypeID(void);
CF_EXPORT CFTypeRef PSKeyedArchiverUIDCreate(CFAllocatorRef allocator, UInt32 value);
/* The UID's value; 0 for NULL or another type. */
CF_EXPORT UInt32 PSKeyedArchiverUIDGetValue(CFTypeRef uid);

/* The XML text of a property list, or NULL when it is not a valid property list (an object of
   another type, a key that is not a string, a cycle, nesting deeper than 512 levels, or a
   string that cannot be written as UTF-8). */
CF_EXPORT CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList);

/* A copy of the whole tree: containers and, with option 2, strings and data are new objects
   with the mutability asked for; numbers, Booleans and dates are shared. NULL for an
   invalid property list. */
CF_EXPORT CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                                         CFOptionFlags mutabilityOption);

/* True when the tree holds only property-list types (for kCFPropertyListOpenStepFormat only
   strings, data, arrays and dictionaries), every key is a string, no container contains
   itself and nesting is at most 512 levels. Any other format value gives false. */
CF_EXPORT Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);

/* As CFPropertyListCreateFromXMLData; *format (when given) receives the format that was read.
   On failure *error (when given) is set to NULL: this layer has no error objects, the failure
   shows as the NULL result. */
CF_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                                         CFOptionFlags options, CFPropertyListFormat *format,
                                                         CFErrorRef *error);

/* Serialises to kCFPropertyListXMLFormat_v1_0 (the same bytes as CFPropertyListCreateXMLData)
   or kCFPropertyListBinaryFormat_v1_0; other formats give NULL. options must be 0. */
CF_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                             CFPropertyListFormat format, CFOptionFlags options,
                                             CFErrorRef *error);

CF_EXTERN_C_END

#endif
