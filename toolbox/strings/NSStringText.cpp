// NSStringText.cpp: the null-safe string tests, searching, line splitting, splitting at an
// index, and the in-place edits of mutable strings with their derived copies.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSStringAdditions.h>

// Answers 1 for nil as well as for an empty string, so callers can treat a missing argument as
// empty text; appendPathComponent_ relies on this.
int NSStringIsVoid(CFStringRef string) { return !string || string->isEqualToString_(CFSTR("")) ? 1 : 0; }

// Two nil strings give 0, not 1: only two non-nil strings with equal text count as equal.
int NSStringIsEqual(CFStringRef a, CFStringRef b) { return a && b && a->isEqualToString_(b) ? 1 : 0; }

namespace FoundationsAdditions {

namespace {

// A search miss is location NSNotFound with length 0; both fields are checked, so only that exact
// pair counts as no match.
bool notFound(NSRange r) { return r.location == NSNotFound && r.length == 0; }

}  // namespace

// ---- Searching ----------------------------------------------------------------------------

BOOL contains_options_(const NSString *self, const NSString *s, NSStringCompareOptions options) {
  if (!self || !s) return NO;
  return ps::quietOperation(BOOL(NO), [&] { return notFound(self->rangeOfString_options_(s, options)) ? NO : YES; });
}

// Options 0 means a literal, case-sensitive search from the start.
BOOL contains_(const NSString *self, const NSString *s) { return contains_options_(self, s, 0); }

NSUInteger offsetAfterString_options_(const NSString *self, const NSString *s, NSStringCompareOptions options) {
  if (!self || !s) return NSNotFound;
  return ps::quietOperation(NSUInteger(NSNotFound), [&]() -> NSUInteger {
    NSRange r = self->rangeOfString_options_(s, options);
    // The offset just past the first match, e.g. "key=value" searching "=" finds location 3,
    // length 1, giving 4; nil arguments and misses give NSNotFound.
    return notFound(r) ? NSNotFound : r.location + r.length;
  });
}

NSUInteger offsetAfterString_(const NSString *self, const NSString *s) { return offsetAfterString_options_(self, s, 0); }

NSString *substringAfterString_options_(const NSString *self, const NSString *s, NSStringCompareOptions options) {
  if (!self || !s) return nil;
  return ps::guardOperation(&substringAfterString_options_, __LINE__, (NSString *)nil, [&]() -> NSString * {
    NSRange r = self->rangeOfString_options_(s, options);
    // The text after the first match, e.g. "a/b/c" after "/" gives "b/c"; a match at the very end
    // gives an empty string, a miss gives nil.
    return notFound(r) ? nil : self->substringFromIndex_(r.location + r.length);
  });
}

// ---- Lines and splitting ------------------------------------------------------------------

NSMutableArray *lines(const NSString *self) {
  if (!self) return nil;
  return ps::guardOperation(&lines, __LINE__, (NSMutableArray *)nil, [&]() -> NSMutableArray * {
    // The copy is owned by the CFRef and released when the lambda returns; only the array built
    // from it leaves this function.
    ps::CFRef<NSMutableString *> copy(static_cast<NSMutableString *>(NSMutableString::alloc()->initWithString_(self)));
    if (!copy) return nil;
    // CRLF must become LF before lone CRs are converted, or "a\r\nb" would turn into "a\n\nb" and
    // gain an empty line. A trailing line break leaves an empty last element.
    find_andReplaceAll_(copy.get(), CFSTR("\r\n"), CFSTR("\n"));
    find_andReplaceAll_(copy.get(), CFSTR("\r"), CFSTR("\n"));
    return NSMutableArray::arrayWithArray_(copy.get()->componentsSeparatedByString_(CFSTR("\n")));
  });
}

// Front gets the characters before index and back those from index on; an index past the length
// leaves both outputs untouched.
void devideAtIndex_front_back_(const NSString *self, NSUInteger index, NSString **front, NSString **back) {
  if (!self || !front || !back) return;
  ps::guardOperationVoid(&devideAtIndex_front_back_, __LINE__, [&] {
    NSUInteger length = self->length();
    if (index > length) return;
    NSMutableString *before = NSMutableString::stringWithString_(self);
    NSMutableString *after = NSMutableString::stringWithString_(self);
    if (!before || !after) return;
    // For "hello" and index 2, before drops range (2,3) and keeps "he", after drops range (0,2)
    // and keeps "llo".
    before->deleteCharactersInRange_(NSMakeRange(index, length - index));
    after->deleteCharactersInRange_(NSMakeRange(0, index));
    *front = before;
    *back = after;
  });
}

// ---- Derived copies -----------------------------------------------------------------------

NSMutableString *find_andReplaceAllString_(const NSString *self, const NSString *s, const NSString *replacement) {
  if (!self) return nil;
  // A nil s or replacement makes find_andReplaceAll_ return at once, so the caller gets an
  // unchanged copy of self.
  NSMutableString *copy = NSMutableString::stringWithString_(self);
  find_andReplaceAll_(copy, s, replacement);
  return copy;
}

NSMutableString *stringBySetLength_withFillString_(const NSString *self, NSUInteger length, const NSString *fill) {
  if (!self) return nil;
  NSMutableString *copy = NSMutableString::stringWithString_(self);
  setLength_withFillString_(copy, length, fill);
  return copy;
}

// ---- In-place edits -----------------------------------------------------------------------

void empty(NSMutableString *self) {
  if (self) self->setString_(CFSTR(""));
}

// Every occurrence, found from the end in ranges that shrink to the text before the last
// match, is replaced in one rebuild of the text: the same result as replacing each match as
// it is found, in time linear in the text's length.
NSUInteger find_andReplaceAll_(NSMutableString *self, const NSString *s, const NSString *replacement) {
  if (!self || !s || !replacement) return 0;
  return ps::guardOperation(&find_andReplaceAll_, __LINE__, NSUInteger(0), [&] {
    return self->replaceOccurrencesOfString_withString_options_range_(s, replacement, NSBackwardsSearch,
                                                                      NSMakeRange(0, self->length()));
  });
}

BOOL deleteIfStartWith_(NSMutableString *self, const NSString *s) {
  // For "foobar" and "foo" the text becomes "bar"; NO means the text was left as it was.
  if (!self || !s || !self->hasPrefix_(s)) return NO;
  self->deleteCharactersInRange_(NSMakeRange(0, s->length()));
  return YES;
}

BOOL deleteIfEndWith_(NSMutableString *self, const NSString *s) {
  if (!self || !s || !self->hasSuffix_(s)) return NO;
  NSUInteger n = s->length();
  // hasSuffix_ has already shown that n is at most the length, so this subtraction cannot wrap.
  self->deleteCharactersInRange_(NSMakeRange(self->length() - n, n));
  return YES;
}

NSString *deleteToSubstring_(NSMutableString *self, const NSString *marker) {
  if (!self || !marker) return nil;
  return ps::quietOperation((NSString *)nil, [&]() -> NSString * {
    NSRange r = self->rangeOfString_(marker);
    if (notFound(r)) return nil;
    // Returns the text before the marker and deletes that text along with the marker, e.g. "key:
    // value" with ": " returns "key" and leaves "value"; on a miss self is untouched.
    NSString *before = self->substringWithRange_(NSMakeRange(0, r.location));
    self->deleteCharactersInRange_(NSMakeRange(0, r.location + r.length));
    return before;
  });
}

void setLength_withFillString_(NSMutableString *self, NSUInteger length, const NSString *fill) {
  if (!self) return;
  // A missing or empty fill falls back to a space, so unit is never zero in the division below.
  if (!fill || fill->length() == 0) fill = CFSTR(" ");
  NSUInteger now = self->length();
  if (now < length) {
    // Enough whole repeats to reach the length; the cut below trims the last one.
    NSUInteger unit = fill->length();
    // Rounded-up division: from length 3 to 10 with fill "ab", 7 characters are needed, giving
    // (7+1)/2 = 4 repeats, 8 characters and a length of 11.
    NSUInteger repeats = (length - now + unit - 1) / unit;
    NSMutableString *pad = NSMutableString::stringWithCapacity_(repeats * unit);
    for (NSUInteger i = 0; i < repeats; ++i) pad->appendString_(fill);
    self->appendString_(pad);
    now = self->length();
  }
  // Cuts both an overlong padding (11 back to 10 above) and a string that was already longer than
  // the target.
  if (now > length) self->deleteCharactersInRange_(NSMakeRange(length, now - length));
}

void appendPathComponent_(NSMutableString *self, const NSString *component) {
  // A nil or empty component leaves the text unchanged rather than adding a separator.
  if (!self || NSStringIsVoid(component)) return;
  self->setString_(self->stringByAppendingPathComponent_(component));
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "contains:", contains_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "contains:options:", contains_options_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "offsetAfterString:", offsetAfterString_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "offsetAfterString:options:", offsetAfterString_options_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "substringAfterString:options:", substringAfterString_options_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "lines", lines);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "devideAtIndex:front:back:", devideAtIndex_front_back_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "find:andReplaceAllString:", find_andReplaceAllString_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "stringBySetLength:withFillString:",
                   stringBySetLength_withFillString_);
// The in-place edits are registered under NSMutableString only, while the searches and derived
// copies above are registered under NSString.
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "empty", empty);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "find:andReplaceAll:", find_andReplaceAll_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "deleteIfStartWith:", deleteIfStartWith_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "deleteIfEndWith:", deleteIfEndWith_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "deleteToSubstring:", deleteToSubstring_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "setLength:withFillString:", setLength_withFillString_);
PS_CATEGORY_METHOD(NSMutableString, FoundationsAdditions, "appendPathComponent:", appendPathComponent_);
