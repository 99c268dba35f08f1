// CFStringRange.cpp: range arithmetic, object helpers and string conversions that try the
// system encoding and then every available encoding.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <Foundation/Foundation.h>

#include <climits>
#include <cstdlib>
#include <cstring>

using ps::CFRef;

namespace {

// Range arithmetic saturates instead of overflowing.
CFIndex add(CFIndex a, CFIndex b) {
  // CFIndex is a signed long, so an overflow saturates to LONG_MAX or LONG_MIN, following the sign
  // of b. For example, LONG_MAX + 1 gives LONG_MAX.
  CFIndex r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? LONG_MAX : LONG_MIN;
  return r;
}
CFIndex sub(CFIndex a, CFIndex b) {
  CFIndex r;
  // 0 - LONG_MIN gives LONG_MAX, and LONG_MIN - 1 gives LONG_MIN.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? LONG_MAX : LONG_MIN;
  return r;
}
// One past the last index: the range {3, 4} ends at 7.
CFIndex end(const CFRange *r) { return add(r->location, r->length); }

// Tries the system encoding, then each available encoding in list order, until attempt
// succeeds. False when none does, or when the system encoding fails and there is no list.
template <class Attempt>
bool tryConvertableEncodings(Attempt attempt) {
  // Every attempt may write its outputs, so on success the caller sees the values from the
  // encoding that worked.
  if (attempt(CFStringGetSystemEncoding())) return true;
  const CFStringEncoding *list = CFStringGetListOfAvailableEncodings();
  if (!list) return false;
  for (; *list != kCFStringEncodingInvalidId; ++list)
    if (attempt(*list)) return true;
  return false;
}

}  // namespace

extern "C" {

// ---- Ranges -------------------------------------------------------------------------------

CFRange *CFRangeMove(CFRange *range, CFIndex delta) {
  // Shifts the location and clamps it at 0 while the length is kept. Moving {2, 5} by -4 gives {0,
  // 5}, so the end moves from 7 to 5, not to 3.
  if (!range) return nullptr;
  range->location = add(range->location, delta);
  if (range->location < 0) range->location = 0;
  return range;
}

CFRange *CFRangeMoveLeftTo(CFRange *range, CFIndex newLocation) {
  if (!range) return nullptr;
  // A negative new location is ignored and the range stays as it was. Otherwise the length is
  // kept, so the end moves too.
  if (newLocation >= 0) range->location = newLocation;
  return range;
}

CFRange *CFRangeMoveRightTo(CFRange *range, CFIndex newEnd) {
  if (!range) return nullptr;
  // Moves the range so that it ends at newEnd: {2, 5} with newEnd 10 moves by 3 to {5, 5}. A move
  // that would take the location below 0 is clamped, and the end then falls short.
  return CFRangeMove(range, sub(newEnd, end(range)));
}

CFRange *CFRangeResizeLeft(CFRange *range, CFIndex delta) {
  if (!range) return nullptr;
  // A positive delta grows the range leftward, but no further than location 0. A negative delta
  // shrinks it, but no further than empty. With {3, 4}, delta 5 becomes 3 and gives {0, 7}, and
  // delta -6 becomes -4 and gives {7, 0}.
  if (delta > 0 && range->location < delta) delta = range->location;
  if (delta < 0 && range->length < -delta) delta = -range->length;
  range->location = sub(range->location, delta);
  range->length = add(range->length, delta);
  return range;
}

CFRange *CFRangeResizeLeftTo(CFRange *range, CFIndex newLocation) {
  if (!range) return nullptr;
  // The end stays fixed while the new location is clamped to between 0 and the end. With {3, 4},
  // newLocation 10 becomes 7 and gives {7, 0}.
  CFIndex e = end(range);
  if (newLocation < 0) newLocation = 0;
  if (newLocation > e) newLocation = e;
  range->length = sub(e, newLocation);
  range->location = newLocation;
  return range;
}

CFRange *CFRangeResizeRight(CFRange *range, CFIndex delta, CFIndex limit) {
  if (!range) return nullptr;
  // A negative limit means no limit. With {2, 5}, delta 4 and limit 8, the end would be 11, so the
  // length is cut to 6.
  if (delta < 0 && range->length < -delta) delta = -range->length;
  range->length = add(range->length, delta);
  // A limit left of the location would make the length negative: the range becomes empty.
  if (limit >= 0 && end(range) > limit) range->length = limit > range->location ? limit - range->location : 0;
  return range;
}

CFRange *CFRangeResizeRightTo(CFRange *range, CFIndex newEnd) {
  if (!range) return nullptr;
  // A new end left of the location gives an empty range: {5, 3} with newEnd 2 becomes {5, 0}.
  range->length = newEnd < range->location ? 0 : sub(newEnd, range->location);
  return range;
}

// ---- Objects ------------------------------------------------------------------------------

CFTypeRef CFTypeRetain(CFTypeRef object) { return object ? CFRetain(object) : nullptr; }

// NULL on either side gives false, even when both are NULL.
Boolean CFTypeIsEqualTo(CFTypeRef a, CFTypeRef b) { return a && b && CFEqual(a, b); }

// ---- Strings ------------------------------------------------------------------------------

char *CFStringAllocCString(CFStringRef string, CFStringEncoding encoding) {
  if (!string) return nullptr;
  PS_GUARD_BEGIN
  CFIndex length = CFStringGetLength(string);
  // Keeps 2 × length + 1 from overflowing. The buffer allows two bytes per UTF-16 unit plus the
  // final zero, and a conversion that needs more fails and gives NULL. The caller frees the answer
  // with free.
  if (length < 0 || length > (LONG_MAX - 1) / 2) return nullptr;
  CFIndex size = 2 * length + 1;
  char *buffer = static_cast<char *>(calloc(size_t(size), 1));
  if (!buffer) return nullptr;
  if (!CFStringGetCString(string, buffer, size, encoding)) {
    free(buffer);
    return nullptr;
  }
  return buffer;
  PS_GUARD_END(nullptr)
}

char *CFStringAllocConvertableCString(CFStringRef string) {
  if (!string) return nullptr;
  char *result = nullptr;
  // The first buffer that converts is kept, and the caller frees it with free.
  tryConvertableEncodings([&](CFStringEncoding e) { return (result = CFStringAllocCString(string, e)) != nullptr; });
  return result;
}

CFDataRef CFStringCreateConvertableExternalRepresentation(CFStringRef string) {
  if (!string) return nullptr;
  PS_GUARD_BEGIN
  CFDataRef result = nullptr;
  if (tryConvertableEncodings([&](CFStringEncoding e) {
        // The first encoding that holds every character gives a lossless +1 external
        // representation.
        return (result = CFStringCreateExternalRepresentation(nullptr, string, e, 0)) != nullptr;
      }))
    return result;
  // Lossy: every character the system encoding cannot hold becomes 0xFF.
  return CFStringCreateExternalRepresentation(nullptr, string, CFStringGetSystemEncoding(), 0xFF);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithAEDesc(const AEDesc *desc, CFStringEncoding encoding) {
  // Only typeChar descriptors are read. The bytes are read as a C string, so an embedded zero byte
  // ends the text early. The answer is +1.
  if (!desc || desc->descriptorType != typeChar) return nullptr;
  PS_GUARD_BEGIN
  Size size = AEGetDescDataSize(desc);
  if (size < 0) return nullptr;
  // One zero byte more than the data, so the text always ends.
  char *buffer = static_cast<char *>(calloc(size_t(size) + 1, 1));
  if (!buffer) return nullptr;
  CFStringRef result = nullptr;
  if (AEGetDescData(desc, buffer, size) == noErr) result = CFStringCreateWithCString(nullptr, buffer, encoding);
  free(buffer);
  return result;
  PS_GUARD_END(nullptr)
}

CFIndex CFStringGetASCIICString(CFStringRef string, char *buffer, CFIndex size) {
  // Non-ASCII characters are dropped, not replaced, and the count copied is returned. The buffer
  // is zero-filled and copying stops at size - 1, so it always ends in a zero. For example,
  // "café!" with size 10 gives "caf!" and 4.
  if (!string || !buffer || size <= 0) return 0;
  PS_GUARD_BEGIN
  memset(buffer, 0, size_t(size));
  CFIndex length = CFStringGetLength(string), copied = 0;
  UniChar chunk[256];
  for (CFIndex at = 0; at < length && copied < size - 1; at += 256) {
    // Characters are fetched 256 at a time, so the stack buffer stays fixed whatever the string
    // length.
    CFIndex n = length - at < 256 ? length - at : 256;
    CFStringGetCharacters(string, CFRangeMake(at, n), chunk);
    for (CFIndex i = 0; i < n && copied < size - 1; ++i)
      if (chunk[i] <= 0x7F) buffer[copied++] = char(chunk[i]);
  }
  return copied;
  PS_GUARD_END(0)
}

Boolean CFStringGetConvertableCString(CFStringRef string, char *buffer, CFIndex size) {
  if (!string || !buffer || size <= 0) return 0;
  // Succeeds with the first encoding whose C string, with its final zero, fits in size bytes.
  return tryConvertableEncodings([&](CFStringEncoding e) { return CFStringGetCString(string, buffer, size, e) != 0; });
}

Boolean CFStringGetConvertablePascalString(CFStringRef string, StringPtr buffer, CFIndex size) {
  if (!string || !buffer || size <= 0) return 0;
  // The Pascal form, with its length byte, must fit in size bytes.
  return tryConvertableEncodings(
      [&](CFStringEncoding e) { return CFStringGetPascalString(string, buffer, size, e) != 0; });
}

Boolean CFStringGetHFSUniStr255(CFStringRef string, HFSUniStr255 *outName) {
  if (!string || !outName) return 0;
  memset(outName, 0, sizeof *outName);
  CFIndex length = CFStringGetLength(string);
  // Only lengths from 1 to 255 are taken. The name is cleared first, so an empty or longer string
  // leaves length 0.
  if (length <= 0 || length >= 256) return 0;
  CFStringGetCharacters(string, CFRangeMake(0, length), outName->unicode);
  outName->length = UInt16(length);
  return 1;
}

Boolean CFStringIsVoid(CFTypeRef object) {
  // NULL and objects that are not strings count as void, along with the empty string.
  if (!object || CFGetTypeID(object) != CFStringGetTypeID()) return 1;
  return CFStringGetLength(static_cast<CFStringRef>(object)) == 0;
}

int CFString_system(CFStringRef command) {
  // Answers the status from system, or -1 when there is no command or no C string could be made
  // from it.
  if (!command) return -1;
  // The UTF-8 form may need more than the 2 x length + 1 bytes of the buffer; then the first
  // encoding that fits is used.
  char *c = CFStringAllocCString(command, kCFStringEncodingUTF8);
  if (!c) c = CFStringAllocConvertableCString(command);
  if (!c) return -1;
  int status = system(c);
  free(c);
  return status;
}

// Builds "before operand after", with one space between parts and nothing added for a missing
// part. Operand "a.txt" with before "ls" and no after runs "ls a.txt".
int CFStringApplySystemCommand(CFStringRef operand, CFStringRef before, CFStringRef after) {
  if (!operand) return -1;
  PS_GUARD_BEGIN
  CFRef<CFMutableStringRef> line(CFStringCreateMutableCopy(nullptr, 0, operand));
  if (!line) return -1;
  if (before) {
    CFStringInsert(line, 0, CFSTR(" "));
    CFStringInsert(line, 0, before);
  }
  if (after) {
    CFStringAppend(line, CFSTR(" "));
    CFStringAppend(line, after);
  }
  return CFString_system(line);
  PS_GUARD_END(-1)
}

// Counts bytes, not characters: "é" in UTF-8 gives 2. NULL gives 0.
CFIndex UTF8StringGetLength(const char *string) { return string ? CFIndex(strlen(string)) : 0; }

}  // extern "C"
