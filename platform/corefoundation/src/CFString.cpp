// CFString.cpp: the string object, its class objects, constant strings, creation from
// UTF-16, access to the text and the edits of mutable strings.
#include "CFStringInternal.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

// ---- The object ------------------------------------------------------------------------

__CFString::__CFString(bool isMutable)
    : NSMutableString(isMutable ? NSMutableString::class_() : NSString::class_()), mutable_(isMutable) {}

__CFString::__CFString(bool isMutable, std::vector<UniChar> &&text) : __CFString(isMutable) {
  text_ = std::move(text);
}

__CFString::~__CFString() {
  delete[] mirror_.load(std::memory_order_acquire);
  if (adopted_) CFAllocatorDeallocate(adopted_->deallocator, adopted_->buffer);
}

void __CFString::adoptBuffer(void *buffer, CFAllocatorRef deallocator) {
  if (deallocator == kCFAllocatorNull) return;
  if (adopted_) CFAllocatorDeallocate(adopted_->deallocator, adopted_->buffer);
  adopted_.reset(new Adopted{buffer, deallocator});
}

bool __CFString::adoptContents(NSObject *other) {
  __CFString *o = const_cast<__CFString *>(ps::str::get(other));
  if (!o || o == this) return false;
  editText() = o->text();  // a copy: the other string may be shared
  return true;
}

void __CFString::invalidate() {
  delete[] mirror_.exchange(nullptr, std::memory_order_acq_rel);
  ascii_.store(-1, std::memory_order_relaxed);
  hash_.store(0, std::memory_order_relaxed);
}

bool __CFString::isASCII() const {
  int a = ascii_.load(std::memory_order_relaxed);
  if (a < 0) {
    a = 1;
    for (UniChar c : text_)
      if (c == 0 || c >= 0x80) {
        a = 0;
        break;
      }
    ascii_.store(static_cast<int8_t>(a), std::memory_order_relaxed);
  }
  return a == 1;
}

const char *__CFString::mirror() const {
  char *m = mirror_.load(std::memory_order_acquire);
  if (m || !isASCII()) return m;
  size_t n = text_.size();
  char *fresh = new char[n + 2];
  fresh[0] = static_cast<char>(n <= 255 ? n : 0);
  for (size_t i = 0; i < n; ++i) fresh[i + 1] = static_cast<char>(text_[i]);
  fresh[n + 1] = '\0';
  // Two threads may build it at once; the first one published wins.
  if (mirror_.compare_exchange_strong(m, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  delete[] fresh;
  return m;
}

CFHashCode __CFString::hash() const {
  CFHashCode h = mutable_ ? 0 : hash_.load(std::memory_order_relaxed);
  if (h) return h;
  // FNV-1a over the UTF-16 units: equal text gives equal hashes whatever the mutability.
  h = 1469598103934665603UL;
  for (UniChar c : text_) {
    h = (h ^ (c & 0xFF)) * 1099511628211UL;
    h = (h ^ (c >> 8)) * 1099511628211UL;
  }
  if (h == 0) h = 1;
  if (!mutable_) hash_.store(h, std::memory_order_relaxed);
  return h;
}

bool __CFString::isEqual(const NSObject *other) const {
  if (other == this) return true;
  const __CFString *o = ps::str::get(other);
  return o && o->text_ == text_;
}

CFStringRef __CFString::copyDescription() const { return CFStringCreateCopy(nullptr, this); }

id __CFString::copy() const { return const_cast<NSString *>(CFStringCreateCopy(nullptr, this)); }

id __CFString::mutableCopy() const { return CFStringCreateMutableCopy(nullptr, 0, this); }

__CFString *ps::str::make(std::vector<UniChar> &&text, bool isMutable) {
  return new __CFString(isMutable, std::move(text));
}

__CFString *ps::str::make(const UniChar *chars, CFIndex n, bool isMutable) {
  std::vector<UniChar> v;
  if (chars && n > 0) v.assign(chars, chars + n);
  return make(std::move(v), isMutable);
}

// ---- Class objects ---------------------------------------------------------------------

namespace {

// The comparisons the runtime sends by name (sorting with a selector, PSSendCompare).
// Foundation's compare: is non-literal; a non-string argument sorts first.
NSComparisonResult compareBy(id self, const NSObject *other, CFStringCompareFlags flags) {
  if (!ps::str::get(other)) return NSOrderedDescending;
  return static_cast<NSComparisonResult>(
      CFStringCompare(static_cast<CFStringRef>(self), static_cast<CFStringRef>(other), flags));
}
NSComparisonResult imp_compare(id self, SEL, id other) { return compareBy(self, other, kCFCompareNonliteral); }
NSComparisonResult imp_caseInsensitiveCompare(id self, SEL, id other) {
  return compareBy(self, other, kCFCompareNonliteral | kCFCompareCaseInsensitive);
}

// A blank string of the class alloc was sent to: mutable for NSMutableString and its
// subclasses.
NSObject *allocString(const NSClass *cls) {
  __CFString *s = ps::str::make(nullptr, 0, cls->isSubclassOfClass(NSMutableString::class_()));
  s->setClass(cls);
  return s;
}

}  // namespace

const NSClass *NSString::class_() {
  static const NSClass *cls = [] {
    auto *c = new NSClass("NSString", NSObject::class_(), kPSTypeIDString, &allocString);
    c->addMethod(PS_SEL("compare:"), imp_compare);
    c->addMethod(PS_SEL("localizedCompare:"), imp_compare);
    c->addMethod(PS_SEL("caseInsensitiveCompare:"), imp_caseInsensitiveCompare);
    c->addMethod(PS_SEL("localizedCaseInsensitiveCompare:"), imp_caseInsensitiveCompare);
    return c;
  }();
  return cls;
}

const NSClass *NSMutableString::class_() {
  static const NSClass *cls = new NSClass("NSMutableString", NSString::class_(), kPSTypeIDString, &allocString);
  return cls;
}

CFTypeID CFStringGetTypeID(void) { return kPSTypeIDString; }

// ---- Constant strings ------------------------------------------------------------------

namespace {

struct ConstantTable {
  std::mutex lock;
  std::unordered_map<std::string, const __CFString *> byText;
};

ConstantTable &constants() {
  static ConstantTable *t = new ConstantTable;  // immortal, like the strings it holds
  return *t;
}

}  // namespace

CFStringRef __CFStringMakeConstantString(const char *cStr) {
  if (!cStr) return nullptr;
  PS_GUARD_BEGIN
  ConstantTable &t = constants();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.byText.find(cStr);
  if (it != t.byText.end()) return it->second;
  size_t n = strlen(cStr);
  std::vector<UniChar> text;
  // Literals are UTF-8 source text; anything else is read as MacRoman, which takes every byte.
  if (!ps::str::decode(kCFStringEncodingUTF8, reinterpret_cast<const UInt8 *>(cStr), n, false, text)) {
    text.clear();
    ps::str::decode(kCFStringEncodingMacRoman, reinterpret_cast<const UInt8 *>(cStr), n, false, text);
  }
  __CFString *s = ps::str::make(std::move(text), false);
  s->makeImmortal();
  t.byText.emplace(cStr, s);
  return s;
  PS_GUARD_END(nullptr)
}

// ---- Creating from UTF-16 --------------------------------------------------------------

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
  if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
  PS_GUARD_BEGIN
  return ps::str::make(chars, numChars, false);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef, const UniChar *chars, CFIndex numChars,
                                               CFAllocatorRef contentsDeallocator) {
  if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
  PS_GUARD_BEGIN
  __CFString *s = ps::str::make(chars, numChars, false);
  if (chars) s->adoptBuffer(const_cast<UniChar *>(chars), contentsDeallocator);
  return s;
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  const __CFString *s = ps::str::get(str);
  if (!s || !ps::str::rangeInside(range, s->length())) return nullptr;
  PS_GUARD_BEGIN
  if (!s->isMutable() && range.location == 0 && range.length == s->length())
    return static_cast<CFStringRef>(CFRetain(s));
  return ps::str::make(s->chars() + range.location, range.length, false);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  if (!s) return nullptr;
  PS_GUARD_BEGIN
  if (!s->isMutable()) return static_cast<CFStringRef>(CFRetain(s));
  return ps::str::make(std::vector<UniChar>(s->text()), false);
  PS_GUARD_END(nullptr)
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex maxLength) {
  if (maxLength < 0) return nullptr;
  PS_GUARD_BEGIN
  __CFString *s = ps::str::make(nullptr, 0, true);
  if (maxLength > 0 && maxLength < (1 << 20)) s->editText().reserve(static_cast<size_t>(maxLength));
  return s;
  PS_GUARD_END(nullptr)
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex maxLength, CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  if (!s || maxLength < 0) return nullptr;
  PS_GUARD_BEGIN
  return ps::str::make(std::vector<UniChar>(s->text()), true);
  PS_GUARD_END(nullptr)
}

// ---- Reading ---------------------------------------------------------------------------

CFIndex CFStringGetLength(CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  return s ? s->length() : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  const __CFString *s = ps::str::get(theString);
  if (!s || idx < 0 || idx >= s->length()) return 0;
  return s->chars()[idx];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
  const __CFString *s = ps::str::get(theString);
  if (!s || !buffer || !ps::str::rangeInside(range, s->length())) return;
  if (range.length) memcpy(buffer, s->chars() + range.location, sizeof(UniChar) * static_cast<size_t>(range.length));
}

const UniChar *CFStringGetCharactersPtr(CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  return s && s->length() ? s->chars() : nullptr;
}

namespace {

// ASCII text is offered directly for ASCII, UTF-8, MacRoman and a system encoding that
// writes ASCII unchanged.
bool mirrorServes(CFStringEncoding enc) {
  if (enc == kCFStringEncodingASCII || enc == kCFStringEncodingUTF8 || enc == kCFStringEncodingMacRoman) return true;
  return enc == ps::str::systemEncoding() && ps::str::holdsASCIIUnchanged(enc);
}

}  // namespace

const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const __CFString *s = ps::str::get(theString);
  if (!s || !mirrorServes(encoding)) return nullptr;
  PS_GUARD_BEGIN
  const char *m = s->mirror();
  return m ? m + 1 : nullptr;
  PS_GUARD_END(nullptr)
}

ConstStringPtr CFStringGetPascalStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const __CFString *s = ps::str::get(theString);
  if (!s || s->length() > 255 || !mirrorServes(encoding)) return nullptr;
  PS_GUARD_BEGIN
  return reinterpret_cast<ConstStringPtr>(s->mirror());
  PS_GUARD_END(nullptr)
}

// ---- Editing ---------------------------------------------------------------------------

namespace {

// Replaces range (already checked) of s with units[0..n).
void replaceUnits(__CFString *s, CFRange range, const UniChar *units, CFIndex n) {
  std::vector<UniChar> &t = s->editText();
  auto at = t.begin() + range.location;
  if (n == range.length) {
    if (n) std::copy(units, units + n, at);
    return;
  }
  // units may point into the string itself (appending a string to itself): copy first.
  std::vector<UniChar> tmp(units, units + n);
  at = t.erase(at, at + range.length);
  t.insert(at, tmp.begin(), tmp.end());
}

}  // namespace

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *a = ps::str::get(appendedString);
  if (!s || !a) return;
  PS_GUARD_BEGIN
  replaceUnits(s, CFRangeMake(s->length(), 0), a->chars(), a->length());
  PS_GUARD_END_VOID
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars) {
  __CFString *s = ps::str::getMutable(theString);
  if (!s || !chars || numChars <= 0) return;
  PS_GUARD_BEGIN
  replaceUnits(s, CFRangeMake(s->length(), 0), chars, numChars);
  PS_GUARD_END_VOID
}

void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding) {
  __CFString *s = ps::str::getMutable(theString);
  if (!s || !cStr) return;
  PS_GUARD_BEGIN
  std::vector<UniChar> units;
  if (ps::str::decode(encoding, reinterpret_cast<const UInt8 *>(cStr), strlen(cStr), false, units))
    replaceUnits(s, CFRangeMake(s->length(), 0), units.data(), static_cast<CFIndex>(units.size()));
  PS_GUARD_END_VOID
}

void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr, CFStringEncoding encoding) {
  __CFString *s = ps::str::getMutable(theString);
  if (!s || !pStr) return;
  PS_GUARD_BEGIN
  std::vector<UniChar> units;
  if (ps::str::decode(encoding, pStr + 1, pStr[0], false, units))
    replaceUnits(s, CFRangeMake(s->length(), 0), units.data(), static_cast<CFIndex>(units.size()));
  PS_GUARD_END_VOID
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr) {
  __CFString *s = ps::str::getMutable(str);
  const __CFString *a = ps::str::get(insertedStr);
  if (!s || !a || idx < 0 || idx > s->length()) return;
  PS_GUARD_BEGIN
  replaceUnits(s, CFRangeMake(idx, 0), a->chars(), a->length());
  PS_GUARD_END_VOID
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
  __CFString *s = ps::str::getMutable(theString);
  if (!s || !ps::str::rangeInside(range, s->length())) return;
  PS_GUARD_BEGIN
  replaceUnits(s, range, nullptr, 0);
  PS_GUARD_END_VOID
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *r = ps::str::get(replacement);
  if (!s || !r || !ps::str::rangeInside(range, s->length())) return;
  PS_GUARD_BEGIN
  replaceUnits(s, range, r->chars(), r->length());
  PS_GUARD_END_VOID
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *r = ps::str::get(replacement);
  if (!s || !r) return;
  PS_GUARD_BEGIN
  replaceUnits(s, CFRangeMake(0, s->length()), r->chars(), r->length());
  PS_GUARD_END_VOID
}

void CFStringPad(CFMutableStringRef theString, CFStringRef padString, CFIndex length, CFIndex indexIntoPad) {
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *p = ps::str::get(padString);
  if (!s || length < 0) return;
  PS_GUARD_BEGIN
  CFIndex cur = s->length();
  if (length <= cur) {
    if (length < cur) replaceUnits(s, CFRangeMake(length, cur - length), nullptr, 0);
    return;
  }
  if (!p || p->length() == 0 || indexIntoPad < 0 || indexIntoPad >= p->length()) return;
  std::vector<UniChar> add;
  add.reserve(static_cast<size_t>(length - cur));
  CFIndex i = indexIntoPad;
  while (static_cast<CFIndex>(add.size()) < length - cur) {
    add.push_back(p->chars()[i]);
    if (++i == p->length()) i = 0;
  }
  replaceUnits(s, CFRangeMake(cur, 0), add.data(), static_cast<CFIndex>(add.size()));
  PS_GUARD_END_VOID
}

void CFStringTrim(CFMutableStringRef theString, CFStringRef trimString) {
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *t = ps::str::get(trimString);
  if (!s || !t || t->length() == 0) return;
  PS_GUARD_BEGIN
  const std::vector<UniChar> &text = s->text();
  const std::vector<UniChar> &cut = t->text();
  size_t n = cut.size(), begin = 0, end = text.size();
  while (end - begin >= n && std::equal(cut.begin(), cut.end(), text.begin() + static_cast<long>(begin))) begin += n;
  while (end - begin >= n && std::equal(cut.begin(), cut.end(), text.begin() + static_cast<long>(end - n))) end -= n;
  if (begin == 0 && end == text.size()) return;
  std::vector<UniChar> kept(text.begin() + static_cast<long>(begin), text.begin() + static_cast<long>(end));
  s->editText().swap(kept);
  PS_GUARD_END_VOID
}

void CFStringTrimWhitespace(CFMutableStringRef theString) {
  __CFString *s = ps::str::getMutable(theString);
  if (!s) return;
  PS_GUARD_BEGIN
  const std::vector<UniChar> &text = s->text();
  size_t begin = 0, end = text.size();
  // White space and line breaks are all in the Basic Multilingual Plane.
  while (begin < end && u_isUWhiteSpace(text[begin])) ++begin;
  while (end > begin && u_isUWhiteSpace(text[end - 1])) --end;
  if (begin == 0 && end == text.size()) return;
  std::vector<UniChar> kept(text.begin() + static_cast<long>(begin), text.begin() + static_cast<long>(end));
  s->editText().swap(kept);
  PS_GUARD_END_VOID
}

void CFShowStr(CFStringRef str) {
  const __CFString *s = ps::str::get(str);
  if (!s) {
    fputs("(null)\n", stderr);
    return;
  }
  std::string u = ps::str::utf8Lossy(str);
  fprintf(stderr, "Length %ld\nIsEightBit %d\nMutable %d\nContents: %s\n", s->length(), s->isASCII() ? 1 : 0,
          s->isMutable() ? 1 : 0, u.c_str());
}
