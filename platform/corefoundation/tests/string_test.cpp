// string_test.cpp: string storage and access: C and Pascal strings into caller buffers,
// direct pointers, constant strings, equality, edits of mutable strings, case mapping,
// numeric values, splitting and joining.
// Foundation.h completes the bridged classes, so that a mutable reference converts to
// its immutable form in C++.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::textOf;

// Makes an editable copy of s; the capacity of 0 puts no limit on growth. The returned CFRef owns
// the copy.
CFRef<CFMutableStringRef> mut(const std::string &s) {
  return CFRef<CFMutableStringRef>(CFStringCreateMutableCopy(nullptr, 0, cfString(s)));
}

// "abc" needs 4 bytes with its terminating zero, so sizes 1 and 3 must fail. A failed call still
// leaves an empty C string, which the STREQ against "" checks. The fill byte 'x' would show
// through if no zero were written.
TEST(CString, WritesTextAndZeroOnlyWhenBothFit) {
  CFRef<CFStringRef> s = cfString("abc");
  struct Case {
    CFIndex size;
    bool ok;
  } cases[] = {{1, false}, {3, false}, {4, true}, {10, true}};
  for (const Case &c : cases) {
    testsupport::Guarded buf(static_cast<size_t>(c.size), 'x');
    EXPECT_EQ(CFStringGetCString(s, buf.chars(), c.size, kCFStringEncodingASCII) != 0, c.ok) << c.size;
    EXPECT_STREQ(buf.chars(), c.ok ? "abc" : "") << c.size;
    EXPECT_TRUE(buf.guardIntact()) << c.size;
  }
  char b[4];
  // A zero size, a null string or a null buffer each make the call fail.
  EXPECT_FALSE(CFStringGetCString(s, b, 0, kCFStringEncodingASCII));
  EXPECT_FALSE(CFStringGetCString(nullptr, b, 4, kCFStringEncodingASCII));
  EXPECT_FALSE(CFStringGetCString(s, nullptr, 4, kCFStringEncodingASCII));
}

// A Pascal string is one length byte followed by the text, so it needs textLength+1 bytes: 4
// characters fail in 4 bytes and fit in 5. 256 characters fail even with 400 bytes, because the
// length byte cannot exceed 255.
TEST(PascalString, LengthByteUpTo255AndTheBufferSizeRespected) {
  struct Case {
    size_t textLength;
    CFIndex bufferSize;
    bool ok;
  } cases[] = {{0, 1, true}, {4, 4, false}, {4, 5, true}, {255, 256, true}, {255, 400, true}, {256, 400, false}};
  for (const Case &c : cases) {
    CFRef<CFStringRef> s = cfString(std::string(c.textLength, 'k'));
    testsupport::Guarded buf(static_cast<size_t>(c.bufferSize), 0x55);
    EXPECT_EQ(CFStringGetPascalString(s, buf.data(), c.bufferSize, kCFStringEncodingMacRoman) != 0, c.ok)
        << c.textLength << "/" << c.bufferSize;
    // On failure the length byte is set to 0, so the caller sees an empty Pascal string rather
    // than the 0x55 fill.
    EXPECT_EQ(buf.data()[0], c.ok ? c.textLength : 0u);
    if (c.ok) {
      EXPECT_EQ(std::string(buf.chars() + 1, c.textLength), std::string(c.textLength, 'k'));
    }
    EXPECT_TRUE(buf.guardIntact());
  }
  // The literal is split so the escape \x04 does not run on into the hex digit 'c'. The bytes are
  // a length byte of 4 followed by four text bytes.
  const unsigned char p[] = "\x04" "caf\x8E";  // MacRoman e acute
  CFRef<CFStringRef> s(CFStringCreateWithPascalString(nullptr, p, kCFStringEncodingMacRoman));
  EXPECT_EQ(textOf(s), "caf\xC3\xA9");
  Str255 out;
  // Writing the string back in MacRoman must reproduce all five source bytes. ASCII cannot hold
  // the last character, so that conversion fails.
  ASSERT_TRUE(CFStringGetPascalString(s, out, sizeof out, kCFStringEncodingMacRoman));
  EXPECT_EQ(memcmp(out, p, 5), 0);
  EXPECT_FALSE(CFStringGetPascalString(s, out, sizeof out, kCFStringEncodingASCII));
}

TEST(PascalString, BadInputFailsWithoutReadingOrWritingPastTheBuffer) {
  // A length byte of 255 in a buffer of exactly 256 bytes on the heap: all of it is read,
  // nothing after it (the sanitizer build sees an overread).
  std::vector<unsigned char> full(256, 'z');
  // With length 255 in exactly 256 heap bytes, every byte is used and any read past the end falls
  // outside the allocation.
  full[0] = 255;
  CFRef<CFStringRef> longest(CFStringCreateWithPascalString(nullptr, full.data(), kCFStringEncodingMacRoman));
  EXPECT_EQ(CFStringGetLength(longest), 255);

  // A null buffer fails, and so does each bad conversion: bytes invalid for the requested
  // encoding, or an invalid encoding id.
  EXPECT_FALSE(CFStringCreateWithPascalString(nullptr, nullptr, kCFStringEncodingMacRoman));
  const unsigned char notUTF8[] = "\x02\xC3(";
  EXPECT_FALSE(CFStringCreateWithPascalString(nullptr, notUTF8, kCFStringEncodingUTF8));
  const unsigned char notASCII[] = "\x01\x80";
  EXPECT_FALSE(CFStringCreateWithPascalString(nullptr, notASCII, kCFStringEncodingASCII));
  EXPECT_FALSE(CFStringCreateWithPascalString(nullptr, notASCII, kCFStringEncodingInvalidId));

  // Two-byte characters where the last one would straddle the end of the buffer.
  CFRef<CFStringRef> accents = cfString("\xC3\xA9\xC3\xA9\xC3\xA9");  // three é, six UTF-8 bytes
  // The six text bytes plus the length byte need 7 bytes. Sizes 5 and 6 would cut inside a
  // two-byte character, and 1 and 2 leave no room. Every one of them must fail and zero the length
  // byte.
  for (CFIndex size : {1, 2, 5, 6}) {
    testsupport::Guarded buf(static_cast<size_t>(size), 0x55);
    EXPECT_FALSE(CFStringGetPascalString(accents, buf.data(), size, kCFStringEncodingUTF8)) << size;
    EXPECT_EQ(buf.data()[0], 0) << size;
    EXPECT_TRUE(buf.guardIntact()) << size;
  }
  testsupport::Guarded fits(7, 0x55);
  ASSERT_TRUE(CFStringGetPascalString(accents, fits.data(), 7, kCFStringEncodingUTF8));
  EXPECT_EQ(fits.data()[0], 6);
  EXPECT_TRUE(fits.guardIntact());

  Str255 out;
  // A null buffer, a null string, and a zero or negative size each fail.
  EXPECT_FALSE(CFStringGetPascalString(accents, nullptr, 256, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetPascalString(nullptr, out, sizeof out, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetPascalString(accents, out, 0, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetPascalString(accents, out, -5, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetPascalStringPtr(nullptr, kCFStringEncodingMacRoman));
}

TEST(DirectPointers, OfferedForASCIITextInASCIICompatibleEncodings) {
  // Pins the system encoding for this test, so the Latin-1 row does not depend on the host's
  // settings.
  testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", "UTF-8");
  struct Case {
    const char *text;
    CFStringEncoding enc;
    bool offered;
  } cases[] = {
      {"product.key", kCFStringEncodingASCII, true},
      {"product.key", kCFStringEncodingUTF8, true},
      {"product.key", kCFStringEncodingMacRoman, true},
      {"", kCFStringEncodingUTF8, true},
      {"product.key", kCFStringEncodingUnicode, false},
      {"product.key", kCFStringEncodingISOLatin1, false},  // not the system encoding here
      {"caf\xC3\xA9", kCFStringEncodingUTF8, false},
      {"caf\xC3\xA9", kCFStringEncodingMacRoman, false},
  };
  for (const Case &c : cases) {
    CFRef<CFStringRef> s = cfString(c.text);
    const char *p = CFStringGetCStringPtr(s, c.enc);
    // The expected rows show that a pointer is offered only for pure ASCII text, the empty string
    // included, in ASCII, UTF-8 or MacRoman. A UTF-16 request or any non-ASCII character gives
    // null.
    EXPECT_EQ(p != nullptr, c.offered) << c.text << " " << c.enc;
    if (p) {
      EXPECT_STREQ(p, c.text);
    }
  }
  // Text with a NUL character has no C-string form.
  UniChar withNul[] = {'a', 0, 'b'};
  // An embedded NUL would end the C string early, so no pointer is offered for it.
  CFRef<CFStringRef> n(CFStringCreateWithCharacters(nullptr, withNul, 3));
  EXPECT_EQ(CFStringGetCStringPtr(n, kCFStringEncodingASCII), nullptr);

  // The Pascal form also needs a length of at most 255.
  CFRef<CFStringRef> s255 = cfString(std::string(255, 'a')), s256 = cfString(std::string(256, 'a'));
  // 255 characters still have a Pascal pointer whose length byte is 255. At 256 the Pascal pointer
  // is refused but the C-string pointer is still offered.
  ConstStringPtr p = CFStringGetPascalStringPtr(s255, kCFStringEncodingMacRoman);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(CFStringGetPascalStringPtr(s256, kCFStringEncodingMacRoman), nullptr);
  EXPECT_NE(CFStringGetCStringPtr(s256, kCFStringEncodingMacRoman), nullptr);
}

// Four threads ask for the same fresh string's pointer at once and must all receive the identical
// address. Twenty rounds with new strings give a race more chances to show.
TEST(DirectPointers, OneMirrorWhenManyThreadsAskAtOnce) {
  for (int round = 0; round < 20; ++round) {
    CFRef<CFStringRef> s = cfString("shared key " + std::to_string(round));
    std::vector<const char *> got(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
      threads.emplace_back([&, t] { got[t] = CFStringGetCStringPtr(s, kCFStringEncodingUTF8); });
    for (auto &th : threads) th.join();
    for (const char *p : got) EXPECT_EQ(p, got[0]);
    EXPECT_EQ(std::string(got[0]), "shared key " + std::to_string(round));
  }
}

// Appending one non-ASCII character removes the pointer. Deleting index 3 (that one UTF-16 unit)
// and appending "d" makes the text ASCII again, and a pointer to "abcd" returns.
TEST(DirectPointers, FollowTheTextOfAMutableString) {
  CFRef<CFMutableStringRef> m = mut("abc");
  ASSERT_STREQ(CFStringGetCStringPtr(m, kCFStringEncodingASCII), "abc");
  CFStringAppendCString(m, "\xC3\xA9", kCFStringEncodingUTF8);
  EXPECT_EQ(CFStringGetCStringPtr(m, kCFStringEncodingASCII), nullptr);
  CFStringDelete(m, CFRangeMake(3, 1));
  CFStringAppend(m, CFSTR("d"));
  EXPECT_STREQ(CFStringGetCStringPtr(m, kCFStringEncodingASCII), "abcd");
  EXPECT_EQ(CFStringGetPascalStringPtr(m, kCFStringEncodingASCII)[0], 4);
}

// The same literal gives the same object. Releasing it twice leaves its retain count unchanged,
// and its text stays readable afterwards.
TEST(ConstantStrings, AreInternedImmortalAndSafeAcrossThreads) {
  CFStringRef a = CFSTR("registry.key");
  EXPECT_EQ(a, CFSTR("registry.key"));
  CFIndex before = CFGetRetainCount(a);
  CFRelease(a);
  CFRelease(a);
  EXPECT_EQ(CFGetRetainCount(a), before);
  EXPECT_EQ(textOf(a), "registry.key");
  EXPECT_EQ(textOf(CFSTR("caf\xC3\xA9")), "caf\xC3\xA9");

  std::vector<std::thread> threads;
  std::vector<std::vector<CFStringRef>> seen(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen] {
      // Each thread builds the same 200 texts in the same order. Requiring every vector to equal
      // thread 0's means each text maps to a single object, whichever thread created it first.
      for (int i = 0; i < 200; ++i) seen[static_cast<size_t>(t)].push_back(__CFStringMakeConstantString(std::to_string(i).c_str()));
    });
  for (auto &th : threads) th.join();
  for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]);
}

// Equality compares characters literally: the same text in a mutable and an immutable string is
// equal with equal hashes, and both report the one string type id. The decomposed spelling has
// different characters and so is not equal.
TEST(Identity, EqualityIsLiteralAndHashFollowsIt) {
  CFRef<CFStringRef> a = cfString("caf\xC3\xA9");
  CFRef<CFMutableStringRef> b = mut("caf\xC3\xA9");
  CFRef<CFStringRef> decomposed = cfString("cafe\xCC\x81");
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_FALSE(CFEqual(a, decomposed));
  EXPECT_EQ(CFGetTypeID(a), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(b), CFStringGetTypeID());

  // An immutable string is its own copy and description; a mutable one is copied.
  CFRef<CFStringRef> ca(CFStringCreateCopy(nullptr, a));
  // Copying an immutable string gives back the same object, but a mutable one gets a separate
  // copy. Appending to b afterwards must leave that copy unchanged.
  EXPECT_EQ(ca.get(), a.get());
  CFRef<CFStringRef> cb(CFStringCreateCopy(nullptr, b));
  EXPECT_NE(cb.get(), static_cast<CFStringRef>(b.get()));
  CFStringAppend(b, CFSTR("!"));
  EXPECT_EQ(textOf(cb), "caf\xC3\xA9");
  CFRef<CFStringRef> d(CFCopyDescription(a));
  EXPECT_EQ(d.get(), a.get());
}

TEST(Access, CharactersSubstringsAndBadRanges) {
  CFRef<CFStringRef> s = cfString("hello");
  EXPECT_EQ(CFStringGetLength(s), 5);
  // Index 5 equals the length and returns 0 rather than reading past the end.
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 'e');
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 5), 0);
  UniChar buf[4] = {1, 1, 1, 1};
  // Range (3,3) would end at 6 when the length is 5, so buf keeps its 1s. Range (3,2) then fills
  // buf[0..1] and leaves buf[2] untouched.
  CFStringGetCharacters(s, CFRangeMake(3, 3), buf);  // outside: nothing copied
  EXPECT_EQ(buf[0], 1);
  CFStringGetCharacters(s, CFRangeMake(3, 2), buf);
  EXPECT_EQ(buf[0], 'l');
  EXPECT_EQ(buf[2], 1);
  EXPECT_EQ(textOf(CFRef<CFStringRef>(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(1, 3)))), "ell");
  // A range running past the end, or starting before 0, yields no substring.
  EXPECT_FALSE(CFRef<CFStringRef>(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(4, 2))));
  EXPECT_FALSE(CFRef<CFStringRef>(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(-1, 2))));
  EXPECT_EQ(CFStringGetLength(nullptr), 0);
}

TEST(NoCopy, TheCallersBufferIsHandedBackWhenTheStringDies) {
  char *heap = strdup("owned text");
  // With kCFAllocatorMalloc the string takes the strdup buffer and frees it itself when released;
  // reset triggers that here.
  CFRef<CFStringRef> s(CFStringCreateWithCStringNoCopy(nullptr, heap, kCFStringEncodingASCII, kCFAllocatorMalloc));
  EXPECT_EQ(textOf(s), "owned text");
  s.reset();  // frees heap (a leak or a double free would show under the sanitizers)
  char stack[] = "stack text";
  // With kCFAllocatorNull the stack buffer is not freed. Because stack[0] is changed afterwards,
  // the expectation also shows that later writes to the buffer do not alter the string's text.
  CFRef<CFStringRef> t(CFStringCreateWithCStringNoCopy(nullptr, stack, kCFStringEncodingASCII, kCFAllocatorNull));
  stack[0] = 'X';
  EXPECT_EQ(textOf(t), "stack text");
}

// Each row starts from a fresh copy, applies one edit, and compares the text. Invalid input, an
// insert past the end, or a delete range running past the end (3+2 > 4) leave the text unchanged.
// A Pascal append takes only the 2 bytes its length byte gives, and appending the string to itself
// doubles it. Pad("xyz", 7, 1) starts copying the pad at index 1: "ab"+"yz"+"xyz" gives 7
// characters, and a shorter length cuts.
TEST(MutableEdits, EachEditProducesTheExpectedText) {
  struct Case {
    const char *name;
    const char *start;
    void (*edit)(CFMutableStringRef);
    const char *want;
  } cases[] = {
      {"append", "ab", [](CFMutableStringRef m) { CFStringAppend(m, CFSTR("cd")); }, "abcd"},
      {"append self", "ab", [](CFMutableStringRef m) { CFStringAppend(m, m); }, "abab"},
      {"append chars", "a", [](CFMutableStringRef m) { UniChar u[] = {0xE9, 'z'}; CFStringAppendCharacters(m, u, 2); },
       "a\xC3\xA9z"},
      {"append C string", "a", [](CFMutableStringRef m) { CFStringAppendCString(m, "\x8E", kCFStringEncodingMacRoman); },
       "a\xC3\xA9"},
      {"append invalid C string", "a", [](CFMutableStringRef m) { CFStringAppendCString(m, "\xFF", kCFStringEncodingUTF8); },
       "a"},
      {"append Pascal", "a", [](CFMutableStringRef m) { CFStringAppendPascalString(m, reinterpret_cast<const unsigned char *>("\x02xyz"), kCFStringEncodingASCII); },
       "axy"},
      {"insert", "ad", [](CFMutableStringRef m) { CFStringInsert(m, 1, CFSTR("bc")); }, "abcd"},
      {"insert at end", "ab", [](CFMutableStringRef m) { CFStringInsert(m, 2, CFSTR("c")); }, "abc"},
      {"insert past end", "ab", [](CFMutableStringRef m) { CFStringInsert(m, 3, CFSTR("c")); }, "ab"},
      {"delete", "abcd", [](CFMutableStringRef m) { CFStringDelete(m, CFRangeMake(1, 2)); }, "ad"},
      {"delete bad range", "abcd", [](CFMutableStringRef m) { CFStringDelete(m, CFRangeMake(3, 2)); }, "abcd"},
      {"replace", "abcd", [](CFMutableStringRef m) { CFStringReplace(m, CFRangeMake(1, 2), CFSTR("XYZ")); }, "aXYZd"},
      {"replace all", "abcd", [](CFMutableStringRef m) { CFStringReplaceAll(m, CFSTR("z")); }, "z"},
      {"pad", "ab", [](CFMutableStringRef m) { CFStringPad(m, CFSTR("xyz"), 7, 1); }, "abyzxyz"},
      {"pad cuts", "abcdef", [](CFMutableStringRef m) { CFStringPad(m, nullptr, 2, 0); }, "ab"},
      {"trim", "--a-b--", [](CFMutableStringRef m) { CFStringTrim(m, CFSTR("-")); }, "a-b"},
      {"trim white space", " \t\na b\r\n \xE3\x80\x80", [](CFMutableStringRef m) { CFStringTrimWhitespace(m); }, "a b"},
      {"find and replace", "a.b.c", [](CFMutableStringRef m) { EXPECT_EQ(CFStringFindAndReplace(m, CFSTR("."), CFSTR("::"), CFRangeMake(0, 5), 0), 2); },
       "a::b::c"},
      {"find and replace in range", "a.b.c", [](CFMutableStringRef m) { EXPECT_EQ(CFStringFindAndReplace(m, CFSTR("."), CFSTR(""), CFRangeMake(2, 3), 0), 1); },
       "a.bc"},
      {"replacement is not searched", "aXa", [](CFMutableStringRef m) { EXPECT_EQ(CFStringFindAndReplace(m, CFSTR("a"), CFSTR("aa"), CFRangeMake(0, 3), 0), 2); },
       "aaXaa"},
      {"overlap forwards", "aaa", [](CFMutableStringRef m) { EXPECT_EQ(CFStringFindAndReplace(m, CFSTR("aa"), CFSTR("b"), CFRangeMake(0, 3), 0), 1); },
       "ba"},
      {"overlap backwards", "aaa", [](CFMutableStringRef m) { EXPECT_EQ(CFStringFindAndReplace(m, CFSTR("aa"), CFSTR("b"), CFRangeMake(0, 3), kCFCompareBackwards), 1); },
       "ab"},
      {"uppercase", "stra\xC3\x9F" "e", [](CFMutableStringRef m) { CFStringUppercase(m, nullptr); }, "STRASSE"},
      {"lowercase", "\xC3\x80" "BC", [](CFMutableStringRef m) { CFStringLowercase(m, nullptr); }, "\xC3\xA0" "bc"},
      {"capitalize", "hello wORLD-wide", [](CFMutableStringRef m) { CFStringCapitalize(m, nullptr); }, "Hello World-Wide"},
      {"normalize C", "cafe\xCC\x81", [](CFMutableStringRef m) { CFStringNormalize(m, kCFStringNormalizationFormC); }, "caf\xC3\xA9"},
      {"normalize D", "caf\xC3\xA9", [](CFMutableStringRef m) { CFStringNormalize(m, kCFStringNormalizationFormD); }, "cafe\xCC\x81"},
      {"fold", "R\xC3\xA9sum\xC3\xA9", [](CFMutableStringRef m) { CFStringFold(m, kCFCompareCaseInsensitive | kCFCompareDiacriticInsensitive, nullptr); },
       "resume"},
      {"format", "n=", [](CFMutableStringRef m) { CFStringAppendFormat(m, nullptr, CFSTR("%d/%@"), 7, CFSTR("x")); }, "n=7/x"},
  };
  // Find-and-replace returns its count and never searches text it has inserted. Overlapping
  // matches are taken from the start, or from the end with kCFCompareBackwards: "aaa" gives "ba"
  // or "ab". Uppercasing can lengthen the text (six characters become seven), and capitalizing
  // starts a word again after '-'.
  for (const Case &c : cases) {
    CFRef<CFMutableStringRef> m = mut(c.start);
    c.edit(m);
    EXPECT_EQ(textOf(m), c.want) << c.name;
  }
  // Immutable strings are left alone.
  CFRef<CFStringRef> fixed = cfString("fixed");
  CFStringAppend(reinterpret_cast<CFMutableStringRef>(const_cast<NSString *>(fixed.get())), CFSTR("!"));
  EXPECT_EQ(textOf(fixed), "fixed");
}

TEST(NumericValues, LeadingNumberWithClampingAndTheCLocale) {
  struct IntCase {
    const char *text;
    SInt32 want;
  } ints[] = {{"42", 42},        {"  -17x", -17},         {"+8", 8},         {"abc", 0},     {"", 0},
              {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"- 5", 0}};
  // Parsing skips leading blanks, takes one sign and stops at the first non-digit. Overflow clamps
  // to INT_MAX or INT_MIN. A space between the sign and the digits, or no digits at all, gives 0.
  for (const IntCase &c : ints) EXPECT_EQ(CFStringGetIntValue(cfString(c.text)), c.want) << c.text;
  struct DoubleCase {
    const char *text;
    double want;
  } doubles[] = {{"3.5e2", 350.0}, {" -0.25", -0.25}, {"1,5", 1.0}, {"x1", 0.0}, {"12abc", 12.0}, {".5", 0.5}};
  // The C locale uses '.' as the decimal point, so "1,5" stops at the comma and gives 1.0. A
  // leading ".5" is accepted.
  for (const DoubleCase &c : doubles) EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(cfString(c.text)), c.want) << c.text;
}

TEST(SplitAndJoin, SeparatingThenCombiningGivesTheTextBack) {
  struct Case {
    const char *text;
    const char *sep;
    std::vector<std::string> parts;
  } cases[] = {
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {"", ",", {""}},
      {"abc", "-", {"abc"}},
      {"::a::", "::", {"", "a", ""}},
  };
  // Separating and then joining with the same separator must give the exact text back. That is why
  // empty text gives one empty part, and why separators at both ends give empty first and last
  // parts.
  for (const Case &c : cases) {
    CFRef<CFArrayRef> a(CFStringCreateArrayBySeparatingStrings(nullptr, cfString(c.text), cfString(c.sep)));
    ASSERT_TRUE(a);
    std::vector<std::string> got;
    for (CFIndex i = 0; i < CFArrayGetCount(a); ++i) got.push_back(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, i))));
    EXPECT_EQ(got, c.parts) << c.text;
    CFRef<CFStringRef> joined(CFStringCreateByCombiningStrings(nullptr, a, cfString(c.sep)));
    EXPECT_EQ(textOf(joined), c.text);
  }
}

TEST(LineBounds, LinesEndAtEachKindOfBreak) {
  // Indices: "ab" 0-1, CRLF 2-3, "cd" 4-5, CR 6, "ef" 7-8, LF 9, LF 10, "gh" 11-12, for a length
  // of 13.
  CFRef<CFStringRef> s = cfString("ab\r\ncd\ref\n\ngh");
  struct Case {
    CFRange range;
    CFIndex begin, end, contents;
  } cases[] = {
      {{0, 0}, 0, 4, 2}, {{3, 0}, 0, 4, 2}, {{4, 1}, 4, 7, 6}, {{7, 2}, 7, 10, 9}, {{10, 0}, 10, 11, 10},
      {{11, 2}, 11, 13, 13}, {{1, 5}, 0, 7, 6},
  };
  for (const Case &c : cases) {
    CFIndex b = -1, e = -1, ce = -1;
    CFStringGetLineBounds(s, c.range, &b, &e, &ce);
    EXPECT_EQ(b, c.begin) << c.range.location;
    EXPECT_EQ(e, c.end) << c.range.location;
    EXPECT_EQ(ce, c.contents) << c.range.location;
  }
  // A composed character sequence: a base letter with its mark, a surrogate pair.
  CFRef<CFStringRef> t = cfString("e\xCC\x81x\xF0\x9F\x98\x80");
  // Index 1 is the combining mark after 'e', so its sequence starts at 0 with length 2. Index 4 is
  // the second half of the surrogate pair at 3, so that sequence is {3, 2}.
  EXPECT_EQ(CFStringGetRangeOfComposedCharactersAtIndex(t, 1).location, 0);
  EXPECT_EQ(CFStringGetRangeOfComposedCharactersAtIndex(t, 1).length, 2);
  EXPECT_EQ(CFStringGetRangeOfComposedCharactersAtIndex(t, 4).location, 3);
  EXPECT_EQ(CFStringGetRangeOfComposedCharactersAtIndex(t, 4).length, 2);
}

}  // namespace
