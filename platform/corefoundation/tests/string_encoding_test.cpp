// string_encoding_test.cpp: text encodings byte for byte: the Mac tables, lossy and failing
// conversions, byte-order marks, the available list, names and the system encoding.
// Foundation.h completes the bridged classes, so that a mutable reference converts to
// its immutable form in C++.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using Bytes = std::vector<UInt8>;

// Building from raw UTF-16 units allows unpaired surrogates and exact code units that a UTF-8
// literal could not express.
CFRef<CFStringRef> chars(std::initializer_list<UniChar> u) {
  std::vector<UniChar> v(u);
  return CFRef<CFStringRef>(CFStringCreateWithCharacters(nullptr, v.data(), static_cast<CFIndex>(v.size())));
}

// The vector is sized to the string's length, so CFStringGetCharacters fills it completely.
std::vector<UniChar> unitsOf(CFStringRef s) {
  std::vector<UniChar> u(static_cast<size_t>(CFStringGetLength(s)));
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), u.data());
  return u;
}

// The whole string in an encoding, or "no" when it cannot be converted without loss.
bool bytesOf(CFStringRef s, CFStringEncoding enc, Bytes &out, UInt8 loss = 0, bool external = false) {
  // CFStringGetBytes returns how many characters it converted. Any count short of len means some
  // character had no form in the encoding, so bytesOf reports a lossy conversion as failure.
  CFIndex len = CFStringGetLength(s), used = 0;
  // The first pass has no buffer and only measures: used receives the number of bytes the whole
  // string needs.
  if (CFStringGetBytes(s, CFRangeMake(0, len), enc, loss, external, nullptr, 0, &used) != len) return false;
  out.assign(static_cast<size_t>(used), 0);
  // The second pass writes into exactly that many bytes and must again convert every character.
  return CFStringGetBytes(s, CFRangeMake(0, len), enc, loss, external, out.data(), used, &used) == len;
}

// external lets a byte-order mark at the start of b be read and removed instead of kept as text.
CFRef<CFStringRef> fromBytes(const Bytes &b, CFStringEncoding enc, bool external = false) {
  return CFRef<CFStringRef>(
      CFStringCreateWithBytes(nullptr, b.data(), static_cast<CFIndex>(b.size()), enc, external));
}

// Mac OS Roman, bytes 0x80 to 0xFF (0x00-0x7F are ASCII).
const UniChar kMacRoman[128] = {
    /* 80 */ 0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    /* 88 */ 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    /* 90 */ 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    /* 98 */ 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    /* A0 */ 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    /* A8 */ 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    /* B0 */ 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    /* B8 */ 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    /* C0 */ 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    /* C8 */ 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    /* D0 */ 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    /* D8 */ 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    /* E0 */ 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    /* E8 */ 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    /* F0 */ 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    /* F8 */ 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// All 256 byte values must decode to 256 units, and re-encoding must give back the identical
// bytes, so the table maps both ways one to one.
TEST(MacRoman, EveryByteDecodesAndEncodesExactly) {
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<UInt8>(b);
  CFRef<CFStringRef> s = fromBytes(all, kCFStringEncodingMacRoman);
  ASSERT_TRUE(s);
  std::vector<UniChar> u = unitsOf(s);
  ASSERT_EQ(u.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    // The table starts at byte 0x80, so byte b is found at index b - 0x80; for example, 0x80 reads
    // kMacRoman[0].
    UniChar want = b < 0x80 ? static_cast<UniChar>(b) : kMacRoman[b - 0x80];
    EXPECT_EQ(u[static_cast<size_t>(b)], want) << "byte 0x" << std::hex << b;
  }
  Bytes back;
  ASSERT_TRUE(bytesOf(s, kCFStringEncodingMacRoman, back));
  EXPECT_EQ(back, all);
}

TEST(MacRoman, CharactersOutsideTheTableAreNotConverted) {
  // U+00A4 (currency sign) and U+0100 are not in Mac OS Roman; ASCII is.
  for (UniChar c : {UniChar(0x00A4), UniChar(0x0100), UniChar(0x3042)}) {
    Bytes out;
    // With no loss byte, any character outside the table makes bytesOf fail rather than
    // substitute.
    EXPECT_FALSE(bytesOf(chars({c}), kCFStringEncodingMacRoman, out)) << std::hex << c;
  }
}

// For each Mac single-byte encoding, one letter is checked at a known byte, 'A' confirms the ASCII
// half, and the full 0-255 run must round-trip.
TEST(MacSingleByteTables, RoundTripEveryByteAndMatchKnownLetters) {
  struct Case {
    CFStringEncoding enc;
    UInt8 byte;
    UniChar uni;
  } cases[] = {
      {kCFStringEncodingMacGreek, 0xA1, 0x0393},          // Gamma
      {kCFStringEncodingMacCyrillic, 0x80, 0x0410},       // A
      {kCFStringEncodingMacCentralEurRoman, 0x81, 0x0100},  // A macron
      {kCFStringEncodingMacTurkish, 0xDA, 0x011E},        // G breve
      {kCFStringEncodingMacCroatian, 0xA9, 0x0160},       // S caron
      {kCFStringEncodingMacIcelandic, 0xA0, 0x00DD},      // Y acute
      {kCFStringEncodingMacRomanian, 0xAE, 0x0102},       // A breve
  };
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<UInt8>(b);
  for (const Case &c : cases) {
    CFRef<CFStringRef> s = fromBytes(all, c.enc);
    ASSERT_TRUE(s) << c.enc;
    // Every byte decodes to one unit here, so the character index equals the byte value.
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, c.byte), c.uni) << c.enc;
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 'A'), 'A') << c.enc;
    Bytes back;
    ASSERT_TRUE(bytesOf(s, c.enc, back)) << c.enc;
    EXPECT_EQ(back, all) << c.enc;
  }
}

// Six UTF-16 units make five characters, because the surrogate pair counts as one. With '?' as the
// loss byte, ASCII therefore gets three '?' and not four, and Latin-1 keeps the e acute and
// replaces only two.
TEST(LossyConversion, LossByteStandsInForEachCharacterTheEncodingLacks) {
  // A, e acute, euro, U+1F600 (a surrogate pair: one character), B
  CFRef<CFStringRef> s = chars({'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 'B'});
  Bytes out;
  ASSERT_TRUE(bytesOf(s, kCFStringEncodingASCII, out, '?'));
  EXPECT_EQ(out, (Bytes{'A', '?', '?', '?', 'B'}));
  ASSERT_TRUE(bytesOf(s, kCFStringEncodingISOLatin1, out, '?'));
  EXPECT_EQ(out, (Bytes{'A', 0xE9, '?', '?', 'B'}));

  // Without a loss byte the conversion stops before the first character it cannot hold.
  UInt8 buf[16];
  CFIndex used = -1;
  // The result is 1 because 'A' is the only character before the first one ASCII cannot hold, and
  // used counts the 1 byte written.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 6), kCFStringEncodingASCII, 0, false, buf, sizeof buf, &used), 1);
  EXPECT_EQ(used, 1);

  // Mac OS Roman has the e acute and the euro sign, so only the surrogate-pair character takes the
  // loss byte 0xFF.
  CFRef<CFDataRef> d(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingMacRoman, 0xFF));
  ASSERT_TRUE(d);
  EXPECT_EQ(Bytes(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d)),
            (Bytes{'A', 0x8E, 0xDB, 0xFF, 'B'}));
  // Loss byte 0 means no substitution, so that character makes the whole external representation
  // fail.
  EXPECT_FALSE(CFRef<CFDataRef>(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingMacRoman, 0)));
}

TEST(Conversion, TextOneEncodingCannotHoldAnotherCan) {
  CFRef<CFStringRef> nihon = chars({0x65E5, 0x672C});  // 日本
  char buf[16];
  // The failed call must still leave buf holding an empty C string.
  EXPECT_FALSE(CFStringGetCString(nihon, buf, sizeof buf, kCFStringEncodingMacRoman));
  EXPECT_EQ(buf[0], '\0');
  struct Case {
    CFStringEncoding enc;
    Bytes bytes;
  } cases[] = {
      {kCFStringEncodingMacJapanese, {0x93, 0xFA, 0x96, 0x7B}},
      {kCFStringEncodingShiftJIS, {0x93, 0xFA, 0x96, 0x7B}},
      {kCFStringEncodingEUC_JP, {0xC6, 0xFC, 0xCB, 0xDC}},
      {kCFStringEncodingUTF8, {0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}},
      {kCFStringEncodingUTF16BE, {0x65, 0xE5, 0x67, 0x2C}},
      {kCFStringEncodingISO_2022_JP, {0x1B, '$', 'B', 0x46, 0x7C, 0x4B, 0x5C, 0x1B, '(', 'B'}},
  };
  // Each encoding must produce exactly the listed bytes and decode them back to an equal string.
  for (const Case &c : cases) {
    Bytes out;
    ASSERT_TRUE(bytesOf(nihon, c.enc, out)) << c.enc;
    EXPECT_EQ(out, c.bytes) << c.enc;
    CFRef<CFStringRef> back = fromBytes(c.bytes, c.enc);
    ASSERT_TRUE(back) << c.enc;
    EXPECT_TRUE(CFEqual(back, nihon)) << c.enc;
  }
}

TEST(Conversion, MacJapaneseKeepsASCIIAndAddsTheMacSingleBytes) {
  // Control codes that IBM-style tables exchange must stay themselves.
  Bytes ascii = {0x1A, 0x1C, 0x7F, '\\', '~', 'a'};
  CFRef<CFStringRef> s = fromBytes(ascii, kCFStringEncodingMacJapanese);
  ASSERT_TRUE(s);
  EXPECT_EQ(unitsOf(s), (std::vector<UniChar>{0x1A, 0x1C, 0x7F, '\\', '~', 'a'}));
  Bytes back;
  ASSERT_TRUE(bytesOf(s, kCFStringEncodingMacJapanese, back));
  EXPECT_EQ(back, ascii);

  // Four single bytes that Mac Japanese adds decode to the listed units and round-trip.
  Bytes extras = {0xA0, 0xFD, 0xFE, 0xB1};
  CFRef<CFStringRef> e = fromBytes(extras, kCFStringEncodingMacJapanese);
  ASSERT_TRUE(e);
  EXPECT_EQ(unitsOf(e), (std::vector<UniChar>{0x00A0, 0x00A9, 0x2122, 0xFF71}));
  ASSERT_TRUE(bytesOf(e, kCFStringEncodingMacJapanese, back));
  EXPECT_EQ(back, extras);
  // The one-byte ellipsis reads as U+2026, which is written back in its two-byte form.
  CFRef<CFStringRef> ellipsis = fromBytes({0xFF}, kCFStringEncodingMacJapanese);
  EXPECT_EQ(unitsOf(ellipsis), (std::vector<UniChar>{0x2026}));
  ASSERT_TRUE(bytesOf(ellipsis, kCFStringEncodingMacJapanese, back));
  EXPECT_EQ(back, (Bytes{0x81, 0x63}));
  // Shift_JIS proper has none of the additions.
  EXPECT_FALSE(fromBytes({0xFD}, kCFStringEncodingShiftJIS));
}

// Each byte sequence is invalid in its encoding, and creation gives NULL rather than a string with
// replacements.
TEST(Conversion, InvalidBytesGiveNoString) {
  struct Case {
    CFStringEncoding enc;
    Bytes bytes;
  } cases[] = {
      {kCFStringEncodingUTF8, {0xC0, 0x80}},              // overlong
      {kCFStringEncodingUTF8, {0xED, 0xA0, 0x80}},        // encoded surrogate
      {kCFStringEncodingUTF8, {0xF4, 0x90, 0x80, 0x80}},  // beyond U+10FFFF
      {kCFStringEncodingUTF8, {'a', 0x80}},               // stray continuation byte
      {kCFStringEncodingUTF8, {0xE2, 0x82}},              // cut short
      {kCFStringEncodingASCII, {'a', 0xE9}},
      {kCFStringEncodingUTF16BE, {0x00, 'a', 0x00}},      // odd length
      {kCFStringEncodingUTF32LE, {0x00, 0xD8, 0x00, 0x00}},
      {kCFStringEncodingShiftJIS, {0x81}},                // lead byte alone
  };
  for (const Case &c : cases) EXPECT_FALSE(fromBytes(c.bytes, c.enc)) << c.enc << " " << c.bytes.size();
  // The same bytes are invalid as UTF-8 but valid as Latin-1, so the encoding argument alone
  // decides the result.
  EXPECT_FALSE(CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, "\xE9t\xE9", kCFStringEncodingUTF8)));
  EXPECT_TRUE(CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, "\xE9t\xE9", kCFStringEncodingISOLatin1)));
  // An unpaired surrogate has no UTF-8 form.
  Bytes out;
  EXPECT_FALSE(bytesOf(chars({'a', 0xD800}), kCFStringEncodingUTF8, out));
}

// The external form of kCFStringEncodingUnicode starts with a byte-order mark and uses host byte
// order, so the expected bytes are chosen from __BYTE_ORDER__.
TEST(ExternalRepresentation, UTF16CarriesAByteOrderMarkInHostOrder) {
  CFRef<CFStringRef> s = chars({'A', 0x00E9});
  CFRef<CFDataRef> d(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingUnicode, 0));
  ASSERT_TRUE(d);
  Bytes got(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d));
  const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  EXPECT_EQ(got, big ? (Bytes{0xFE, 0xFF, 0x00, 'A', 0x00, 0xE9}) : (Bytes{0xFF, 0xFE, 'A', 0x00, 0xE9, 0x00}));
  CFRef<CFStringRef> back(CFStringCreateFromExternalRepresentation(nullptr, d, kCFStringEncodingUnicode));
  EXPECT_TRUE(CFEqual(back, s));

  // Either mark is honoured and dropped; the explicit-order forms carry none.
  EXPECT_TRUE(CFEqual(fromBytes({0xFE, 0xFF, 0x00, 'A'}, kCFStringEncodingUnicode, true), chars({'A'})));
  EXPECT_TRUE(CFEqual(fromBytes({0xFF, 0xFE, 'A', 0x00}, kCFStringEncodingUnicode, true), chars({'A'})));
  Bytes be;
  // Even with external true, UTF-16BE names its order explicitly, so no mark is added.
  ASSERT_TRUE(bytesOf(s, kCFStringEncodingUTF16BE, be, 0, true));
  EXPECT_EQ(be, (Bytes{0x00, 'A', 0x00, 0xE9}));
  Bytes u32;
  // The surrogate pair becomes a single 32-bit value in UTF-32, not two.
  ASSERT_TRUE(bytesOf(chars({0xD83D, 0xDE00}), kCFStringEncodingUTF32BE, u32));
  EXPECT_EQ(u32, (Bytes{0x00, 0x01, 0xF6, 0x00}));
  // A UTF-8 mark is dropped only from an external representation.
  EXPECT_EQ(CFStringGetLength(fromBytes({0xEF, 0xBB, 0xBF, 'x'}, kCFStringEncodingUTF8, true)), 1);
  EXPECT_EQ(CFStringGetLength(fromBytes({0xEF, 0xBB, 0xBF, 'x'}, kCFStringEncodingUTF8, false)), 2);
}

TEST(GetBytes, StopsBeforeACharacterThatDoesNotFitAndNeverWritesPastTheBuffer) {
  // In UTF-8 the characters need 1, 2 and 4 bytes, so whole-character cut points fall at 1, 3 and
  // 7 bytes.
  CFRef<CFStringRef> s = chars({'a', 0x00E9, 0xD83D, 0xDE00});  // 1 + 2 + 4 UTF-8 bytes
  struct Case {
    CFIndex room;
    CFIndex units;
    CFIndex used;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 2, 3}, {6, 2, 3}, {7, 4, 7}};
  for (const Case &c : cases) {
    // The guarded buffer detects any write past room bytes, including the room-0 case.
    testsupport::Guarded buf(static_cast<size_t>(c.room));
    CFIndex used = -1;
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buf.data(), c.room, &used),
              c.units)
        << c.room;
    EXPECT_EQ(used, c.used) << c.room;
    EXPECT_TRUE(buf.guardIntact()) << c.room;
  }
  // Multi-byte ICU encodings cut at whole characters too.
  CFRef<CFStringRef> jp = chars({'x', 0x65E5, 0x672C});
  testsupport::Guarded buf(4);
  CFIndex used = 0;
  // In Shift_JIS, 'x' takes 1 byte and each kanji takes 2. Four bytes fit 'x' and one kanji, 3
  // bytes in all, because the second kanji would need 5.
  EXPECT_EQ(CFStringGetBytes(jp, CFRangeMake(0, 3), kCFStringEncodingShiftJIS, 0, false, buf.data(), 4, &used), 2);
  EXPECT_EQ(used, 3);
  EXPECT_TRUE(buf.guardIntact());
  // The range (2,5) runs past the end of the 4-character string, so nothing is converted.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(2, 5), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 0);
}

// The list begins with Mac OS Roman and ends at kCFStringEncodingInvalidId. Every listed encoding
// must be available, have a name and round-trip plain ASCII text.
TEST(AvailableEncodings, EveryListedEncodingConvertsAndIsNamed) {
  const CFStringEncoding *list = CFStringGetListOfAvailableEncodings();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list[0], kCFStringEncodingMacRoman);
  size_t n = 0;
  bool sawJapanese = false, sawUTF8 = false, sawLatin1 = false;
  CFRef<CFStringRef> hello = cfString("Hello, 1-2");
  for (; list[n] != kCFStringEncodingInvalidId; ++n) {
    CFStringEncoding e = list[n];
    sawJapanese |= e == kCFStringEncodingMacJapanese;
    sawUTF8 |= e == kCFStringEncodingUTF8;
    sawLatin1 |= e == kCFStringEncodingWindowsLatin1;
    EXPECT_TRUE(CFStringIsEncodingAvailable(e)) << e;
    EXPECT_NE(CFStringGetNameOfEncoding(e), nullptr) << e;
    Bytes b;
    ASSERT_TRUE(bytesOf(hello, e, b)) << e;
    EXPECT_TRUE(CFEqual(fromBytes(b, e), hello)) << e;
    // "Hello, 1-2" has 10 characters, so the worst-case size reported for 10 must cover the bytes
    // actually produced.
    EXPECT_GE(CFStringGetMaximumSizeForEncoding(10, e), static_cast<CFIndex>(b.size())) << e;
  }
  EXPECT_GT(n, 40u);
  EXPECT_TRUE(sawJapanese && sawUTF8 && sawLatin1);
  EXPECT_FALSE(CFStringIsEncodingAvailable(kCFStringEncodingMacDingbats));
  // The maximum size scales per character: 1 byte for Mac OS Roman, 3 for UTF-8 and 2 for UTF-16,
  // giving 10, 30 and 20.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacRoman), 10);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8), 30);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUnicode), 20);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, 0x7777), kCFNotFound);
}

// IANA names match regardless of case and through aliases such as "UTF8", "sjis" and "latin1"; an
// unknown name gives kCFStringEncodingInvalidId.
TEST(EncodingNames, IANANamesAndFoundationNumbersMapBothWays) {
  struct Iana {
    const char *name;
    CFStringEncoding enc;
  } names[] = {
      {"utf-8", kCFStringEncodingUTF8},         {"UTF8", kCFStringEncodingUTF8},
      {"macintosh", kCFStringEncodingMacRoman}, {"x-mac-japanese", kCFStringEncodingMacJapanese},
      {"Shift_JIS", kCFStringEncodingShiftJIS}, {"sjis", kCFStringEncodingShiftJIS},
      {"ISO-8859-1", kCFStringEncodingISOLatin1}, {"latin1", kCFStringEncodingISOLatin1},
      {"windows-1252", kCFStringEncodingWindowsLatin1}, {"US-ASCII", kCFStringEncodingASCII},
      {"EUC-JP", kCFStringEncodingEUC_JP},      {"UTF-16BE", kCFStringEncodingUTF16BE},
      {"no-such-charset", kCFStringEncodingInvalidId},
  };
  for (const Iana &c : names)
    EXPECT_EQ(CFStringConvertIANACharSetNameToEncoding(CFRef<CFStringRef>(cfString(c.name))), c.enc) << c.name;
  // In the other direction, the encoding gives back one fixed name: "macintosh", or lowercase
  // "utf-8".
  EXPECT_TRUE(CFEqual(CFStringConvertEncodingToIANACharSetName(kCFStringEncodingMacRoman), CFSTR("macintosh")));
  EXPECT_TRUE(CFEqual(CFStringConvertEncodingToIANACharSetName(kCFStringEncodingUTF8), CFSTR("utf-8")));

  struct NS {
    unsigned long ns;
    CFStringEncoding cf;
  } ns[] = {
      {1, kCFStringEncodingASCII},           {4, kCFStringEncodingUTF8},
      {5, kCFStringEncodingISOLatin1},       {8, kCFStringEncodingDOSJapanese},
      {10, kCFStringEncodingUnicode},        {12, kCFStringEncodingWindowsLatin1},
      {30, kCFStringEncodingMacRoman},       {0x90000100, kCFStringEncodingUTF16BE},
      {0x80000001, kCFStringEncodingMacJapanese},
  };
  // Each pair must convert both ways, so the mapping has no many-to-one entry among these numbers.
  for (const NS &c : ns) {
    EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(c.ns), c.cf) << c.ns;
    EXPECT_EQ(CFStringConvertEncodingToNSStringEncoding(c.cf), c.ns) << c.ns;
  }
  EXPECT_EQ(CFStringConvertNSStringEncodingToEncoding(999), kCFStringEncodingInvalidId);
  EXPECT_EQ(CFStringConvertEncodingToWindowsCodepage(kCFStringEncodingWindowsLatin1), 1252u);
  EXPECT_EQ(CFStringConvertWindowsCodepageToEncoding(10000), kCFStringEncodingMacRoman);
  EXPECT_EQ(CFStringGetMostCompatibleMacStringEncoding(kCFStringEncodingEUC_JP), kCFStringEncodingMacJapanese);
}

// The variable accepts a name, a number in decimal or hex, or the constant's full name; "0x600"
// and "1536" are the same number, 6 × 256 = 1536.
TEST(SystemEncoding, PinnedByTheEnvironmentByNumberOrName) {
  struct Case {
    const char *value;
    CFStringEncoding want;
  } cases[] = {
      {"MacRoman", kCFStringEncodingMacRoman}, {"0", kCFStringEncodingMacRoman},
      {"0x600", kCFStringEncodingASCII},       {"1536", kCFStringEncodingASCII},
      {"ASCII", kCFStringEncodingASCII},       {"MacJapanese", kCFStringEncodingMacJapanese},
      {"1", kCFStringEncodingMacJapanese},     {"UTF-8", kCFStringEncodingUTF8},
      {"ISOLatin1", kCFStringEncodingISOLatin1}, {"kCFStringEncodingMacRoman", kCFStringEncodingMacRoman},
  };
  for (const Case &c : cases) {
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", c.value);
    EXPECT_EQ(CFStringGetSystemEncoding(), c.want) << c.value;
  }
  // The result with the variable unset is kept as the fallback against which the invalid values
  // are checked.
  CFStringEncoding unpinned;
  {
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", nullptr);
    unpinned = CFStringGetSystemEncoding();
    EXPECT_TRUE(CFStringIsEncodingAvailable(unpinned));
  }
  // A value that names nothing available leaves the locale's encoding in place.
  for (const char *bad : {"NoSuchEncoding", "0x7777", "12abc"}) {
    // "12abc" is refused as a whole rather than read as 12, and an unavailable number is refused
    // as well.
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", bad);
    EXPECT_EQ(CFStringGetSystemEncoding(), unpinned) << bad;
  }
}

// CFStringGetCStringPtr offers a direct pointer only for the pinned system encoding. Windows Latin
// 1 gets none under Latin-1, even though ASCII text has the same bytes in both.
TEST(SystemEncoding, DecidesWhichDirectPointersASCIITextOffers) {
  CFRef<CFStringRef> key = cfString("com.example.key");
  {
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", "ISOLatin1");
    EXPECT_STREQ(CFStringGetCStringPtr(key, kCFStringEncodingISOLatin1), "com.example.key");
    EXPECT_EQ(CFStringGetCStringPtr(key, kCFStringEncodingWindowsLatin1), nullptr);
  }
  {
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", "MacRoman");
    EXPECT_EQ(CFStringGetCStringPtr(key, kCFStringEncodingISOLatin1), nullptr);
    EXPECT_STREQ(CFStringGetCStringPtr(key, kCFStringEncodingMacRoman), "com.example.key");
  }
  {
    // UTF-16 does not write ASCII as ASCII bytes.
    testsupport::ScopedEnv env("PLATFORM_SYSTEM_ENCODING", "UTF16BE");
    EXPECT_EQ(CFStringGetCStringPtr(key, kCFStringEncodingUTF16BE), nullptr);
  }
}

TEST(NonLossyASCII, EscapesEverythingOutsideASCIIAndReadsItBack) {
  CFRef<CFStringRef> s = chars({'a', '\\', 0x00E9, 0xD83D, 0xDE00});
  Bytes b;
  ASSERT_TRUE(bytesOf(s, kCFStringEncodingNonLossyASCII, b));
  EXPECT_EQ(std::string(b.begin(), b.end()), "a\\\\\\u00e9\\ud83d\\ude00");
  EXPECT_TRUE(CFEqual(fromBytes(b, kCFStringEncodingNonLossyASCII), s));
  // Reading also accepts an octal escape: \351 is 3×64 + 5×8 + 1 = 233 = 0xE9.
  EXPECT_TRUE(CFEqual(fromBytes({'\\', '3', '5', '1'}, kCFStringEncodingNonLossyASCII), chars({0xE9})));
}

}  // namespace
