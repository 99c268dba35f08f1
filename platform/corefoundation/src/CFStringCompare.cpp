// CFStringCompare.cpp: comparing and searching strings with the platform's option bits,
// and the Unicode work (case mapping, normalization, folding, line and character bounds,
// numeric values, splitting and joining) done with ICU.
#include "CFStringInternal.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

// Reinterprets the platform's 16-bit UniChar buffers as ICU's UChar so ICU functions read and
// write them in place, without copying.
const UChar *uc(const UniChar *p) { return reinterpret_cast<const UChar *>(p); }
UChar *uc(UniChar *p) { return reinterpret_cast<UChar *>(p); }

// Runs an ICU string transformation (preflight-free: grows the output until it fits).
template <class F>
bool icuTransform(const UniChar *src, CFIndex n, std::vector<UniChar> &out, F f) {
  // Case mapping and normalization can yield more units than they take, so the first attempt
  // allows n + 8 units. Example: a 10-unit input gets an 18-unit buffer.
  out.resize(static_cast<size_t>(n) + 8);
  for (int attempt = 0; attempt < 3; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = f(uc(out.data()), static_cast<int32_t>(out.size()), uc(src), static_cast<int32_t>(n), &err);
    // On overflow ICU reports the length it needs, so the retry is sized to fit. The loop stops
    // after three attempts either way.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(len) + 8);
      continue;
    }
    if (U_FAILURE(err)) return false;
    out.resize(static_cast<size_t>(len));
    return true;
  }
  // Reached only when all three attempts overflowed. out then holds no usable result, and the
  // caller must keep its own text.
  return false;
}

// Returns ICU's shared NFD normalizer, or null when ICU cannot load it. The error code is dropped;
// callers test the pointer instead.
const UNormalizer2 *nfd() {
  UErrorCode err = U_ZERO_ERROR;
  return unorm2_getNFDInstance(&err);
}

// A null form fails at once, so callers keep their unnormalized units.
bool normalizeUnits(const UNormalizer2 *form, const UniChar *src, CFIndex n, std::vector<UniChar> &out) {
  if (!form) return false;
  return icuTransform(src, n, out, [form](UChar *d, int32_t cap, const UChar *s, int32_t len, UErrorCode *e) {
    return unorm2_normalize(form, s, len, d, cap, e);
  });
}

bool foldUnits(const UniChar *src, CFIndex n, std::vector<UniChar> &out) {
  return icuTransform(src, n, out, [](UChar *d, int32_t cap, const UChar *s, int32_t len, UErrorCode *e) {
    return u_strFoldCase(d, cap, s, len, U_FOLD_CASE_DEFAULT, e);
  });
}

// Walks whole code points, so a surrogate pair is kept or dropped together. Only general category
// Mn (non-spacing marks) is removed; spacing and enclosing marks stay. Callers decompose first, so
// "é" becomes "e" plus U+0301, and then just "e".
void dropMarks(std::vector<UniChar> &v) {
  std::vector<UniChar> kept;
  kept.reserve(v.size());
  for (size_t i = 0; i < v.size();) {
    UChar32 c;
    size_t start = i;
    U16_NEXT(v.data(), i, v.size(), c);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.insert(kept.end(), v.begin() + static_cast<long>(start), v.begin() + static_cast<long>(i));
  }
  v.swap(kept);
}

constexpr CFOptionFlags kCaseless = kCFCompareCaseInsensitive;
constexpr CFOptionFlags kNonliteral = kCFCompareNonliteral;
constexpr CFOptionFlags kNoMarks = kCFCompareDiacriticInsensitive;

// Only these three options change which units count as equal. Numeric, backwards, anchored and
// forced ordering work on the units as they are.
bool needsKeys(CFOptionFlags o) { return o & (kCaseless | kNonliteral | kNoMarks); }

// True for an empty text.
bool allASCII(const UniChar *u, CFIndex n) {
  for (CFIndex i = 0; i < n; ++i)
    if (u[i] >= 0x80) return false;
  return true;
}

// The comparison key of a text under the options, cut into pieces that start where a
// match may start: one piece per character for literal comparison, one per canonical
// segment (a base character and its marks) for non-literal comparison. starts[k] is where
// piece k begins in key, origin[k] where it begins in the text; both end with the totals.
struct Keyed {
  std::vector<UniChar> key;
  std::vector<CFIndex> starts;
  // Both starts and origin are non-decreasing, which the binary searches in findMatches rely on.
  // starts can repeat a value when dropMarks empties a piece, for example a lone combining mark
  // under kNoMarks.
  std::vector<CFIndex> origin;
};

// Clears k first, so a Keyed can be reused.
void makeKeys(const UniChar *u, CFIndex n, CFOptionFlags o, Keyed &k) {
  k.key.clear();
  k.starts.clear();
  k.origin.clear();
  k.key.reserve(static_cast<size_t>(n));
  if (allASCII(u, n)) {
    // No canonical decompositions, folds or marks among ASCII: one unit per piece.
    k.starts.reserve(static_cast<size_t>(n) + 1);
    k.origin.reserve(static_cast<size_t>(n) + 1);
    for (CFIndex i = 0; i < n; ++i) {
      k.starts.push_back(i);
      k.origin.push_back(i);
      UniChar c = u[i];
      // Lowers by adding 32, for example 'A' (0x41) becomes 'a' (0x61). No other ASCII unit
      // changes under any option.
      k.key.push_back((o & kCaseless) && c >= 'A' && c <= 'Z' ? static_cast<UniChar>(c + 32) : c);
    }
    k.starts.push_back(n);
    k.origin.push_back(n);
    return;
  }
  const UNormalizer2 *form = nfd();
  // Segments are built only for non-literal or mark-blind matching, and only when NFD is
  // available. Caseless-only keys keep one piece per code point, though one piece may fold to
  // several units (ß folds to "ss").
  bool segments = (o & (kNonliteral | kNoMarks)) && form;
  std::vector<UniChar> piece, tmp;
  CFIndex i = 0;
  while (i < n) {
    CFIndex begin = i;
    UChar32 c;
    // Advances past one code point: two units for a surrogate pair, one for anything else,
    // including an unpaired surrogate.
    U16_NEXT(u, i, n, c);
    if (segments) {
      while (i < n) {
        CFIndex j = i;
        UChar32 d;
        U16_NEXT(u, j, n, d);
        if (unorm2_hasBoundaryBefore(form, d)) break;
        i = j;
      }
    }
    piece.assign(u + begin, u + i);
    // If normalization fails, the piece keeps its raw units rather than being lost.
    if (segments && normalizeUnits(form, piece.data(), static_cast<CFIndex>(piece.size()), tmp)) piece.swap(tmp);
    if (o & kCaseless) {
      if (foldUnits(piece.data(), static_cast<CFIndex>(piece.size()), tmp)) piece.swap(tmp);
      // Folding can produce sequences that are not in NFD, so the piece is decomposed again. This
      // keeps the keys of canonically equal texts identical.
      if (segments && normalizeUnits(form, piece.data(), static_cast<CFIndex>(piece.size()), tmp)) piece.swap(tmp);
    }
    // Marks are dropped last, after decomposition and folding have exposed them as separate code
    // points.
    if (o & kNoMarks) dropMarks(piece);
    k.starts.push_back(static_cast<CFIndex>(k.key.size()));
    k.origin.push_back(begin);
    k.key.insert(k.key.end(), piece.begin(), piece.end());
  }
  // The closing entries let piece k's extent be read as starts[k]..starts[k+1] and
  // origin[k]..origin[k+1], even for the last piece.
  k.starts.push_back(static_cast<CFIndex>(k.key.size()));
  k.origin.push_back(n);
}

bool isDigit(UniChar c) { return c >= '0' && c <= '9'; }

// Compares two unit sequences; with numeric set, runs of ASCII digits compare by value.
CFComparisonResult compareUnits(const UniChar *a, size_t na, const UniChar *b, size_t nb, bool numeric) {
  size_t i = 0, j = 0;
  while (i < na && j < nb) {
    if (numeric && isDigit(a[i]) && isDigit(b[j])) {
      // ie and je end the digit runs that begin at i and j.
      size_t ie = i, je = j;
      while (ie < na && isDigit(a[ie])) ++ie;
      while (je < nb && isDigit(b[je])) ++je;
      // Skipping stops one digit short of the run's end, so "000" still counts as the single digit
      // "0".
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;  // leading zeros do not count
      while (js + 1 < je && b[js] == '0') ++js;
      size_t la = ie - is, lb = je - js;
      // After leading zeros are removed, the longer run has the larger value. Example: "9" against
      // "10" has lengths 1 and 2, so the result is less.
      if (la != lb) return la < lb ? kCFCompareLessThan : kCFCompareGreaterThan;
      // Runs of equal length compare digit by digit. "007" and "7" both reduce to "7", compare
      // equal, and comparison goes on after both runs.
      for (size_t k = 0; k < la; ++k)
        if (a[is + k] != b[js + k]) return a[is + k] < b[js + k] ? kCFCompareLessThan : kCFCompareGreaterThan;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
    ++i;
    ++j;
  }
  // When one text is a prefix of the other, the shorter one sorts first.
  if (i < na) return kCFCompareGreaterThan;
  if (j < nb) return kCFCompareLessThan;
  return kCFCompareEqualTo;
}

// The key of a whole text (for comparison, where no piece boundaries are needed).
void makeKey(const UniChar *u, CFIndex n, CFOptionFlags o, std::vector<UniChar> &key) {
  key.assign(u, u + n);
  std::vector<UniChar> tmp;
  const UNormalizer2 *form = nfd();
  bool canonical = (o & (kNonliteral | kNoMarks)) && form;
  if (canonical && normalizeUnits(form, key.data(), static_cast<CFIndex>(key.size()), tmp)) key.swap(tmp);
  if (o & kCaseless) {
    if (foldUnits(key.data(), static_cast<CFIndex>(key.size()), tmp)) key.swap(tmp);
    if (canonical && normalizeUnits(form, key.data(), static_cast<CFIndex>(key.size()), tmp)) key.swap(tmp);
  }
  if (o & kNoMarks) dropMarks(key);
}

inline UniChar asciiLower(UniChar c) { return c >= 'A' && c <= 'Z' ? static_cast<UniChar>(c + 32) : c; }

CFComparisonResult compareText(const UniChar *a, CFIndex na, const UniChar *b, CFIndex nb, CFOptionFlags o) {
  bool numeric = o & kCFCompareNumerically;
  CFComparisonResult r;
  // Nothing beyond raw units matters here, so no key is built.
  if (!needsKeys(o)) {
    r = compareUnits(a, static_cast<size_t>(na), b, static_cast<size_t>(nb), numeric);
  } else if (allASCII(a, na) && allASCII(b, nb)) {
    // ASCII has no decompositions, marks or multi-letter folds: only case matters.
    if (!(o & kCaseless)) {
      r = compareUnits(a, static_cast<size_t>(na), b, static_cast<size_t>(nb), numeric);
    } else {
      // Texts of up to 128 units are lowered into stack arrays. Longer texts are lowered into
      // vectors.
      constexpr size_t kStack = 128;
      if (na <= static_cast<CFIndex>(kStack) && nb <= static_cast<CFIndex>(kStack)) {
        UniChar la[kStack], lb[kStack];
        for (CFIndex i = 0; i < na; ++i) la[i] = asciiLower(a[i]);
        for (CFIndex i = 0; i < nb; ++i) lb[i] = asciiLower(b[i]);
        r = compareUnits(la, static_cast<size_t>(na), lb, static_cast<size_t>(nb), numeric);
      } else {
        std::vector<UniChar> la(a, a + na), lb(b, b + nb);
        for (UniChar &c : la) c = asciiLower(c);
        for (UniChar &c : lb) c = asciiLower(c);
        r = compareUnits(la.data(), la.size(), lb.data(), lb.size(), numeric);
      }
    }
  } else {
    // Non-ASCII text with key options: both sides are turned into full keys and the keys are
    // compared.
    std::vector<UniChar> ka, kb;
    makeKey(a, na, o, ka);
    makeKey(b, nb, o, kb);
    r = compareUnits(ka.data(), ka.size(), kb.data(), kb.size(), numeric);
  }
  // Forced ordering: texts that differ never compare equal.
  if (r == kCFCompareEqualTo && (o & kCFCompareForcedOrdering))
    r = compareUnits(a, static_cast<size_t>(na), b, static_cast<size_t>(nb), numeric);
  return r;
}

// Every match of needle in hay[range] (non-overlapping, in search order), or only the
// first when firstOnly. Ranges are in the haystack's indexes.
void findMatches(const __CFString *hay, CFRange range, const __CFString *needle, CFOptionFlags o, bool firstOnly,
                 std::vector<CFRange> &out) {
  // Stack buffers handed to unitsOf. The pointers it returns are used for the whole call, so these
  // arrays must stay in scope.
  UniChar hayBuf[ps::str::kUnitsBuffer], needleBuf[ps::str::kUnitsBuffer];
  const UniChar *h = ps::str::unitsOf(hay, range.location, range.length, hayBuf);
  const UniChar *needleUnits = ps::str::unitsOf(needle, 0, needle->length(), needleBuf);
  CFIndex hn = range.length;
  bool backwards = o & kCFCompareBackwards;
  bool anchored = o & kCFCompareAnchored;
  // An empty needle or an empty range yields no match at all.
  if (needle->length() == 0 || hn == 0) return;
  bool caseBlindASCII = false;
  // Within ASCII no key option can change a match except case. So the options are cleared and case
  // is kept as a flag for the raw scan below. Numeric ordering plays no part in searching.
  if (needsKeys(o) && allASCII(h, hn) && allASCII(needleUnits, needle->length())) {
    // ASCII keys are the units themselves, lowered when case does not count.
    caseBlindASCII = o & kCaseless;
    o &= ~(kCaseless | kNonliteral | kNoMarks);
  }
  if (!needsKeys(o)) {
    const UniChar *nd = needleUnits;
    CFIndex nn = needle->length();
    // A needle longer than the range cannot fit.
    if (nn > hn) return;
    auto matchAt = [&](CFIndex p) {
      if (!caseBlindASCII) return memcmp(h + p, nd, sizeof(UniChar) * static_cast<size_t>(nn)) == 0;
      for (CFIndex k = 0; k < nn; ++k)
        if (asciiLower(h[p + k]) != asciiLower(nd[k])) return false;
      return true;
    };
    if (!backwards) {
      // Forward scan. After a match it jumps past the match, so results never overlap. Example:
      // "aa" in "aaaa" matches at 0 and 2, not at 1.
      for (CFIndex p = 0; p + nn <= hn;) {
        if (matchAt(p)) {
          out.push_back(CFRangeMake(range.location + p, nn));
          if (firstOnly) return;
          p += nn;
        } else {
          if (anchored) return;
          ++p;
        }
        // Anchored forward search tests only position 0 and returns after it, match or not.
        if (anchored) return;
      }
    } else {
      // Backward scan starts where the needle last fits. Example: range length 5 and needle length
      // 2 start at 3. Matches come out in descending order, and each next try starts nn units back
      // so matches do not overlap.
      for (CFIndex p = hn - nn; p >= 0;) {
        if (matchAt(p)) {
          out.push_back(CFRangeMake(range.location + p, nn));
          if (firstOnly || anchored) return;
          p -= nn;
        } else {
          if (anchored) return;
          --p;
        }
      }
    }
    return;
  }
  // Both texts are cut into keyed pieces under the same options, so their keys can be compared
  // unit by unit.
  Keyed kh, kn;
  makeKeys(h, hn, o, kh);
  makeKeys(needleUnits, needle->length(), o, kn);
  const std::vector<UniChar> &nk = kn.key;
  // The needle's key can be empty, for example when it holds only marks under kNoMarks. Then
  // nothing matches.
  if (nk.empty()) return;
  // The number of pieces, without the closing entry.
  size_t pieces = kh.starts.size() - 1;
  // The piece that ends exactly at key offset e, or SIZE_MAX.
  auto pieceEndingAt = [&](CFIndex e, size_t from) -> size_t {
    auto it = std::lower_bound(kh.starts.begin() + static_cast<long>(from), kh.starts.end(), e);
    if (it == kh.starts.end() || *it != e) return SIZE_MAX;
    return static_cast<size_t>(it - kh.starts.begin());
  };
  auto tryAt = [&](size_t k, CFRange *r) {
    CFIndex s = kh.starts[k];
    CFIndex e = s + static_cast<CFIndex>(nk.size());
    if (e > static_cast<CFIndex>(kh.key.size())) return false;
    if (!std::equal(nk.begin(), nk.end(), kh.key.begin() + s)) return false;
    size_t j = pieceEndingAt(e, k + 1);
    if (j == SIZE_MAX) return false;
    // Anchored backwards, the match must end at the close of the range.
    if (anchored && backwards && j != pieces) return false;
    *r = CFRangeMake(range.location + kh.origin[k], kh.origin[j] - kh.origin[k]);
    return true;
  };
  CFRange r;
  if (!backwards) {
    for (size_t k = 0; k < pieces;) {
      if (tryAt(k, &r)) {
        out.push_back(r);
        if (firstOnly || anchored) return;
        // Resumes at the first piece that starts at or after the match's end in the text, so
        // matches do not overlap.
        k = static_cast<size_t>(std::lower_bound(kh.origin.begin(), kh.origin.end(), r.location + r.length - range.location) -
                                kh.origin.begin());
      } else {
        if (anchored) return;
        ++k;
      }
    }
  } else {
    // Walks pieces from last to first. A piece that starts at or past limit would overlap a match
    // already found. After each match, limit moves to that match's start.
    CFIndex limit = hn;  // matches must end at or before this text offset (non-overlapping)
    for (size_t k = pieces; k-- > 0;) {
      if (kh.origin[k] >= limit) continue;
      // Anchored at the end, tryAt only accepts matches that reach the end of the range.
      if (tryAt(k, &r) && r.location + r.length - range.location <= limit) {
        out.push_back(r);
        if (firstOnly || anchored) return;
        limit = r.location - range.location;
      }
    }
  }
}

}  // namespace

// ---- Comparison ------------------------------------------------------------------------

CFComparisonResult CFStringCompareWithOptionsAndLocale(CFStringRef theString1, CFStringRef theString2,
                                                       CFRange rangeToCompare, CFStringCompareFlags compareOptions,
                                                       CFLocaleRef) {
  const __CFString *a = ps::str::get(theString1);
  const __CFString *b = ps::str::get(theString2);
  // A null string sorts before any string, and two nulls compare equal.
  if (!a || !b) return a ? kCFCompareGreaterThan : (b ? kCFCompareLessThan : kCFCompareEqualTo);
  // A range that rangeInside rejects for theString1 gives GreaterThan.
  if (!ps::str::rangeInside(rangeToCompare, a->length())) return kCFCompareGreaterThan;
  PS_GUARD_BEGIN
  UniChar bufA[ps::str::kUnitsBuffer], bufB[ps::str::kUnitsBuffer];
  // Only the given range of theString1 is compared, against all of theString2.
  return compareText(ps::str::unitsOf(a, rangeToCompare.location, rangeToCompare.length, bufA),
                     rangeToCompare.length, ps::str::unitsOf(b, 0, b->length(), bufB), b->length(), compareOptions);
  PS_GUARD_END(kCFCompareGreaterThan)
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
  return CFStringCompareWithOptionsAndLocale(theString1, theString2, rangeToCompare, compareOptions, nullptr);
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
  // The range covers the whole of theString1.
  return CFStringCompareWithOptionsAndLocale(theString1, theString2, CFRangeMake(0, CFStringGetLength(theString1)),
                                             compareOptions, nullptr);
}

// ---- Searching -------------------------------------------------------------------------

Boolean CFStringFindWithOptionsAndLocale(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                         CFStringCompareFlags searchOptions, CFLocaleRef, CFRange *result) {
  const __CFString *h = ps::str::get(theString);
  const __CFString *n = ps::str::get(stringToFind);
  // On a failed check, result is left untouched.
  if (!h || !n || !ps::str::rangeInside(rangeToSearch, h->length())) return false;
  PS_GUARD_BEGIN
  std::vector<CFRange> found;
  // Only the first match is asked for. With kCFCompareBackwards that is the one nearest the end.
  findMatches(h, rangeToSearch, n, searchOptions, true, found);
  if (found.empty()) return false;
  if (result) *result = found.front();
  return true;
  PS_GUARD_END(false)
}

Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                CFStringCompareFlags searchOptions, CFRange *result) {
  return CFStringFindWithOptionsAndLocale(theString, stringToFind, rangeToSearch, searchOptions, nullptr, result);
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
  // Not found, or invalid input, gives {kCFNotFound, 0}.
  CFRange r = CFRangeMake(kCFNotFound, 0);
  if (!CFStringFindWithOptions(theString, stringToFind, CFRangeMake(0, CFStringGetLength(theString)), compareOptions,
                               &r))
    return CFRangeMake(kCFNotFound, 0);
  return r;
}

namespace {

// The array's release callback: it frees each CFRange that the array drops, since every range was
// malloc'd.
void releaseRange(CFAllocatorRef, const void *value) { free(const_cast<void *>(value)); }

}  // namespace

CFArrayRef CFStringCreateArrayWithFindResults(CFAllocatorRef alloc, CFStringRef theString, CFStringRef stringToFind,
                                              CFRange rangeToSearch, CFStringCompareFlags compareOptions) {
  const __CFString *h = ps::str::get(theString);
  const __CFString *n = ps::str::get(stringToFind);
  if (!h || !n || !ps::str::rangeInside(rangeToSearch, h->length())) return nullptr;
  PS_GUARD_BEGIN
  std::vector<CFRange> found;
  findMatches(h, rangeToSearch, n, compareOptions, false, found);
  // No match gives null, not an empty array.
  if (found.empty()) return nullptr;
  // No retain, copy-description or equality callbacks. The array holds raw pointers to heap ranges
  // and frees them on release.
  static const CFArrayCallBacks rangeCallBacks = {0, nullptr, releaseRange, nullptr, nullptr};
  CFMutableArrayRef a = CFArrayCreateMutable(alloc, static_cast<CFIndex>(found.size()), &rangeCallBacks);
  if (!a) return nullptr;
  for (const CFRange &r : found) {
    auto *p = static_cast<CFRange *>(malloc(sizeof(CFRange)));
    // If malloc fails, the array is returned holding only the ranges appended so far.
    if (!p) break;
    *p = r;
    CFArrayAppendValue(a, p);
  }
  return a;
  PS_GUARD_END(nullptr)
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
  // Anchored forward search over the whole string. An empty prefix finds no match, so it gives
  // false.
  return CFStringFindWithOptions(theString, prefix, CFRangeMake(0, CFStringGetLength(theString)), kCFCompareAnchored,
                                 nullptr);
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
  // Anchored backward search, which accepts only a match that ends at the string's end. An empty
  // suffix gives false.
  return CFStringFindWithOptions(theString, suffix, CFRangeMake(0, CFStringGetLength(theString)),
                                 kCFCompareAnchored | kCFCompareBackwards, nullptr);
}

CFIndex CFStringFindAndReplace(CFMutableStringRef theString, CFStringRef stringToFind, CFStringRef replacementString,
                               CFRange rangeToSearch, CFStringCompareFlags compareOptions) {
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *f = ps::str::get(stringToFind);
  const __CFString *r = ps::str::get(replacementString);
  if (!s || !f || !r || !ps::str::rangeInside(rangeToSearch, s->length())) return 0;
  PS_GUARD_BEGIN
  std::vector<CFRange> found;
  findMatches(s, rangeToSearch, f, compareOptions, false, found);
  if (found.empty()) return 0;
  // Backward searches return matches from last to first, but the rebuild below walks the text
  // forward.
  std::sort(found.begin(), found.end(), [](const CFRange &x, const CFRange &y) { return x.location < y.location; });
  // Rebuild once: text between matches, then the replacement (which is never searched).
  const std::basic_string_view<UniChar> old = s->units();
  const std::vector<UniChar> rep(r->units().begin(), r->units().end());
  std::vector<UniChar> out;
  out.reserve(old.size());
  CFIndex at = 0;
  // Example: "a-b-c" with "-" replaced by "--" builds "a--b--c" and returns 2.
  for (const CFRange &m : found) {
    out.insert(out.end(), old.begin() + at, old.begin() + m.location);
    out.insert(out.end(), rep.begin(), rep.end());
    at = m.location + m.length;
  }
  out.insert(out.end(), old.begin() + at, old.end());
  s->editText().swap(out);
  return static_cast<CFIndex>(found.size());
  PS_GUARD_END(0)
}

// ---- Bounds ----------------------------------------------------------------------------

CFRange CFStringGetRangeOfComposedCharactersAtIndex(CFStringRef theString, CFIndex theIndex) {
  const __CFString *s = ps::str::get(theString);
  // An index outside the string gives {kCFNotFound, 0}.
  if (!s || theIndex < 0 || theIndex >= s->length()) return CFRangeMake(kCFNotFound, 0);
  PS_GUARD_BEGIN
  UErrorCode err = U_ZERO_ERROR;
  // An ICU character (grapheme cluster) break iterator over the whole string, with the root
  // locale.
  UBreakIterator *bi = ubrk_open(UBRK_CHARACTER, "", uc(s->chars()), static_cast<int32_t>(s->length()), &err);
  if (!bi || U_FAILURE(err)) {
    if (bi) ubrk_close(bi);
    // If ICU cannot open the iterator, the single unit at theIndex is returned.
    return CFRangeMake(theIndex, 1);
  }
  int32_t idx = static_cast<int32_t>(theIndex);
  // ICU moves an index inside a surrogate pair to the pair's start before stepping back.
  if (idx > 0 && U16_IS_TRAIL(s->chars()[idx]) && U16_IS_LEAD(s->chars()[idx - 1])) --idx;
  int32_t begin = ubrk_isBoundary(bi, idx) ? idx : ubrk_preceding(bi, idx);
  int32_t end = ubrk_following(bi, idx);
  ubrk_close(bi);
  if (begin == UBRK_DONE) begin = 0;
  if (end == UBRK_DONE) end = static_cast<int32_t>(s->length());
  return CFRangeMake(begin, end - begin);
  PS_GUARD_END(CFRangeMake(theIndex, 1))
}

namespace {

// LF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR each end a line.
bool isLineEnd(UniChar c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

void CFStringGetLineBounds(CFStringRef theString, CFRange range, CFIndex *lineBeginIndex, CFIndex *lineEndIndex,
                           CFIndex *contentsEndIndex) {
  const __CFString *s = ps::str::get(theString);
  // A null string or a bad range leaves every output untouched.
  if (!s || !ps::str::rangeInside(range, s->length())) return;
  const UniChar *u = s->chars();
  CFIndex n = s->length();
  if (lineBeginIndex) {
    CFIndex b = range.location;
    // An index on the LF of a CR LF belongs to the line that CR LF ends.
    if (b > 0 && b < n && u[b] == '\n' && u[b - 1] == '\r') --b;
    while (b > 0 && !isLineEnd(u[b - 1])) --b;
    *lineBeginIndex = b;
  }
  // The scan starts from the last unit of the range, or from its location when the range is empty.
  CFIndex i = range.length > 0 ? range.location + range.length - 1 : range.location;
  // Moves from the LF of a CR LF back to its CR, so the pair is taken as one terminator.
  if (i < n && u[i] == '\n' && i > 0 && u[i - 1] == '\r') --i;
  while (i < n && !isLineEnd(u[i])) ++i;
  CFIndex contents = i, end = i;
  // Example: "ab\r\ncd" with range {1, 0} gives begin 0, contents end 2 and line end 4. With no
  // terminator, both ends are the string's length.
  if (i < n) end = (u[i] == '\r' && i + 1 < n && u[i + 1] == '\n') ? i + 2 : i + 1;
  if (contentsEndIndex) *contentsEndIndex = contents;
  if (lineEndIndex) *lineEndIndex = end;
}

// ---- Splitting and joining -------------------------------------------------------------

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                  CFStringRef separatorString) {
  const __CFString *s = ps::str::get(theString);
  const __CFString *sep = ps::str::get(separatorString);
  if (!s || !sep) return nullptr;
  PS_GUARD_BEGIN
  std::vector<CFRange> found;
  // A literal search of the whole string. An empty separator or an empty string finds nothing, so
  // the result holds the whole string as one element. Adjacent separators give empty pieces:
  // "a,,b" split on "," gives "a", "", "b".
  findMatches(s, CFRangeMake(0, s->length()), sep, 0, false, found);
  CFMutableArrayRef a = CFArrayCreateMutable(alloc, static_cast<CFIndex>(found.size() + 1), &kCFTypeArrayCallBacks);
  if (!a) return nullptr;
  CFIndex at = 0;
  auto piece = [&](CFIndex end) {
    ps::CFRef<CFStringRef> p(ps::str::make(s->chars() + at, end - at, false));
    // kCFTypeArrayCallBacks makes the array retain each piece it receives.
    CFArrayAppendValue(a, p.get());
  };
  for (const CFRange &m : found) {
    piece(m.location);
    at = m.location + m.length;
  }
  piece(s->length());
  return a;
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef, CFArrayRef theArray, CFStringRef separatorString) {
  const __CFString *sep = ps::str::get(separatorString);
  // A non-array or a null separator gives null. An empty array gives an empty string.
  if (!ps::isType(theArray, kPSTypeIDArray) || !sep) return nullptr;
  PS_GUARD_BEGIN
  std::vector<UniChar> out;
  CFIndex count = CFArrayGetCount(theArray);
  for (CFIndex i = 0; i < count; ++i) {
    // The separator goes before every element except the first, even one that adds no text below,
    // such as a null value.
    if (i) out.insert(out.end(), sep->units().begin(), sep->units().end());
    const void *v = CFArrayGetValueAtIndex(theArray, i);
    if (const __CFString *e = ps::str::get(v)) {
      out.insert(out.end(), e->units().begin(), e->units().end());
    } else if (v) {
      // Not a string: its description stands in, as in a joined array.
      ps::CFRef<CFStringRef> d(CFCopyDescription(v));
      if (const __CFString *ds = ps::str::get(d.get())) out.insert(out.end(), ds->units().begin(), ds->units().end());
    }
  }
  return ps::str::make(std::move(out), false);
  PS_GUARD_END(nullptr)
}

// ---- Numeric values --------------------------------------------------------------------

namespace {

// Uses ICU's White_Space property, so non-ASCII spaces are skipped too.
bool isSpaceUnit(UniChar c) { return u_isUWhiteSpace(c); }

}  // namespace

// Skips leading white space, reads one optional sign and then ASCII digits, and stops at the first
// other unit. No digits gives 0.
SInt32 CFStringGetIntValue(CFStringRef str) {
  const __CFString *s = ps::str::get(str);
  if (!s) return 0;
  const UniChar *u = s->chars();
  CFIndex n = s->length(), i = 0;
  while (i < n && isSpaceUnit(u[i])) ++i;
  bool negative = false;
  if (i < n && (u[i] == '+' || u[i] == '-')) negative = u[i++] == '-';
  long long v = 0;
  bool overflow = false;
  for (; i < n && isDigit(u[i]); ++i) {
    if (!overflow) {
      v = v * 10 + (u[i] - '0');
      // v may reach INT_MAX + 1, the magnitude of INT_MIN. Past that, accumulation stops, so the
      // long long cannot overflow on long digit runs.
      if (v > static_cast<long long>(INT_MAX) + 1) overflow = true;
    }
  }
  if (negative) {
    // Example: "-2147483648" gives v = INT_MAX + 1 and returns INT_MIN. "3000000000" clamps to
    // INT_MAX.
    if (overflow || v > static_cast<long long>(INT_MAX) + 1) return INT_MIN;
    return static_cast<SInt32>(-v);
  }
  if (overflow || v > INT_MAX) return INT_MAX;
  return static_cast<SInt32>(v);
}

double CFStringGetDoubleValue(CFStringRef str) {
  const __CFString *s = ps::str::get(str);
  if (!s) return 0.0;
  const UniChar *u = s->chars();
  CFIndex n = s->length(), i = 0;
  while (i < n && isSpaceUnit(u[i])) ++i;
  // The run of characters a decimal number is made of; strtod in the C locale takes the
  // longest valid prefix of it.
  std::string text;
  // Only ASCII digits, '.', 'e', 'E', '+' and '-' are collected. "1,5" yields "1", and "0x10"
  // yields "0". Words such as "inf" are never collected.
  for (; i < n && u[i] < 0x80 && (isdigit(u[i]) || u[i] == '.' || u[i] == 'e' || u[i] == 'E' || u[i] == '+' || u[i] == '-'); ++i)
    text += static_cast<char>(u[i]);
  if (text.empty()) return 0.0;
  // Created once. With the C locale, '.' is the decimal point whatever the process locale is. If
  // newlocale fails, plain strtod uses the current locale.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char *end = nullptr;
  double v = cLocale ? strtod_l(text.c_str(), &end, cLocale) : strtod(text.c_str(), &end);
  // When strtod consumes nothing, for example "--", the result is 0.0. "12e" parses its valid
  // prefix to 12.0.
  return end == text.c_str() ? 0.0 : v;
}

// ---- Case mapping, normalization, folding ----------------------------------------------

namespace {

template <class F>
void transformMutable(CFMutableStringRef theString, F f) {
  // A null or empty string is left as it is.
  __CFString *s = ps::str::getMutable(theString);
  if (!s || s->length() == 0) return;
  std::vector<UniChar> out;
  // The text is swapped only when the transform succeeded and changed something, so a failed
  // transform leaves the string intact.
  if (f(s->chars(), s->length(), out) && std::basic_string_view<UniChar>(out.data(), out.size()) != s->units())
    s->editText().swap(out);
}

}  // namespace

void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef) {
  PS_GUARD_BEGIN
  transformMutable(theString, [](const UniChar *u, CFIndex n, std::vector<UniChar> &out) {
    return icuTransform(u, n, out, [](UChar *d, int32_t cap, const UChar *s, int32_t len, UErrorCode *e) {
      // The empty locale name selects ICU's root case mappings.
      return u_strToLower(d, cap, s, len, "", e);
    });
  });
  PS_GUARD_END_VOID
}

void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef) {
  PS_GUARD_BEGIN
  transformMutable(theString, [](const UniChar *u, CFIndex n, std::vector<UniChar> &out) {
    return icuTransform(u, n, out, [](UChar *d, int32_t cap, const UChar *s, int32_t len, UErrorCode *e) {
      return u_strToUpper(d, cap, s, len, "", e);
    });
  });
  PS_GUARD_END_VOID
}

void CFStringCapitalize(CFMutableStringRef theString, CFLocaleRef) {
  PS_GUARD_BEGIN
  transformMutable(theString, [](const UniChar *u, CFIndex n, std::vector<UniChar> &out) {
    return icuTransform(u, n, out, [](UChar *d, int32_t cap, const UChar *s, int32_t len, UErrorCode *e) {
      // With a null break iterator, ICU uses word boundaries. It titlecases the first letter of
      // each word and lowercases the rest, so "HELLO world" becomes "Hello World".
      return u_strToTitle(d, cap, s, len, nullptr, "", e);
    });
  });
  PS_GUARD_END_VOID
}

void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm) {
  PS_GUARD_BEGIN
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2 *form = nullptr;
  switch (theForm) {
    case kCFStringNormalizationFormD: form = unorm2_getNFDInstance(&err); break;
    case kCFStringNormalizationFormKD: form = unorm2_getNFKDInstance(&err); break;
    case kCFStringNormalizationFormC: form = unorm2_getNFCInstance(&err); break;
    case kCFStringNormalizationFormKC: form = unorm2_getNFKCInstance(&err); break;
    // An unknown form leaves the string unchanged.
    default: return;
  }
  if (!form || U_FAILURE(err)) return;
  transformMutable(theString, [form](const UniChar *u, CFIndex n, std::vector<UniChar> &out) {
    return normalizeUnits(form, u, n, out);
  });
  PS_GUARD_END_VOID
}

void CFStringFold(CFMutableStringRef theString, CFStringCompareFlags theFlags, CFLocaleRef) {
  PS_GUARD_BEGIN
  transformMutable(theString, [theFlags](const UniChar *u, CFIndex n, std::vector<UniChar> &out) {
    // Only the case-insensitive and diacritic-insensitive flags change the text. Any failed step
    // returns false, so the string stays unchanged.
    out.assign(u, u + n);
    std::vector<UniChar> tmp;
    if (theFlags & kCFCompareCaseInsensitive) {
      if (!foldUnits(out.data(), static_cast<CFIndex>(out.size()), tmp)) return false;
      out.swap(tmp);
    }
    if (theFlags & kCFCompareDiacriticInsensitive) {
      UErrorCode err = U_ZERO_ERROR;
      if (!normalizeUnits(nfd(), out.data(), static_cast<CFIndex>(out.size()), tmp)) return false;
      dropMarks(tmp);
      if (!normalizeUnits(unorm2_getNFCInstance(&err), tmp.data(), static_cast<CFIndex>(tmp.size()), out))
        return false;
    }
    return true;
  });
  PS_GUARD_END_VOID
}

// ---- UTF-8 of a string -----------------------------------------------------------------

std::string ps::str::utf8Lossy(CFStringRef str) {
  const __CFString *s = get(str);
  std::string out;
  if (!s) return out;
  const UniChar *u = s->chars();
  CFIndex n = s->length();
  out.reserve(static_cast<size_t>(n));
  for (CFIndex i = 0; i < n;) {
    UChar32 c;
    // U16_NEXT yields an unpaired surrogate as its own code point.
    U16_NEXT(u, i, n, c);
    // Replacing surrogates with U+FFFD means every code point below can be encoded in UTF-8.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    char buf[4];
    int32_t k = 0;
    UBool bad = false;
    // Four bytes hold any encoded code point. Example: U+20AC takes 3 bytes.
    U8_APPEND(buf, k, 4, c, bad);
    (void)bad;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}
