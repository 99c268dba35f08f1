// string_format_test.cpp: formatting with %@ and the C conversions, widths, precisions,
// '*', the UniChar forms and positional arguments.
// Foundation.h completes the bridged classes, so that a mutable reference converts to
// its immutable form in C++.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/cf.h"

namespace {

using ps::CFRef;
using testsupport::textOf;

// Turns the UTF-8 format text into a CFString and forwards the variadic arguments as a va_list to
// CFStringCreateWithFormatAndArguments. The arguments are consumed in that one call, so va_end can
// follow it directly. Both CFRefs own their strings until return, and the result comes back as
// std::string through textOf, so each expectation is a plain string comparison.
std::string fmt(const char *format, ...) {
  ps::CFRef<CFStringRef> f(CFStringCreateWithCString(nullptr, format, kCFStringEncodingUTF8));
  va_list ap;
  va_start(ap, format);
  ps::CFRef<CFStringRef> s(CFStringCreateWithFormatAndArguments(nullptr, nullptr, f, ap));
  va_end(ap);
  return textOf(s);
}

TEST(Format, IntegerConversionsMatchTheCLibrary) {
  // Width pads on the left, '-' pads on the right, '0' pads with zeros, '+' forces a sign and ' '
  // puts a space where a sign would go. For 42 with %05d that gives "00042".
  EXPECT_EQ(fmt("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42), "42|   42|42   |00042|+42| 42");
  EXPECT_EQ(fmt("%i %u %o %x %X %#x", -3, 3000000000u, 8, 255, 255, 255), "-3 3000000000 10 ff FF 0xff");
  EXPECT_EQ(fmt("%ld %lu %lld %llx %qd", -5L, 5UL, -6LL, 0x1234567890LL, 7LL), "-5 5 -6 1234567890 7");
  EXPECT_EQ(fmt("%zu %td %jd", size_t{9}, ptrdiff_t{-9}, intmax_t{10}), "9 -9 10");
  // The length modifiers narrow the int before printing. For %hhd, 300 minus 256 is 44. For %hd
  // and %hu, 70000 minus 65536 is 4464.
  EXPECT_EQ(fmt("%hhd %hd %hu", 300, 70000, 70000), "44 4464 4464");
  // An integer precision sets a minimum digit count, so 7 becomes "007". The width of 8 then pads
  // that to "     007".
  EXPECT_EQ(fmt("%.3d|%8.3d", 7, 7), "007|     007");
  char c[64];
  // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int literal. The
  // expected text for both extremes comes from the C library's own snprintf rather than a
  // hand-written string.
  snprintf(c, sizeof c, "%d %d", -2147483647 - 1, 2147483647);
  EXPECT_EQ(fmt("%d %d", -2147483647 - 1, 2147483647), c);
}

TEST(Format, FloatingPointConversions) {
  EXPECT_EQ(fmt("%f|%.2f|%10.3f|%-8.1f|", 1.5, 3.14159, 2.0, -1.25), "1.500000|3.14|     2.000|-1.2    |");
  EXPECT_EQ(fmt("%e %E %g %G", 12345.678, 0.00012, 0.0001, 1e20), "1.234568e+04 1.200000E-04 0.0001 1E+20");
  EXPECT_EQ(fmt("%Lf", 2.5L), "2.500000");
}

TEST(Format, ObjectsCharactersAndStrings) {
  CFRef<CFStringRef> word(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8));
  int v = 42;
  CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberIntType, &v));
  // A null object argument to %@ prints "(null)" rather than being dereferenced.
  EXPECT_EQ(fmt("[%@] [%@] [%@]", word.get(), n.get(), nullptr), "[caf\xC3\xA9] [42] [(null)]");
  // Width and precision apply to %@ as they do to %s, and precision 2 keeps only "ca".
  EXPECT_EQ(fmt("[%6@] [%-6@] [%.2@]", word.get(), word.get(), word.get()), "[  caf\xC3\xA9] [caf\xC3\xA9  ] [ca]");
  // The expected "h" for %.2s shows that a multi-byte character cut by the byte precision is
  // dropped, not half kept. A null char pointer prints "(null)".
  EXPECT_EQ(fmt("%s|%.2s|%5s|%s", "h\xC3\xA9llo", "h\xC3\xA9llo", "ab", static_cast<const char *>(nullptr)),
            "h\xC3\xA9llo|h|   ab|(null)");
  // Bytes that are not UTF-8 are read in the system encoding (or MacRoman).
  EXPECT_EQ(fmt("%s", "caf\x8E").substr(0, 3), "caf");
  // %c takes a byte, while %C and %lc take a character code. 0x1F600 lies above 0xFFFF and comes
  // out as four UTF-8 bytes.
  EXPECT_EQ(fmt("%c%C%lc", 'A', 0x00E9, 0x1F600), "A\xC3\xA9\xF0\x9F\x98\x80");
  const UniChar u[] = {'u', 0x00FC, 0};
  // %S reads a zero-terminated UniChar array, and precision 1 stops after one UniChar.
  EXPECT_EQ(fmt("%S|%.1S", u, u), "u\xC3\xBC|u");
  EXPECT_EQ(fmt("%ls", L"w\u00e9"), "w\xC3\xA9");
  // %p writes a 0x prefix in lower case hex, so a null pointer prints "0x0".
  EXPECT_EQ(fmt("%p %p", reinterpret_cast<void *>(0x1234), nullptr), "0x1234 0x0");
  // %% yields one percent sign, and the unknown conversion %k is copied through unchanged instead
  // of consuming an argument.
  EXPECT_EQ(fmt("100%% %k"), "100% %k");
}

TEST(Format, StarWidthsAndPositionalArguments) {
  // A negative '*' width works like the '-' flag, so -4 left-justifies 7 into "7   ".
  EXPECT_EQ(fmt("[%*d] [%-*d] [%*d]", 4, 7, 4, 7, -4, 7), "[   7] [7   ] [7   ]");
  EXPECT_EQ(fmt("[%.*s] [%.*f]", 2, "abcdef", 1, 2.25), "[ab] [2.2]");
  // An n$ index picks the argument by position, so the output order can differ from the argument
  // order.
  EXPECT_EQ(fmt("%2$@ %1$@", CFSTR("a"), CFSTR("b")), "b a");
  // A positional argument may be used more than once, and each use formats it again.
  EXPECT_EQ(fmt("%2$d %1$s %2$d", "x", 7), "7 x 7");
  // Both the value and the width can be positional: argument 2 (3) is the width applied to
  // argument 1 (5), giving "  5|".
  EXPECT_EQ(fmt("%1$*2$d|", 5, 3), "  5|");
}

TEST(Format, AppendingAndTheNSLikeEntryPoints) {
  CFRef<CFMutableStringRef> m(CFStringCreateMutable(nullptr, 0));
  // Each append adds after the current contents, so the two calls must run in this order to give
  // "a=1;b=2;".
  CFStringAppendFormat(m, nullptr, CFSTR("%@=%d;"), CFSTR("a"), 1);
  CFStringAppendFormat(m, nullptr, CFSTR("%@=%d;"), CFSTR("b"), 2);
  EXPECT_EQ(textOf(m), "a=1;b=2;");
  CFRef<CFStringRef> s(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), 12L));
  EXPECT_EQ(textOf(s), "12");
  // A null format yields a null result instead of a crash.
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
