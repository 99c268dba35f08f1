// string_compare_test.cpp: comparison and search with the option bits (case-insensitive,
// backwards, anchored, non-literal, numeric, diacritic-insensitive) and ranges.
// Foundation.h completes the bridged classes, so that a mutable reference converts to
// its immutable form in C++.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/cf.h"

namespace {

using ps::CFRef;
using testsupport::cfString;

// Both strings hold the same text, one with a precomposed letter and one with a base letter plus a
// combining mark; they differ literally but match under kCFCompareNonliteral.
const char *kComposed = "caf\xC3\xA9";     // é as one unit
const char *kDecomposed = "cafe\xCC\x81";  // e + combining acute

// Default comparison is literal, by code unit, so "abc" sorts after "ABC". With
// kCFCompareNumerically, digit runs compare as numbers: 9 is less than 10, "010" equals "10"
// because leading zeros do not change the value, and 2.10 sorts after 2.9 because 10 is greater
// than 9. kCFCompareForcedOrdering still orders strings that are equal ignoring case, here as
// greater.
TEST(Compare, OptionBitsDecideTheOrder) {
  struct Case {
    const char *a, *b;
    CFStringCompareFlags options;
    CFComparisonResult want;
  } cases[] = {
      {"abc", "abd", 0, kCFCompareLessThan},
      {"abc", "abc", 0, kCFCompareEqualTo},
      {"abc", "ab", 0, kCFCompareGreaterThan},
      {"abc", "ABC", 0, kCFCompareGreaterThan},
      {"abc", "ABC", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"abc", "ABD", kCFCompareCaseInsensitive, kCFCompareLessThan},
      {"file9", "file10", 0, kCFCompareGreaterThan},
      {"file9", "file10", kCFCompareNumerically, kCFCompareLessThan},
      {"file010", "file10", kCFCompareNumerically, kCFCompareEqualTo},
      {"v2.10", "v2.9", kCFCompareNumerically, kCFCompareGreaterThan},
      {kComposed, kDecomposed, 0, kCFCompareGreaterThan},
      {kComposed, kDecomposed, kCFCompareNonliteral, kCFCompareEqualTo},
      {"Stra\xC3\x9F" "e", "STRASSE", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"r\xC3\xA9sum\xC3\xA9", "resume", kCFCompareDiacriticInsensitive, kCFCompareEqualTo},
      {"r\xC3\xA9sum\xC3\xA9", "resume", 0, kCFCompareGreaterThan},
      {"abc", "ABC", kCFCompareCaseInsensitive | kCFCompareForcedOrdering, kCFCompareGreaterThan},
      {"", "", 0, kCFCompareEqualTo},
      {"", "a", 0, kCFCompareLessThan},
  };
  // Each failure message shows both strings and the option bits.
  for (const Case &c : cases)
    EXPECT_EQ(CFStringCompare(cfString(c.a), cfString(c.b), c.options), c.want) << c.a << " vs " << c.b << " /" << c.options;
}

// The range applies only to the first string. (2,3) selects "ABC", which equals "abc" ignoring
// case. (2,4) selects "ABCx", which is longer than "ABC" and so greater.
TEST(Compare, RangeSelectsPartOfTheFirstString) {
  CFRef<CFStringRef> s = cfString("xxABCxx");
  EXPECT_EQ(CFStringCompareWithOptions(s, CFSTR("abc"), CFRangeMake(2, 3), kCFCompareCaseInsensitive),
            kCFCompareEqualTo);
  EXPECT_EQ(CFStringCompareWithOptions(s, CFSTR("ABC"), CFRangeMake(2, 4), 0), kCFCompareGreaterThan);
  // (6,5) runs past the end of the 7-character string; the only requirement is that it is not
  // reported equal.
  EXPECT_NE(CFStringCompareWithOptions(s, CFSTR("x"), CFRangeMake(6, 5), 0), kCFCompareEqualTo);
}

struct FindCase {
  const char *hay, *needle;
  CFStringCompareFlags options;
  // A location of -1 is a sentinel that the loop replaces with the whole string's range.
  CFRange range;  // location -1: the whole string
  CFIndex location, length;  // kCFNotFound: not found
};

// kCFCompareBackwards finds the last match (4 in "abcabc"). kCFCompareAnchored requires the match
// at the range start, or at its end when combined with Backwards. An empty needle never matches.
// In "banana", the range (2,3) covers "nan", so the first 'a' found is at 3. "nan" is not found in
// (0,4) because that match would end past the range.
TEST(Find, OptionsAndRangesDecideTheMatch) {
  const FindCase cases[] = {
      {"abcabc", "bc", 0, {-1, 0}, 1, 2},
      {"abcabc", "bc", kCFCompareBackwards, {-1, 0}, 4, 2},
      {"abcabc", "bc", kCFCompareAnchored, {-1, 0}, kCFNotFound, 0},
      {"abcabc", "ab", kCFCompareAnchored, {-1, 0}, 0, 2},
      {"abcabc", "bc", kCFCompareAnchored | kCFCompareBackwards, {-1, 0}, 4, 2},
      {"abcabc", "ab", kCFCompareAnchored | kCFCompareBackwards, {-1, 0}, kCFNotFound, 0},
      {"xabc", "ABC", 0, {-1, 0}, kCFNotFound, 0},
      {"xabc", "ABC", kCFCompareCaseInsensitive, {-1, 0}, 1, 3},
      {"abc", "", 0, {-1, 0}, kCFNotFound, 0},
      {"ab", "abc", 0, {-1, 0}, kCFNotFound, 0},
      {"banana", "a", 0, {2, 3}, 3, 1},
      {"banana", "a", kCFCompareBackwards, {0, 4}, 3, 1},
      {"banana", "ana", kCFCompareBackwards, {-1, 0}, 3, 3},
      {"banana", "nan", 0, {0, 4}, kCFNotFound, 0},
      // Case folding may change lengths: the match covers the original characters.
      {"Stra\xC3\x9F" "e!", "STRASSE", kCFCompareCaseInsensitive, {-1, 0}, 0, 6},
      {"Stra\xC3\x9F" "e", "SS", kCFCompareCaseInsensitive, {-1, 0}, 4, 1},
      // Literal search may match inside a composed sequence; non-literal search never does.
      {kDecomposed, "e", 0, {-1, 0}, 3, 1},
      {kDecomposed, "e", kCFCompareNonliteral, {-1, 0}, kCFNotFound, 0},
      {"un caf\xC3\xA9!", kDecomposed, kCFCompareNonliteral, {-1, 0}, 3, 4},
      {"un cafe\xCC\x81!", kComposed, kCFCompareNonliteral, {-1, 0}, 3, 5},
      {"na\xC3\xAFve", "naive", kCFCompareDiacriticInsensitive, {-1, 0}, 0, 5},
      {"NA\xC3\x8FVE", "naive", kCFCompareDiacriticInsensitive | kCFCompareCaseInsensitive, {-1, 0}, 0, 5},
  };
  for (const FindCase &c : cases) {
    CFRef<CFStringRef> hay = cfString(c.hay);
    CFRange range = c.range.location < 0 ? CFRangeMake(0, CFStringGetLength(hay)) : c.range;
    // r starts as {-7,-7}, so a failed search is seen to leave the result untouched.
    CFRange r = {-7, -7};
    Boolean found = CFStringFindWithOptions(hay, cfString(c.needle), range, c.options, &r);
    EXPECT_EQ(found != 0, c.location != kCFNotFound) << c.hay << " / " << c.needle << " /" << c.options;
    if (found) {
      EXPECT_EQ(r.location, c.location) << c.hay << " / " << c.needle << " /" << c.options;
      EXPECT_EQ(r.length, c.length) << c.hay << " / " << c.needle << " /" << c.options;
    } else {
      EXPECT_EQ(r.location, -7);  // the result is left alone
    }
  }
  // CFStringFind reports a miss through its returned range, as {kCFNotFound, 0}, instead of a
  // Boolean.
  CFRange nf = CFStringFind(cfString("abc"), CFSTR("z"), 0);
  EXPECT_EQ(nf.location, kCFNotFound);
  EXPECT_EQ(nf.length, 0);
  CFRange bad = {0, 0};
  // A range that runs past the end of the 3-character string makes the search report no match,
  // even though "a" occurs in the string.
  EXPECT_FALSE(CFStringFindWithOptions(cfString("abc"), CFSTR("a"), CFRangeMake(2, 5), 0, &bad));
}

// Prefix and suffix tests are case-sensitive, and an empty candidate never matches. A suffix
// longer than the string fails, and a null string gives false rather than a match.
TEST(Find, PrefixAndSuffixAreLiteralAndNeverEmpty) {
  CFRef<CFStringRef> s = cfString("com.example.product");
  EXPECT_TRUE(CFStringHasPrefix(s, CFSTR("com.")));
  EXPECT_FALSE(CFStringHasPrefix(s, CFSTR("COM.")));
  EXPECT_FALSE(CFStringHasPrefix(s, CFSTR("")));
  EXPECT_TRUE(CFStringHasSuffix(s, CFSTR(".product")));
  EXPECT_FALSE(CFStringHasSuffix(s, CFSTR("")));
  EXPECT_FALSE(CFStringHasSuffix(s, CFSTR("xcom.example.product")));
  EXPECT_FALSE(CFStringHasPrefix(nullptr, CFSTR("a")));
}

// The array holds one range per match, in order: the hyphens of "a-b--c" are at 1, 3 and 4, each
// of length 1, so adjacent matches are all found.
TEST(Find, ArrayOfResultsHoldsEveryMatch) {
  CFRef<CFArrayRef> a(CFStringCreateArrayWithFindResults(nullptr, cfString("a-b--c"), CFSTR("-"), CFRangeMake(0, 6), 0));
  ASSERT_TRUE(a);
  ASSERT_EQ(CFArrayGetCount(a), 3);
  const CFIndex want[] = {1, 3, 4};
  for (CFIndex i = 0; i < 3; ++i) {
    auto *r = static_cast<const CFRange *>(CFArrayGetValueAtIndex(a, i));
    EXPECT_EQ(r->location, want[i]);
    EXPECT_EQ(r->length, 1);
  }
  // With no match at all, the result is NULL rather than an empty array.
  EXPECT_FALSE(CFRef<CFArrayRef>(CFStringCreateArrayWithFindResults(nullptr, cfString("abc"), CFSTR("-"), CFRangeMake(0, 3), 0)));
}

}  // namespace
