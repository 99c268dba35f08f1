// CFStringInternal.hpp: the string object and what the CFString sources share (private).
#pragma once

#include "CFInternal.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The one object class behind NSString and NSMutableString: UTF-16 units in a vector, a
// mutability flag (isa is the NSString or NSMutableString class object to match), and two
// caches that every edit drops: the hash (immutable strings only) and, for text that is all
// ASCII without NUL characters, an 8-bit mirror laid out as a Pascal string followed by a
// zero byte, which serves CFStringGetCStringPtr and CFStringGetPascalStringPtr.
class __CFString final : public NSMutableString {
 public:
  explicit __CFString(bool isMutable);
  __CFString(bool isMutable, std::vector<UniChar> &&text);
  ~__CFString() override;

  bool isMutable() const { return mutable_; }
  // Gives a blank string the class alloc was sent to (NSString, NSMutableString or a subclass).
  void setClass(const NSClass *cls) { setIsa(cls); }
  const UniChar *chars() const { return text_.data(); }
  CFIndex length() const { return static_cast<CFIndex>(text_.size()); }
  const std::vector<UniChar> &text() const { return text_; }
  // Every edit goes through here, so that the caches are dropped first.
  std::vector<UniChar> &editText() {
    invalidate();
    return text_;
  }

  // All units below 0x80 and none zero (cached).
  bool isASCII() const;
  // The mirror (length byte, characters, zero byte) of ASCII text; nullptr otherwise. Built
  // once on first use (safe from several threads), freed by the next edit.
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

 private:
  void invalidate();

  // A caller's buffer of a ...NoCopy creation (rare: kept out of line, since a property-list
  // tree holds a string object per record).
  struct Adopted {
    void *buffer;
    CFAllocatorRef deallocator;
  };

  std::vector<UniChar> text_;
  bool mutable_;
  mutable std::atomic<int8_t> ascii_{-1};  // -1 not yet known, 0 no, 1 yes
  mutable std::atomic<char *> mirror_{nullptr};
  mutable std::atomic<CFHashCode> hash_{0};  // 0: not yet computed
  std::unique_ptr<Adopted> adopted_;
};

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
