// nsstring_test.cpp: the NSString / NSMutableString methods: constructors, exceptions for
// bad ranges and nil, pool-lived C strings, comparison defaults, the selector runtime,
// numeric values, data and edits.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

// Every test runs inside its own autorelease pool.
class NSStringTest : public ::testing::Test {
 protected:
  // SetUp pushes a pool and TearDown pops it with the same token, so strings autoreleased by the
  // factories (through ns, stringWithFormat_ and the rest) live for the whole test body and are
  // freed when it ends.
  void SetUp() override { pool_ = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool_); }
  uintptr_t pool_ = 0;
};

// The string comes from a class factory and is never released by the caller; in these tests only
// results of alloc()->init... are released by hand.
NSString *ns(const char *utf8) { return NSString::stringWithUTF8String_(utf8); }
// Converting to std::string makes EXPECT_EQ compare text rather than pointers, and a nil string
// maps to the marker "<nil>" so a test can expect a nil result as plain text.
std::string u8(const NSString *s) { return s ? s->UTF8String() : "<nil>"; }

template <class F>
std::string raisedName(F f) {
  try {
    f();
  } catch (const NSException &e) {
    return u8(e.name());
  }
  return "<none>";
}

TEST_F(NSStringTest, ConstructorsGiveTheRightKindOfString) {
  // %@ takes an object, here a constant string, and %d an int, giving "x-3".
  EXPECT_EQ(u8(NSString::stringWithFormat_(CFSTR("%@-%d"), CFSTR("x"), 3)), "x-3");
  // A lone 0xFF byte is never valid UTF-8, so the factory returns nil; a null pointer, on the next
  // line, raises instead.
  EXPECT_EQ(NSString::stringWithUTF8String_("\xFF"), nullptr);
  EXPECT_EQ(raisedName([] { NSString::stringWithUTF8String_(nullptr); }), "NSInvalidArgumentException");
  // The bytes are decoded from the named encoding, so the single byte above 0x7F comes back
  // through UTF8String as a two-byte UTF-8 sequence.
  EXPECT_EQ(u8(NSString::stringWithCString_encoding_("caf\x8E", NSMacOSRomanStringEncoding)), "caf\xC3\xA9");
  const unichar u[] = {'h', 'i'};
  // Takes UTF-16 units and an explicit count, so the array needs no terminator.
  EXPECT_EQ(u8(NSString::stringWithCharacters_length_(u, 2)), "hi");
  EXPECT_EQ(NSString::string()->length(), 0u);

  NSMutableString *m = NSMutableString::stringWithString_(CFSTR("abc"));
  EXPECT_TRUE(m->isKindOfClass(NSMutableString::class_()));
  // stringWithString_ sent to NSString yields an immutable string even when the source is mutable,
  // while the same factories sent to NSMutableString, including stringWithFormat_, yield mutable
  // ones.
  NSString *frozen = NSString::stringWithString_(m);
  EXPECT_FALSE(frozen->isKindOfClass(NSMutableString::class_()));
  EXPECT_TRUE(frozen->isKindOfClass(NSString::class_()));
  EXPECT_TRUE(NSMutableString::stringWithFormat_(CFSTR("%d"), 1)->isKindOfClass(NSMutableString::class_()));

  // alloc/init hands back an owned object with a retain count of 1 rather than an autoreleased
  // one, so the test must release it.
  NSString *owned = NSString::alloc()->initWithFormat_(CFSTR("%s"), "own");
  EXPECT_EQ(owned->retainCount(), 1);
  owned->release();
}

TEST_F(NSStringTest, RangeErrorsAndNilArgumentsRaise) {
  NSString *s = ns("hello");
  NSMutableString *m = NSMutableString::stringWithString_(s);
  // Every raisedName call runs while the array is built, so all the failing calls happen before
  // any check; what labels the case in a failure message. With "hello" of length 5, index 5 is the
  // end: it is out of range for characterAtIndex_ but in range for substringFromIndex_, which
  // fails only at 6. In "huge range", 1 + ~0UL wraps to 0 in unsigned arithmetic, and the call
  // must still raise.
  struct Case {
    const char *what;
    std::string raised;
    const char *want;
  } cases[] = {
      {"substringWithRange", raisedName([&] { s->substringWithRange_(NSMakeRange(2, 10)); }), "NSRangeException"},
      {"huge range", raisedName([&] { s->substringWithRange_(NSMakeRange(1, ~0UL)); }), "NSRangeException"},
      {"characterAtIndex", raisedName([&] { s->characterAtIndex_(5); }), "NSRangeException"},
      {"substringFromIndex", raisedName([&] { s->substringFromIndex_(6); }), "NSRangeException"},
      {"rangeOfString range", raisedName([&] { s->rangeOfString_options_range_(CFSTR("l"), 0, NSMakeRange(4, 2)); }),
       "NSRangeException"},
      {"rangeOfString nil", raisedName([&] { s->rangeOfString_(nullptr); }), "NSInvalidArgumentException"},
      {"appending nil", raisedName([&] { s->stringByAppendingString_(nullptr); }), "NSInvalidArgumentException"},
      {"components nil", raisedName([&] { s->componentsSeparatedByString_(nullptr); }), "NSInvalidArgumentException"},
      {"delete", raisedName([&] { m->deleteCharactersInRange_(NSMakeRange(3, 3)); }), "NSRangeException"},
      {"insert", raisedName([&] { m->insertString_atIndex_(CFSTR("x"), 6); }), "NSRangeException"},
      {"insert nil", raisedName([&] { m->insertString_atIndex_(nullptr, 0); }), "NSInvalidArgumentException"},
      {"append nil", raisedName([&] { m->appendString_(nullptr); }), "NSInvalidArgumentException"},
      {"replace", raisedName([&] { m->replaceCharactersInRange_withString_(NSMakeRange(5, 1), CFSTR("x")); }),
       "NSRangeException"},
      {"getCharacters", raisedName([&] { unichar b[8]; s->getCharacters_range_(b, NSMakeRange(0, 6)); }),
       "NSRangeException"},
  };
  // Each recorded name must match the expected exception. The edits on m all raise, so none of
  // them may leave a partial change behind.
  for (const Case &c : cases) EXPECT_EQ(c.raised, c.want) << c.what;
  EXPECT_EQ(u8(m), "hello");  // nothing changed by the failed edits
  // Boundary cases that are in range.
  EXPECT_EQ(u8(s->substringFromIndex_(5)), "");
  // Index 5 equals the length, so substringToIndex_ returns the whole string.
  EXPECT_EQ(u8(s->substringToIndex_(5)), "hello");
  // The range (1, 3) covers indices 1 to 3 of "hello", which is "ell".
  EXPECT_EQ(u8(s->substringWithRange_(NSMakeRange(1, 3))), "ell");
}

TEST_F(NSStringTest, UTF8StringLivesAsLongAsThePool) {
  NSMutableString *m = NSMutableString::stringWithString_(CFSTR("first"));
  // p is taken before the string changes. The next checks show that the old buffer stays readable
  // and unchanged after setString_, because it lives until the pool pops and is not tied to the
  // string's current contents.
  const char *p = m->UTF8String();
  m->setString_(CFSTR("second, longer text"));
  EXPECT_STREQ(p, "first");
  EXPECT_STREQ(m->UTF8String(), "second, longer text");

  // An immutable string's own ASCII storage is kept alive by the pool, not by its owner.
  const char *q;
  {
    // An inner pool bounds q's lifetime. t is released at once, yet q stays readable until
    // PSAutoreleasePoolPop(inner); q must not be read after that pop.
    uintptr_t inner = PSAutoreleasePoolPush();
    NSString *t = NSString::alloc()->initWithUTF8String_("temporary");
    q = t->UTF8String();
    t->release();
    EXPECT_STREQ(q, "temporary");
    PSAutoreleasePoolPop(inner);
  }
  // ASCII cannot represent the non-ASCII character, so the call returns nil. Latin-1 can, and
  // encodes it as the single byte the next line expects.
  EXPECT_EQ(ns("caf\xC3\xA9")->cStringUsingEncoding_(NSASCIIStringEncoding), nullptr);
  EXPECT_STREQ(ns("caf\xC3\xA9")->cStringUsingEncoding_(NSISOLatin1StringEncoding), "caf\xE9");
  // 0xD800 is a high surrogate with no low surrogate after it, which UTF-8 cannot encode, so
  // UTF8String returns nil.
  const unichar lone[] = {'a', 0xD800};
  EXPECT_EQ(NSString::stringWithCharacters_length_(lone, 2)->UTF8String(), nullptr);
}

TEST_F(NSStringTest, GetCStringRespectsTheCallersBuffer) {
  NSString *s = ns("abcdef");
  testsupport::Guarded small(6);
  // maxLength counts the terminating NUL: "abcdef" needs 7 bytes, so a limit of 6 fails and a
  // limit of 7 succeeds.
  EXPECT_FALSE(s->getCString_maxLength_encoding_(small.chars(), 6, NSUTF8StringEncoding));
  EXPECT_TRUE(small.guardIntact());
  testsupport::Guarded exact(7);
  EXPECT_TRUE(s->getCString_maxLength_encoding_(exact.chars(), 7, NSUTF8StringEncoding));
  EXPECT_STREQ(exact.chars(), "abcdef");
  EXPECT_TRUE(exact.guardIntact());
}

TEST_F(NSStringTest, SearchAndComparisonDefaults) {
  NSString *s = ns("key=value=x");
  NSRange r = s->rangeOfString_(CFSTR("="));
  // The first '=' in "key=value=x" is at index 3, after "key".
  EXPECT_EQ(r.location, 3u);
  EXPECT_EQ(r.length, 1u);
  // A backwards search finds the last '=': k0 e1 y2 =3 v4 a5 l6 u7 e8 =9 x10 gives index 9.
  r = s->rangeOfString_options_(CFSTR("="), NSBackwardsSearch);
  EXPECT_EQ(r.location, 9u);
  r = s->rangeOfString_(CFSTR("missing"));
  EXPECT_EQ(r.location, static_cast<NSUInteger>(NSNotFound));
  EXPECT_EQ(r.length, 0u);
  // An empty needle is reported as not found, not as a match at index 0.
  EXPECT_EQ(s->rangeOfString_(CFSTR("")).location, static_cast<NSUInteger>(NSNotFound));
  // Ignoring case, "VALUE" matches "value" at index 4.
  EXPECT_EQ(s->rangeOfString_options_(CFSTR("VALUE"), NSCaseInsensitiveSearch).location, 4u);

  // Foundation compares canonically equivalent text as equal unless asked for literal.
  NSString *composed = ns("caf\xC3\xA9"), *decomposed = ns("cafe\xCC\x81");
  EXPECT_EQ(composed->compare_(decomposed), NSOrderedSame);
  EXPECT_NE(composed->compare_options_(decomposed, NSLiteralSearch), NSOrderedSame);
  // isEqualToString_ compares literally, so unlike compare_ it reports the two forms unequal; a
  // nil argument gives NO rather than raising.
  EXPECT_FALSE(composed->isEqualToString_(decomposed));
  EXPECT_TRUE(composed->isEqualToString_(ns("caf\xC3\xA9")));
  EXPECT_FALSE(composed->isEqualToString_(nullptr));
  // Ignoring case, "abc" and "abd" first differ at 'c' < 'd', so the result is ascending.
  EXPECT_EQ(ns("abc")->caseInsensitiveCompare_(CFSTR("ABD")), NSOrderedAscending);
  // NSNumericSearch compares runs of digits as numbers, so 9 < 10; compared character by
  // character, '9' > '1' would put "file9" after "file10".
  EXPECT_EQ(ns("file9")->compare_options_(CFSTR("file10"), NSNumericSearch), NSOrderedAscending);
  // The range (2, 3) limits the receiver to "ABC", which is then compared with the whole of "abc".
  EXPECT_EQ(ns("xxABC")->compare_options_range_(CFSTR("abc"), NSCaseInsensitiveSearch, NSMakeRange(2, 3)),
            NSOrderedSame);
  EXPECT_TRUE(s->hasPrefix_(CFSTR("key")));
  // An empty prefix gives NO, and so does nil, without raising.
  EXPECT_FALSE(s->hasPrefix_(CFSTR("")));
  EXPECT_FALSE(s->hasPrefix_(nullptr));
  EXPECT_TRUE(s->hasSuffix_(CFSTR("=x")));
}

TEST_F(NSStringTest, SelectorsArePerformedThroughTheClassTable) {
  NSString *a = ns("apple"), *b = ns("Banana");
  // The literal compare: sees 'a' (0x61) after 'B' (0x42), so the result is descending;
  // caseInsensitiveCompare: orders "apple" before "banana".
  EXPECT_EQ(PSSendCompare(a, PS_SEL("compare:"), b), NSOrderedDescending);
  EXPECT_EQ(PSSendCompare(a, PS_SEL("caseInsensitiveCompare:"), b), NSOrderedAscending);
  EXPECT_EQ(ps::send<NSUInteger>(a, "length"), 5u);
  EXPECT_EQ(ps::send<BOOL>(a, "isEqualToString:", ns("apple")), YES);
  EXPECT_TRUE(a->respondsToSelector(PS_SEL("description")));
  NSMutableString *m = NSMutableString::string();
  // The mutable class answers the selectors it inherits, while an immutable string does not answer
  // the mutating appendString:.
  EXPECT_TRUE(m->respondsToSelector(PS_SEL("compare:")));
  EXPECT_FALSE(a->respondsToSelector(PS_SEL("appendString:")));
  // appendString: sent by name edits m just as a direct call would.
  ps::send<void>(m, "appendString:", a);
  EXPECT_EQ(u8(m), "apple");
  // A selector the class does not have raises NSInvalidArgumentException instead of returning.
  EXPECT_EQ(raisedName([&] { ps::send<void>(a, "noSuchSelector:"); }), "NSInvalidArgumentException");
  // A string's description is the same object pointer, not a copy.
  EXPECT_EQ(a->description(), a);
}

TEST_F(NSStringTest, NumericValues) {
  // i is the intValue result, integer the integerValue result and b the boolValue result. Parsing
  // skips leading spaces, takes an optional sign and stops at the first non-digit, so "  -7
  // apples" gives -7. Out-of-range values clamp: "3000000000" gives INT_MAX for intValue, and the
  // huge negative gives INT_MIN and LONG_MIN. boolValue is true for "YES" and "true" even though
  // their numeric value is 0, and for "+007" because of its non-zero digit; "  +000" is false.
  struct Case {
    const char *text;
    int i;
    long integer;
    bool b;
  } cases[] = {
      {"42", 42, 42, true},        {"  -7 apples", -7, -7, true}, {"0", 0, 0, false},
      {"YES", 0, 0, true},         {"true", 0, 0, true},           {"no", 0, 0, false},
      {"+007", 7, 7, true},        {"3000000000", 2147483647, 3000000000L, true},
      {"-99999999999999999999", -2147483647 - 1, LONG_MIN, true},
      {"  +000", 0, 0, false},
  };
  for (const Case &c : cases) {
    NSString *s = ns(c.text);
    EXPECT_EQ(s->intValue(), c.i) << c.text;
    EXPECT_EQ(s->integerValue(), c.integer) << c.text;
    EXPECT_EQ(s->boolValue() == YES, c.b) << c.text;
  }
  // doubleValue skips the leading space, reads the exponent and stops at 'x': 2.5e1 is 25.
  EXPECT_DOUBLE_EQ(ns(" 2.5e1x")->doubleValue(), 25.0);
  EXPECT_FLOAT_EQ(ns("0.5")->floatValue(), 0.5f);
}

TEST_F(NSStringTest, DataInAndOut) {
  NSString *s = ns("A\xC3\xA9");
  // s holds 'A' and one two-byte UTF-8 character, which is two UTF-16 units.
  NSData *utf16 = s->dataUsingEncoding_(NSUnicodeStringEncoding);
  ASSERT_NE(utf16, nullptr);
  EXPECT_EQ(utf16->length(), 6u);  // byte-order mark and two units
  // Decoding with the same encoding reads the byte-order mark, so the round trip gives back an
  // equal string; the string is owned and released.
  NSString *back = NSString::alloc()->initWithData_encoding_(utf16, NSUnicodeStringEncoding);
  EXPECT_TRUE(back->isEqualToString_(s));
  back->release();
  // Strict ASCII conversion fails; the lossy variant on the next lines puts '?' in place of the
  // character it cannot encode, giving "A?".
  EXPECT_EQ(s->dataUsingEncoding_(NSASCIIStringEncoding), nullptr);
  NSData *lossy = s->dataUsingEncoding_allowLossyConversion_(NSASCIIStringEncoding, YES);
  ASSERT_NE(lossy, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(lossy->bytes()), lossy->length()), "A?");
  EXPECT_TRUE(s->canBeConvertedToEncoding_(NSMacOSRomanStringEncoding));
  EXPECT_FALSE(s->canBeConvertedToEncoding_(NSASCIIStringEncoding));
  // One ASCII byte plus two bytes for the other character make 3 UTF-8 bytes.
  EXPECT_EQ(s->lengthOfBytesUsingEncoding_(NSUTF8StringEncoding), 3u);
  EXPECT_EQ(ns("plain")->fastestEncoding(), NSASCIIStringEncoding);
  EXPECT_EQ(ns("plain")->smallestEncoding(), NSASCIIStringEncoding);
  // ASCII-only text reports ASCII as both its fastest and smallest encoding; text with a non-ASCII
  // character reports the Unicode encoding as fastest.
  EXPECT_EQ(s->fastestEncoding(), NSUnicodeStringEncoding);

  NSData *bad = NSData::dataWithBytes_length_("\xFF\xFE\xFD", 3);
  // Bytes that are not valid UTF-8 make the init return nil, so there is nothing to release.
  EXPECT_EQ(NSString::alloc()->initWithData_encoding_(bad, NSUTF8StringEncoding), nullptr);
  // nil data gives an empty string rather than nil, and it is owned, so it is released.
  NSString *empty = NSString::alloc()->initWithData_encoding_(nullptr, NSUTF8StringEncoding);
  EXPECT_EQ(empty->length(), 0u);
  empty->release();
  // The list ends with a zero entry, which is where the loop stops.
  const NSStringEncoding *list = NSString::availableStringEncodings();
  bool sawUTF8 = false;
  for (; *list; ++list) sawUTF8 |= *list == NSUTF8StringEncoding;
  EXPECT_TRUE(sawUTF8);
}

TEST_F(NSStringTest, DerivedStringsAndMutableEdits) {
  NSString *s = ns("a,b,c");
  NSArray *parts = s->componentsSeparatedByString_(CFSTR(","));
  ASSERT_EQ(parts->count(), 3u);
  EXPECT_EQ(u8(static_cast<NSString *>(parts->objectAtIndex_(2))), "c");
  EXPECT_EQ(u8(s->stringByReplacingOccurrencesOfString_withString_(CFSTR(","), CFSTR(" - "))), "a - b - c");
  EXPECT_EQ(u8(s->stringByAppendingString_(CFSTR("!"))), "a,b,c!");
  EXPECT_EQ(u8(s->stringByAppendingFormat_(CFSTR("%d"), 4)), "a,b,c4");
  EXPECT_FALSE(s->stringByAppendingString_(CFSTR("!"))->isKindOfClass(NSMutableString::class_()));
  // Uppercasing turns the one character ß into the two letters "SS", so 6 characters become 7.
  EXPECT_EQ(u8(ns("stra\xC3\x9F" "e")->uppercaseString()), "STRASSE");
  EXPECT_EQ(u8(ns("HeLLo")->lowercaseString()), "hello");
  EXPECT_EQ(u8(ns("hello big world")->capitalizedString()), "Hello Big World");
  // Padding starts at index 1 of "xy" and cycles y, x, y until "ab" reaches length 5.
  EXPECT_EQ(u8(ns("ab")->stringByPaddingToLength_withString_startingAtIndex_(5, CFSTR("xy"), 1)), "abyxy");
  // Location 5 lies in "two", which starts at index 4. The line range includes its "\r\n"
  // terminator, so it covers the 5 characters "two\r\n".
  NSRange line = ns("one\ntwo\r\nthree")->lineRangeForRange_(NSMakeRange(5, 0));
  EXPECT_EQ(line.location, 4u);
  EXPECT_EQ(line.length, 5u);

  // The capacity is only a starting size: the string grows past 8 below. Traced: "hello", then
  // "hello world 2", then ">hello world 2"; deleting (1, 1) removes 'h', and replacing (0, 1)
  // turns '>' into '<'.
  NSMutableString *m = NSMutableString::stringWithCapacity_(8);
  m->appendString_(CFSTR("hello"));
  m->appendFormat_(CFSTR(" %@ %d"), CFSTR("world"), 2);
  m->insertString_atIndex_(CFSTR(">"), 0);
  m->deleteCharactersInRange_(NSMakeRange(1, 1));
  m->replaceCharactersInRange_withString_(NSMakeRange(0, 1), CFSTR("<"));
  EXPECT_EQ(u8(m), "<ello world 2");
  // Ignoring case, "<ello world 2" holds three 'l's: two in "ello" and one in "world". The method
  // returns the count of replacements, 3.
  EXPECT_EQ(m->replaceOccurrencesOfString_withString_options_range_(CFSTR("L"), CFSTR("1"), NSCaseInsensitiveSearch,
                                                                    NSMakeRange(0, m->length())),
            3u);
  EXPECT_EQ(u8(m), "<e11o wor1d 2");
  m->setString_(CFSTR(""));
  EXPECT_EQ(m->length(), 0u);
}

}  // namespace
