// NSString.cpp: the NSString / NSMutableString methods over CFString (paths are in
// NSStringPathUtilities.cpp).
#include <Foundation/Foundation.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

// The exception name fileSystemRepresentation raises when the string will not convert to UTF-8.
const CFStringRef NSCharacterConversionException = CFSTR("NSCharacterConversionException");

namespace {

using ps::pooled;

// An NS encoding with no CF counterpart comes back as kCFStringEncodingInvalidId, which each
// caller tests before converting.
CFStringEncoding cfEncoding(NSStringEncoding e) { return CFStringConvertNSStringEncodingToEncoding(e); }

// Foundation compares non-literally unless NSLiteralSearch is given; CF the other way round.
CFStringCompareFlags cfOptions(NSStringCompareOptions o) {
  // Every bit other than NSLiteralSearch is passed on as it is, so the remaining NS option bits
  // must equal the CF compare flags; 0 becomes kCFCompareNonliteral, and NSLiteralSearch alone
  // becomes 0.
  CFStringCompareFlags f = o & ~static_cast<CFStringCompareFlags>(NSLiteralSearch);
  if (!(o & NSLiteralSearch)) f |= kCFCompareNonliteral;
  return f;
}

// The casts assume the range was already checked against the string, so location and length fit in
// CFIndex.
CFRange cfRange(NSRange r) { return CFRangeMake(static_cast<CFIndex>(r.location), static_cast<CFIndex>(r.length)); }

NSRange nsRange(CFRange r) {
  // CF's kCFNotFound becomes {NSNotFound, 0}, the form callers test for a miss.
  if (r.location == kCFNotFound) return NSMakeRange(NSNotFound, 0);
  return NSMakeRange(static_cast<NSUInteger>(r.location), static_cast<NSUInteger>(r.length));
}

// The name comes from the receiver's isa, so a message about a mutable string names
// NSMutableString.
const char *className(const NSString *s) { return s->isa()->name(); }

[[noreturn]] void nilArgument(const NSString *self, const char *method) {
  NSException::raise(NSInvalidArgumentException, "-[%s %s]: nil argument", className(self), method);
}

void checkRange(const NSString *self, const char *method, NSRange r) {
  NSUInteger len = self->length();
  // Testing length against len - location avoids overflow in location + length, and checking
  // location first keeps the subtraction from wrapping: with len 5, {3, 2} passes while {3, 3} and
  // {6, 0} raise.
  if (r.location > len || r.length > len - r.location)
    NSException::raise(NSRangeException, "-[%s %s]: Range {%lu, %lu} out of bounds; string length %lu",
                       className(self), method, r.location, r.length, len);
}

void checkIndex(const NSString *self, const char *method, NSUInteger index, NSUInteger limit) {
  // An index equal to limit is allowed, since it names the end of the string, as insertion at the
  // end and an empty substring need.
  if (index > limit)
    NSException::raise(NSRangeException, "-[%s %s]: Index %lu out of bounds; string length %lu", className(self),
                       method, index, self->length());
}

CFStringRef createWithCString(const char *cstr, NSStringEncoding enc) {
  CFStringEncoding e = cfEncoding(enc);
  // An unknown encoding gives null rather than a string decoded some other way.
  if (e == kCFStringEncodingInvalidId) return nullptr;
  return CFStringCreateWithCString(nullptr, cstr, e);
}

CFStringRef createWithBytes(const void *bytes, NSUInteger length, NSStringEncoding enc) {
  CFStringEncoding e = cfEncoding(enc);
  if (e == kCFStringEncodingInvalidId) return nullptr;
  // The final true treats the bytes as an external representation, so a leading byte-order mark is
  // read and dropped.
  return CFStringCreateWithBytes(nullptr, static_cast<const UInt8 *>(bytes), static_cast<CFIndex>(length), e, true);
}

CFStringRef createWithData(const NSData *data, NSStringEncoding enc) {
  // nil data makes an empty string instead of failing.
  if (!data) return CFStringCreateWithCharacters(nullptr, nullptr, 0);
  return createWithBytes(CFDataGetBytePtr(data), static_cast<NSUInteger>(CFDataGetLength(data)), enc);
}

CFStringRef createWithFormat(const NSString *format, va_list ap) {
  return CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, ap);
}

// An immutable result made by editing a mutable copy of s.
template <class F>
NSString *edited(const NSString *s, F edit) {
  // The mutable copy is owned by m and freed on return; only the immutable copy made after editing
  // is handed out.
  ps::CFRef<CFMutableStringRef> m(CFStringCreateMutableCopy(nullptr, 0, s));
  if (!m) return nullptr;
  edit(m.get());
  return pooled<NSString>(CFStringCreateCopy(nullptr, m.get()));
}

// Leading white space, as the numeric parsers skip it.
bool isSpace(UniChar c) {
  // ASCII space, tab through carriage return, no-break space, the Unicode space characters, the
  // line and paragraph separators, and next line.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0x85;
}

std::vector<UniChar> unitsOf(const NSString *s) {
  // Copies every UTF-16 unit of s into a vector sized to its length.
  std::vector<UniChar> u(static_cast<size_t>(CFStringGetLength(s)));
  CFStringGetCharacters(s, CFRangeMake(0, static_cast<CFIndex>(u.size())), u.data());
  return u;
}

long long parseInteger(const NSString *s, long long lo, long long hi) {
  std::vector<UniChar> u = unitsOf(s);
  // After leading white space comes at most one sign, then decimal digits up to the first other
  // character: " -12ab" reads as -12, and text with no digits as 0.
  size_t i = 0, n = u.size();
  while (i < n && isSpace(u[i])) ++i;
  bool negative = false;
  if (i < n && (u[i] == '+' || u[i] == '-')) negative = u[i++] == '-';
  unsigned long long v = 0;
  bool overflow = false;
  for (; i < n && u[i] >= '0' && u[i] <= '9'; ++i) {
    unsigned d = u[i] - '0';
    // v * 10 + d exceeds ULLONG_MAX exactly when v > (ULLONG_MAX - d) / 10; after the first
    // overflow v stays put while the remaining digits are still consumed.
    if (v > (ULLONG_MAX - d) / 10) overflow = true;
    if (!overflow) v = v * 10 + d;
  }
  if (negative) {
    // -(lo + 1) + 1 is the magnitude of lo without overflowing long long: for LLONG_MIN it is
    // 2^63, and any larger magnitude clamps to lo.
    if (overflow || v > static_cast<unsigned long long>(-(lo + 1)) + 1) return lo;
    // Negating v - 1 and subtracting one keeps v = 2^63 from being cast to long long: it yields
    // -(2^63 - 1) - 1, which is LLONG_MIN.
    return v == 0 ? 0 : -static_cast<long long>(v - 1) - 1;
  }
  // Positive values above hi clamp to it: "99999999999999999999" gives LLONG_MAX for
  // longLongValue.
  if (overflow || v > static_cast<unsigned long long>(hi)) return hi;
  return static_cast<long long>(v);
}

// A C-string buffer that lives as long as the autorelease pool it is put in.
class PSCStringBuffer final : public NSObject {
 public:
  // The object owns its own copy of the bytes, so c_str stays valid for as long as the object
  // does.
  explicit PSCStringBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
  const char *c_str() const { return bytes_.c_str(); }

 private:
  std::string bytes_;
};

// Text in an encoding, NUL-terminated, valid while the current pool lives; nullptr when it
// cannot be converted.
const char *pooledCString(const NSString *s, CFStringEncoding enc) {
  if (enc == kCFStringEncodingInvalidId) return nullptr;
  const char *direct = CFStringGetCStringPtr(s, enc);
  // A mutable string's storage may change while the pointer is held, so mutable strings always
  // take the copying path below.
  if (direct && !s->isKindOfClass(NSMutableString::class_())) {
    // The string's own storage: keep the string alive as long as the pool.
    s->retain();
    s->autorelease();
    return direct;
  }
  CFIndex len = CFStringGetLength(s);
  CFIndex size = 0;
  // A first pass with no buffer only measures; with no loss byte it stops at the first character
  // the encoding cannot hold, and a count short of len means failure.
  if (CFStringGetBytes(s, CFRangeMake(0, len), enc, 0, false, nullptr, 0, &size) != len) return nullptr;
  // std::string keeps a NUL after its size bytes, so the copy is terminated although
  // CFStringGetBytes writes none.
  std::string bytes(static_cast<size_t>(size), '\0');
  CFStringGetBytes(s, CFRangeMake(0, len), enc, 0, false, reinterpret_cast<UInt8 *>(bytes.data()), size, &size);
  // The buffer object is autoreleased, so the returned pointer lives until the pool drains, as in
  // the direct case.
  auto *b = new PSCStringBuffer(std::move(bytes));
  b->autorelease();
  return b->c_str();
}

}  // namespace

// ---- Class-side constructors -----------------------------------------------------------
// The C++ statics make NSString instances; the registered factories make instances of the
// class the message is sent to.

NSString *NSString::string() { return pooled<NSString>(alloc()->init()); }
PS_FACTORY(NSString, string, init);

// Each C++ static allocates through NSString's own alloc, runs the matching initialiser on the
// blank and passes the result to pooled.
NSString *NSString::stringWithString_(const NSString *s) { return pooled<NSString>(alloc()->initWithString_(s)); }
PS_FACTORY(NSString, stringWithString_, initWithString_);

NSString *NSString::stringWithUTF8String_(const char *utf8) {
  return pooled<NSString>(alloc()->initWithUTF8String_(utf8));
}
PS_FACTORY(NSString, stringWithUTF8String_, initWithUTF8String_);

NSString *NSString::stringWithCString_encoding_(const char *cstr, NSStringEncoding enc) {
  return pooled<NSString>(alloc()->initWithCString_encoding_(cstr, enc));
}
PS_FACTORY(NSString, stringWithCString_encoding_, initWithCString_encoding_);

NSString *NSString::stringWithCharacters_length_(const unichar *chars, NSUInteger length) {
  return pooled<NSString>(alloc()->initWithCharacters_length_(chars, length));
}
PS_FACTORY(NSString, stringWithCharacters_length_, initWithCharacters_length_);

NSString *NSString::stringWithFormat_(const NSString *format, ...) {
  // ap must be used up by stringWithFormat_arguments_ before va_end closes it.
  va_list ap;
  va_start(ap, format);
  NSString *s = stringWithFormat_arguments_(format, ap);
  va_end(ap);
  return s;
}
PS_VARIADIC_FACTORY(NSString, stringWithFormat_, initWithFormat_arguments_);

NSString *NSString::stringWithFormat_arguments_(const NSString *format, va_list args) {
  return pooled<NSString>(alloc()->initWithFormat_arguments_(format, args));
}
PS_METHOD_IMP(NSString, true, "stringWithFormat_arguments_",
              +[](id cls, SEL, const NSString *format, va_list args) -> NSString * {
                // The lambda allocates from the class that received the message and runs the
                // va_list initialiser on that blank.
                NSObject *blank = static_cast<const NSClass *>(cls)->allocInstance();
                return pooled<NSString>(static_cast<NSString *>(blank)->initWithFormat_arguments_(format, args));
              });

// ---- Initialisers ------------------------------------------------------------------------

NSString *NSString::init() {
  // An empty string: zero characters from a null buffer.
  return static_cast<NSString *>(ps::initWith(this, CFStringCreateWithCharacters(nullptr, nullptr, 0)));
}
PS_METHOD(NSString, init);

NSString *NSString::initWithString_(const NSString *s) {
  if (!s) ps::refuseInit(this, "-[NSString initWithString:]: nil argument");
  return static_cast<NSString *>(ps::initWith(this, CFStringCreateCopy(nullptr, s)));
}
PS_METHOD(NSString, initWithString_);

NSString *NSString::initWithUTF8String_(const char *utf8) {
  if (!utf8) ps::refuseInit(this, "-[NSString initWithUTF8String:]: NULL cString");
  // Text that is not valid UTF-8 yields null from CF, which goes on to ps::initWith.
  return static_cast<NSString *>(ps::initWith(this, CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8)));
}
PS_METHOD(NSString, initWithUTF8String_);

NSString *NSString::initWithCString_encoding_(const char *cstr, NSStringEncoding enc) {
  if (!cstr) ps::refuseInit(this, "-[NSString initWithCString:encoding:]: NULL cString");
  return static_cast<NSString *>(ps::initWith(this, createWithCString(cstr, enc)));
}
PS_METHOD(NSString, initWithCString_encoding_);

NSString *NSString::initWithCharacters_length_(const unichar *chars, NSUInteger length) {
  // A null buffer is accepted only with length 0, giving an empty string.
  if (!chars && length) ps::refuseInit(this, "-[NSString initWithCharacters:length:]: NULL characters");
  return static_cast<NSString *>(
      ps::initWith(this, CFStringCreateWithCharacters(nullptr, chars, static_cast<CFIndex>(length))));
}
PS_METHOD(NSString, initWithCharacters_length_);

NSString *NSString::initWithBytes_length_encoding_(const void *bytes, NSUInteger length, NSStringEncoding enc) {
  // The same rule as for characters: null bytes are refused only when a length is given.
  if (!bytes && length) ps::refuseInit(this, "-[NSString initWithBytes:length:encoding:]: NULL bytes");
  return static_cast<NSString *>(ps::initWith(this, createWithBytes(bytes, length, enc)));
}
PS_METHOD(NSString, initWithBytes_length_encoding_);

NSString *NSString::initWithData_encoding_(const NSData *data, NSStringEncoding enc) {
  // Bytes that do not decode in the encoding give null from createWithData.
  return static_cast<NSString *>(ps::initWith(this, createWithData(data, enc)));
}
PS_METHOD(NSString, initWithData_encoding_);

NSString *NSString::initWithFormat_(const NSString *format, ...) {
  va_list ap;
  va_start(ap, format);
  NSString *s = initWithFormat_arguments_(format, ap);
  va_end(ap);
  return s;
}
PS_VARIADIC_METHOD(NSString, "initWithFormat:", initWithFormat_arguments_);

NSString *NSString::initWithFormat_arguments_(const NSString *format, va_list args) {
  if (!format) ps::refuseInit(this, "-[NSString initWithFormat:]: nil argument");
  return static_cast<NSString *>(ps::initWith(this, createWithFormat(format, args)));
}
PS_METHOD(NSString, initWithFormat_arguments_);

// ---- Characters and C strings ----------------------------------------------------------

NSUInteger NSString::length() const { return static_cast<NSUInteger>(CFStringGetLength(this)); }
PS_METHOD(NSString, length);

unichar NSString::characterAtIndex_(NSUInteger index) const {
  // Here an index equal to the length is out of bounds, unlike the index checks for substrings and
  // insertion.
  if (index >= length())
    NSException::raise(NSRangeException, "-[%s characterAtIndex:]: Index %lu out of bounds; string length %lu",
                       className(this), index, length());
  return CFStringGetCharacterAtIndex(this, static_cast<CFIndex>(index));
}
PS_METHOD(NSString, characterAtIndex_);

void NSString::getCharacters_range_(unichar *buffer, NSRange range) const {
  // The range is checked before the buffer, so a bad range raises NSRangeException even with a
  // null buffer; a null buffer is tolerated only for an empty range.
  checkRange(this, "getCharacters:range:", range);
  if (!buffer && range.length) nilArgument(this, "getCharacters:range:");
  CFStringGetCharacters(this, cfRange(range), buffer);
}
PS_METHOD(NSString, getCharacters_range_);

void NSString::getCharacters_(unichar *buffer) const { getCharacters_range_(buffer, NSMakeRange(0, length())); }
PS_METHOD(NSString, getCharacters_);

// The pointer lasts until the current pool drains; it is null when the text will not convert.
const char *NSString::UTF8String() const { return pooledCString(this, kCFStringEncodingUTF8); }
PS_METHOD(NSString, UTF8String);

const char *NSString::cStringUsingEncoding_(NSStringEncoding enc) const {
  return pooledCString(this, cfEncoding(enc));
}
PS_METHOD(NSString, cStringUsingEncoding_);

BOOL NSString::getCString_maxLength_encoding_(char *buffer, NSUInteger maxLength, NSStringEncoding enc) const {
  CFStringEncoding e = cfEncoding(enc);
  // A null buffer or an unknown encoding answers NO and leaves the buffer untouched.
  if (!buffer || e == kCFStringEncodingInvalidId) return NO;
  // maxLength counts the terminating NUL; clamping at LONG_MAX keeps the cast to CFIndex from
  // going negative, and CF answers false when the text plus NUL does not fit.
  CFIndex size = maxLength > LONG_MAX ? LONG_MAX : static_cast<CFIndex>(maxLength);
  return CFStringGetCString(this, buffer, size, e) ? YES : NO;
}
PS_METHOD(NSString, getCString_maxLength_encoding_);

NSUInteger NSString::lengthOfBytesUsingEncoding_(NSStringEncoding enc) const {
  CFStringEncoding e = cfEncoding(enc);
  CFIndex len = CFStringGetLength(this), used = 0;
  // A measuring pass that must convert all len characters without loss; 0 stands both for the
  // empty string and for text that cannot be converted, so "é" gives 2 in UTF-8 and 0 in ASCII.
  if (e == kCFStringEncodingInvalidId || CFStringGetBytes(this, CFRangeMake(0, len), e, 0, false, nullptr, 0, &used) != len)
    return 0;
  return static_cast<NSUInteger>(used);
}
PS_METHOD(NSString, lengthOfBytesUsingEncoding_);

NSUInteger NSString::maximumLengthOfBytesUsingEncoding_(NSStringEncoding enc) const {
  CFIndex n = CFStringGetMaximumSizeForEncoding(CFStringGetLength(this), cfEncoding(enc));
  // A negative answer from CF, such as kCFNotFound for a size that would overflow, becomes 0.
  return n < 0 ? 0 : static_cast<NSUInteger>(n);
}
PS_METHOD(NSString, maximumLengthOfBytesUsingEncoding_);

// ---- Encodings and data ----------------------------------------------------------------

NSStringEncoding NSString::fastestEncoding() const {
  // The CF encoding is turned back into its NS value.
  return CFStringConvertEncodingToNSStringEncoding(CFStringGetFastestEncoding(this));
}
PS_METHOD(NSString, fastestEncoding);

NSStringEncoding NSString::smallestEncoding() const {
  return CFStringConvertEncodingToNSStringEncoding(CFStringGetSmallestEncoding(this));
}
PS_METHOD(NSString, smallestEncoding);

BOOL NSString::canBeConvertedToEncoding_(NSStringEncoding enc) const {
  CFStringEncoding e = cfEncoding(enc);
  CFIndex len = CFStringGetLength(this);
  // Every character must convert with no loss byte: "ü" can be converted to UTF-8 but not to
  // ASCII.
  return e != kCFStringEncodingInvalidId && CFStringIsEncodingAvailable(e) &&
                 CFStringGetBytes(this, CFRangeMake(0, len), e, 0, false, nullptr, 0, nullptr) == len
             ? YES
             : NO;
}
PS_METHOD(NSString, canBeConvertedToEncoding_);

NSData *NSString::dataUsingEncoding_(NSStringEncoding enc) const {
  return dataUsingEncoding_allowLossyConversion_(enc, NO);
}
PS_METHOD(NSString, dataUsingEncoding_);

NSData *NSString::dataUsingEncoding_allowLossyConversion_(NSStringEncoding enc, BOOL lossy) const {
  CFStringEncoding e = cfEncoding(enc);
  if (e == kCFStringEncodingInvalidId) return nullptr;
  // With lossy set, unconvertible characters become '?'; without it the conversion fails and the
  // result is null.
  return pooled<NSData>(CFStringCreateExternalRepresentation(nullptr, this, e, lossy ? '?' : 0));
}
PS_METHOD(NSString, dataUsingEncoding_allowLossyConversion_);

const NSStringEncoding *NSString::availableStringEncodings() {
  // The list is built once, on the first call, from CF's list, which ends at
  // kCFStringEncodingInvalidId.
  static const std::vector<NSStringEncoding> list = [] {
    std::vector<NSStringEncoding> v;
    for (const CFStringEncoding *e = CFStringGetListOfAvailableEncodings(); e && *e != kCFStringEncodingInvalidId;
         ++e)
      v.push_back(CFStringConvertEncodingToNSStringEncoding(*e));
    // A 0 entry ends the returned array for callers that walk it.
    v.push_back(0);
    return v;
  }();
  return list.data();
}
PS_CLASS_METHOD(NSString, availableStringEncodings);

NSStringEncoding NSString::defaultCStringEncoding() {
  return CFStringConvertEncodingToNSStringEncoding(CFStringGetSystemEncoding());
}
PS_CLASS_METHOD(NSString, defaultCStringEncoding);

NSString *NSString::localizedNameOfStringEncoding_(NSStringEncoding enc) {
  CFStringRef name = CFStringGetNameOfEncoding(cfEncoding(enc));
  // An unknown encoding gives an empty constant string rather than nil; the name is returned as CF
  // gives it, not pooled.
  return const_cast<NSString *>(name ? name : CFSTR(""));
}
PS_CLASS_METHOD(NSString, localizedNameOfStringEncoding_);

// ---- Searching -------------------------------------------------------------------------

NSRange NSString::rangeOfString_(const NSString *s) const {
  // Searches the whole string; options 0 mean a non-literal search after cfOptions.
  return rangeOfString_options_range_(s, 0, NSMakeRange(0, length()));
}
PS_METHOD(NSString, rangeOfString_);

NSRange NSString::rangeOfString_options_(const NSString *s, NSStringCompareOptions mask) const {
  return rangeOfString_options_range_(s, mask, NSMakeRange(0, length()));
}
PS_METHOD(NSString, rangeOfString_options_);

NSRange NSString::rangeOfString_options_range_(const NSString *s, NSStringCompareOptions mask, NSRange range) const {
  if (!s) nilArgument(this, "rangeOfString:options:range:");
  checkRange(this, "rangeOfString:options:range:", range);
  CFRange found;
  // A miss answers {NSNotFound, 0}; a found range is in the receiver's own indexes.
  if (!CFStringFindWithOptions(this, s, cfRange(range), cfOptions(mask), &found)) return NSMakeRange(NSNotFound, 0);
  return nsRange(found);
}
PS_METHOD(NSString, rangeOfString_options_range_);

// A nil prefix or suffix answers NO.
BOOL NSString::hasPrefix_(const NSString *s) const { return s && CFStringHasPrefix(this, s) ? YES : NO; }
PS_METHOD(NSString, hasPrefix_);

BOOL NSString::hasSuffix_(const NSString *s) const { return s && CFStringHasSuffix(this, s) ? YES : NO; }
PS_METHOD(NSString, hasSuffix_);

NSRange NSString::lineRangeForRange_(NSRange range) const {
  checkRange(this, "lineRangeForRange:", range);
  CFIndex begin = 0, end = 0;
  // The range is widened to whole lines, terminator included: in "ab\ncd", {4, 0} becomes {3, 2}
  // and {1, 0} becomes {0, 3}.
  CFStringGetLineBounds(this, cfRange(range), &begin, &end, nullptr);
  return NSMakeRange(static_cast<NSUInteger>(begin), static_cast<NSUInteger>(end - begin));
}
PS_METHOD(NSString, lineRangeForRange_);

NSRange NSString::rangeOfComposedCharacterSequenceAtIndex_(NSUInteger index) const {
  if (index >= length())
    NSException::raise(NSRangeException,
                       "-[%s rangeOfComposedCharacterSequenceAtIndex:]: Index %lu out of bounds; string length %lu",
                       className(this), index, length());
  // A base letter followed by a combining mark counts as one sequence: in "e" plus U+0301, index 1
  // gives {0, 2}.
  return nsRange(CFStringGetRangeOfComposedCharactersAtIndex(this, static_cast<CFIndex>(index)));
}
PS_METHOD(NSString, rangeOfComposedCharacterSequenceAtIndex_);

// ---- Comparing -------------------------------------------------------------------------

BOOL NSString::isEqualToString_(const NSString *s) const { return s && CFEqual(this, s) ? YES : NO; }
PS_METHOD(NSString, isEqualToString_);

NSComparisonResult NSString::compare_(const NSString *s) const {
  // With no range given, the receiver's full length sets the range; the argument's length plays no
  // part in it.
  return compare_options_range_(s, 0, NSMakeRange(0, length()));
}

NSComparisonResult NSString::compare_options_(const NSString *s, NSStringCompareOptions mask) const {
  return compare_options_range_(s, mask, NSMakeRange(0, length()));
}
PS_METHOD(NSString, compare_options_);

NSComparisonResult NSString::compare_options_range_(const NSString *s, NSStringCompareOptions mask,
                                                     NSRange range) const {
  checkRange(this, "compare:options:range:", range);
  // The range is checked first, so a bad range raises even when s is nil; a nil s sorts before the
  // receiver.
  if (!s) return NSOrderedDescending;
  // CF's result values are taken as NSComparisonResult directly; only the receiver is cut to the
  // range, while s is compared whole.
  return static_cast<NSComparisonResult>(CFStringCompareWithOptions(this, s, cfRange(range), cfOptions(mask)));
}
PS_METHOD(NSString, compare_options_range_);

NSComparisonResult NSString::caseInsensitiveCompare_(const NSString *s) const {
  return compare_options_(s, NSCaseInsensitiveSearch);
}

// The localized forms use the same non-localized comparison as compare_ and
// caseInsensitiveCompare_.
NSComparisonResult NSString::localizedCompare_(const NSString *s) const { return compare_(s); }

NSComparisonResult NSString::localizedCaseInsensitiveCompare_(const NSString *s) const {
  return caseInsensitiveCompare_(s);
}

// ---- Substrings and derived strings ----------------------------------------------------

NSString *NSString::substringWithRange_(NSRange range) const {
  checkRange(this, "substringWithRange:", range);
  return pooled<NSString>(CFStringCreateWithSubstring(nullptr, this, cfRange(range)));
}
PS_METHOD(NSString, substringWithRange_);

NSString *NSString::substringFromIndex_(NSUInteger index) const {
  // The index may equal the length, giving an empty string.
  checkIndex(this, "substringFromIndex:", index, length());
  return substringWithRange_(NSMakeRange(index, length() - index));
}
PS_METHOD(NSString, substringFromIndex_);

NSString *NSString::substringToIndex_(NSUInteger index) const {
  checkIndex(this, "substringToIndex:", index, length());
  return substringWithRange_(NSMakeRange(0, index));
}
PS_METHOD(NSString, substringToIndex_);

NSArray *NSString::componentsSeparatedByString_(const NSString *separator) const {
  if (!separator) nilArgument(this, "componentsSeparatedByString:");
  // A separator that never occurs gives a one-element array holding the whole string.
  return pooled<NSArray>(CFStringCreateArrayBySeparatingStrings(nullptr, this, separator));
}
PS_METHOD(NSString, componentsSeparatedByString_);

NSString *NSString::stringByAppendingString_(const NSString *s) const {
  if (!s) nilArgument(this, "stringByAppendingString:");
  // The two strings are joined through a "%@%@" format.
  return pooled<NSString>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%@"), this, s));
}
PS_METHOD(NSString, stringByAppendingString_);

namespace {

// The va_list forms behind the variadic methods, for their message bindings.
NSString *appendingFormat(const NSString *self, const NSString *format, va_list ap) {
  if (!format) nilArgument(self, "stringByAppendingFormat:");
  // A format that CF cannot build answers null instead of appending anything.
  ps::CFRef<CFStringRef> tail(createWithFormat(format, ap));
  if (!tail) return nullptr;
  return self->stringByAppendingString_(tail.get());
}

void appendFormat(NSMutableString *self, const NSString *format, va_list ap) {
  if (!format) nilArgument(self, "appendFormat:");
  // The formatted text is appended to the receiver in place.
  CFStringAppendFormatAndArguments(self, nullptr, format, ap);
}

}  // namespace

NSString *NSString::stringByAppendingFormat_(const NSString *format, ...) const {
  va_list ap;
  va_start(ap, format);
  ps::rt::VaEnd end{ap};
  return appendingFormat(this, format, ap);
}
PS_METHOD_IMP(NSString, false, "stringByAppendingFormat_", &ps::rt::VaThunk<&appendingFormat>::call);

NSString *NSString::stringByReplacingOccurrencesOfString_withString_(const NSString *target,
                                                                     const NSString *replacement) const {
  // Replaces across the whole string with options 0, which cfOptions turns into a non-literal
  // search.
  return stringByReplacingOccurrencesOfString_withString_options_range_(target, replacement, 0,
                                                                        NSMakeRange(0, length()));
}
PS_METHOD(NSString, stringByReplacingOccurrencesOfString_withString_);

NSString *NSString::stringByReplacingOccurrencesOfString_withString_options_range_(const NSString *target,
                                                                                   const NSString *replacement,
                                                                                   NSStringCompareOptions options,
                                                                                   NSRange range) const {
  if (!target || !replacement) nilArgument(this, "stringByReplacingOccurrencesOfString:withString:options:range:");
  checkRange(this, "stringByReplacingOccurrencesOfString:withString:options:range:", range);
  return edited(this, [&](CFMutableStringRef m) {
    // Every match inside the range is replaced; the count CF returns is not used here.
    CFStringFindAndReplace(m, target, replacement, cfRange(range), cfOptions(options));
  });
}
PS_METHOD(NSString, stringByReplacingOccurrencesOfString_withString_options_range_);

NSString *NSString::stringByReplacingCharactersInRange_withString_(NSRange range, const NSString *replacement) const {
  if (!replacement) nilArgument(this, "stringByReplacingCharactersInRange:withString:");
  checkRange(this, "stringByReplacingCharactersInRange:withString:", range);
  return edited(this, [&](CFMutableStringRef m) { CFStringReplace(m, cfRange(range), replacement); });
}
PS_METHOD(NSString, stringByReplacingCharactersInRange_withString_);

NSString *NSString::stringByPaddingToLength_withString_startingAtIndex_(NSUInteger newLength, const NSString *pad,
                                                                        NSUInteger padIndex) const {
  if (!pad) nilArgument(this, "stringByPaddingToLength:withString:startingAtIndex:");
  // newLength is capped at LONG_MAX so the cast to CFIndex stays positive.
  if (newLength > static_cast<NSUInteger>(LONG_MAX))
    NSException::raise(NSRangeException, "-[%s stringByPaddingToLength:withString:startingAtIndex:]: length %lu too big",
                       className(this), newLength);
  // The pad index matters only when the string grows; when newLength is at most the length the
  // string is just truncated, so any padIndex is accepted, while an empty pad with growth always
  // raises.
  if (padIndex >= pad->length() && newLength > length())
    NSException::raise(NSRangeException,
                       "-[%s stringByPaddingToLength:withString:startingAtIndex:]: pad index %lu out of bounds",
                       className(this), padIndex);
  return edited(this, [&](CFMutableStringRef m) {
    // For example, "ab" to length 5 with pad "xyz" from index 1 gives "abyzx".
    CFStringPad(m, pad, static_cast<CFIndex>(newLength), static_cast<CFIndex>(padIndex));
  });
}
PS_METHOD(NSString, stringByPaddingToLength_withString_startingAtIndex_);

NSString *NSString::uppercaseString() const {
  // A null locale gives case mapping that does not depend on a locale.
  return edited(this, [](CFMutableStringRef m) { CFStringUppercase(m, nullptr); });
}
PS_METHOD(NSString, uppercaseString);

NSString *NSString::lowercaseString() const {
  return edited(this, [](CFMutableStringRef m) { CFStringLowercase(m, nullptr); });
}
PS_METHOD(NSString, lowercaseString);

NSString *NSString::capitalizedString() const {
  return edited(this, [](CFMutableStringRef m) { CFStringCapitalize(m, nullptr); });
}
PS_METHOD(NSString, capitalizedString);

NSString *NSString::decomposedStringWithCanonicalMapping() const {
  // Canonical decomposition, form D: "é" as one unit becomes "e" followed by U+0301.
  return edited(this, [](CFMutableStringRef m) { CFStringNormalize(m, kCFStringNormalizationFormD); });
}
PS_METHOD(NSString, decomposedStringWithCanonicalMapping);

NSString *NSString::precomposedStringWithCanonicalMapping() const {
  // Canonical composition, form C, the reverse of form D.
  return edited(this, [](CFMutableStringRef m) { CFStringNormalize(m, kCFStringNormalizationFormC); });
}
PS_METHOD(NSString, precomposedStringWithCanonicalMapping);

// ---- Numeric values --------------------------------------------------------------------

int NSString::intValue() const { return CFStringGetIntValue(this); }
PS_METHOD(NSString, intValue);

// intValue is left to CFStringGetIntValue, while integerValue and longLongValue clamp through
// parseInteger; NSInteger takes the long range.
NSInteger NSString::integerValue() const { return static_cast<NSInteger>(parseInteger(this, LONG_MIN, LONG_MAX)); }
PS_METHOD(NSString, integerValue);

long long NSString::longLongValue() const { return parseInteger(this, LLONG_MIN, LLONG_MAX); }
PS_METHOD(NSString, longLongValue);

float NSString::floatValue() const { return static_cast<float>(CFStringGetDoubleValue(this)); }
PS_METHOD(NSString, floatValue);

double NSString::doubleValue() const { return CFStringGetDoubleValue(this); }
PS_METHOD(NSString, doubleValue);

BOOL NSString::boolValue() const {
  std::vector<UniChar> u = unitsOf(this);
  size_t i = 0, n = u.size();
  while (i < n && isSpace(u[i])) ++i;
  // After white space and one sign, leading zeros are skipped and the first remaining character
  // decides: "  +007" and "yes" give YES, while "-0", "no" and "" give NO.
  if (i < n && (u[i] == '+' || u[i] == '-')) ++i;
  while (i < n && u[i] == '0') ++i;
  if (i == n) return NO;
  UniChar c = u[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9') ? YES : NO;
}
PS_METHOD(NSString, boolValue);

// ---- NSMutableString -------------------------------------------------------------------

NSMutableString *NSMutableString::string() { return pooled<NSMutableString>(alloc()->init()); }

NSMutableString *NSMutableString::stringWithCapacity_(NSUInteger capacity) {
  return pooled<NSMutableString>(alloc()->initWithCapacity_(capacity));
}
PS_FACTORY(NSMutableString, stringWithCapacity_, initWithCapacity_);

NSMutableString *NSMutableString::stringWithString_(const NSString *s) {
  // These statics allocate from NSMutableString and run the inherited initialisers on that blank.
  return pooled<NSMutableString>(alloc()->initWithString_(s));
}

NSMutableString *NSMutableString::stringWithUTF8String_(const char *utf8) {
  return pooled<NSMutableString>(alloc()->initWithUTF8String_(utf8));
}

NSMutableString *NSMutableString::stringWithCString_encoding_(const char *cstr, NSStringEncoding enc) {
  return pooled<NSMutableString>(alloc()->initWithCString_encoding_(cstr, enc));
}

NSMutableString *NSMutableString::stringWithCharacters_length_(const unichar *chars, NSUInteger length) {
  return pooled<NSMutableString>(alloc()->initWithCharacters_length_(chars, length));
}

NSMutableString *NSMutableString::stringWithFormat_(const NSString *format, ...) {
  va_list ap;
  va_start(ap, format);
  // The NSMutableString blank goes through NSString's initialiser, which is typed NSString *,
  // hence the pooled<NSMutableString> conversion afterwards.
  NSString *s = alloc()->initWithFormat_arguments_(format, ap);
  va_end(ap);
  return pooled<NSMutableString>(s);
}

NSMutableString *NSMutableString::initWithCapacity_(NSUInteger) {
  // The capacity is not used; the string starts empty through init.
  return static_cast<NSMutableString *>(init());
}
PS_METHOD(NSMutableString, initWithCapacity_);

void NSMutableString::appendString_(const NSString *s) {
  if (!s) nilArgument(this, "appendString:");
  CFStringAppend(this, s);
}
PS_METHOD(NSMutableString, appendString_);

void NSMutableString::appendFormat_(const NSString *format, ...) {
  va_list ap;
  va_start(ap, format);
  ps::rt::VaEnd end{ap};
  appendFormat(this, format, ap);
}
PS_METHOD_IMP(NSMutableString, false, "appendFormat_", &ps::rt::VaThunk<&appendFormat>::call);

void NSMutableString::insertString_atIndex_(const NSString *s, NSUInteger index) {
  if (!s) nilArgument(this, "insertString:atIndex:");
  // An index equal to the length appends at the end.
  checkIndex(this, "insertString:atIndex:", index, length());
  CFStringInsert(this, static_cast<CFIndex>(index), s);
}
PS_METHOD(NSMutableString, insertString_atIndex_);

void NSMutableString::deleteCharactersInRange_(NSRange range) {
  checkRange(this, "deleteCharactersInRange:", range);
  CFStringDelete(this, cfRange(range));
}
PS_METHOD(NSMutableString, deleteCharactersInRange_);

void NSMutableString::replaceCharactersInRange_withString_(NSRange range, const NSString *s) {
  if (!s) nilArgument(this, "replaceCharactersInRange:withString:");
  checkRange(this, "replaceCharactersInRange:withString:", range);
  CFStringReplace(this, cfRange(range), s);
}
PS_METHOD(NSMutableString, replaceCharactersInRange_withString_);

void NSMutableString::setString_(const NSString *s) {
  if (!s) {
    // nil empties the string instead of raising, unlike the other mutators.
    CFStringDelete(this, CFRangeMake(0, CFStringGetLength(this)));
    return;
  }
  CFStringReplaceAll(this, s);
}
PS_METHOD(NSMutableString, setString_);

NSUInteger NSMutableString::replaceOccurrencesOfString_withString_options_range_(const NSString *target,
                                                                                const NSString *replacement,
                                                                                NSStringCompareOptions options,
                                                                                NSRange range) {
  if (!target || !replacement) nilArgument(this, "replaceOccurrencesOfString:withString:options:range:");
  checkRange(this, "replaceOccurrencesOfString:withString:options:range:", range);
  // Answers the number of replacements CFStringFindAndReplace made within the range.
  return static_cast<NSUInteger>(CFStringFindAndReplace(this, target, replacement, cfRange(range), cfOptions(options)));
}
PS_METHOD(NSMutableString, replaceOccurrencesOfString_withString_options_range_);

// ---- File-system representation --------------------------------------------------------

const char *NSString::fileSystemRepresentation() const {
  // The same UTF-8 conversion as UTF8String, but a failure raises instead of answering null.
  const char *p = pooledCString(this, kCFStringEncodingUTF8);
  if (!p)
    NSException::raise(NSCharacterConversionException,
                       "-[%s fileSystemRepresentation]: the string cannot be converted to a file name", className(this));
  return p;
}
PS_METHOD(NSString, fileSystemRepresentation);

BOOL NSString::getFileSystemRepresentation_maxLength_(char *buffer, NSUInteger maxLength) const {
  if (!buffer) return NO;
  // Capped as in getCString:maxLength:encoding:; a buffer too small for the text plus its
  // terminator gives NO.
  CFIndex size = maxLength > LONG_MAX ? LONG_MAX : static_cast<CFIndex>(maxLength);
  return CFStringGetFileSystemRepresentation(this, buffer, size) ? YES : NO;
}
PS_METHOD(NSString, getFileSystemRepresentation_maxLength_);
