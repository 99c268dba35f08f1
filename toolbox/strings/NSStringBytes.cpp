// NSStringBytes.cpp: the operations that work on the bytes of a string's UTF-8 form (size,
// character tests and filters, hexadecimal decoding, scanning, setting from UTF-8) and the
// first number of a text.
#include <AppToolbox/NSStringAdditions.h>
#include <CoreFoundation/PSUtil.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace FoundationsAdditions {

namespace {

// A byte as the caller's character test receives it: signed, so 0x80-0xFF are negative.
inline int asTestArgument(unsigned char byte) { return static_cast<signed char>(byte); }

// Hexadecimal digits by value, for any int (the C library's isxdigit must not see the
// negative values that non-ASCII bytes become).
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int isHexDigit(int c) { return hexValue(c) >= 0; }

}  // namespace

NSUInteger size(const NSString *self) {
  const char *utf8 = self ? self->UTF8String() : nullptr;
  return utf8 ? strlen(utf8) : 0;
}

BOOL allChracterIs_(const NSString *self, CharacterTest test) {
  const char *utf8 = self && test ? self->UTF8String() : nullptr;
  if (!utf8) return NO;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p; ++p)
    if (!test(asTestArgument(*p))) return NO;
  return YES;
}

// Each character (a surrogate pair is one) is tested by its UTF-8 bytes and kept only when
// every byte passes; for 7-bit text that is byte i for character i. The kept characters
// replace the content in one edit.
BOOL filterChracters_(NSMutableString *self, CharacterTest test) {
  if (!self || !test || !self->UTF8String()) return NO;
  NSUInteger n = self->length();
  std::vector<UniChar> units(n), kept;
  if (n) self->getCharacters_range_(units.data(), NSMakeRange(0, n));
  kept.reserve(n);
  char bytes[4];
  for (NSUInteger i = 0; i < n;) {
    UniChar u = units[i];
    NSUInteger width = 1;
    UInt32 code = u;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      code = 0x10000 + ((UInt32(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      width = 2;
    }
    size_t len = size_t(ps::encodeUTF8(code, bytes));
    bool pass = true;
    for (size_t k = 0; k < len && pass; ++k) pass = test(asTestArgument(static_cast<unsigned char>(bytes[k]))) != 0;
    if (pass) kept.insert(kept.end(), units.begin() + long(i), units.begin() + long(i + width));
    i += width;
  }
  if (kept.size() == n) return NO;
  ps::CFRef<CFStringRef> text(CFStringCreateWithCharacters(nullptr, kept.data(), CFIndex(kept.size())));
  self->setString_(text.get());
  return YES;
}

NSMutableString *chractersFilteredString_(const NSString *self, CharacterTest test) {
  if (!self) return nil;
  NSMutableString *copy = NSMutableString::stringWithString_(self);
  if (test) filterChracters_(copy, test);
  return copy;
}

NSMutableData *dataFromHexadecimalString(const NSString *self) {
  if (!allChracterIs_(self, isHexDigit)) return nil;
  const char *utf8 = self->UTF8String();
  if (!utf8) return nil;
  NSMutableData *data = NSMutableData::dataWithCapacity_(0);
  if (!data) return nil;
  size_t n = strlen(utf8);
  std::vector<unsigned char> bytes;
  bytes.reserve(n / 2);
  for (size_t i = 0; i + 1 < n; i += 2) bytes.push_back(static_cast<unsigned char>(hexValue(utf8[i]) << 4 | hexValue(utf8[i + 1])));
  data->appendBytes_length_(bytes.data(), bytes.size());
  return data;
}

NSNumber *intNumber(const NSString *self) {
  if (!self) return nil;
  return ps::guardOperation(&intNumber, __LINE__, NSNumber::numberWithInt_(0), [&] {
    NSUInteger n = self->length();
    std::vector<UniChar> units(n);
    if (n) self->getCharacters_range_(units.data(), NSMakeRange(0, n));
    auto digit = [](UniChar c) { return static_cast<UInt16>(c - 0x30) <= 9; };
    NSUInteger start = 0;
    while (start < n && !digit(units[start])) ++start;
    if (start == n) return NSNumber::numberWithInt_(0);
    NSUInteger end = start;
    while (end < n && digit(units[end])) ++end;
    return NSNumber::numberWithInt_(self->substringWithRange_(NSMakeRange(start, end - start))->intValue());
  });
}

int vsscanf_arguments_(const NSString *self, const char *format, va_list arguments) {
  // A va_list parameter is a pointer here, so a caller sending the message may pass NULL.
  if constexpr (std::is_pointer_v<decltype(arguments)>)
    if (!arguments) return -1;
  const char *utf8 = self && format ? self->UTF8String() : nullptr;
  if (!utf8) return -1;
  return vsscanf(utf8, format, arguments);
}

int sscanf_(const NSString *self, const char *format, va_list arguments) {
  return vsscanf_arguments_(self, format, arguments);
}

void setUTF8String_(NSMutableString *self, const char *utf8) {
  if (!self || !utf8) return;
  ps::CFRef<NSString *> text(NSString::alloc()->initWithUTF8String_(utf8));
  if (text) self->setString_(text.get());
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "size", size);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "allChracterIs:", allChracterIs_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "chractersFilteredString:", chractersFilteredString_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "dataFromHexadecimalString", dataFromHexadecimalString);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "intNumber", intNumber);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "vsscanf:arguments:", vsscanf_arguments_);
PS_CATEGORY_VARIADIC_METHOD(NSString, false, FoundationsAdditions, "sscanf:", sscanf_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "filterChracters:", filterChracters_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "setUTF8String:", setUTF8String_);
