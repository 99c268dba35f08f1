// CFStringEncoding.cpp: the text encodings: the table of available encodings, the system
// encoding, the built-in and ICU converters, and the CFString calls that turn bytes into
// strings and strings into bytes (C strings, Pascal strings, external representations,
// file-system representations).
#include "CFStringInternal.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

namespace ps::str {
// Upper halves of the single-byte Mac tables: entry b gives the UniChar for byte 0x80 + b. decode
// indexes them by byte minus 0x80, and registry builds a reverse map from each one for encoding.
extern const UniChar kMacRomanHigh[128];
extern const UniChar kMacGreekHigh[128];
extern const UniChar kMacCyrillicHigh[128];
extern const UniChar kMacCentralEurRomanHigh[128];
extern const UniChar kMacTurkishHigh[128];
extern const UniChar kMacCroatianHigh[128];
extern const UniChar kMacIcelandicHigh[128];
extern const UniChar kMacRomanianHigh[128];
}  // namespace ps::str

namespace {

using ps::str::kMacCentralEurRomanHigh;
using ps::str::kMacCyrillicHigh;
using ps::str::kMacGreekHigh;
using ps::str::kMacRomanHigh;
using ps::str::kMacTurkishHigh;
using ps::str::kMacCroatianHigh;
using ps::str::kMacIcelandicHigh;
using ps::str::kMacRomanianHigh;

// ---- The encoding table ----------------------------------------------------------------

enum class Kind : uint8_t { ASCII, Latin1, Table, UTF8, UTF16, UTF16BE, UTF16LE, UTF32, UTF32BE, UTF32LE, NonLossy, ICU };

// A single byte that an ICU-converted encoding adds to its ICU table.
struct ByteOverride {
  UInt8 byte;
  UniChar uni;
};

// Only the MacJapanese row points here. The ICU callbacks consult it: a single byte ICU cannot map
// decodes to its unit, and that unit encodes back to its byte.
const ByteOverride kMacJapaneseAdditions[] = {{0xA0, 0x00A0}, {0xFD, 0x00A9}, {0xFE, 0x2122}, {0xFF, 0x2026}};

// One row of the encoding table. Rows are initialised by position, so the field order must match
// every initialiser below; most rows leave the last three fields at their defaults.
struct Encoding {
  CFStringEncoding id;
  Kind kind;
  const char *constName;  // the identifier without its kCFStringEncoding prefix
  const char *name;       // CFStringGetNameOfEncoding
  const char *iana;       // preferred IANA charset name, nullptr when none
  const char *icu;        // ICU converter (Kind::ICU), or ICU's name of the same charset (aliases)
  // Also the key of Registry::reverse, so rows that share one table pointer share one reverse map.
  const UniChar *high;    // Kind::Table: bytes 0x80-0xFF
  UInt32 codepage;        // Windows code page, 0 when none
  CFStringEncoding mac;   // the most compatible Mac encoding
  // Scanned linearly by both ICU callbacks; additionCount must give its length.
  const ByteOverride *additions = nullptr;
  size_t additionCount = 0;
  // When set, encodeICU and decodeICU pass text through controlToICU and controlFromICU around the
  // ICU call.
  bool swapsControls = false;  // the ICU table exchanges 0x1A, 0x1C and 0x7F (IBM style)
};

constexpr CFStringEncoding kNoMac = kCFStringEncodingInvalidId;

// In list order (CFStringGetListOfAvailableEncodings); documented in CFString.h.
const Encoding kEncodings[] = {
    {kCFStringEncodingMacRoman, Kind::Table, "MacRoman", "Western (Mac OS Roman)", "macintosh", "macintosh",
     kMacRomanHigh, 10000, kCFStringEncodingMacRoman},
    {kCFStringEncodingMacJapanese, Kind::ICU, "MacJapanese", "Japanese (Mac OS)", "x-mac-japanese",
     "ibm-943_P15A-2003", nullptr, 10001, kCFStringEncodingMacJapanese, kMacJapaneseAdditions,
     sizeof kMacJapaneseAdditions / sizeof kMacJapaneseAdditions[0], true},
    {kCFStringEncodingMacChineseTrad, Kind::ICU, "MacChineseTrad", "Traditional Chinese (Mac OS)",
     "x-mac-trad-chinese", "windows-950-2000", nullptr, 10002, kCFStringEncodingMacChineseTrad},
    {kCFStringEncodingMacKorean, Kind::ICU, "MacKorean", "Korean (Mac OS)", "x-mac-korean",
     "ibm-970_P110_P110-2006_U2", nullptr, 10003, kCFStringEncodingMacKorean},
    {kCFStringEncodingMacGreek, Kind::Table, "MacGreek", "Greek (Mac OS)", "x-mac-greek", "x-mac-greek",
     kMacGreekHigh, 10006, kCFStringEncodingMacGreek},
    {kCFStringEncodingMacCyrillic, Kind::Table, "MacCyrillic", "Cyrillic (Mac OS)", "x-mac-cyrillic",
     "x-mac-cyrillic", kMacCyrillicHigh, 10007, kCFStringEncodingMacCyrillic},
    {kCFStringEncodingMacChineseSimp, Kind::ICU, "MacChineseSimp", "Simplified Chinese (Mac OS)",
     "x-mac-simp-chinese", "ibm-1383_P110-1999", nullptr, 10008, kCFStringEncodingMacChineseSimp},
    {kCFStringEncodingMacCentralEurRoman, Kind::Table, "MacCentralEurRoman", "Central European (Mac OS)",
     "x-mac-ce", "x-mac-centraleurroman", kMacCentralEurRomanHigh, 10029, kCFStringEncodingMacCentralEurRoman},
    {kCFStringEncodingMacTurkish, Kind::Table, "MacTurkish", "Turkish (Mac OS)", "x-mac-turkish", "x-mac-turkish",
     kMacTurkishHigh, 10081, kCFStringEncodingMacTurkish},
    {kCFStringEncodingMacCroatian, Kind::Table, "MacCroatian", "Croatian (Mac OS)", "x-mac-croatian", nullptr,
     kMacCroatianHigh, 10082, kCFStringEncodingMacCroatian},
    {kCFStringEncodingMacIcelandic, Kind::Table, "MacIcelandic", "Icelandic (Mac OS)", "x-mac-icelandic", nullptr,
     kMacIcelandicHigh, 10079, kCFStringEncodingMacIcelandic},
    {kCFStringEncodingMacRomanian, Kind::Table, "MacRomanian", "Romanian (Mac OS)", "x-mac-romanian", nullptr,
     kMacRomanianHigh, 10010, kCFStringEncodingMacRomanian},

    {kCFStringEncodingISOLatin1, Kind::Latin1, "ISOLatin1", "Western (ISO Latin 1)", "iso-8859-1", "ISO-8859-1",
     nullptr, 28591, kCFStringEncodingMacRoman},
    {kCFStringEncodingISOLatin2, Kind::ICU, "ISOLatin2", "Central European (ISO Latin 2)", "iso-8859-2",
     "ISO-8859-2", nullptr, 28592, kCFStringEncodingMacCentralEurRoman},
    {kCFStringEncodingISOLatin3, Kind::ICU, "ISOLatin3", "Western (ISO Latin 3)", "iso-8859-3", "ISO-8859-3",
     nullptr, 28593, kCFStringEncodingMacRoman},
    {kCFStringEncodingISOLatin4, Kind::ICU, "ISOLatin4", "Central European (ISO Latin 4)", "iso-8859-4",
     "ISO-8859-4", nullptr, 28594, kCFStringEncodingMacCentralEurRoman},
    {kCFStringEncodingISOLatinCyrillic, Kind::ICU, "ISOLatinCyrillic", "Cyrillic (ISO 8859-5)", "iso-8859-5",
     "ISO-8859-5", nullptr, 28595, kCFStringEncodingMacCyrillic},
    {kCFStringEncodingISOLatinArabic, Kind::ICU, "ISOLatinArabic", "Arabic (ISO 8859-6)", "iso-8859-6",
     "ISO-8859-6", nullptr, 28596, kCFStringEncodingMacArabic},
    {kCFStringEncodingISOLatinGreek, Kind::ICU, "ISOLatinGreek", "Greek (ISO 8859-7)", "iso-8859-7", "ISO-8859-7",
     nullptr, 28597, kCFStringEncodingMacGreek},
    {kCFStringEncodingISOLatinHebrew, Kind::ICU, "ISOLatinHebrew", "Hebrew (ISO 8859-8)", "iso-8859-8",
     "ISO-8859-8", nullptr, 28598, kCFStringEncodingMacHebrew},
    {kCFStringEncodingISOLatin5, Kind::ICU, "ISOLatin5", "Turkish (ISO Latin 5)", "iso-8859-9", "ISO-8859-9",
     nullptr, 28599, kCFStringEncodingMacTurkish},
    {kCFStringEncodingISOLatin6, Kind::ICU, "ISOLatin6", "Nordic (ISO Latin 6)", "iso-8859-10", "ISO-8859-10",
     nullptr, 28600, kCFStringEncodingMacRoman},
    {kCFStringEncodingISOLatinThai, Kind::ICU, "ISOLatinThai", "Thai (ISO 8859-11)", "iso-8859-11", "ISO-8859-11",
     nullptr, 28601, kCFStringEncodingMacThai},
    {kCFStringEncodingISOLatin7, Kind::ICU, "ISOLatin7", "Baltic (ISO Latin 7)", "iso-8859-13", "ISO-8859-13",
     nullptr, 28603, kCFStringEncodingMacCentralEurRoman},
    {kCFStringEncodingISOLatin8, Kind::ICU, "ISOLatin8", "Celtic (ISO Latin 8)", "iso-8859-14", "ISO-8859-14",
     nullptr, 28604, kCFStringEncodingMacRoman},
    {kCFStringEncodingISOLatin9, Kind::ICU, "ISOLatin9", "Western (ISO Latin 9)", "iso-8859-15", "ISO-8859-15",
     nullptr, 28605, kCFStringEncodingMacRoman},

    {kCFStringEncodingWindowsLatin1, Kind::ICU, "WindowsLatin1", "Western (Windows Latin 1)", "windows-1252",
     "windows-1252", nullptr, 1252, kCFStringEncodingMacRoman},
    {kCFStringEncodingWindowsLatin2, Kind::ICU, "WindowsLatin2", "Central European (Windows Latin 2)",
     "windows-1250", "windows-1250", nullptr, 1250, kCFStringEncodingMacCentralEurRoman},
    {kCFStringEncodingWindowsCyrillic, Kind::ICU, "WindowsCyrillic", "Cyrillic (Windows)", "windows-1251",
     "windows-1251", nullptr, 1251, kCFStringEncodingMacCyrillic},
    {kCFStringEncodingWindowsGreek, Kind::ICU, "WindowsGreek", "Greek (Windows)", "windows-1253", "windows-1253",
     nullptr, 1253, kCFStringEncodingMacGreek},
    {kCFStringEncodingWindowsLatin5, Kind::ICU, "WindowsLatin5", "Turkish (Windows Latin 5)", "windows-1254",
     "windows-1254", nullptr, 1254, kCFStringEncodingMacTurkish},
    {kCFStringEncodingWindowsHebrew, Kind::ICU, "WindowsHebrew", "Hebrew (Windows)", "windows-1255",
     "windows-1255", nullptr, 1255, kCFStringEncodingMacHebrew},
    {kCFStringEncodingWindowsArabic, Kind::ICU, "WindowsArabic", "Arabic (Windows)", "windows-1256",
     "windows-1256", nullptr, 1256, kCFStringEncodingMacArabic},
    {kCFStringEncodingWindowsBalticRim, Kind::ICU, "WindowsBalticRim", "Baltic (Windows)", "windows-1257",
     "windows-1257", nullptr, 1257, kCFStringEncodingMacCentralEurRoman},
    {kCFStringEncodingWindowsVietnamese, Kind::ICU, "WindowsVietnamese", "Vietnamese (Windows)", "windows-1258",
     "windows-1258", nullptr, 1258, kCFStringEncodingMacRoman},

    {kCFStringEncodingDOSLatinUS, Kind::ICU, "DOSLatinUS", "Latin-US (DOS)", "cp437", "ibm-437_P100-1995", nullptr,
     437, kCFStringEncodingMacRoman, nullptr, 0, true},
    {kCFStringEncodingDOSLatin1, Kind::ICU, "DOSLatin1", "Western (DOS Latin 1)", "cp850", "ibm-850_P100-1995",
     nullptr, 850, kCFStringEncodingMacRoman, nullptr, 0, true},
    {kCFStringEncodingDOSJapanese, Kind::ICU, "DOSJapanese", "Japanese (Windows, DOS)", "cp932",
     "ibm-943_P15A-2003", nullptr, 932, kCFStringEncodingMacJapanese, nullptr, 0, true},
    {kCFStringEncodingDOSChineseSimplif, Kind::ICU, "DOSChineseSimplif", "Simplified Chinese (Windows, DOS)",
     "cp936", "windows-936-2000", nullptr, 936, kCFStringEncodingMacChineseSimp},
    {kCFStringEncodingDOSKorean, Kind::ICU, "DOSKorean", "Korean (Windows, DOS)", "cp949", "windows-949-2000",
     nullptr, 949, kCFStringEncodingMacKorean},
    {kCFStringEncodingDOSChineseTrad, Kind::ICU, "DOSChineseTrad", "Traditional Chinese (Windows, DOS)", "cp950",
     "windows-950-2000", nullptr, 950, kCFStringEncodingMacChineseTrad},

    {kCFStringEncodingASCII, Kind::ASCII, "ASCII", "Western (ASCII)", "us-ascii", "US-ASCII", nullptr, 20127,
     kCFStringEncodingMacRoman},

    {kCFStringEncodingShiftJIS, Kind::ICU, "ShiftJIS", "Japanese (Shift JIS)", "shift_jis", "ibm-943_P15A-2003",
     nullptr, 0, kCFStringEncodingMacJapanese, nullptr, 0, true},
    {kCFStringEncodingEUC_JP, Kind::ICU, "EUC_JP", "Japanese (EUC)", "euc-jp", "euc-jp-2007", nullptr, 51932,
     kCFStringEncodingMacJapanese},
    {kCFStringEncodingISO_2022_JP, Kind::ICU, "ISO_2022_JP", "Japanese (ISO 2022-JP)", "iso-2022-jp",
     "ISO_2022,locale=ja,version=0", nullptr, 50220, kCFStringEncodingMacJapanese},
    {kCFStringEncodingEUC_CN, Kind::ICU, "EUC_CN", "Simplified Chinese (GB 2312)", "gb2312", "ibm-1383_P110-1999",
     nullptr, 51936, kCFStringEncodingMacChineseSimp},
    {kCFStringEncodingGBK_95, Kind::ICU, "GBK_95", "Simplified Chinese (GBK)", "gbk", "windows-936-2000", nullptr, 0,
     kCFStringEncodingMacChineseSimp},
    {kCFStringEncodingGB_18030_2000, Kind::ICU, "GB_18030_2000", "Simplified Chinese (GB 18030)", "gb18030",
     "gb18030", nullptr, 54936, kCFStringEncodingMacChineseSimp},
    {kCFStringEncodingHZ_GB_2312, Kind::ICU, "HZ_GB_2312", "Simplified Chinese (HZ GB 2312)", "hz-gb-2312", "HZ",
     nullptr, 52936, kCFStringEncodingMacChineseSimp},
    {kCFStringEncodingBig5, Kind::ICU, "Big5", "Traditional Chinese (Big 5)", "big5", "windows-950-2000", nullptr, 0,
     kCFStringEncodingMacChineseTrad},
    {kCFStringEncodingBig5_HKSCS_1999, Kind::ICU, "Big5_HKSCS_1999", "Traditional Chinese (Big 5 HKSCS)",
     "big5-hkscs", "ibm-1375_P100-2008", nullptr, 0, kCFStringEncodingMacChineseTrad},
    {kCFStringEncodingEUC_KR, Kind::ICU, "EUC_KR", "Korean (EUC)", "euc-kr", "ibm-970_P110_P110-2006_U2", nullptr,
     51949, kCFStringEncodingMacKorean},
    {kCFStringEncodingKOI8_R, Kind::ICU, "KOI8_R", "Cyrillic (KOI8-R)", "koi8-r", "ibm-878_P100-1996", nullptr,
     20866, kCFStringEncodingMacCyrillic},
    {kCFStringEncodingKOI8_U, Kind::ICU, "KOI8_U", "Ukrainian (KOI8-U)", "koi8-u", "ibm-1168_P100-2002", nullptr,
     21866, kCFStringEncodingMacCyrillic},

    {kCFStringEncodingUTF8, Kind::UTF8, "UTF8", "Unicode (UTF-8)", "utf-8", "UTF-8", nullptr, 65001,
     kCFStringEncodingMacRoman},
    {kCFStringEncodingUTF16, Kind::UTF16, "UTF16", "Unicode (UTF-16)", "utf-16", "UTF-16", nullptr, 1200,
     kCFStringEncodingMacRoman},
    {kCFStringEncodingUTF16BE, Kind::UTF16BE, "UTF16BE", "Unicode (UTF-16BE)", "utf-16be", "UTF-16BE", nullptr, 1201,
     kCFStringEncodingMacRoman},
    {kCFStringEncodingUTF16LE, Kind::UTF16LE, "UTF16LE", "Unicode (UTF-16LE)", "utf-16le", "UTF-16LE", nullptr, 1200,
     kCFStringEncodingMacRoman},
    {kCFStringEncodingUTF32, Kind::UTF32, "UTF32", "Unicode (UTF-32)", "utf-32", "UTF-32", nullptr, 12000,
     kCFStringEncodingMacRoman},
    {kCFStringEncodingUTF32BE, Kind::UTF32BE, "UTF32BE", "Unicode (UTF-32BE)", "utf-32be", "UTF-32BE", nullptr,
     12001, kCFStringEncodingMacRoman},
    {kCFStringEncodingUTF32LE, Kind::UTF32LE, "UTF32LE", "Unicode (UTF-32LE)", "utf-32le", "UTF-32LE", nullptr,
     12000, kCFStringEncodingMacRoman},
    {kCFStringEncodingNonLossyASCII, Kind::NonLossy, "NonLossyASCII", "Non-lossy ASCII", nullptr, nullptr, nullptr, 0,
     kCFStringEncodingMacRoman},
};
// Sizes the Registry arrays. Because rows are looked up by pointer, a row's index is the pointer
// minus kEncodings.
constexpr size_t kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

const Encoding *lookup(CFStringEncoding id) {
  // Every conversion starts here: a hash look-up rather than a walk of the whole table.
  // kCFStringEncodingUnicode and kCFStringEncodingUTF16 are the same value; the first entry
  // of an identifier is the one found.
  static const auto *byId = [] {
    // Allocated once and never freed, so look-ups stay possible while other static objects are
    // torn down.
    auto *m = new std::unordered_map<CFStringEncoding, const Encoding *>;  // immortal
    for (const Encoding &e : kEncodings) m->emplace(e.id, &e);
    return m;
  }();
  // Unknown identifiers, including kCFStringEncodingInvalidId, give nullptr, which every caller
  // treats as "not available".
  auto it = byId->find(id);
  return it == byId->end() ? nullptr : it->second;
}

// ICU converters are checked once, at first use: an encoding whose converter this ICU
// lacks is left out of the list. The reverse maps of the built-in tables are made then too.
struct Registry {
  // Indexed like kEncodings. False only for Kind::ICU rows whose converter failed to open;
  // built-in rows stay true even when their ICU alias name fails.
  bool available[kEncodingCount] = {};
  // Empty when the row names no ICU charset or ICU could not open it. encodingForIANAName compares
  // these with the charset ICU opens for a name.
  std::string icuCanonical[kEncodingCount];  // ICU's name for the charset, for alias lookups
  // The available identifiers in table order, followed by kCFStringEncodingInvalidId. The extra
  // slot makes room for that terminator when every row is available.
  CFStringEncoding list[kEncodingCount + 1];
  // Maps each unit of a high table back to its byte. If a table gives the same unit for two bytes,
  // emplace keeps the first, which is the lower byte.
  std::unordered_map<const UniChar *, std::unordered_map<UniChar, UInt8>> reverse;
};

// Built on the first call and never freed. The static initialiser runs once even under concurrent
// first calls, so every later caller sees the finished tables.
const Registry &registry() {
  static const Registry *r = [] {
    auto *reg = new Registry;
    size_t n = 0;
    for (size_t i = 0; i < kEncodingCount; ++i) {
      const Encoding &e = kEncodings[i];
      bool ok = true;
      // Every row that names an ICU charset is probed, including built-in rows that name one only
      // for alias matching. A failure there drops only Kind::ICU rows.
      if (e.icu) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *cv = ucnv_open(e.icu, &err);
        if (cv && U_SUCCESS(err)) {
          UErrorCode err2 = U_ZERO_ERROR;
          // The canonical name can differ from e.icu (an alias opens a converter with a longer
          // name). Storing it here lets a lookup by any ICU alias find this row.
          const char *canon = ucnv_getName(cv, &err2);
          if (canon && U_SUCCESS(err2)) reg->icuCanonical[i] = canon;
        } else if (e.kind == Kind::ICU) {
          ok = false;
        }
        // The probe converter is closed at once; converterFor opens separate converters for each
        // thread.
        if (cv) ucnv_close(cv);
      }
      // Done for every Table row, so encodeBuiltIn's reverse.at() always finds the map for a Table
      // row's high pointer.
      if (e.kind == Kind::Table) {
        auto &m = reg->reverse[e.high];
        // For b = 5, the unit high[5] maps back to byte 0x85.
        for (int b = 0; b < 128; ++b) m.emplace(e.high[b], static_cast<UInt8>(0x80 + b));
      }
      reg->available[i] = ok;
      // The list keeps table order and skips rows whose ICU converter is missing.
      if (ok) reg->list[n++] = e.id;
    }
    reg->list[n] = kCFStringEncodingInvalidId;
    return reg;
  }();
  return *r;
}

bool builtIn(const Encoding &e) { return e.kind != Kind::ICU; }

const Encoding *available(CFStringEncoding id) {
  const Encoding *e = lookup(id);
  if (!e) return nullptr;
  if (builtIn(*e)) return e;  // no ICU needed: usable even while static objects are being made
  // Only ICU rows wait on the registry's probe. The index is the row's offset in kEncodings.
  return registry().available[e - kEncodings] ? e : nullptr;
}

// ---- Names -----------------------------------------------------------------------------

// Lower case, letters and digits only: "UTF-8", "utf8" and "Utf_8" compare equal.
std::string squash(const char *s) {
  std::string out;
  for (; *s; ++s)
    if (isalnum(static_cast<unsigned char>(*s))) out += static_cast<char>(tolower(static_cast<unsigned char>(*s)));
  return out;
}

// Aliases ICU does not know under the same charset.
struct Alias {
  const char *name;
  CFStringEncoding id;
};
// Keys are compared with squashed names, so each must be lower-case letters and digits only; a key
// with a hyphen or upper case would never match.
const Alias kAliases[] = {
    {"macroman", kCFStringEncodingMacRoman},     {"xmacroman", kCFStringEncodingMacRoman},
    {"mac", kCFStringEncodingMacRoman},          {"sjis", kCFStringEncodingShiftJIS},
    {"xsjis", kCFStringEncodingShiftJIS},        {"mskanji", kCFStringEncodingShiftJIS},
    {"windows31j", kCFStringEncodingDOSJapanese}, {"ujis", kCFStringEncodingEUC_JP},
    {"eucjp", kCFStringEncodingEUC_JP},          {"euccn", kCFStringEncodingEUC_CN},
    {"euckr", kCFStringEncodingEUC_KR},          {"unicode", kCFStringEncodingUnicode},
    {"ucs2", kCFStringEncodingUnicode},          {"ansix341968", kCFStringEncodingASCII},
    {"ascii", kCFStringEncodingASCII},           {"latin1", kCFStringEncodingISOLatin1},
    {"cp1252", kCFStringEncodingWindowsLatin1},  {"cp936", kCFStringEncodingDOSChineseSimplif},
};

// Tries three sources in order: the table's own IANA names, then kAliases, then whatever charset
// ICU resolves the raw name to. Returns kCFStringEncodingInvalidId when none of them gives an
// available encoding.
CFStringEncoding encodingForIANAName(const char *name) {
  std::string key = squash(name);
  // A name with no letters or digits, such as "-" or "", squashes to nothing and is rejected here
  // rather than matching anything.
  if (key.empty()) return kCFStringEncodingInvalidId;
  for (const Encoding &e : kEncodings)
    if (e.iana && squash(e.iana) == key && available(e.id)) return e.id;
  for (const Alias &a : kAliases)
    if (key == a.name && available(a.id)) return a.id;
  // ICU's alias table: the charset ICU opens for the name, matched against ours. Non-Mac
  // entries win, so that "sjis" means Shift_JIS rather than the Mac variant built on it.
  UErrorCode err = U_ZERO_ERROR;
  // The unsquashed name goes to ICU, which applies its own alias rules; a name ICU does not know
  // ends the search.
  UConverter *cv = ucnv_open(name, &err);
  if (!cv || U_FAILURE(err)) {
    if (cv) ucnv_close(cv);
    return kCFStringEncodingInvalidId;
  }
  std::string canon = ucnv_getName(cv, &err);
  ucnv_close(cv);
  const Registry &reg = registry();
  // Pass 0 takes only non-Mac rows and pass 1 only Mac rows. Within a pass the earliest row wins.
  // A name ICU resolves to the converter shared by MacJapanese, DOSJapanese and ShiftJIS therefore
  // gives DOSJapanese, the first non-Mac row that uses it.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < kEncodingCount; ++i) {
      // Rows whose identifier is below 0x100 count as Mac encodings for this preference.
      bool isMac = kEncodings[i].id < 0x100;
      if ((pass == 0) == isMac || !reg.available[i]) continue;
      if (reg.icuCanonical[i] == canon) return kEncodings[i].id;
    }
  return kCFStringEncodingInvalidId;
}

// An encoding named by number (decimal or 0x hexadecimal), by identifier without its
// prefix ("MacRoman", "UTF8") or by IANA name ("UTF-8", "macintosh").
CFStringEncoding parseEncodingName(const char *text) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  // Empty or all-blank text names nothing.
  if (!*text) return kCFStringEncodingInvalidId;
  char *end = nullptr;
  errno = 0;
  // Base 0 reads "0x1F" as hexadecimal, and reads a leading zero as octal, so "010" is 8.
  unsigned long v = strtoul(text, &end, 0);
  // Digits were read and there was no overflow (ERANGE). Text such as "8bit", which has letters
  // after the digits, falls through to name matching below.
  if (end != text && errno == 0) {
    while (isspace(static_cast<unsigned char>(*end))) ++end;
    // Trailing blanks are allowed. With a 64-bit unsigned long, the upper check rejects numbers
    // that do not fit a CFStringEncoding instead of truncating them.
    if (!*end) return v <= 0xFFFFFFFFUL && available(static_cast<CFStringEncoding>(v))
                          ? static_cast<CFStringEncoding>(v)
                          : kCFStringEncodingInvalidId;
  }
  std::string key = squash(text);
  static const std::string prefix = "kcfstringencoding";
  // Accepts the full constant name: "kCFStringEncodingUTF8" squashes to "kcfstringencodingutf8"
  // and becomes "utf8".
  if (key.compare(0, prefix.size(), prefix) == 0) key.erase(0, prefix.size());
  // No row has the constName "Unicode", because that value's row is named "UTF16"; the name is
  // mapped here and needs no availability check, since UTF16 is built-in.
  if (key == "unicode") return kCFStringEncodingUnicode;
  for (const Encoding &e : kEncodings)
    if (squash(e.constName) == key && available(e.id)) return e.id;
  // The original text is passed on, not the prefix-stripped key.
  return encodingForIANAName(text);
}

// The codeset of the locale the environment names (LC_ALL, then LC_CTYPE, then LANG), or
// of the locale the program selected with setlocale. No locale, "C" and "POSIX" mean UTF-8.
CFStringEncoding localeEncoding() {
  const char *codeset = nullptr;
  std::string fromEnv;
  // A null locale argument only queries the current LC_CTYPE without changing it.
  const char *cur = setlocale(LC_CTYPE, nullptr);
  // Once the program has selected a real locale, its codeset comes from nl_langinfo and the
  // environment is not read.
  if (cur && strcmp(cur, "C") != 0 && strcmp(cur, "POSIX") != 0) {
    codeset = nl_langinfo(CODESET);
  } else {
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *n : names) {
      const char *v = getenv(n);
      // The first variable that is set and non-empty decides. If it has no dot (for example
      // "en_US"), the search stops and the result is UTF-8.
      if (v && *v) {
        const char *dot = strchr(v, '.');
        if (dot) {
          fromEnv.assign(dot + 1);
          size_t at = fromEnv.find('@');
          // "de_DE.ISO-8859-1@euro" leaves "ISO-8859-1": the text after the dot, cut at the
          // modifier.
          if (at != std::string::npos) fromEnv.resize(at);
          // Points into fromEnv, which lives until the function returns, so it outlasts the lookup
          // below.
          codeset = fromEnv.c_str();
        }
        break;
      }
    }
  }
  if (!codeset || !*codeset) return kCFStringEncodingUTF8;
  CFStringEncoding e = encodingForIANAName(codeset);
  // A codeset this table cannot match also falls back to UTF-8.
  return e == kCFStringEncodingInvalidId ? kCFStringEncodingUTF8 : e;
}

// ---- Built-in converters ---------------------------------------------------------------

inline void put16(UInt8 *p, UniChar u, bool big) {
  // For u = 0x1234, big order writes 12 34 and little order writes 34 12.
  p[big ? 0 : 1] = static_cast<UInt8>(u >> 8);
  p[big ? 1 : 0] = static_cast<UInt8>(u);
}
inline UniChar get16(const UInt8 *p, bool big) {
  // Reverses put16: the bytes 12 34 read as 0x1234 in big order and as 0x3412 in little order.
  return big ? static_cast<UniChar>(p[0] << 8 | p[1]) : static_cast<UniChar>(p[1] << 8 | p[0]);
}
inline void put32(UInt8 *p, UInt32 v, bool big) {
  // Byte i of the big-endian form holds bits 24 - 8i and up. Little order stores the same bytes at
  // the mirrored index.
  for (int i = 0; i < 4; ++i) p[big ? i : 3 - i] = static_cast<UInt8>(v >> (24 - 8 * i));
}
inline UInt32 get32(const UInt8 *p, bool big) {
  UInt32 v = 0;
  // Gathers bytes most significant first, reading p in forward order when big and from p[3] down
  // when little.
  for (int i = 0; i < 4; ++i) v = v << 8 | p[big ? i : 3 - i];
  return v;
}

// Uses the GCC/Clang predefined byte-order macros. It picks the default order for UTF16 and UTF32
// without a BOM and the order of the BOM written for external representations.
constexpr bool kHostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The callers pass code points up to 0x10FFFF. Above 0xFFFF a surrogate pair is pushed: 0x1F600
// becomes D83D DE00.
void pushCodePoint(std::vector<UniChar> &out, UInt32 cp) {
  if (cp <= 0xFFFF) {
    out.push_back(static_cast<UniChar>(cp));
  } else {
    out.push_back(U16_LEAD(cp));
    out.push_back(U16_TRAIL(cp));
  }
}

// Strict decoder: overlong forms, encoded surrogates, values above 0x10FFFF and truncated
// sequences all make it fail. The caller then discards the partial output.
bool decodeUTF8(const UInt8 *b, size_t n, bool external, std::vector<UniChar> &out) {
  size_t i = 0;
  // The byte order mark is skipped only for external representations; otherwise it decodes to
  // U+FEFF like any other character.
  if (external && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
  // An upper bound: every sequence yields at most as many units as it has bytes.
  out.reserve(out.size() + n - i);
  while (i < n) {
    UInt8 c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra;
    UInt32 cp;
    UInt8 lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // Lead bytes C0 and C1 (which could only start overlong forms), F5-FF and stray continuation
    // bytes 80-BF all reach the else branch and fail.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
      // E0 followed by a byte below A0 would encode a value under 0x800 in three bytes, which is
      // overlong.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
      // F0 needs 90 or more to avoid an overlong form. F4 allows at most 8F, so the result stays
      // at or below 0x10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The lead byte and its continuation bytes must all be present: a lone C3 at the end has n - i
    // = 1, which is not above extra = 1, so decoding fails.
    if (n - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      UInt8 t = b[i + k];
      if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return false;
      // C3 A9 gives cp = 0x03, then 0x03 << 6 | 0x29 = 0xE9.
      cp = cp << 6 | (t & 0x3F);
    }
    pushCodePoint(out, cp);
    i += extra + 1;
  }
  return true;
}

bool decodeUTF16(const UInt8 *b, size_t n, Kind kind, std::vector<UniChar> &out) {
  // An odd byte count cannot be whole units, so the whole decode fails.
  if (n % 2) return false;
  // UTF16BE and UTF16LE are fixed. Plain UTF16 starts from host order and is overridden by a BOM.
  bool big = kind == Kind::UTF16BE || (kind == Kind::UTF16 && kHostBig);
  size_t i = 0;
  // For plain UTF16 a BOM is detected and dropped whether or not the input is marked external.
  if (kind == Kind::UTF16 && n >= 2) {
    if (b[0] == 0xFE && b[1] == 0xFF) {
      big = true;
      i = 2;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
      big = false;
      i = 2;
    }
  }
  out.reserve(out.size() + (n - i) / 2);
  // Units are copied as they stand; surrogates are neither paired nor checked here.
  for (; i < n; i += 2) out.push_back(get16(b + i, big));
  return true;
}

bool decodeUTF32(const UInt8 *b, size_t n, Kind kind, std::vector<UniChar> &out) {
  if (n % 4) return false;
  bool big = kind == Kind::UTF32BE || (kind == Kind::UTF32 && kHostBig);
  size_t i = 0;
  if (kind == Kind::UTF32 && n >= 4) {
    // Reading big-endian, 0x0000FEFF means the bytes 00 00 FE FF; the little-endian BOM is FF FE
    // 00 00.
    if (get32(b, true) == 0xFEFF) {
      big = true;
      i = 4;
    } else if (get32(b, false) == 0xFEFF) {
      big = false;
      i = 4;
    }
  }
  for (; i < n; i += 4) {
    UInt32 cp = get32(b + i, big);
    // Values that are not Unicode scalar values make the whole decode fail.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pushCodePoint(out, cp);
  }
  return true;
}

int hexValue(UInt8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII with \uXXXX for every other UTF-16 unit, \\ for a backslash and \ooo (octal) for
// the 8-bit values; a backslash before anything else stands for itself.
bool decodeNonLossy(const UInt8 *b, size_t n, std::vector<UniChar> &out) {
  for (size_t i = 0; i < n;) {
    UInt8 c = b[i];
    // Any byte at or above 0x80 fails the decode, since this form is pure ASCII.
    if (c >= 0x80) return false;
    // A backslash as the last byte stays as a literal backslash.
    if (c != '\\' || i + 1 == n) {
      out.push_back(c);
      ++i;
      continue;
    }
    UInt8 d = b[i + 1];
    if (d == '\\') {
      out.push_back('\\');
      i += 2;
    } else if (d == 'u' && i + 6 <= n && hexValue(b[i + 2]) >= 0 && hexValue(b[i + 3]) >= 0 &&
               hexValue(b[i + 4]) >= 0 && hexValue(b[i + 5]) >= 0) {
      out.push_back(static_cast<UniChar>(hexValue(b[i + 2]) << 12 | hexValue(b[i + 3]) << 8 |
                                         hexValue(b[i + 4]) << 4 | hexValue(b[i + 5])));
      i += 6;
    } else if (d >= '0' && d <= '3' && i + 4 <= n && b[i + 2] >= '0' && b[i + 2] <= '7' && b[i + 3] >= '0' &&
               b[i + 3] <= '7') {
      out.push_back(static_cast<UniChar>((d - '0') << 6 | (b[i + 2] - '0') << 3 | (b[i + 3] - '0')));
      i += 4;
    } else {
      // Only the backslash is consumed. The next byte is then read again as ordinary input.
      out.push_back('\\');
      ++i;
    }
  }
  return true;
}

// Bytes of one code point in a stateless built-in encoding; 0 when it cannot be held.
// A lone surrogate (cp in D800-DFFF) is held only by the UTF-16 forms.
int encodeBuiltIn(const Encoding &e, UInt32 cp, UInt8 *o) {
  switch (e.kind) {
    case Kind::ASCII:
      if (cp >= 0x80) return 0;
      o[0] = static_cast<UInt8>(cp);
      return 1;
    case Kind::Latin1:
      if (cp >= 0x100) return 0;
      o[0] = static_cast<UInt8>(cp);
      return 1;
    case Kind::Table: {
      if (cp < 0x80) {
        o[0] = static_cast<UInt8>(cp);
        return 1;
      }
      // The reverse maps are keyed by UniChar, so code points beyond the BMP cannot be in the
      // table.
      if (cp > 0xFFFF) return 0;
      // Calling registry() here can trigger the one-time ICU probe on first use. at() finds the
      // map because registry adds one for every Table row.
      const auto &m = registry().reverse.at(e.high);
      auto it = m.find(static_cast<UniChar>(cp));
      if (it == m.end()) return 0;
      o[0] = it->second;
      return 1;
    }
    case Kind::UTF8:
      if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
      // Surrogates are refused before ps::encodeUTF8 is called; its return value is used as this
      // function's byte count.
      return ps::encodeUTF8(cp, reinterpret_cast<char *>(o));
    case Kind::UTF16:
    case Kind::UTF16BE:
    case Kind::UTF16LE: {
      bool big = e.kind == Kind::UTF16BE || (e.kind == Kind::UTF16 && kHostBig);
      // Unlike UTF-8 and UTF-32, a lone surrogate is written as a single 2-byte unit.
      if (cp <= 0xFFFF) {
        put16(o, static_cast<UniChar>(cp), big);
        return 2;
      }
      // A supplementary code point takes 4 bytes: the lead and trail units, each in the chosen
      // order.
      put16(o, U16_LEAD(cp), big);
      put16(o + 2, U16_TRAIL(cp), big);
      return 4;
    }
    case Kind::UTF32:
    case Kind::UTF32BE:
    case Kind::UTF32LE:
      if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
      put32(o, cp, e.kind == Kind::UTF32BE || (e.kind == Kind::UTF32 && kHostBig));
      return 4;
    case Kind::NonLossy: {
      static const char hex[] = "0123456789abcdef";
      // Writes exactly 6 bytes, a backslash, u and four lower-case hex digits, which
      // decodeNonLossy reads back.
      auto unit = [&](UniChar u, UInt8 *p) {
        p[0] = '\\';
        p[1] = 'u';
        p[2] = static_cast<UInt8>(hex[u >> 12]);
        p[3] = static_cast<UInt8>(hex[u >> 8 & 0xF]);
        p[4] = static_cast<UInt8>(hex[u >> 4 & 0xF]);
        p[5] = static_cast<UInt8>(hex[u & 0xF]);
      };
      // The backslash is doubled so that decodeNonLossy does not read it as the start of an
      // escape.
      if (cp == '\\') {
        o[0] = o[1] = '\\';
        return 2;
      }
      // Other ASCII, control characters included, is written raw.
      if (cp < 0x80) {
        o[0] = static_cast<UInt8>(cp);
        return 1;
      }
      if (cp <= 0xFFFF) {
        unit(static_cast<UniChar>(cp), o);
        return 6;
      }
      unit(U16_LEAD(cp), o);
      unit(U16_TRAIL(cp), o + 6);
      return 12;
    }
    // ICU rows are routed to encodeWithICU before this function is reached; returning 0 here would
    // read as "unmappable".
    case Kind::ICU:
      break;
  }
  return 0;
}

// ---- ICU converters --------------------------------------------------------------------

// The control codes an IBM-style table exchanges: 0x1A <-> U+001C, 0x1C <-> U+007F,
// 0x7F <-> U+001A. Text is mapped through these around the ICU call so that ASCII stays.
UniChar controlToICU(UniChar u) {
  switch (u) {
    case 0x1A: return 0x1C;
    case 0x1C: return 0x7F;
    case 0x7F: return 0x1A;
    default: return u;
  }
}
UniChar controlFromICU(UniChar u) {
  switch (u) {
    case 0x1C: return 0x1A;
    case 0x7F: return 0x1C;
    case 0x1A: return 0x7F;
    default: return u;
  }
}

// Per-thread state for one encoding. The callbacks receive a pointer to it as their context, so it
// must not move while cv is open.
struct IcuConverter {
  // Stays null when ucnv_open failed, and that failure stays cached so it is not retried.
  UConverter *cv = nullptr;
  const Encoding *enc = nullptr;
  // True for the ICU converter types that carry shift state. Such converters are flushed only at
  // the end of a run, and encodeWithICU re-encodes prefixes for them.
  bool stateful = false;
  bool unmappable = false;  // set by the from-Unicode callback
};

// Unmappable byte sequences: the encoding's single-byte additions, else stop.
void toUCallback(const void *context, UConverterToUnicodeArgs *args, const char *codeUnits, int32_t length,
                 UConverterCallbackReason reason, UErrorCode *err) {
  // Reasons above UCNV_IRREGULAR are ICU's reset, close and clone notices, not conversion errors,
  // so there is nothing to map.
  if (reason > UCNV_IRREGULAR) return;
  auto *c = static_cast<const IcuConverter *>(context);
  // Only a single unmappable byte can be an addition; longer runs keep the error.
  if (length == 1)
    for (size_t i = 0; i < c->enc->additionCount; ++i)
      if (c->enc->additions[i].byte == static_cast<UInt8>(codeUnits[0])) {
        UniChar u = c->enc->additions[i].uni;
        *err = U_ZERO_ERROR;
        ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar *>(&u), 1, 0, err);
        return;
      }
  // *err keeps the failure: the conversion stops.
}

// Unmappable characters: the encoding's single-byte additions, else note it and write
// nothing (the caller decides between stopping and the loss byte; the converter keeps its
// shift state).
void fromUCallback(const void *context, UConverterFromUnicodeArgs *args, const UChar *, int32_t, UChar32 cp,
                   UConverterCallbackReason reason, UErrorCode *err) {
  // The same lifecycle notices as in toUCallback are ignored.
  if (reason > UCNV_IRREGULAR) return;
  auto *c = static_cast<IcuConverter *>(const_cast<void *>(context));
  for (size_t i = 0; i < c->enc->additionCount; ++i)
    if (c->enc->additions[i].uni == cp) {
      *err = U_ZERO_ERROR;
      const char b = static_cast<char>(c->enc->additions[i].byte);
      ucnv_cbFromUWriteBytes(args, &b, 1, 0, err);
      return;
    }
  // Clearing the error makes ICU skip the character and continue. encodeICU reads the flag after
  // each call to decide between stopping and writing the loss byte.
  c->unmappable = true;
  *err = U_ZERO_ERROR;
}

// One converter per encoding and thread, reset before every use.
IcuConverter *converterFor(const Encoding &e) {
  struct Cache {
    std::unordered_map<CFStringEncoding, std::unique_ptr<IcuConverter>> byId;
    // Runs at thread exit and closes every converter opened on that thread.
    ~Cache() {
      for (auto &kv : byId)
        if (kv.second->cv) ucnv_close(kv.second->cv);
    }
  };
  thread_local Cache cache;
  auto it = cache.byId.find(e.id);
  // A cached failed open returns nullptr without another ucnv_open.
  if (it != cache.byId.end()) return it->second->cv ? it->second.get() : nullptr;
  auto c = std::make_unique<IcuConverter>();
  c->enc = &e;
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cv = ucnv_open(e.icu, &err);
  if (cv && U_SUCCESS(err)) {
    // c.get() stays valid as the callback context because the unique_ptr is moved into the map,
    // which keeps the object at the same address.
    ucnv_setToUCallBack(cv, toUCallback, c.get(), nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cv, fromUCallback, c.get(), nullptr, nullptr, &err);
    // With fallbacks off, ICU uses only exact mappings; anything else goes to the callbacks.
    ucnv_setFallback(cv, false);
    // The types listed here are the ones treated as stateful. Every other type is encoded
    // character by character, with a flush after each character.
    switch (ucnv_getType(cv)) {
      case UCNV_EBCDIC_STATEFUL:
      case UCNV_ISO_2022:
      case UCNV_HZ:
      case UCNV_UTF7:
      case UCNV_IMAP_MAILBOX:
      case UCNV_SCSU:
      case UCNV_BOCU1:
      case UCNV_ISCII:
        c->stateful = true;
        break;
      default:
        break;
    }
    c->cv = cv;
  } else if (cv) {
    ucnv_close(cv);
  }
  IcuConverter *raw = c.get();
  cache.byId.emplace(e.id, std::move(c));
  return raw->cv ? raw : nullptr;
}

bool decodeICU(const Encoding &e, const UInt8 *b, size_t n, std::vector<UniChar> &out) {
  IcuConverter *c = converterFor(e);
  if (!c) return false;
  // Clears any state left over from this thread's previous use of the converter.
  ucnv_resetToUnicode(c->cv);
  size_t base = out.size();
  // An initial guess of two units per byte plus slack. Overflow is handled below, so the guess
  // only affects speed.
  out.resize(base + 2 * n + 16);
  const char *src = reinterpret_cast<const char *>(b);
  const char *srcEnd = src + n;
  size_t done = base;
  for (;;) {
    UChar *t = reinterpret_cast<UChar *>(out.data() + done);
    UChar *tEnd = reinterpret_cast<UChar *>(out.data() + out.size());
    UErrorCode err = U_ZERO_ERROR;
    // flush is true because the whole input is given at once, so a trailing incomplete sequence
    // counts as an error.
    ucnv_toUnicode(c->cv, &t, tEnd, &src, srcEnd, nullptr, true, &err);
    // ICU advanced t past the units it wrote, so done is how many units of out are filled.
    done = static_cast<size_t>(reinterpret_cast<UniChar *>(t) - out.data());
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // ICU keeps src and its internal state after an overflow. The next pass resumes at done in
      // the larger vector; the pointers are recomputed because resize may move the data.
      out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(err)) {
      // On failure the caller's earlier contents stay untouched.
      out.resize(base);
      return false;
    }
    break;
  }
  out.resize(done);
  if (e.swapsControls)
    for (size_t i = base; i < done; ++i) out[i] = controlFromICU(out[i]);
  return true;
}

// Encodes up to n units with ICU into bytes (a stateful encoding is flushed at the end).
// ends, when given, receives {units consumed, bytes so far} after each character. The loop
// stops once more than stopAfter bytes are made: a caller filling a buffer of that size
// needs no more, however long the text.
CFIndex encodeICU(IcuConverter *c, const UniChar *u, CFIndex n, UInt8 lossByte, std::string &bytes,
                  std::vector<std::pair<CFIndex, size_t>> *ends, size_t stopAfter = SIZE_MAX) {
  // Starts from the initial shift state; the callers depend on this when re-encoding a prefix.
  ucnv_resetFromUnicode(c->cv);
  CFIndex i = 0;
  char tmp[64];
  while (i < n) {
    UChar src[2];
    int len = 1;
    // Text goes to ICU one character at a time so that each character's bytes, and the point where
    // it ends, are known.
    src[0] = static_cast<UChar>(c->enc->swapsControls ? controlToICU(u[i]) : u[i]);
    // A valid surrogate pair is passed as one character. A lone surrogate goes alone and normally
    // reaches the callback as unmappable.
    if (U16_IS_LEAD(u[i]) && i + 1 < n && U16_IS_TRAIL(u[i + 1])) {
      src[1] = static_cast<UChar>(u[i + 1]);
      len = 2;
    }
    const UChar *s = src;
    char *t = tmp;
    UErrorCode err = U_ZERO_ERROR;
    c->unmappable = false;
    // Non-stateful converters are flushed after every character. Stateful ones keep their shift
    // state across calls until the final flush below.
    ucnv_fromUnicode(c->cv, &t, tmp + sizeof tmp, &s, src + len, nullptr, !c->stateful, &err);
    // A hard ICU error is handled like an unmappable character.
    if (U_FAILURE(err)) c->unmappable = true;
    if (c->unmappable) {
      // With no loss byte, the loop stops before this character; i does not advance and the
      // character's bytes are dropped.
      if (!lossByte) break;
      // After a hard error the converter is reset, which also drops its shift state, before the
      // loss byte is written.
      if (U_FAILURE(err)) ucnv_resetFromUnicode(c->cv);
      // Any bytes ICU wrote before the failure, such as a shift sequence, are kept ahead of the
      // loss byte.
      bytes.append(tmp, static_cast<size_t>(t - tmp));
      bytes.push_back(static_cast<char>(lossByte));
    } else {
      bytes.append(tmp, static_cast<size_t>(t - tmp));
    }
    i += len;
    // Each entry records a point where whole characters end, with the byte length up to it. The
    // bytes of the final flush are not included.
    if (ends) ends->emplace_back(i, bytes.size());
    // Strictly more than stopAfter: a text that exactly fills the buffer is still encoded to its
    // end.
    if (bytes.size() > stopAfter) break;
  }
  if (c->stateful) {
    const UChar *s = nullptr;
    char *t = tmp;
    UErrorCode err = U_ZERO_ERROR;
    // With no input and flush set, ICU writes only the sequence that returns to the initial state.
    ucnv_fromUnicode(c->cv, &t, tmp + sizeof tmp, &s, s, nullptr, true, &err);
    if (U_SUCCESS(err)) bytes.append(tmp, static_cast<size_t>(t - tmp));
  }
  // The count of units consumed, which is less than n only when an unmappable character stopped
  // the loop.
  return i;
}

CFIndex encodeWithICU(const Encoding &e, const UniChar *u, CFIndex n, UInt8 lossByte, UInt8 *out, CFIndex maxBytes,
                      CFIndex *used) {
  *used = 0;
  IcuConverter *c = converterFor(e);
  if (!c) return 0;
  std::string bytes;
  std::vector<std::pair<CFIndex, size_t>> ends;
  // Character ends are recorded only when a buffer is filled. In measuring mode nothing stops the
  // encoding early.
  CFIndex done = encodeICU(c, u, n, lossByte, bytes, out ? &ends : nullptr,
                           out ? static_cast<size_t>(maxBytes) : SIZE_MAX);
  // In measuring mode, or when everything fits, the full byte count is reported.
  if (!out || static_cast<CFIndex>(bytes.size()) <= maxBytes) {
    if (out && !bytes.empty()) memcpy(out, bytes.data(), bytes.size());
    *used = static_cast<CFIndex>(bytes.size());
    return done;
  }
  // Too long for the buffer: keep the longest run of whole characters that fits, encoded
  // again on its own when the encoding has to close its shift state.
  for (size_t k = ends.size(); k-- > 0;) {
    if (static_cast<CFIndex>(ends[k].second) > maxBytes) continue;
    CFIndex units = ends[k].first;
    // For a stateful encoding a prefix needs its own closing sequence, so it is encoded again and
    // may still be too long; then a shorter prefix is tried.
    if (c->stateful) {
      bytes.clear();
      encodeICU(c, u, units, lossByte, bytes, nullptr);
      if (static_cast<CFIndex>(bytes.size()) > maxBytes) continue;
    } else {
      // A stateless encoding can be cut at any character end.
      bytes.resize(ends[k].second);
    }
    if (!bytes.empty()) memcpy(out, bytes.data(), bytes.size());
    *used = static_cast<CFIndex>(bytes.size());
    return units;
  }
  // Not even one character fits: no units consumed and *used stays 0.
  return 0;
}

// Only plain UTF16 and UTF32 get a BOM in external representations; the BE/LE forms and every
// other encoding get none.
CFIndex bomSize(const Encoding &e) {
  if (e.kind == Kind::UTF16) return 2;
  if (e.kind == Kind::UTF32) return 4;
  return 0;
}

}  // namespace

// ---- The shared conversion functions -------------------------------------------------

bool ps::str::decode(CFStringEncoding enc, const UInt8 *b, size_t n, bool external, std::vector<UniChar> &out) {
  // Unavailable encodings fail, and so does a null pointer with a nonzero length. Zero bytes
  // decode to nothing and succeed.
  const Encoding *e = available(enc);
  if (!e || (!b && n)) return false;
  size_t base = out.size();
  bool ok = true;
  switch (e->kind) {
    case Kind::ASCII:
      out.reserve(base + n);
      // Stops at the first byte at or above 0x80; the rollback below removes what was already
      // pushed.
      for (size_t i = 0; i < n && ok; ++i) {
        if (b[i] >= 0x80) ok = false;
        else out.push_back(b[i]);
      }
      break;
    case Kind::Latin1:
      // Latin-1 bytes are the code points U+0000-U+00FF, so they are widened unchanged.
      out.insert(out.end(), b, b + n);
      break;
    case Kind::Table:
      out.reserve(base + n);
      // Bytes below 0x80 are ASCII; the others index the row's high table.
      for (size_t i = 0; i < n; ++i) out.push_back(b[i] < 0x80 ? b[i] : e->high[b[i] - 0x80]);
      break;
    case Kind::UTF8:
      ok = decodeUTF8(b, n, external, out);
      break;
    case Kind::UTF16:
    case Kind::UTF16BE:
    case Kind::UTF16LE:
      ok = decodeUTF16(b, n, e->kind, out);
      break;
    case Kind::UTF32:
    case Kind::UTF32BE:
    case Kind::UTF32LE:
      ok = decodeUTF32(b, n, e->kind, out);
      break;
    case Kind::NonLossy:
      ok = decodeNonLossy(b, n, out);
      break;
    case Kind::ICU:
      ok = decodeICU(*e, b, n, out);
      break;
  }
  // Any failure restores out to its length on entry, keeping whatever the caller had there before.
  if (!ok) out.resize(base);
  return ok;
}

// Returns the number of units consumed and sets *used to the bytes written. With out null it only
// measures. It stops early, without splitting a character, on an unmappable character when
// lossByte is 0, or when maxBytes is reached.
CFIndex ps::str::encode(CFStringEncoding enc, const UniChar *u, CFIndex n, UInt8 lossByte, bool external, UInt8 *out,
                        CFIndex maxBytes, CFIndex *used) {
  CFIndex dummy;
  if (!used) used = &dummy;
  *used = 0;
  const Encoding *e = available(enc);
  if (!e || n < 0 || (!u && n)) return 0;
  // Measuring mode: the size limit is lifted and every write below is skipped.
  if (!out) maxBytes = LONG_MAX;
  if (maxBytes < 0) maxBytes = 0;
  CFIndex produced = 0;
  // The BOM is written in host order, matching the default order the encoders use for plain UTF16
  // and UTF32.
  if (external && bomSize(*e)) {
    // A buffer too small for the BOM gets nothing at all.
    if (maxBytes < bomSize(*e)) return 0;
    if (out) {
      if (e->kind == Kind::UTF16) put16(out, 0xFEFF, kHostBig);
      else put32(out, 0xFEFF, kHostBig);
    }
    produced = bomSize(*e);
  }
  // ICU rows never have a BOM (bomSize is 0 for them), so produced is 0 here.
  if (e->kind == Kind::ICU) {
    CFIndex more = 0;
    CFIndex done = encodeWithICU(*e, u, n, lossByte, out ? out + produced : nullptr, maxBytes - produced, &more);
    *used = produced + more;
    return done;
  }
  CFIndex i = 0;
  // 16 bytes cover the largest single result of encodeBuiltIn, 12 for a supplementary character in
  // the escaping form.
  UInt8 tmp[16];
  // The built-in byte encodings but the escaping one write ASCII as it is: copy such runs
  // straight through (names and keys are mostly ASCII).
  const bool asciiAsIs =
      e->kind == Kind::ASCII || e->kind == Kind::Latin1 || e->kind == Kind::Table || e->kind == Kind::UTF8;
  while (i < n) {
    if (asciiAsIs && u[i] < 0x80) {
      CFIndex end = i;
      while (end < n && u[end] < 0x80 && produced + (end - i) < maxBytes) ++end;
      // end equals i only when produced has reached maxBytes.
      if (end == i) break;  // no room for the next byte
      if (out)
        for (CFIndex j = i; j < end; ++j) out[produced + (j - i)] = static_cast<UInt8>(u[j]);
      produced += end - i;
      i = end;
      continue;
    }
    UInt32 cp = u[i];
    int len = 1;
    // Only a valid pair is combined. A lone surrogate goes to encodeBuiltIn as it is, and only the
    // UTF-16 forms accept it.
    if (U16_IS_LEAD(u[i]) && i + 1 < n && U16_IS_TRAIL(u[i + 1])) {
      cp = U16_GET_SUPPLEMENTARY(u[i], u[i + 1]);
      len = 2;
    }
    int k = encodeBuiltIn(*e, cp, tmp);
    if (k == 0) {
      // With no loss byte, an unmappable character ends the conversion.
      if (!lossByte) break;
      tmp[0] = lossByte;
      k = 1;
    }
    // A character whose bytes do not all fit is left out entirely rather than split.
    if (produced + k > maxBytes) break;
    if (out) memcpy(out + produced, tmp, static_cast<size_t>(k));
    produced += k;
    i += len;
  }
  *used = produced;
  // For example, "aé" in ASCII with lossByte '?' gives 2 units and 2 bytes, "a?". With lossByte 0
  // it gives 1 unit and 1 byte.
  return i;
}

// Two passes: measure the whole text, then encode into a string of exactly that size. It fails if
// any character is lost, since then fewer than n units are consumed.
bool ps::str::encodeAll(CFStringEncoding enc, const UniChar *u, CFIndex n, UInt8 lossByte, bool external,
                        std::string &out) {
  if (!available(enc)) return false;
  CFIndex size = 0;
  // A measurement that stops early, at an unmappable character with lossByte 0, fails without a
  // second pass.
  if (encode(enc, u, n, lossByte, external, nullptr, 0, &size) != n) return false;
  out.resize(static_cast<size_t>(size));
  CFIndex used = 0;
  CFIndex done = encode(enc, u, n, lossByte, external, reinterpret_cast<UInt8 *>(out.data()), size, &used);
  // The second pass normally writes exactly size bytes; resizing to used keeps the string exact
  // either way.
  out.resize(static_cast<size_t>(used));
  return done == n;
}

bool ps::str::isAvailable(CFStringEncoding enc) { return available(enc) != nullptr; }

// True when ASCII characters encode to the same single bytes; the byte-copy shortcuts rely on
// this. UTF16, UTF32 and NonLossy fall to the default and return false.
bool ps::str::holdsASCIIUnchanged(CFStringEncoding enc) {
  const Encoding *e = available(enc);
  if (!e) return false;
  switch (e->kind) {
    case Kind::ASCII:
    case Kind::Latin1:
    case Kind::Table:
    case Kind::UTF8:
      return true;
    case Kind::ICU:
      // The ASCII-based multi-byte and 8-bit sets; the 7-bit stateful ones are not.
      return e->id != kCFStringEncodingISO_2022_JP && e->id != kCFStringEncodingHZ_GB_2312;
    default:
      return false;
  }
}

// The locale answer is computed once, on the first call, and stays fixed.
// PLATFORM_SYSTEM_ENCODING, read on every call, overrides it when it is set to a name or number
// parseEncodingName accepts.
CFStringEncoding ps::str::systemEncoding() {
  static const CFStringEncoding fromLocale = localeEncoding();
  const char *pinned = getenv("PLATFORM_SYSTEM_ENCODING");
  if (!pinned || !*pinned) return fromLocale;
  // The variable is read on every call (tests change it); the last answer is kept.
  thread_local std::string lastText;
  thread_local CFStringEncoding lastValue = kCFStringEncodingInvalidId;
  if (lastText != pinned) {
    lastText = pinned;
    lastValue = parseEncodingName(pinned);
  }
  // A value that cannot be parsed falls back to the locale encoding rather than giving an invalid
  // identifier.
  return lastValue == kCFStringEncodingInvalidId ? fromLocale : lastValue;
}

// ---- Creating strings from bytes -------------------------------------------------------

namespace {

// Decodes the whole input or fails; nullptr is returned for undecodable bytes or an unavailable
// encoding.
CFStringRef makeFromBytes(const UInt8 *bytes, size_t n, CFStringEncoding enc, bool external) {
  std::vector<UniChar> text;
  if (!ps::str::decode(enc, bytes, n, external, text)) return nullptr;
  return ps::str::make(std::move(text), false);
}

}  // namespace

// The allocator is ignored. The C string ends at its first NUL, so embedded NULs cannot be passed
// this way.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  PS_GUARD_BEGIN
  return makeFromBytes(reinterpret_cast<const UInt8 *>(cStr), strlen(cStr), encoding, false);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef, const char *cStr, CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator) {
  if (!cStr) return nullptr;
  PS_GUARD_BEGIN
  CFStringRef s = makeFromBytes(reinterpret_cast<const UInt8 *>(cStr), strlen(cStr), encoding, false);
  // The text is decoded first, and the caller's buffer goes to adoptBuffer with its deallocator
  // only if decoding succeeded; on failure the buffer is not adopted.
  if (s) const_cast<__CFString *>(ps::str::get(s))->adoptBuffer(const_cast<char *>(cStr), contentsDeallocator);
  return s;
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef, ConstStr255Param pStr, CFStringEncoding encoding) {
  if (!pStr) return nullptr;
  PS_GUARD_BEGIN
  return makeFromBytes(pStr + 1, pStr[0], encoding, false);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithPascalStringNoCopy(CFAllocatorRef, ConstStr255Param pStr, CFStringEncoding encoding,
                                                 CFAllocatorRef contentsDeallocator) {
  if (!pStr) return nullptr;
  PS_GUARD_BEGIN
  CFStringRef s = makeFromBytes(pStr + 1, pStr[0], encoding, false);
  // Only a successful decode hands the Pascal buffer, length byte included, to adoptBuffer.
  if (s)
    const_cast<__CFString *>(ps::str::get(s))
        ->adoptBuffer(const_cast<unsigned char *>(pStr), contentsDeallocator);
  return s;
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
  // A negative length, or a null pointer with bytes to read, gives nullptr. A null pointer with
  // length 0 makes an empty string.
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  PS_GUARD_BEGIN
  return makeFromBytes(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes,
                                          CFStringEncoding encoding, Boolean isExternalRepresentation,
                                          CFAllocatorRef contentsDeallocator) {
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  PS_GUARD_BEGIN
  CFStringRef s = makeFromBytes(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation);
  // A null pointer (allowed only with zero length) is never adopted.
  if (s && bytes)
    const_cast<__CFString *>(ps::str::get(s))->adoptBuffer(const_cast<UInt8 *>(bytes), contentsDeallocator);
  return s;
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef, CFDataRef data, CFStringEncoding encoding) {
  // Anything that is not a CFData, null included, gives nullptr.
  if (!ps::isType(data, kPSTypeIDData)) return nullptr;
  PS_GUARD_BEGIN
  return makeFromBytes(CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)), encoding, true);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef, const char *buffer) {
  if (!buffer) return nullptr;
  PS_GUARD_BEGIN
  return makeFromBytes(reinterpret_cast<const UInt8 *>(buffer), strlen(buffer), kCFStringEncodingUTF8, false);
  PS_GUARD_END(nullptr)
}

// ---- Getting bytes from strings --------------------------------------------------------

namespace {

// Narrow text (ASCII) in an encoding that writes ASCII unchanged is its own bytes.
bool narrowServes(const __CFString *s, CFStringEncoding enc) {
  // The direct UTF8 and ASCII tests only avoid the table lookup; holdsASCIIUnchanged would return
  // true for both anyway.
  return s->narrow() && (enc == kCFStringEncodingUTF8 || enc == kCFStringEncodingASCII || ps::str::holdsASCIIUnchanged(enc));
}

}  // namespace

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
  const __CFString *s = ps::str::get(theString);
  // Cleared before any check, so every early return reports zero bytes.
  if (usedBufLen) *usedBufLen = 0;
  // A range outside the string gives 0 units and 0 bytes.
  if (!s || !ps::str::rangeInside(range, s->length())) return 0;
  PS_GUARD_BEGIN
  if (!isExternalRepresentation && narrowServes(s, encoding)) {
    // Without a buffer the full range length is reported. With one, the copy is cut to the buffer,
    // one byte per unit, and a negative size counts as 0.
    CFIndex n = buffer ? std::min(range.length, std::max<CFIndex>(maxBufLen, 0)) : range.length;
    if (buffer && n) std::memcpy(buffer, s->narrow() + range.location, static_cast<size_t>(n));
    if (usedBufLen) *usedBufLen = n;
    return n;
  }
  // Everything else goes through the general encoder, which reports units consumed and fills
  // usedBufLen.
  return ps::str::encode(encoding, s->chars() + range.location, range.length, lossByte, isExternalRepresentation,
                         buffer, maxBufLen, usedBufLen);
  PS_GUARD_END(0)
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  const __CFString *s = ps::str::get(theString);
  if (!s || !buffer || bufferSize <= 0) return false;
  PS_GUARD_BEGIN
  if (narrowServes(s, encoding)) {
    CFIndex n = s->length();
    // One byte is kept for the terminator: a 5-character string needs bufferSize 6 or more.
    if (n > bufferSize - 1) {
      // On every failure the buffer is left holding an empty string.
      buffer[0] = '\0';
      return false;
    }
    // Copies n + 1 bytes, taking the terminator from the narrow buffer.
    std::memcpy(buffer, s->narrow(), static_cast<size_t>(n) + 1);
    return true;
  }
  CFIndex used = 0;
  // lossByte is 0, so any unmappable character or lack of room leaves fewer units done and the
  // call fails.
  CFIndex done = ps::str::encode(encoding, s->chars(), s->length(), 0, false, reinterpret_cast<UInt8 *>(buffer),
                                 bufferSize - 1, &used);
  if (done != s->length()) {
    buffer[0] = '\0';
    return false;
  }
  // used is at most bufferSize - 1, so the terminator always fits.
  buffer[used] = '\0';
  return true;
  PS_GUARD_END(false)
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize,
                                CFStringEncoding encoding) {
  const __CFString *s = ps::str::get(theString);
  if (!s || !buffer || bufferSize <= 0) return false;
  PS_GUARD_BEGIN
  CFIndex room = std::min<CFIndex>(bufferSize - 1, 255);
  CFIndex used = 0;
  CFIndex done = ps::str::encode(encoding, s->chars(), s->length(), 0, false, buffer + 1, room, &used);
  if (done != s->length()) {
    buffer[0] = 0;
    return false;
  }
  // used is at most room, which is at most 255, so it fits the length byte.
  buffer[0] = static_cast<unsigned char>(used);
  return true;
  PS_GUARD_END(false)
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString, CFStringEncoding encoding,
                                               UInt8 lossByte) {
  const __CFString *s = ps::str::get(theString);
  if (!s) return nullptr;
  PS_GUARD_BEGIN
  std::string bytes;
  // External and with the caller's loss byte: plain UTF16 and UTF32 get a host-order BOM, and a
  // lossByte of 0 makes any unmappable character give nullptr.
  if (!ps::str::encodeAll(encoding, s->chars(), s->length(), lossByte, true, bytes)) return nullptr;
  return CFDataCreate(alloc, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size()));
  PS_GUARD_END(nullptr)
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char *buffer, CFIndex maxBufLen) {
  // Same contract as CFStringGetCString in UTF-8: the NUL must fit, and on failure the buffer
  // holds an empty string.
  return CFStringGetCString(string, buffer, maxBufLen, kCFStringEncodingUTF8);
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
  const __CFString *s = ps::str::get(string);
  if (!s) return 0;
  // The +1 is for the terminator. At 3 bytes per unit, a surrogate pair's 4 UTF-8 bytes fit within
  // its allowance of 6.
  return CFStringGetMaximumSizeForEncoding(s->length(), kCFStringEncodingUTF8) + 1;
}

// ---- Encoding queries ------------------------------------------------------------------

CFStringEncoding CFStringGetSystemEncoding(void) {
  PS_GUARD_BEGIN
  return ps::str::systemEncoding();
  // Returns UTF-8 if the guarded call fails.
  PS_GUARD_END(kCFStringEncodingUTF8)
}

// An upper bound in bytes for length UTF-16 units, without a BOM. It returns kCFNotFound for an
// unavailable encoding, a negative length or a product that would overflow.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  const Encoding *e = available(encoding);
  if (!e || length < 0) return kCFNotFound;
  CFIndex per = 1;
  switch (e->kind) {
    case Kind::ASCII:
    case Kind::Latin1:
    case Kind::Table:
      per = 1;
      break;
    case Kind::UTF8:
      // 3 bytes per unit: BMP characters take at most 3, and a pair of units takes 4, which is
      // under 6.
      per = 3;
      break;
    case Kind::UTF16:
    case Kind::UTF16BE:
    case Kind::UTF16LE:
      per = 2;
      break;
    case Kind::UTF32:
    case Kind::UTF32BE:
    case Kind::UTF32LE:
      per = 4;
      break;
    case Kind::NonLossy:
      per = 6;
      break;
    case Kind::ICU: {
      IcuConverter *c = converterFor(*e);
      if (!c) return kCFNotFound;
      // ICU's largest byte count for one character, applied to each unit.
      per = ucnv_getMaxCharSize(c->cv);
      // A stateful encoding may close its shift state at the end.
      if (c->stateful) {
        // Adds 8 bytes for the closing shift sequence, with its own overflow check: length 10 at p
        // bytes per character gives 10p + 8.
        if (length > (LONG_MAX - 8) / per) return kCFNotFound;
        return length * per + 8;
      }
      break;
    }
  }
  if (length > LONG_MAX / per) return kCFNotFound;
  return length * per;
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) { return ps::str::isAvailable(encoding); }

const CFStringEncoding *CFStringGetListOfAvailableEncodings(void) {
  PS_GUARD_BEGIN
  return registry().list;
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding) {
  const Encoding *e = available(encoding);
  // Unavailable encodings, such as ICU rows whose converter is missing, have no name.
  return e ? __CFStringMakeConstantString(e->name) : nullptr;
}

namespace {

// The Foundation encodings that have small numbers of their own; every other CF encoding
// is its CF value with the top bit set.
struct NSPair {
  // The Foundation value.
  unsigned long ns;
  CFStringEncoding cf;
};
// Searched in both directions by linear scan; each CF value and each Foundation value appears
// once.
const NSPair kNSEncodings[] = {
    {1, kCFStringEncodingASCII},          {2, kCFStringEncodingNextStepLatin},
    {3, kCFStringEncodingEUC_JP},         {4, kCFStringEncodingUTF8},
    {5, kCFStringEncodingISOLatin1},      {6, kCFStringEncodingMacSymbol},
    {7, kCFStringEncodingNonLossyASCII},  {8, kCFStringEncodingDOSJapanese},
    {9, kCFStringEncodingISOLatin2},      {10, kCFStringEncodingUnicode},
    {11, kCFStringEncodingWindowsCyrillic}, {12, kCFStringEncodingWindowsLatin1},
    {13, kCFStringEncodingWindowsGreek},  {14, kCFStringEncodingWindowsLatin5},
    {15, kCFStringEncodingWindowsLatin2}, {21, kCFStringEncodingISO_2022_JP},
    {30, kCFStringEncodingMacRoman},
};

}  // namespace

// The invalid identifier maps to itself. Other values outside the table get the top bit set:
// 0x0A02 becomes 0x80000A02. Availability is not checked.
unsigned long CFStringConvertEncodingToNSStringEncoding(CFStringEncoding encoding) {
  if (encoding == kCFStringEncodingInvalidId) return kCFStringEncodingInvalidId;
  for (const NSPair &p : kNSEncodings)
    if (p.cf == encoding) return p.ns;
  return 0x80000000UL | encoding;
}

CFStringEncoding CFStringConvertNSStringEncodingToEncoding(unsigned long encoding) {
  for (const NSPair &p : kNSEncodings)
    if (p.ns == encoding) return p.cf;
  // The top bit must be set, the value must fit 32 bits and must not be all ones; the top bit is
  // then removed, so 0x80000A02 becomes 0x0A02.
  if ((encoding & 0x80000000UL) && encoding <= 0xFFFFFFFFUL && encoding != 0xFFFFFFFFUL)
    return static_cast<CFStringEncoding>(encoding & 0x7FFFFFFFUL);
  return kCFStringEncodingInvalidId;
}

UInt32 CFStringConvertEncodingToWindowsCodepage(CFStringEncoding encoding) {
  // Uses lookup, not available, so a row whose ICU converter is missing still reports its code
  // page. Rows with code page 0 give the invalid identifier.
  const Encoding *e = lookup(encoding);
  return e && e->codepage ? e->codepage : kCFStringEncodingInvalidId;
}

CFStringEncoding CFStringConvertWindowsCodepageToEncoding(UInt32 codepage) {
  // The first available row in table order wins, so 1200 gives UTF16 rather than UTF16LE, and
  // 12000 gives UTF32 rather than UTF32LE.
  for (const Encoding &e : kEncodings)
    if (e.codepage == codepage && codepage != 0 && available(e.id)) return e.id;
  return kCFStringEncodingInvalidId;
}

CFStringEncoding CFStringConvertIANACharSetNameToEncoding(CFStringRef theString) {
  if (!ps::str::get(theString)) return kCFStringEncodingInvalidId;
  PS_GUARD_BEGIN
  std::string name = ps::str::utf8Lossy(theString);
  return encodingForIANAName(name.c_str());
  PS_GUARD_END(kCFStringEncodingInvalidId)
}

CFStringRef CFStringConvertEncodingToIANACharSetName(CFStringEncoding encoding) {
  const Encoding *e = available(encoding);
  // Rows without an IANA name, such as NonLossyASCII, and unavailable encodings give nullptr.
  return e && e->iana ? __CFStringMakeConstantString(e->iana) : nullptr;
}

CFStringEncoding CFStringGetMostCompatibleMacStringEncoding(CFStringEncoding encoding) {
  // Table data only, with no availability check, so this works even for ICU rows whose converter
  // is missing.
  const Encoding *e = lookup(encoding);
  return e ? e->mac : kCFStringEncodingInvalidId;
}

CFStringEncoding CFStringGetSmallestEncoding(CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  if (!s) return kCFStringEncodingInvalidId;
  PS_GUARD_BEGIN
  bool ascii = s->narrow() != nullptr;
  if (!ascii) {
    ascii = true;
    for (UniChar c : s->units())
      if (c >= 0x80) {
        ascii = false;
        break;
      }
  }
  if (ascii) return kCFStringEncodingASCII;
  CFStringEncoding sys = ps::str::systemEncoding();
  CFIndex size = 0;
  // Measures the text in the system encoding with no loss byte. That encoding is chosen only when
  // every unit converts and it takes at most 2 bytes per unit; 4 units needing 9 bytes give
  // Unicode instead.
  if (ps::str::encode(sys, s->chars(), s->length(), 0, false, nullptr, 0, &size) == s->length() &&
      size <= 2 * s->length())
    return sys;
  return kCFStringEncodingUnicode;
  PS_GUARD_END(kCFStringEncodingUnicode)
}

CFStringEncoding CFStringGetFastestEncoding(CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  if (!s) return kCFStringEncodingInvalidId;
  // Only two answers: ASCII for text isASCII() accepts, otherwise Unicode.
  return s->isASCII() ? kCFStringEncodingASCII : kCFStringEncodingUnicode;
}
