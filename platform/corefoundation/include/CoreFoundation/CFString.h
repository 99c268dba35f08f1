/* CFString.h: strings (UTF-16 text, immutable and mutable) and their text encodings. */
#ifndef PS_CFSTRING_H
#define PS_CFSTRING_H

#include <CoreFoundation/CFBase.h>

/* Locales are accepted by the case-mapping and comparison calls and otherwise ignored:
   case mapping uses the root (language-neutral) rules. */
#ifndef PS_CFLOCALEREF_DEFINED
#define PS_CFLOCALEREF_DEFINED
#ifdef __cplusplus
class NSLocale;
typedef const NSLocale *CFLocaleRef;
#else
typedef const struct __CFLocale *CFLocaleRef;
#endif
#endif

typedef UInt32 CFStringEncoding;

/* Encodings built into every system. */
enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingNextStepLatin = 0x0B01,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingNonLossyASCII = 0x0BFF,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100,
  kCFStringEncodingInvalidId = 0xffffffffU
};

/* Further encoding identifiers. Only those in the list below can be converted. */
enum {
  kCFStringEncodingMacJapanese = 1,
  kCFStringEncodingMacChineseTrad = 2,
  kCFStringEncodingMacKorean = 3,
  kCFStringEncodingMacArabic = 4,
  kCFStringEncodingMacHebrew = 5,
  kCFStringEncodingMacGreek = 6,
  kCFStringEncodingMacCyrillic = 7,
  kCFStringEncodingMacDevanagari = 9,
  kCFStringEncodingMacThai = 21,
  kCFStringEncodingMacChineseSimp = 25,
  kCFStringEncodingMacCentralEurRoman = 29,
  kCFStringEncodingMacSymbol = 33,
  kCFStringEncodingMacDingbats = 34,
  kCFStringEncodingMacTurkish = 35,
  kCFStringEncodingMacCroatian = 36,
  kCFStringEncodingMacIcelandic = 37,
  kCFStringEncodingMacRomanian = 38,
  kCFStringEncodingMacUkrainian = 0x98,
  kCFStringEncodingMacHFS = 0xFF,

  kCFStringEncodingISOLatin2 = 0x0202,
  kCFStringEncodingISOLatin3 = 0x0203,
  kCFStringEncodingISOLatin4 = 0x0204,
  kCFStringEncodingISOLatinCyrillic = 0x0205,
  kCFStringEncodingISOLatinArabic = 0x0206,
  kCFStringEncodingISOLatinGreek = 0x0207,
  kCFStringEncodingISOLatinHebrew = 0x0208,
  kCFStringEncodingISOLatin5 = 0x0209,
  kCFStringEncodingISOLatin6 = 0x020A,
  kCFStringEncodingISOLatinThai = 0x020B,
  kCFStringEncodingISOLatin7 = 0x020D,
  kCFStringEncodingISOLatin8 = 0x020E,
  kCFStringEncodingISOLatin9 = 0x020F,
  kCFStringEncodingISOLatin10 = 0x0210,

  kCFStringEncodingDOSLatinUS = 0x0400,
  kCFStringEncodingDOSGreek = 0x0405,
  kCFStringEncodingDOSBalticRim = 0x0406,
  kCFStringEncodingDOSLatin1 = 0x0410,
  kCFStringEncodingDOSGreek1 = 0x0411,
  kCFStringEncodingDOSLatin2 = 0x0412,
  kCFStringEncodingDOSCyrillic = 0x0413,
  kCFStringEncodingDOSTurkish = 0x0414,
  kCFStringEncodingDOSPortuguese = 0x0415,
  kCFStringEncodingDOSIcelandic = 0x0416,
  kCFStringEncodingDOSHebrew = 0x0417,
  kCFStringEncodingDOSCanadianFrench = 0x0418,
  kCFStringEncodingDOSArabic = 0x0419,
  kCFStringEncodingDOSNordic = 0x041A,
  kCFStringEncodingDOSRussian = 0x041B,
  kCFStringEncodingDOSGreek2 = 0x041C,
  kCFStringEncodingDOSThai = 0x041D,
  kCFStringEncodingDOSJapanese = 0x0420,
  kCFStringEncodingDOSChineseSimplif = 0x0421,
  kCFStringEncodingDOSKorean = 0x0422,
  kCFStringEncodingDOSChineseTrad = 0x0423,

  kCFStringEncodingWindowsLatin2 = 0x0501,
  kCFStringEncodingWindowsCyrillic = 0x0502,
  kCFStringEncodingWindowsGreek = 0x0503,
  kCFStringEncodingWindowsLatin5 = 0x0504,
  kCFStringEncodingWindowsHebrew = 0x0505,
  kCFStringEncodingWindowsArabic = 0x0506,
  kCFStringEncodingWindowsBalticRim = 0x0507,
  kCFStringEncodingWindowsVietnamese = 0x0508,
  kCFStringEncodingWindowsKoreanJohab = 0x0510,

  kCFStringEncodingANSEL = 0x0601,
  kCFStringEncodingJIS_X0201_76 = 0x0620,
  kCFStringEncodingJIS_X0208_83 = 0x0621,
  kCFStringEncodingJIS_X0208_90 = 0x0622,
  kCFStringEncodingJIS_X0212_90 = 0x0623,
  kCFStringEncodingJIS_C6226_78 = 0x0624,
  kCFStringEncodingShiftJIS_X0213 = 0x0628,
  kCFStringEncodingGB_2312_80 = 0x0630,
  kCFStringEncodingGBK_95 = 0x0631,
  kCFStringEncodingGB_18030_2000 = 0x0632,
  kCFStringEncodingKSC_5601_87 = 0x0640,
  kCFStringEncodingKSC_5601_92_Johab = 0x0641,
  kCFStringEncodingCNS_11643_92_P1 = 0x0651,
  kCFStringEncodingCNS_11643_92_P2 = 0x0652,
  kCFStringEncodingCNS_11643_92_P3 = 0x0653,
  kCFStringEncodingISO_2022_JP = 0x0820,
  kCFStringEncodingISO_2022_JP_2 = 0x0821,
  kCFStringEncodingISO_2022_JP_1 = 0x0822,
  kCFStringEncodingISO_2022_JP_3 = 0x0823,
  kCFStringEncodingISO_2022_CN = 0x0830,
  kCFStringEncodingISO_2022_CN_EXT = 0x0831,
  kCFStringEncodingISO_2022_KR = 0x0840,
  kCFStringEncodingEUC_JP = 0x0920,
  kCFStringEncodingEUC_CN = 0x0930,
  kCFStringEncodingEUC_TW = 0x0931,
  kCFStringEncodingEUC_KR = 0x0940,
  kCFStringEncodingShiftJIS = 0x0A01,
  kCFStringEncodingKOI8_R = 0x0A02,
  kCFStringEncodingBig5 = 0x0A03,
  kCFStringEncodingMacRomanLatin1 = 0x0A04,
  kCFStringEncodingHZ_GB_2312 = 0x0A05,
  kCFStringEncodingBig5_HKSCS_1999 = 0x0A06,
  kCFStringEncodingVISCII = 0x0A07,
  kCFStringEncodingKOI8_U = 0x0A08,
  kCFStringEncodingBig5_E = 0x0A09,
  kCFStringEncodingNextStepJapanese = 0x0B02,
  kCFStringEncodingEBCDIC_US = 0x0C01,
  kCFStringEncodingEBCDIC_CP037 = 0x0C02,
  kCFStringEncodingUTF7 = 0x04000100,
  kCFStringEncodingUTF7_IMAP = 0x0A10
};

/* The available encodings, in the order CFStringGetListOfAvailableEncodings returns them
   (the list ends with kCFStringEncodingInvalidId). Conversions that try "every available
   encoding in turn" follow this order.

     Mac OS:   MacRoman, MacJapanese, MacChineseTrad, MacKorean, MacGreek, MacCyrillic,
               MacChineseSimp, MacCentralEurRoman, MacTurkish, MacCroatian, MacIcelandic,
               MacRomanian
     ISO:      ISOLatin1, ISOLatin2, ISOLatin3, ISOLatin4, ISOLatinCyrillic, ISOLatinArabic,
               ISOLatinGreek, ISOLatinHebrew, ISOLatin5, ISOLatin6, ISOLatinThai, ISOLatin7,
               ISOLatin8, ISOLatin9
     Windows:  WindowsLatin1, WindowsLatin2, WindowsCyrillic, WindowsGreek, WindowsLatin5,
               WindowsHebrew, WindowsArabic, WindowsBalticRim, WindowsVietnamese
     DOS:      DOSLatinUS, DOSLatin1, DOSJapanese, DOSChineseSimplif, DOSKorean, DOSChineseTrad
     ASCII
     East Asian and Cyrillic: ShiftJIS, EUC_JP, ISO_2022_JP, EUC_CN, GBK_95, GB_18030_2000,
               HZ_GB_2312, Big5, Big5_HKSCS_1999, EUC_KR, KOI8_R, KOI8_U
     Unicode:  UTF8, UTF16 (kCFStringEncodingUnicode), UTF16BE, UTF16LE, UTF32, UTF32BE, UTF32LE
     NonLossyASCII (ASCII with \uXXXX escapes)

   MacRoman, MacGreek, MacCyrillic, MacCentralEurRoman, MacTurkish, MacCroatian, MacIcelandic
   and MacRomanian are exact built-in tables covering all 256 byte values; ISOLatin1 and ASCII are computed; the Unicode forms
   are built in; the others are converted by ICU. MacJapanese is Shift_JIS (the Windows
   code page 932 repertoire) with ASCII in the low half and the Mac single-byte additions
   0xA0 no-break space, 0xFD copyright, 0xFE trade mark, 0xFF ellipsis; MacChineseTrad is
   Big5 (code page 950), MacChineseSimp is EUC-CN (GB 2312), MacKorean is EUC-KR.

   A conversion that meets a character the target encoding cannot hold fails, unless the
   call takes a loss byte, which then stands in for each such character. */

/* The system encoding: the codeset of the locale (LC_ALL, LC_CTYPE, LANG; UTF-8 when no
   locale is set), unless $PLATFORM_SYSTEM_ENCODING names an available encoding by number
   (decimal or 0x hexadecimal) or by name ("MacRoman", "ASCII", "MacJapanese", "UTF-8",
   "ISOLatin1", any identifier above without its prefix, or an IANA charset name). */

typedef CFOptionFlags CFStringCompareFlags;
enum {
  kCFCompareCaseInsensitive = 1,
  /* value 2 is Foundation's NSLiteralSearch; literal comparison is the CF default */
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16, /* canonically equivalent sequences (é and e + U+0301) match */
  kCFCompareLocalized = 32,  /* accepted, compares as non-localized */
  kCFCompareNumerically = 64,
  kCFCompareDiacriticInsensitive = 128,
  kCFCompareWidthInsensitive = 256, /* accepted, ignored */
  kCFCompareForcedOrdering = 512
};

typedef CFIndex CFStringNormalizationForm;
enum {
  kCFStringNormalizationFormD = 0,
  kCFStringNormalizationFormKD = 1,
  kCFStringNormalizationFormC = 2,
  kCFStringNormalizationFormKC = 3
};

CF_EXTERN_C_BEGIN

CF_EXPORT CFTypeID CFStringGetTypeID(void);

/* ---- Creating strings. Each returns a new (+1) string, or NULL when the bytes are not
   valid in the encoding or an argument is missing. */
CF_EXPORT CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr,
                                                     CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding);
/* A byte-order mark at the start of kCFStringEncodingUnicode (UTF-16) or UTF-32 bytes is
   honoured and dropped; without one they are read in this host's byte order. The BE / LE
   forms take no mark. isExternalRepresentation also drops a UTF-8 mark. */
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars);
/* The ...NoCopy forms copy the text too; the caller's buffer is handed back through
   contentsDeallocator (unless it is kCFAllocatorNull) when the string dies. */
CF_EXPORT CFStringRef CFStringCreateWithPascalStringNoCopy(CFAllocatorRef alloc, ConstStr255Param pStr,
                                                           CFStringEncoding encoding,
                                                           CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char *cStr,
                                                      CFStringEncoding encoding, CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                                    CFStringEncoding encoding, Boolean isExternalRepresentation,
                                                    CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar *chars,
                                                         CFIndex numChars, CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
/* An immutable string is its own copy (retained). */
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
/* printf-style formats over UTF-16: %@ (the object's description; "(null)" for NULL),
   %d %i %o %u %x %X %c %s %f %F %e %E %g %G %a %A %p %% with flags, width, precision, '*'
   and the length modifiers hh h l ll q z t j L; %C (a UniChar), %S (a NUL-terminated UniChar
   array), %lc / %ls (wide forms); positional arguments as %1$@. %s bytes are read as UTF-8,
   else in the system encoding. formatOptions is ignored. */
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                               CFStringRef format, ...);
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                           CFStringRef format, va_list arguments);
/* maxLength is taken as a capacity hint (0: none); it does not limit the length. */
CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength,
                                                       CFStringRef theString);

/* ---- Reading the text. */
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
/* 0 for an index outside the string. */
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
/* Copies range.length UTF-16 units; a range outside the string copies nothing. */
CF_EXPORT void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer);
/* Writes a length byte and the text; false when the text is longer than 255 bytes, does
   not fit in bufferSize bytes, or cannot be converted. */
CF_EXPORT Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize,
                                          CFStringEncoding encoding);
/* Writes the text and a terminating zero byte; false when either does not fit in
   bufferSize bytes or the text cannot be converted (buffer[0] is then zero). */
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
/* Direct pointers into the string's storage, valid until the string changes or dies;
   NULL when the text is not stored in that form. A string of ASCII text without NUL
   characters offers them for ASCII, UTF-8, MacRoman and the system encoding (when that
   holds ASCII unchanged); the Pascal form also needs a length of at most 255. */
CF_EXPORT ConstStringPtr CFStringGetPascalStringPtr(CFStringRef theString, CFStringEncoding encoding);
CF_EXPORT const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
/* The UTF-16 storage itself (valid until the string changes or dies); NULL when empty. */
CF_EXPORT const UniChar *CFStringGetCharactersPtr(CFStringRef theString);
/* Converts the range into buffer (or only measures, with a NULL buffer). Returns the number
   of UTF-16 units converted: the conversion stops before a character that does not fit in
   maxBufLen bytes, or, with lossByte 0, at a character the encoding cannot hold.
   isExternalRepresentation adds a byte-order mark to UTF-16 and UTF-32 output. */
CF_EXPORT CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                                   Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen,
                                   CFIndex *usedBufLen);
/* The bytes of the whole string as data (UTF-16 and UTF-32 with a byte-order mark in this
   host's order); NULL when a character cannot be converted and lossByte is 0. */
CF_EXPORT CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString,
                                                         CFStringEncoding encoding, UInt8 lossByte);
CF_EXPORT CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data,
                                                               CFStringEncoding encoding);

/* ---- Encodings. */
/* ASCII when the text is all ASCII, otherwise the smaller of the system encoding (when it
   holds the text) and UTF-16. */
CF_EXPORT CFStringEncoding CFStringGetSmallestEncoding(CFStringRef theString);
/* ASCII for ASCII text (kept as an 8-bit mirror), otherwise kCFStringEncodingUnicode. */
CF_EXPORT CFStringEncoding CFStringGetFastestEncoding(CFStringRef theString);
CF_EXPORT CFStringEncoding CFStringGetSystemEncoding(void);
/* The most bytes length UTF-16 units can take in the encoding (no terminating zero);
   kCFNotFound for an unknown encoding or an overflowing size. */
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_EXPORT Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding);
/* The list documented above; static, not to be freed. */
CF_EXPORT const CFStringEncoding *CFStringGetListOfAvailableEncodings(void);
/* A constant string naming the encoding (for example "Western (Mac OS Roman)"); NULL when
   unknown. Not owned by the caller. */
CF_EXPORT CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding);
CF_EXPORT unsigned long CFStringConvertEncodingToNSStringEncoding(CFStringEncoding encoding);
CF_EXPORT CFStringEncoding CFStringConvertNSStringEncodingToEncoding(unsigned long encoding);
CF_EXPORT UInt32 CFStringConvertEncodingToWindowsCodepage(CFStringEncoding encoding);
CF_EXPORT CFStringEncoding CFStringConvertWindowsCodepageToEncoding(UInt32 codepage);
/* IANA names compare without regard to case; common aliases are accepted. */
CF_EXPORT CFStringEncoding CFStringConvertIANACharSetNameToEncoding(CFStringRef theString);
CF_EXPORT CFStringRef CFStringConvertEncodingToIANACharSetName(CFStringEncoding encoding);
CF_EXPORT CFStringEncoding CFStringGetMostCompatibleMacStringEncoding(CFStringEncoding encoding);

/* ---- File-system representation: UTF-8 bytes, as Linux file names are, without any
   normalization. */
CF_EXPORT Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char *buffer, CFIndex maxBufLen);
CF_EXPORT CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string);
CF_EXPORT CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef alloc, const char *buffer);

/* ---- Comparing and searching. Ranges count UTF-16 units; a range outside the string
   compares as not equal / finds nothing. An empty string to find is never found. */
CF_EXPORT CFComparisonResult CFStringCompareWithOptionsAndLocale(CFStringRef theString1, CFStringRef theString2,
                                                                 CFRange rangeToCompare,
                                                                 CFStringCompareFlags compareOptions,
                                                                 CFLocaleRef locale);
CF_EXPORT CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2,
                                                        CFRange rangeToCompare, CFStringCompareFlags compareOptions);
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                             CFStringCompareFlags compareOptions);
CF_EXPORT Boolean CFStringFindWithOptionsAndLocale(CFStringRef theString, CFStringRef stringToFind,
                                                   CFRange rangeToSearch, CFStringCompareFlags searchOptions,
                                                   CFLocaleRef locale, CFRange *result);
CF_EXPORT Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                          CFStringCompareFlags searchOptions, CFRange *result);
/* An array of pointers to CFRange values (owned by the array), or NULL when none. */
CF_EXPORT CFArrayRef CFStringCreateArrayWithFindResults(CFAllocatorRef alloc, CFStringRef theString,
                                                        CFStringRef stringToFind, CFRange rangeToSearch,
                                                        CFStringCompareFlags compareOptions);
/* {kCFNotFound, 0} when not found. */
CF_EXPORT CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix);
CF_EXPORT CFRange CFStringGetRangeOfComposedCharactersAtIndex(CFStringRef theString, CFIndex theIndex);
/* Line bounds around range: lines end at LF, CR, CR LF, NEL, U+2028 and U+2029. */
CF_EXPORT void CFStringGetLineBounds(CFStringRef theString, CFRange range, CFIndex *lineBeginIndex,
                                     CFIndex *lineEndIndex, CFIndex *contentsEndIndex);
CF_EXPORT CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                            CFStringRef separatorString);
CF_EXPORT CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef alloc, CFArrayRef theArray,
                                                       CFStringRef separatorString);
/* Leading white space, an optional sign and decimal digits; 0 when none, INT_MAX / INT_MIN
   when the value overflows. */
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);
/* The decimal number at the start (after white space), in the C locale; 0.0 when none. */
CF_EXPORT double CFStringGetDoubleValue(CFStringRef str);

/* ---- Editing mutable strings. Each does nothing on an immutable string, a NULL
   argument or a range outside the string. */
CF_EXPORT void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
CF_EXPORT void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars);
CF_EXPORT void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr,
                                          CFStringEncoding encoding);
CF_EXPORT void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format,
                                    ...);
CF_EXPORT void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef formatOptions,
                                                CFStringRef format, va_list arguments);
CF_EXPORT void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr);
CF_EXPORT void CFStringDelete(CFMutableStringRef theString, CFRange range);
CF_EXPORT void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement);
CF_EXPORT void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement);
/* Replaces every non-overlapping occurrence in range (searched forwards, or backwards with
   kCFCompareBackwards); returns the number replaced. */
CF_EXPORT CFIndex CFStringFindAndReplace(CFMutableStringRef theString, CFStringRef stringToFind,
                                         CFStringRef replacementString, CFRange rangeToSearch,
                                         CFStringCompareFlags compareOptions);
/* Cuts the string to length, or pads it with padString starting at indexIntoPad and
   repeating; a NULL padString only cuts. */
CF_EXPORT void CFStringPad(CFMutableStringRef theString, CFStringRef padString, CFIndex length, CFIndex indexIntoPad);
CF_EXPORT void CFStringTrim(CFMutableStringRef theString, CFStringRef trimString);
/* Removes white space and line breaks at both ends. */
CF_EXPORT void CFStringTrimWhitespace(CFMutableStringRef theString);
CF_EXPORT void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef locale);
CF_EXPORT void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef locale);
/* The first letter of every word in title case, the rest in lower case (word boundaries
   as Unicode defines them: "don't" is one word, "hello-world" two). */
CF_EXPORT void CFStringCapitalize(CFMutableStringRef theString, CFLocaleRef locale);
CF_EXPORT void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm);
/* Honours kCFCompareCaseInsensitive (case folding) and kCFCompareDiacriticInsensitive. */
CF_EXPORT void CFStringFold(CFMutableStringRef theString, CFStringCompareFlags theFlags, CFLocaleRef theLocale);

/* Writes the string's text to standard error with its length. */
CF_EXPORT void CFShowStr(CFStringRef str);

/* A constant, immortal string for a C literal (UTF-8; interned: equal literals give one
   object). In C++ every use of CFSTR keeps its string after the first evaluation, so one in
   a loop costs a guard check instead of a look-up in the interning table. */
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char *cStr);
#ifdef __cplusplus
#define CFSTR(cStr)                                                                         \
  ([]() -> CFStringRef {                                                                    \
    static const CFStringRef psConstantString_ = __CFStringMakeConstantString("" cStr ""); \
    return psConstantString_;                                                               \
  }())
#else
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")
#endif

CF_EXTERN_C_END

#endif
