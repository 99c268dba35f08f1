// CFString.cpp: the string object, its class objects, constant strings, creation from
// UTF-16, access to the text and the edits of mutable strings.
#include "CFStringInternal.hpp"
#include "CFArena.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

// ---- The object ------------------------------------------------------------------------

namespace {

// ASCII without NUL characters: text the narrow form holds.
bool unitsAreNarrow(const UniChar *u, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (u[i] == 0 || u[i] >= 0x80) return false;
  return true;
}

}  // namespace

// A string starts with no text of its own: the makers below set the form, the length and the text
// pointer after construction. The mutability flag picks the class object, so a mutable string
// answers to NSMutableString and an immutable one to NSString.
__CFString::__CFString(bool isMutable)
    : NSMutableString(isMutable ? NSMutableString::class_() : NSString::class_()), narrow_(nullptr), mutable_(isMutable) {}

// Only the vector form owns a separate heap block; the narrow and wide forms point into the
// object's own block. The extra record owns the cached copies and any adopted caller buffer, which
// goes back through the deallocator it was adopted with.
__CFString::~__CFString() {
  if (form_ == Form::Vector) delete vector_;
  if (Extra *x = extra_.load(std::memory_order_acquire)) {
    delete[] x->wide.load(std::memory_order_relaxed);
    delete[] x->mirror.load(std::memory_order_relaxed);
    if (x->buffer) CFAllocatorDeallocate(x->deallocator, x->buffer);
    delete x;
  }
}

// Created on first need and never replaced, so a pointer read from it stays valid until the object
// dies.
__CFString::Extra *__CFString::extra() const {
  Extra *x = extra_.load(std::memory_order_acquire);
  if (x) return x;
  auto *fresh = new Extra;
  // Two threads may make it at once; the first one published wins.
  if (extra_.compare_exchange_strong(x, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  delete fresh;
  return x;
}

void __CFString::adoptBuffer(void *buffer, CFAllocatorRef deallocator) {
  // With kCFAllocatorNull the caller keeps the buffer, so nothing is recorded and nothing is freed
  // later.
  if (deallocator == kCFAllocatorNull) return;
  Extra *x = extra();
  // Adopting a second buffer frees the first one now, so at most one adopted buffer is held at a
  // time.
  if (x->buffer) CFAllocatorDeallocate(x->deallocator, x->buffer);
  x->buffer = buffer;
  x->deallocator = deallocator;
}

// Returns false for a non-string or for the string itself. Otherwise this string's text becomes a
// copy of the other's, and the edit drops this string's caches.
bool __CFString::adoptContents(NSObject *other) {
  __CFString *o = const_cast<__CFString *>(ps::str::get(other));
  if (!o || o == this) return false;
  std::vector<UniChar> copy(static_cast<size_t>(o->length()));  // a copy: the other string may be shared
  o->copyUnits(0, o->length(), copy.data());
  editText().swap(copy);
  return true;
}

// Every edit goes through here. The first call moves the text into a heap vector, and after that
// the string stays in vector form. Each call drops the cached wide copy, the mirror, the ASCII
// flag and the hash, because the caller is about to change the text.
std::vector<UniChar> &__CFString::editText() {
  if (form_ != Form::Vector) {
    auto *v = new std::vector<UniChar>(length_);
    copyUnits(0, length_, v->data());
    // The text in the object's block stays unused until the object dies.
    vector_ = v;
    form_ = Form::Vector;
  }
  invalidate();
  return *vector_;
}

// from and n must already lie inside the text; n of zero or less copies nothing. Narrow text skips
// its leading length byte, and each byte is widened to one UTF-16 unit.
void __CFString::copyUnits(CFIndex from, CFIndex n, UniChar *out) const {
  if (n <= 0) return;
  if (form_ == Form::Narrow) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(narrow_ + 1 + from);
    for (CFIndex i = 0; i < n; ++i) out[i] = p[i];
    return;
  }
  std::memcpy(out, chars() + from, sizeof(UniChar) * static_cast<size_t>(n));
}

// A cached UTF-16 copy ending in a zero unit, built once and shared by all readers until an edit
// drops it. Racing builders settle it the same way as extra().
const UniChar *__CFString::widened() const {
  Extra *x = extra();
  UniChar *w = x->wide.load(std::memory_order_acquire);
  if (w) return w;
  auto *fresh = new UniChar[length_ + 1];
  copyUnits(0, length_, fresh);
  fresh[length_] = 0;
  if (x->wide.compare_exchange_strong(w, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  delete[] fresh;
  return w;
}

// exchange hands each cached pointer to exactly one deleter. An ASCII flag of -1 means not yet
// known, and a hash of 0 means not yet computed.
void __CFString::invalidate() {
  if (Extra *x = extra_.load(std::memory_order_acquire)) {
    delete[] x->wide.exchange(nullptr, std::memory_order_acq_rel);
    delete[] x->mirror.exchange(nullptr, std::memory_order_acq_rel);
  }
  ascii_.store(-1, std::memory_order_relaxed);
  hash_.store(0, std::memory_order_relaxed);
}

// Narrow text is ASCII by construction. Other forms scan their units once and cache the answer
// until the next edit. NUL units count as non-ASCII, so text with NUL never gets a mirror.
bool __CFString::isASCII() const {
  if (form_ == Form::Narrow) return true;
  int a = ascii_.load(std::memory_order_relaxed);
  if (a < 0) {
    a = unitsAreNarrow(chars(), static_cast<size_t>(length())) ? 1 : 0;
    ascii_.store(static_cast<int8_t>(a), std::memory_order_relaxed);
  }
  return a == 1;
}

// Gives the narrow layout for ASCII text: a length byte, the characters, then a NUL. Narrow
// strings hand out their own block. Other ASCII strings get a cached copy, and non-ASCII text gets
// nullptr.
const char *__CFString::mirror() const {
  if (form_ == Form::Narrow) return narrow_;
  if (!isASCII()) return nullptr;
  Extra *x = extra();
  char *m = x->mirror.load(std::memory_order_acquire);
  if (m) return m;
  std::basic_string_view<UniChar> t = units();
  size_t n = t.size();
  char *fresh = new char[n + 2];
  // A length byte of 0 marks text longer than 255 characters, which a Pascal string cannot
  // describe. Readers of the C string skip this byte.
  fresh[0] = static_cast<char>(n <= 255 ? n : 0);
  for (size_t i = 0; i < n; ++i) fresh[i + 1] = static_cast<char>(t[i]);
  fresh[n + 1] = '\0';
  if (x->mirror.compare_exchange_strong(m, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return fresh;
  delete[] fresh;
  return m;
}

CFHashCode __CFString::hash() const {
  // Mutable strings recompute on every call because their text can change. Immutable ones cache
  // the result, and 0 means no value is cached yet.
  uint32_t h = mutable_ ? 0 : hash_.load(std::memory_order_relaxed);
  if (h) return h;
  // FNV-1a over the UTF-16 units' bytes, folded to 32 bits: equal text gives equal hashes
  // whatever the form and the mutability.
  uint64_t x = 1469598103934665603ULL;
  if (form_ == Form::Narrow) {
    // A narrow byte stands for a unit whose high byte is 0. XOR with 0 changes nothing, so the
    // second multiply is that high-byte step. For 'A', both forms fold 0x41 and then 0x00.
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(narrow_ + 1), *e = p + length_; p < e; ++p) {
      x = (x ^ *p) * 1099511628211ULL;
      x *= 1099511628211ULL;
    }
  } else {
    for (UniChar c : units()) {
      x = (x ^ (c & 0xFF)) * 1099511628211ULL;
      x = (x ^ (c >> 8)) * 1099511628211ULL;
    }
  }
  h = static_cast<uint32_t>(x ^ (x >> 32));
  // 0 is kept for "not computed", so a true hash of 0 is stored as 1.
  if (h == 0) h = 1;
  if (!mutable_) hash_.store(h, std::memory_order_relaxed);
  return h;
}

bool __CFString::isEqual(const NSObject *other) const {
  // Equal means the same UTF-16 units, whatever the form. Two narrow strings compare bytes, two
  // UTF-16 forms compare units, and a mixed pair compares unit by unit.
  if (other == this) return true;
  const __CFString *o = ps::str::get(other);
  if (!o) return false;
  CFIndex n = length();
  if (o->length() != n) return false;
  if (n == 0) return true;  // an empty vector has no storage to compare
  if (form_ == Form::Narrow && o->form_ == Form::Narrow) return std::memcmp(narrow_ + 1, o->narrow_ + 1, n) == 0;
  if (form_ != Form::Narrow && o->form_ != Form::Narrow)
    return std::memcmp(chars(), o->chars(), sizeof(UniChar) * static_cast<size_t>(n)) == 0;
  for (CFIndex i = 0; i < n; ++i)
    if (at(i) != o->at(i)) return false;
  return true;
}

// An immutable source comes back retained rather than copied, because CFStringCreateCopy returns
// the same object for immutable strings.
CFStringRef __CFString::copyDescription() const { return CFStringCreateCopy(nullptr, this); }

id __CFString::copy() const { return const_cast<NSString *>(CFStringCreateCopy(nullptr, this)); }

id __CFString::mutableCopy() const { return CFStringCreateMutableCopy(nullptr, 0, this); }

// ---- Making strings ----------------------------------------------------------------------

struct StringMaker {
  // A block for a string and bytes of text after it.
  static __CFString *place(size_t textBytes, bool inArena) {
    size_t bytes = sizeof(__CFString) + textBytes;
    void *mem = inArena ? ps::arena::allocate(bytes) : ::operator new(bytes);
    auto *s = new (mem) __CFString(false);
    if (inArena) PSObjectAccess::markArenaBlock(s);
    return s;
  }
  // ASCII text without NUL, copied from bytes or from units.
  template <class Unit>
  static __CFString *narrow(const Unit *text, size_t n, bool inArena) {
    __CFString *s = place(n + 2, inArena);
    char *b = reinterpret_cast<char *>(s + 1);
    b[0] = static_cast<char>(n <= 255 ? n : 0);
    for (size_t i = 0; i < n; ++i) b[i + 1] = static_cast<char>(text[i]);
    b[n + 1] = 0;
    s->narrow_ = b;
    s->length_ = static_cast<uint32_t>(n);
    s->form_ = __CFString::Form::Narrow;
    return s;
  }
  // Stores n units plus a closing zero unit. The copy is skipped for n of 0 because units may be
  // null then.
  static __CFString *wide(const UniChar *units, size_t n, bool inArena) {
    __CFString *s = place((n + 1) * sizeof(UniChar), inArena);
    auto *w = reinterpret_cast<UniChar *>(s + 1);
    if (n) std::memcpy(w, units, n * sizeof(UniChar));
    w[n] = 0;
    s->wide_ = w;
    s->length_ = static_cast<uint32_t>(n);
    s->form_ = __CFString::Form::Wide;
    return s;
  }
  // If the object cannot be allocated, the moved-in vector would otherwise leak. It is freed
  // before the exception goes on.
  static __CFString *vector(std::vector<UniChar> &&text, bool isMutable) {
    auto *v = new std::vector<UniChar>(std::move(text));
    __CFString *s;
    try {
      s = new __CFString(isMutable);
    } catch (...) {
      delete v;
      throw;
    }
    s->vector_ = v;
    s->form_ = __CFString::Form::Vector;
    return s;
  }
};

namespace {

// Text that fits the forms kept in the object's block (lengths are 32-bit there).
constexpr size_t kMaxInlineLength = UINT32_MAX - 2;

// No byte with the high bit set and none zero.
bool bytesAreNarrow(const char *p, size_t n) {
  // Checks eight bytes per step. The first mask finds any high bit. The second is the zero-byte
  // test: a 0x00 byte borrows to 0xFF, and ~0x00 keeps its top bit. With high bits already ruled
  // out, it cannot report a zero that is not there.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) || ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL)) return false;
  }
  for (; i < n; ++i)
    if (p[i] == 0 || static_cast<uint8_t>(p[i]) >= 0x80) return false;
  return true;
}

}  // namespace

__CFString *ps::str::make(std::vector<UniChar> &&text, bool isMutable) {
  // Mutable strings and very long text keep the vector itself. Otherwise the units are copied into
  // the object's block, and the vector is released when the caller's temporary goes away.
  if (isMutable || text.size() > kMaxInlineLength) return StringMaker::vector(std::move(text), isMutable);
  return make(text.data(), static_cast<CFIndex>(text.size()), false);
}

__CFString *ps::str::make(const UniChar *chars, CFIndex n, bool isMutable) {
  // A null pointer or a length of zero or less gives an empty string, never a read.
  size_t count = chars && n > 0 ? static_cast<size_t>(n) : 0;
  if (isMutable || count > kMaxInlineLength)
    return StringMaker::vector(std::vector<UniChar>(chars, chars + count), isMutable);
  if (unitsAreNarrow(chars, count)) return StringMaker::narrow(chars, count, false);
  return StringMaker::wide(chars, count, false);
}

__CFString *ps::str::copy(const __CFString *s, bool isMutable) {
  // A narrow source is copied byte for byte, without widening to UTF-16 and checking again.
  if (!isMutable && s->narrow()) return StringMaker::narrow(s->narrow(), static_cast<size_t>(s->length()), false);
  std::basic_string_view<UniChar> u = s->units();
  return make(u.data(), static_cast<CFIndex>(u.size()), isMutable);
}

__CFString *ps::str::makeFromUTF8(const char *text, size_t n, bool isMutable, bool inArena) {
  // Pure ASCII bytes without NUL are already the narrow form, so they skip decoding entirely.
  if (!isMutable && n <= kMaxInlineLength && bytesAreNarrow(text, n)) return StringMaker::narrow(text, n, inArena);
  // A per-thread scratch buffer whose capacity is reused from call to call. The vector form gets
  // its own copy because the scratch buffer is overwritten by the next call.
  thread_local std::vector<UniChar> units;
  units.clear();
  decode(kCFStringEncodingUTF8, reinterpret_cast<const UInt8 *>(text), n, false, units);
  if (isMutable || units.size() > kMaxInlineLength) return StringMaker::vector(std::vector<UniChar>(units), isMutable);
  if (unitsAreNarrow(units.data(), units.size())) return StringMaker::narrow(units.data(), units.size(), inArena);
  return StringMaker::wide(units.data(), units.size(), inArena);
}

// ---- Class objects ---------------------------------------------------------------------

namespace {

// The comparisons the runtime sends by name (sorting with a selector, PSSendCompare).
// Foundation's compare: is non-literal; a non-string argument sorts first.
NSComparisonResult compareBy(id self, const NSObject *other, CFStringCompareFlags flags) {
  // A non-string argument gives NSOrderedDescending, meaning the receiver orders after it. The
  // cast keeps CFStringCompare's -1, 0 or 1.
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
  // The string starts empty. isSubclassOfClass decides mutability, and setClass then stamps the
  // exact class that was asked for, so a subclass keeps its own identity.
  __CFString *s = ps::str::make(nullptr, 0, cls->isSubclassOfClass(NSMutableString::class_()));
  s->setClass(cls);
  return s;
}

}  // namespace

const NSClass *NSString::class_() {
  // Built once, thread-safe through the static initializer. The localized selectors share the
  // non-localized implementations.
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
  // Registered as a subclass of NSString with the same type ID and allocator, so the string
  // methods apply to both classes.
  static const NSClass *cls = new NSClass("NSMutableString", NSString::class_(), kPSTypeIDString, &allocString);
  return cls;
}

CFTypeID CFStringGetTypeID(void) { return kPSTypeIDString; }

// ---- Constant strings ------------------------------------------------------------------

namespace {

// Looked up by a view of the text as well, so that finding one allocates nothing.
struct TextHash {
  using is_transparent = void;
  // With is_transparent and std::equal_to<>, the map can be searched with a string_view or a C
  // string without building a std::string key.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

struct ConstantTable {
  std::mutex lock;
  std::unordered_map<std::string, const __CFString *, TextHash, std::equal_to<>> byText;
};

ConstantTable &constants() {
  // The table is never freed, so lookups stay valid during static destruction.
  static ConstantTable *t = new ConstantTable;  // immortal, like the strings it holds
  return *t;
}

}  // namespace

const __CFString *ps::str::findConstant(const char *text, size_t n) {
  ConstantTable &t = constants();
  std::lock_guard<std::mutex> g(t.lock);
  // Takes an explicit length, so the text need not end in NUL.
  auto it = t.byText.find(std::string_view(text, n));
  return it == t.byText.end() ? nullptr : it->second;
}

// The lock covers the lookup, the decoding and the insert. Two callers with the same text
// therefore always get the same object, and each text is decoded only once.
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
  // Constant strings are immortal, so the table can hand them out without retaining them.
  s->makeImmortal();
  t.byText.emplace(cStr, s);
  return s;
  PS_GUARD_END(nullptr)
}

// ---- Creating from UTF-16 --------------------------------------------------------------

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
  // A negative count, or a null pointer with a positive count, is refused before anything is
  // allocated.
  if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
  PS_GUARD_BEGIN
  return ps::str::make(chars, numChars, false);
  PS_GUARD_END(nullptr)
}

// The characters are still copied into the new string. The caller's buffer is only adopted, so
// that it is freed through contentsDeallocator when the string dies.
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
  return ps::str::copy(s, false);
  PS_GUARD_END(nullptr)
}

// maxLength is only a capacity hint here. Capacity is reserved for positive values below 2^20
// units, and larger values reserve nothing.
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
  // Apart from rejecting negatives, maxLength plays no part in the copy.
  if (!s || maxLength < 0) return nullptr;
  PS_GUARD_BEGIN
  return ps::str::copy(s, true);
  PS_GUARD_END(nullptr)
}

// ---- Reading ---------------------------------------------------------------------------

CFIndex CFStringGetLength(CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  return s ? s->length() : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  const __CFString *s = ps::str::get(theString);
  // An index out of range, or a non-string, yields 0 rather than failing.
  if (!s || idx < 0 || idx >= s->length()) return 0;
  return s->at(idx);
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
  const __CFString *s = ps::str::get(theString);
  if (!s || !buffer || !ps::str::rangeInside(range, s->length())) return;
  s->copyUnits(range.location, range.length, buffer);
}

const UniChar *CFStringGetCharactersPtr(CFStringRef theString) {
  const __CFString *s = ps::str::get(theString);
  return s && s->length() ? s->chars() : nullptr;
}

namespace {

// ASCII text is offered directly for ASCII, UTF-8, MacRoman and a system encoding that
// writes ASCII unchanged.
bool mirrorServes(CFStringEncoding enc) {
  // These encodings write each ASCII character as the same single byte, so the mirror's bytes are
  // a valid answer. The system encoding qualifies only if it does the same.
  if (enc == kCFStringEncodingASCII || enc == kCFStringEncodingUTF8 || enc == kCFStringEncodingMacRoman) return true;
  return enc == ps::str::systemEncoding() && ps::str::holdsASCIIUnchanged(enc);
}

}  // namespace

const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const __CFString *s = ps::str::get(theString);
  if (!s || !mirrorServes(encoding)) return nullptr;
  PS_GUARD_BEGIN
  const char *m = s->mirror();
  // Skips the mirror's length byte, which leaves the NUL-terminated characters.
  return m ? m + 1 : nullptr;
  PS_GUARD_END(nullptr)
}

ConstStringPtr CFStringGetPascalStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const __CFString *s = ps::str::get(theString);
  // Strings of 256 units or more are turned away here, so the length byte at the start of the
  // mirror is always the true length.
  if (!s || s->length() > 255 || !mirrorServes(encoding)) return nullptr;
  PS_GUARD_BEGIN
  return reinterpret_cast<ConstStringPtr>(s->mirror());
  PS_GUARD_END(nullptr)
}

// ---- Editing ---------------------------------------------------------------------------

namespace {

// Replaces range (already checked) of s with units[0..n).
void replaceUnits(__CFString *s, CFRange range, const UniChar *units, CFIndex n) {
  // The caller checks the range first. Equal lengths overwrite in place. Otherwise the range is
  // erased and the new units inserted, so deleting is a replacement with n of 0.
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
  // The first byte is the length, so at most 255 bytes are decoded. Nothing is appended if
  // decoding fails.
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

// A target no longer than the current length truncates, and no pad string is needed for that.
// Growing repeats the pad cyclically from indexIntoPad. For "ab" padded to 6 with "xyz" from index
// 1, the result is "abyzxy".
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
  // Growing needs a non-empty pad string and a start index inside it; otherwise the string is left
  // unchanged.
  if (!p || p->length() == 0 || indexIntoPad < 0 || indexIntoPad >= p->length()) return;
  std::vector<UniChar> add;
  add.reserve(static_cast<size_t>(length - cur));
  CFIndex i = indexIntoPad;
  while (static_cast<CFIndex>(add.size()) < length - cur) {
    add.push_back(p->at(i));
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
  const std::basic_string_view<UniChar> text = s->units();
  const std::basic_string_view<UniChar> cut = t->units();
  // Removes whole copies of the trim string, as many as repeat at each end. For "ababXab" trimmed
  // with "ab", begin reaches 4 and end 5, leaving "X". Both loops stop when fewer than n units
  // remain between begin and end.
  size_t n = cut.size(), begin = 0, end = text.size();
  while (end - begin >= n && std::equal(cut.begin(), cut.end(), text.begin() + static_cast<long>(begin))) begin += n;
  while (end - begin >= n && std::equal(cut.begin(), cut.end(), text.begin() + static_cast<long>(end - n))) end -= n;
  // Nothing matched, so the string keeps its form and its caches.
  if (begin == 0 && end == text.size()) return;
  std::vector<UniChar> kept(text.begin() + static_cast<long>(begin), text.begin() + static_cast<long>(end));
  // The kept units are copied out before editText, because text views the string's current
  // storage, which editText may replace.
  s->editText().swap(kept);
  PS_GUARD_END_VOID
}

void CFStringTrimWhitespace(CFMutableStringRef theString) {
  __CFString *s = ps::str::getMutable(theString);
  if (!s) return;
  PS_GUARD_BEGIN
  const std::basic_string_view<UniChar> text = s->units();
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
  // IsEightBit reports the ASCII test, so text beyond ASCII prints 0 even if it would fit a
  // one-byte encoding.
  fprintf(stderr, "Length %ld\nIsEightBit %d\nMutable %d\nContents: %s\n", s->length(), s->isASCII() ? 1 : 0,
          s->isMutable() ? 1 : 0, u.c_str());
}
