// CFStringInternal.hpp: the string object and what the CFString sources share (private).
#pragma once

#include "CFInternal.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The one object class behind NSString and NSMutableString, 56 bytes. Its text is kept in
// one of three forms:
//  - narrow: ASCII text without NUL characters, one byte a character, laid out as a Pascal
//    string followed by a zero byte (the length byte is 0 past 255 characters), so that it
//    also serves CFStringGetCStringPtr and CFStringGetPascalStringPtr;
//  - wide: UTF-16 units;
//  - a vector of UTF-16 units on the heap: mutable strings, and any string an edit reaches.
// Immutable strings are narrow or wide with their text in the same block as the object (one
// allocation, from the heap or, for the property-list readers, the arena). Caches, all
// dropped by an edit: the hash (immutable strings only), whether the text is ASCII, and
// rarely needed forms kept aside (the UTF-16 units of narrow text for callers that ask for
// a pointer to them, the 8-bit mirror of ASCII text held as UTF-16, and the buffer of a
// ...NoCopy creation handed back to its deallocator at death).
class __CFString final : public NSMutableString {
 public:
  enum class Form : uint8_t { Narrow, Wide, Vector };

  ~__CFString() override;

  bool isMutable() const { return mutable_; }
  // Gives a blank string the class alloc was sent to (NSString, NSMutableString or a subclass).
  void setClass(const NSClass *cls) { setIsa(cls); }
  Form form() const { return form_; }
  CFIndex length() const {
    return form_ == Form::Vector ? static_cast<CFIndex>(vector_->size()) : static_cast<CFIndex>(length_);
  }
  // The characters of narrow text (no terminator counted), nullptr for the other forms.
  const char *narrow() const { return form_ == Form::Narrow ? narrow_ + 1 : nullptr; }
  // The UTF-16 units (for narrow text, a copy made on first use and kept).
  const UniChar *chars() const {
    if (form_ == Form::Wide) return wide_;
    if (form_ == Form::Vector) return vector_->data();
    return widened();
  }
  std::basic_string_view<UniChar> units() const { return {chars(), static_cast<size_t>(length())}; }
  UniChar at(CFIndex i) const {
    return form_ == Form::Narrow ? static_cast<UniChar>(static_cast<uint8_t>(narrow_[1 + i])) : chars()[i];
  }
  // Copies units [from, from + n) to out.
  void copyUnits(CFIndex from, CFIndex n, UniChar *out) const;
  // Every edit goes through here: the text moves to a vector (when it is not one yet) and
  // the caches are dropped first.
  std::vector<UniChar> &editText();

  // All units below 0x80 and none zero (cached).
  bool isASCII() const;
  // The mirror (length byte, characters, zero byte) of ASCII text; nullptr otherwise. Built
  // once on first use for text not held narrow (safe from several threads), freed by the
  // next edit.
  const char *mirror() const;

  CFHashCode hash() const override;
  bool isEqual(const NSObject *other) const override;
  CFStringRef copyDescription() const override;
  id copy() const override;
  id mutableCopy() const override;
  // Takes the text of another string; this string keeps its class and mutability.
  bool adoptContents(NSObject *other) override;

  // The caller's buffer of a ...NoCopy creation, handed back to its deallocator at death.
  void adoptBuffer(void *buffer, CFAllocatorRef deallocator);

  // Heap-made strings (text in the block included) go back unsized.
  static void *operator new(size_t bytes) { return ::operator new(bytes); }
  static void *operator new(size_t, void *at) { return at; }
  static void operator delete(void *p) { ::operator delete(p); }

 private:
  friend struct StringMaker;
  __CFString(bool isMutable);
  void invalidate();
  const UniChar *widened() const;

  struct Extra {
    std::atomic<UniChar *> wide{nullptr};
    std::atomic<char *> mirror{nullptr};
    void *buffer = nullptr;
    CFAllocatorRef deallocator = nullptr;
  };
  Extra *extra() const;

  union {
    const char *narrow_;
    const UniChar *wide_;
    std::vector<UniChar> *vector_;
  };
  uint32_t length_ = 0;  // narrow and wide forms
  Form form_ = Form::Narrow;
  bool mutable_;
  mutable std::atomic<int8_t> ascii_{-1};  // -1 not yet known, 0 no, 1 yes
  mutable std::atomic<uint32_t> hash_{0};  // 0: not yet computed
  mutable std::atomic<Extra *> extra_{nullptr};
};
static_assert(sizeof(__CFString) <= 56, "a string object stays within 56 bytes");

namespace ps::str {

// The string behind a reference, or nullptr when it is not a string.
inline const __CFString *get(CFTypeRef cf) {
  return isType(cf, kPSTypeIDString) ? static_cast<const __CFString *>(static_cast<const NSString *>(cf)) : nullptr;
}
// The same, only for mutable strings.
inline __CFString *getMutable(CFTypeRef cf) {
  const __CFString *s = get(cf);
  return s && s->isMutable() ? const_cast<__CFString *>(s) : nullptr;
}

inline bool rangeInside(CFRange r, CFIndex length) {
  return r.location >= 0 && r.length >= 0 && r.location <= length && r.length <= length - r.location;
}

// New (+1) strings.
__CFString *make(std::vector<UniChar> &&text, bool isMutable);
__CFString *make(const UniChar *chars, CFIndex n, bool isMutable);
// The UTF-16 units [from, from + n) of a string: where the string keeps them, or for narrow
// text of at most kUnitsBuffer units, widened into buf (longer narrow text uses the copy the
// string keeps), so that comparing and searching short ASCII strings leaves them as small
// as they were.
constexpr CFIndex kUnitsBuffer = 256;
inline const UniChar *unitsOf(const __CFString *s, CFIndex from, CFIndex n, UniChar *buf) {
  if (!s->narrow() || n > kUnitsBuffer) return s->chars() + from;
  s->copyUnits(from, n, buf);
  return buf;
}

// The constant string (CFSTR) made from exactly these UTF-8 bytes, when one was made; it is
// immortal. nullptr otherwise.
const __CFString *findConstant(const char *text, size_t n);

// A copy of a string's text.
__CFString *copy(const __CFString *s, bool isMutable);
// From valid UTF-8 (not checked); inArena: an immutable string may come from the
// property-list readers' arena.
__CFString *makeFromUTF8(const char *text, size_t n, bool isMutable, bool inArena = false);

// ---- Encodings (CFStringEncoding.cpp)

// Decodes bytes in an encoding into UTF-16 (appended to out). external: a byte-order mark
// at the start is honoured and dropped. False for bytes not valid in the encoding or an
// encoding that is not available.
bool decode(CFStringEncoding enc, const UInt8 *bytes, size_t n, bool external, std::vector<UniChar> &out);

// Encodes units[0..n) (see CFStringGetBytes for the stopping rules). Returns the units
// converted; *used receives the bytes produced (written to out when out is not null).
CFIndex encode(CFStringEncoding enc, const UniChar *units, CFIndex n, UInt8 lossByte, bool external, UInt8 *out,
               CFIndex maxBytes, CFIndex *used);

// Encodes the whole text into a byte string; false when a character cannot be converted
// (lossByte 0) or the encoding is not available.
bool encodeAll(CFStringEncoding enc, const UniChar *units, CFIndex n, UInt8 lossByte, bool external,
               std::string &out);

CFStringEncoding systemEncoding();
bool isAvailable(CFStringEncoding enc);
// True when the encoding writes ASCII text as the same bytes (so the 8-bit mirror serves).
bool holdsASCIIUnchanged(CFStringEncoding enc);

// ---- Text helpers (CFStringCompare.cpp)

// UTF-8 of a string with lone surrogates as U+FFFD (for names and messages, where text
// that does not convert must still say something); empty for NULL. ps::utf8 is the strict form.
std::string utf8Lossy(CFStringRef s);

// ---- Formatting (CFStringFormat.cpp)

// Appends the formatted text to out; false for a malformed format.
bool formatAppend(std::vector<UniChar> &out, const __CFString *format, va_list args);

}  // namespace ps::str
