// text_operations_test.cpp: the operations AppToolbox adds to strings, sent by message to
// the platform's strings as a host that loaded the bundle sends them.
#include <AppToolbox/NSStringAdditions.h>

#include <cctype>
#include <climits>

#include "ToolboxTest.hpp"
#include "testsupport/cf.h"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::textOf;

namespace {

// Each test gets a fresh autorelease pool in SetUp that is drained in TearDown, so strings made by
// s(), m() and the operations under test stay alive until the test ends.
class TextOperations : public testing::Test {
 protected:
  void SetUp() override {
    (void)bundle();
    pool_ = NSAutoreleasePool::alloc()->init();
  }
  void TearDown() override { pool_->drain(); }

  // s() makes an immutable receiver and m() a mutable one, because the in-place edits answer only
  // mutable strings.
  static NSString *s(const char *utf8) { return NSString::stringWithUTF8String_(utf8); }
  static NSMutableString *m(const char *utf8) { return NSMutableString::stringWithUTF8String_(utf8); }
  // A string from UTF-16 units (lone surrogates included).
  static NSString *units(std::initializer_list<UniChar> u) {
    // The units are copied as given and not checked, which lets tests build strings that have no
    // UTF-8 form.
    return NSString::stringWithCharacters_length_(u.begin(), u.size());
  }
  // A nil array gives an empty vector, so a failed lines() call shows up as a mismatch instead of
  // a crash.
  static std::vector<std::string> texts(const NSArray *a) {
    std::vector<std::string> out;
    if (a)
      for (id o : *a) out.push_back(textOf(static_cast<const NSString *>(o)));
    return out;
  }

 private:
  NSAutoreleasePool *pool_ = nullptr;
};

// A character test that is safe for every int and remembers the smallest value it saw.
int gLowestSeen = 0;
// The range check comes before isxdigit because isxdigit is only defined for EOF and unsigned-char
// values, and this test is fed negative ints.
int hexTest(int c) {
  gLowestSeen = std::min(gLowestSeen, c);
  return c >= 0 && c <= UCHAR_MAX && isxdigit(c);
}
int digitTest(int c) { return c >= '0' && c <= '9'; }
int notX(int c) { return c != 'x'; }

TEST_F(TextOperations, NullSafeTests) {
  // nil and the empty string both count as void, but a single space does not.
  EXPECT_EQ(TB(NSStringIsVoid)(nullptr), 1);
  EXPECT_EQ(TB(NSStringIsVoid)(CFSTR("")), 1);
  EXPECT_EQ(TB(NSStringIsVoid)(CFSTR(" ")), 0);
  // Equality needs two non-nil strings, so even nil against nil gives 0.
  EXPECT_EQ(TB(NSStringIsEqual)(nullptr, nullptr), 0);
  EXPECT_EQ(TB(NSStringIsEqual)(nullptr, CFSTR("a")), 0);
  EXPECT_EQ(TB(NSStringIsEqual)(CFSTR("a"), nullptr), 0);
  // A constant string and a created string compare by content.
  EXPECT_EQ(TB(NSStringIsEqual)(CFSTR("abc"), s("abc")), 1);
  EXPECT_EQ(TB(NSStringIsEqual)(s("e\xcc\x81"), s("\xc3\xa9")), 0);  // literal: decomposed is not precomposed
  EXPECT_EQ(textOf(TB(NO_SUCH_STRING_OF_KEY)), "-N-O- -S-U-C-H- -S-T-R-I-N-G- -O-F- -K-E-Y-!-");
  // The marker has a dash before each of the 22 characters of its words and one at the end, giving
  // 22 + 23 = 45 units.
  EXPECT_EQ(TB(NO_SUCH_STRING_OF_KEY)->length(), 45u);
}

TEST_F(TextOperations, Searching) {
  struct Case {
    const char *text, *find;
    NSStringCompareOptions options;
    BOOL contains;
    NSUInteger offset;
    const char *after;  // nullptr: nil
  } cases[] = {
      {"key=value", "=", 0, YES, 4, "value"},
      {"key=value", "value", 0, YES, 9, ""},
      {"key=value", "#", 0, NO, NSNotFound, nullptr},
      {"key=value", "", 0, NO, NSNotFound, nullptr},
      {"Key=Value", "value", NSCaseInsensitiveSearch, YES, 9, ""},
      {"a=b=c", "=", NSBackwardsSearch, YES, 4, "c"},
      {"caf\xc3\xa9 bar", "cafe\xcc\x81", 0, YES, 4, " bar"},  // canonically equivalent
      {"", "a", 0, NO, NSNotFound, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find);
    EXPECT_EQ(contains_options_(s(c.text), s(c.find), c.options), c.contains);
    EXPECT_EQ(offsetAfterString_options_(s(c.text), s(c.find), c.options), c.offset);
    NSString *after = substringAfterString_options_(s(c.text), s(c.find), c.options);
    EXPECT_EQ(after ? textOf(after) : "<nil>", c.after ? c.after : "<nil>");
    // The option-less forms exist only for a zero options value, so they are checked only in those
    // cases.
    if (c.options == 0) {
      EXPECT_EQ(contains_(s(c.text), s(c.find)), c.contains);
      EXPECT_EQ(offsetAfterString_(s(c.text), s(c.find)), c.offset);
    }
  }
  // A nil search string behaves like one that is not found.
  EXPECT_EQ(contains_(s("abc"), nil), NO);
  EXPECT_EQ(offsetAfterString_(s("abc"), nil), NSUInteger(NSNotFound));
  EXPECT_EQ(substringAfterString_options_(s("abc"), nil, 0), nil);
}

TEST_F(TextOperations, Lines) {
  struct Case {
    const char *text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n", {"a", ""}},
      {"", {""}},
      {"\na", {"", "a"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\xc3\xa9t\xc3\xa9\r\xe2\x82\xac", {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}},
  };
  for (const Case &c : cases) {
    NSString *text = s(c.text);
    // CR, LF and a CR LF pair each end a line, so "a\r\n\r\nb" has one empty line in between. A
    // trailing break adds an empty last line, and empty text still gives one line.
    NSMutableArray *got = lines(text);
    ASSERT_NE(got, nil) << c.text;
    EXPECT_TRUE(got->isKindOfClass(NSMutableArray::class_()));
    EXPECT_EQ(texts(got), c.lines) << c.text;
    EXPECT_EQ(textOf(text), c.text);  // the receiver is left alone
  }
}

TEST_F(TextOperations, FindAndReplaceAll) {
  struct Case {
    const char *text, *find, *replacement;
    NSUInteger count;
    const char *result;
  } cases[] = {
      {"aaa", "aa", "b", 1, "ab"},  // overlapping: the later occurrence wins
      {"aXa", "a", "aa", 2, "aaXaa"},  // replacement text is never searched again
      {"abc", "", "x", 0, "abc"},
      {"abc", "d", "x", 0, "abc"},
      {"a-b-c", "-", "", 2, "abc"},
      {"caf\xc3\xa9 cafe\xcc\x81", "\xc3\xa9", "E", 2, "cafE cafE"},
      {"", "a", "b", 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    NSMutableString *text = m(c.text);
    // The return value counts replacements, so 0 means the receiver is unchanged.
    EXPECT_EQ(find_andReplaceAll_(text, s(c.find), s(c.replacement)), c.count);
    EXPECT_EQ(textOf(text), c.result);
    NSString *original = s(c.text);
    // The copying form returns a new mutable string, and its receiver must come back untouched.
    NSMutableString *copy = find_andReplaceAllString_(original, s(c.find), s(c.replacement));
    EXPECT_EQ(textOf(copy), c.result);
    EXPECT_TRUE(copy->isKindOfClass(NSMutableString::class_()));
    EXPECT_EQ(textOf(original), c.text);
  }
  NSMutableString *text = m("aa");
  // A nil search string or a nil replacement each give 0 and leave the text as it was.
  EXPECT_EQ(find_andReplaceAll_(text, nil, s("b")), 0u);
  EXPECT_EQ(find_andReplaceAll_(text, s("a"), nil), 0u);
  // With a nil search string the copying form still returns the unchanged text, not nil.
  EXPECT_EQ(textOf(find_andReplaceAllString_(text, nil, s("b"))), "aa");
  EXPECT_EQ(textOf(text), "aa");
}

TEST_F(TextOperations, HexadecimalAndFirstNumber) {
  struct Hex {
    const char *text;
    const char *bytes;  // nullptr: nil
    size_t length;
  } hex[] = {
      {"", "", 0},        {"abc", "\xab", 1}, {"0aFf", "\x0a\xff", 2}, {"00ff10", "\x00\xff\x10", 3},
      {"a b", nullptr, 0}, {"0x12", nullptr, 0}, {"-1", nullptr, 0},    {"\xc3\xa9" "1", nullptr, 0},
  };
  for (const Hex &h : hex) {
    // Digits are read in pairs, upper or lower case. "abc" gives the pair "ab" as one byte, and
    // the odd last digit is dropped. Empty text gives empty data, not nil. A space, a "0x" prefix,
    // a sign or a non-ASCII character gives nil.
    NSMutableData *d = dataFromHexadecimalString(s(h.text));
    if (!h.bytes) {
      EXPECT_EQ(d, nil) << h.text;
      continue;
    }
    ASSERT_NE(d, nil) << h.text;
    EXPECT_TRUE(d->isKindOfClass(NSMutableData::class_()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d->bytes()), d->length()), std::string(h.bytes, h.length))
        << h.text;
  }
  // A long text decodes whole: 2 MB of digits, 1 MB of bytes.
  std::string big(2 << 20, 'f');
  NSMutableData *d = dataFromHexadecimalString(s(big.c_str()));
  ASSERT_NE(d, nil);
  EXPECT_EQ(d->length(), NSUInteger(1) << 20);

  struct Number {
    const char *text;
    int value;
  } numbers[] = {
      {"", 0},   {"abc", 0},      {"-42", 42},  {"x12y34", 12}, {"007", 7},
      {"v2", 2}, {"\xd9\xa3" "4", 4},  // an Arabic-Indic digit is not a digit here
      {"2147483647", INT_MAX},
  };
  for (const Number &n : numbers) {
    // The result is the first run of ASCII digits, with no sign ("-42" gives 42 and "x12y34" gives
    // 12). Text without digits gives 0, not nil.
    NSNumber *got = intNumber(s(n.text));
    ASSERT_NE(got, nil) << n.text;
    EXPECT_EQ(got->intValue(), n.value) << n.text;
  }
}

TEST_F(TextOperations, CharacterTestsSeeSignedBytes) {
  gLowestSeen = 0;
  // Empty text passes any test.
  EXPECT_EQ(allChracterIs_(s(""), hexTest), YES);
  EXPECT_EQ(allChracterIs_(s("09afAF"), hexTest), YES);
  EXPECT_EQ(allChracterIs_(s("\xc3\xa9"), hexTest), NO);
  // The test receives each UTF-8 byte as a signed char widened to int, so the first byte of the
  // two-byte character shows up as -61.
  EXPECT_EQ(gLowestSeen, static_cast<signed char>(0xc3));  // the first byte arrives negative
  // A null test function makes the answer NO.
  EXPECT_EQ(allChracterIs_(s("abc"), nullptr), NO);
  // Both units would pass notX, but a lone surrogate cannot become UTF-8, so the answer is NO.
  EXPECT_EQ(allChracterIs_(units({'a', 0xD800}), notX), NO);  // no UTF-8 form

  // size counts UTF-8 bytes, while length counts UTF-16 units: 2 against 1 for the same character.
  EXPECT_EQ(size(s("\xc3\xa9")), 2u);
  EXPECT_EQ(s("\xc3\xa9")->length(), 1u);
  EXPECT_EQ(size(s("")), 0u);
  // A lone low surrogate has no UTF-8 form, so its size is 0.
  EXPECT_EQ(size(units({0xDC00})), 0u);
}

TEST_F(TextOperations, FilterCharacters) {
  struct Case {
    const char *text;
    int (*test)(int);
    BOOL changed;
    const char *result;
  } cases[] = {
      {"x1-y2", hexTest, YES, "12"},  // x is no hexadecimal digit; y neither
      {"abc", hexTest, NO, "abc"},
      {"", hexTest, NO, ""},
      {"1\xc3\xa9" "2", digitTest, YES, "12"},           // a two-byte character goes whole
      {"1\xf0\x9f\x98\x80" "2", digitTest, YES, "12"},   // so does a surrogate pair
      {"\xf0\x9f\x98\x80x\xc3\xa9", notX, YES, "\xf0\x9f\x98\x80\xc3\xa9"},  // bytes that pass keep it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    NSMutableString *text = m(c.text);
    // The return value says whether anything was removed. A character whose bytes fail the test is
    // removed whole, one whose bytes pass is kept, and text that already passes gives NO.
    EXPECT_EQ(filterChracters_(text, c.test), c.changed);
    EXPECT_EQ(textOf(text), c.result);
    NSString *original = s(c.text);
    EXPECT_EQ(textOf(chractersFilteredString_(original, c.test)), c.result);
    EXPECT_EQ(textOf(original), c.text);
  }
  NSMutableString *text = m("x1");
  // A null test changes nothing and returns NO.
  EXPECT_EQ(filterChracters_(text, nullptr), NO);
  EXPECT_EQ(textOf(text), "x1");
  EXPECT_EQ(textOf(chractersFilteredString_(text, nullptr)), "x1");
  NSMutableString *broken = NSMutableString::stringWithString_(units({'x', 0xD800}));
  // The string has no UTF-8 form, so nothing is removed even though 'x' fails hexTest, and the
  // length stays 2.
  EXPECT_EQ(filterChracters_(broken, hexTest), NO);
  EXPECT_EQ(broken->length(), 2u);
}

TEST_F(TextOperations, DivideAtIndex) {
  struct Case {
    NSUInteger index;
    const char *front, *back;
  } cases[] = {{0, "", "hello"}, {2, "he", "llo"}, {5, "hello", ""}, {6, "old", "old"}};
  for (const Case &c : cases) {
    NSString *front = s("old"), *back = s("old");
    devideAtIndex_front_back_(s("hello"), c.index, &front, &back);
    EXPECT_EQ(textOf(front), c.front) << c.index;
    EXPECT_EQ(textOf(back), c.back) << c.index;
  }
  NSString *front = s("old");
  // When the back pointer is null, the front is not written either.
  devideAtIndex_front_back_(s("hello"), 1, &front, nullptr);
  EXPECT_EQ(textOf(front), "old");
}

TEST_F(TextOperations, FixedLength) {
  struct Case {
    const char *text;
    NSUInteger length;
    const NSString *fill;
    const char *result;
  } cases[] = {
      {"abc", 6, CFSTR("xy"), "abcxyx"}, {"abc", 7, CFSTR("xy"), "abcxyxy"}, {"abc", 2, CFSTR("xy"), "ab"},
      {"abc", 0, CFSTR("xy"), ""},       {"abc", 5, nil, "abc  "},           {"abc", 4, CFSTR(""), "abc "},
      {"abc", 3, CFSTR("z"), "abc"},     {"", 3, CFSTR("\xc3\xa9"), nullptr},
  };
  for (const Case &c : cases) {
    NSMutableString *text = m(c.text);
    setLength_withFillString_(text, c.length, c.fill);
    // The length always equals the requested one, whether the text is padded or truncated.
    EXPECT_EQ(text->length(), c.length);
    if (c.result) {
      EXPECT_EQ(textOf(text), c.result) << c.text << " " << c.length;
    }
    NSString *original = s(c.text);
    NSMutableString *copy = stringBySetLength_withFillString_(original, c.length, c.fill);
    EXPECT_EQ(textOf(copy), textOf(text));
    EXPECT_EQ(textOf(original), c.text);
  }
}

TEST_F(TextOperations, InPlaceEdits) {
  NSMutableString *t = m("key=value");
  // An empty or nil prefix deletes nothing and returns NO.
  EXPECT_EQ(deleteIfStartWith_(t, s("")), NO);
  EXPECT_EQ(deleteIfStartWith_(t, nil), NO);
  EXPECT_EQ(deleteIfStartWith_(t, s("val")), NO);
  EXPECT_EQ(deleteIfEndWith_(t, s("key")), NO);
  EXPECT_EQ(textOf(t), "key=value");
  EXPECT_EQ(deleteIfStartWith_(t, s("ke")), YES);
  EXPECT_EQ(textOf(t), "y=value");
  EXPECT_EQ(deleteIfEndWith_(t, s("lue")), YES);
  EXPECT_EQ(textOf(t), "y=va");

  t = m("key=value");
  // Without a match, or with a nil argument, the result is nil and the text is left alone.
  EXPECT_EQ(deleteToSubstring_(t, s("#")), nil);
  EXPECT_EQ(deleteToSubstring_(t, nil), nil);
  EXPECT_EQ(textOf(t), "key=value");
  // The part before the match is returned, and everything through the match is deleted.
  // "key=value" with "=" returns "key" and leaves "value".
  EXPECT_EQ(textOf(deleteToSubstring_(t, s("="))), "key");
  EXPECT_EQ(textOf(t), "value");
  // A match at index 0 returns "" and still deletes the matched unit.
  EXPECT_EQ(textOf(deleteToSubstring_(t, s("v"))), "");
  EXPECT_EQ(textOf(t), "alue");

  setUTF8String_(t, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(textOf(t), "\xc3\xa9t\xc3\xa9");
  // Bytes that are not valid UTF-8, and a null pointer, both leave the earlier contents in place.
  setUTF8String_(t, "bad \xff bytes");
  setUTF8String_(t, nullptr);
  EXPECT_EQ(textOf(t), "\xc3\xa9t\xc3\xa9");

  t = m("/usr");
  appendPathComponent_(t, nil);
  appendPathComponent_(t, s(""));
  EXPECT_EQ(textOf(t), "/usr");
  appendPathComponent_(t, s("lib"));
  EXPECT_EQ(textOf(t), "/usr/lib");
  // Slashes at both ends of the component collapse, so exactly one separator joins the parts.
  appendPathComponent_(t, s("/x/"));
  EXPECT_EQ(textOf(t), "/usr/lib/x");

  empty(t);
  EXPECT_EQ(textOf(t), "");
}

TEST_F(TextOperations, Scanning) {
  int n = 0;
  char word[16] = {};
  // The string is scanned as UTF-8 with the usual scanf conversions, and the count of filled
  // arguments is returned.
  EXPECT_EQ(sscanf_(s("12 ab"), "%d %15s", &n, word), 2);
  EXPECT_EQ(n, 12);
  EXPECT_STREQ(word, "ab");
  EXPECT_EQ(sscanf_(s(""), "%d", &n), EOF);
  EXPECT_EQ(sscanf_(s("x"), "%d", &n), 0);
  // A null format, a string with no UTF-8 form and a null va_list pointer each give -1.
  EXPECT_EQ(sscanf_(s("1"), nullptr, &n), -1);
  EXPECT_EQ(sscanf_(units({'1', 0xD800}), "%d", &n), -1);
  EXPECT_EQ(ps::send<int>(s("1"), "vsscanf:arguments:", "%d", (va_list *)nullptr), -1);
}

TEST_F(TextOperations, TextFiles) {
  testsupport::ScratchDir dir;
  testsupport::writeFile(dir.sub("utf8.txt"), "caf\xc3\xa9\n");
  testsupport::writeFile(dir.sub("latin1.txt"), "caf\xe9\n");
  NSString *utf8 = s(dir.sub("utf8.txt").c_str()), *latin1 = s(dir.sub("latin1.txt").c_str());
  NSString *missing = s(dir.sub("none.txt").c_str());

  NSString *text = stringWithTextFile_encoding_(NSString::class_(), utf8, NSUTF8StringEncoding);
  EXPECT_EQ(textOf(text), "caf\xc3\xa9\n");
  // Sent to NSString the factory gives an immutable string.
  EXPECT_FALSE(text->isKindOfClass(NSMutableString::class_()));
  EXPECT_EQ(textOf(stringWithTextFile_encoding_(NSString::class_(), latin1, NSISOLatin1StringEncoding)),
            "caf\xc3\xa9\n");
  // Latin-1 bytes are not valid UTF-8, so reading them as UTF-8 gives nil. The same holds for a
  // missing file, a nil path and a folder.
  EXPECT_EQ(stringWithTextFile_encoding_(NSString::class_(), latin1, NSUTF8StringEncoding), nil);
  EXPECT_EQ(stringWithTextFile_encoding_(NSString::class_(), missing, NSUTF8StringEncoding), nil);
  EXPECT_EQ(stringWithTextFile_encoding_(NSString::class_(), nil, NSUTF8StringEncoding), nil);
  EXPECT_EQ(stringWithTextFile_encoding_(NSString::class_(), s(dir.path().c_str()), NSUTF8StringEncoding), nil);

  // Sent to a mutable class or a subclass, the factory makes an instance of that class.
  NSString *mutableText = stringWithTextFile_encoding_(NSMutableString::class_(), utf8, NSUTF8StringEncoding);
  ASSERT_NE(mutableText, nil);
  EXPECT_EQ(mutableText->isa(), NSMutableString::class_());
  // Clearing it is possible only because the instance really is mutable.
  empty(static_cast<NSMutableString *>(mutableText));
  EXPECT_EQ(textOf(mutableText), "");
  // It is static so the subclass is registered only once, even if the test runs again.
  static const NSClass *sub = NSClass::registerSubclass("TextOperationsTestString", NSMutableString::class_());
  NSString *own = stringWithTextFile_encoding_(sub, utf8, NSUTF8StringEncoding);
  ASSERT_NE(own, nil);
  EXPECT_EQ(own->isa(), sub);
  EXPECT_EQ(textOf(own), "caf\xc3\xa9\n");

  // The initialiser releases its receiver on failure (LeakSanitizer checks the blanks).
  EXPECT_EQ(initWithTextFile_encoding_(NSString::alloc(), missing, NSUTF8StringEncoding), nil);
  EXPECT_EQ(initWithTextFile_encoding_(NSString::alloc(), nil, NSUTF8StringEncoding), nil);
  NSString *owned = initWithTextFile_encoding_(NSString::alloc(), utf8, NSUTF8StringEncoding);
  EXPECT_EQ(textOf(owned), "caf\xc3\xa9\n");
  // The initialiser returns an object owned by the caller, not autoreleased, so it is released
  // here.
  owned->release();
}

TEST_F(TextOperations, LocalizationChain) {
  testsupport::ScratchDir dir;
  std::string res = dir.sub("Strings.bundle/Contents/Resources");
  testsupport::makeDirs(res);
  testsupport::writeFile(res + "/Main.strings", "\"hello\" = \"Hello\";\n\"marked\" = \"-N-O- -S-U-C-H- -S-T-R-I-N-G- -O-F- -K-E-Y-!-\";\n");
  testsupport::writeFile(res + "/Extra.strings", "\"only\" = \"Extra only\";\n\"marked\" = \"Marked in extra\";\n");
  testsupport::writeFile(res + "/Localizable.strings", "\"plain\" = \"Default table\";\n");
  NSBundle *b = NSBundle::bundleWithPath_(s(dir.sub("Strings.bundle").c_str()));
  ASSERT_NE(b, nil);

  // A key missing from the named table falls back to the value passed in.
  EXPECT_EQ(textOf(localize_table_value_(s("hello"), b, CFSTR("Main"), CFSTR("?"))), "Hello");
  EXPECT_EQ(textOf(localize_table_value_(s("absent"), b, CFSTR("Main"), CFSTR("?"))), "?");
  // A nil table name reads the default table.
  EXPECT_EQ(textOf(localize_table_value_(s("plain"), b, nil, CFSTR("?"))), "Default table");

  struct Case {
    const char *key;
    const NSString *value;
    const char *result;
  } cases[] = {
      {"hello", CFSTR("dflt"), "Hello"},         {"only", CFSTR("dflt"), "Extra only"},
      {"absent", CFSTR("dflt"), "dflt"},         {"absent", nil, ""},
      {"marked", CFSTR("dflt"), "Marked in extra"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(textOf(localize_value_tables_(s(c.key), b, c.value, CFSTR("Main"), CFSTR("Extra"), (NSString *)nil)),
              c.result)
        << c.key;
  }
  // A translation equal to the marker counts as missing in the only table.
  EXPECT_EQ(textOf(localize_value_tables_(s("marked"), b, CFSTR("dflt"), CFSTR("Main"), (NSString *)nil)), "dflt");
  // A nil first table is the default table; a nil bundle is the host's main bundle.
  EXPECT_EQ(textOf(localize_value_tables_(s("plain"), b, nil, nil, (NSString *)nil)), "Default table");
  // The host's main bundle does not supply this key, so the value passed in comes back.
  EXPECT_EQ(textOf(localize_value_tables_(s("plain"), nil, CFSTR("dflt"), nil, (NSString *)nil)), "dflt");
}

TEST_F(TextOperations, ReachedByMessage) {
  // Immutable strings do not answer the in-place edits; nil answers zero.
  EXPECT_TRUE(s("a")->respondsToSelector(sel_registerName("lines")));
  // The in-place edits are answered only by mutable strings.
  EXPECT_FALSE(s("a")->respondsToSelector(sel_registerName("empty")));
  EXPECT_TRUE(m("a")->respondsToSelector(sel_registerName("empty")));
  EXPECT_EQ(lines(nil), nil);
  EXPECT_EQ(size(nil), 0u);
  // A message to nil gives nil, 0 or NO without running any operation.
  EXPECT_EQ(ps::send<NSNumber *>((NSString *)nil, "intNumber"), nil);
  // Sending an edit the receiver does not answer raises NSException.
  EXPECT_THROW(ps::send<void>(s("a"), "empty"), NSException);
  EXPECT_TRUE(NSString::class_()->respondsToSelector(sel_registerName("stringWithTextFile:encoding:")));
}

}  // namespace
