// CFPropertyListInternal.hpp: what the property-list readers, writers and the copier share.
#pragma once

#include "CFInternal.hpp"
#include "CFArena.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ps::plist {

// Deepest container nesting that is read, written, copied or called valid (the root is 1).
constexpr int kMaxDepth = 512;

// Thrown by a reader with the finished error text; caught at the reader's entry point.
struct ParseError {
  std::string message;
};

// What the two text readers (XML and the old text form) share: the cursor over the text and
// the errors, which name the line they happened on.
class TextReader {
 protected:
  TextReader(const char *text, size_t length) : begin_(text), p_(text), end_(text + length) {}

  // Throws ParseError with the formatted text (at most 255 bytes). at: where it happened.
  [[noreturn]] __attribute__((format(printf, 3, 4))) void fail(const char *at, const char *format, ...) const;
  [[noreturn]] void failEOF() const;
  [[noreturn]] void failNoMemory() const;
  // The 1-based line of a place in the text.
  int lineOf(const char *at) const;

  const char *begin_;
  const char *p_;
  const char *end_;
};

// Makes the objects of a tree being read. Every object it makes goes on its stack at once,
// so an error thrown anywhere in a reader leaves nothing behind: the destructor releases
// whatever is still on the stack. Containers take their children from the top of the stack.
//
// Keys are always immutable and the same key text gives the same object (registry files
// repeat a handful of keys many thousand times). With immutable leaves, short strings and
// integers are shared the same way.
class Builder {
 public:
  Builder(CFAllocatorRef allocator, CFOptionFlags option);
  ~Builder();
  Builder(const Builder &) = delete;
  Builder &operator=(const Builder &) = delete;

  bool mutableContainers() const { return mutableContainers_; }
  bool mutableLeaves() const { return mutableLeaves_; }

  // Each pushes one new object, or returns false when the object could not be made.
  // text is valid UTF-8; stable says it stays in place for the whole read (it may then be
  // remembered for sharing).
  bool pushString(const char *text, size_t length, bool key, bool stable);
  bool pushUTF16String(const UniChar *chars, size_t length, bool key);
  bool pushInteger(int64_t value);
  // An integer above 2^63 - 1 (up to 2^64 - 1).
  bool pushUnsigned(uint64_t value);
  // An integer beyond what numbers hold: a lenient read keeps its approximate value as a real
  // and counts the loss; true when it did so, false when the read must fail instead.
  bool pushOutOfRange(double approximate);
  bool pushReal(double value);
  bool pushDate(double absoluteTime);
  bool pushData(const uint8_t *bytes, size_t length);
  bool pushBoolean(bool value);
  bool pushUID(UInt32 value);
  // Pushes an existing object, retained.
  void pushRetained(CFTypeRef object);

  size_t mark() const { return stack_.size(); }
  CFTypeRef top() const { return stack_.back(); }
  // Replace the items from mark up with one container made of them (for a dictionary the
  // items alternate key, value; a later duplicate key wins).
  bool closeArray(size_t mark);
  bool closeDictionary(size_t mark);
  // Hands over the one finished object (+1).
  CFTypeRef finish();
  // Makes the read lenient and counts into *counter what a save of the result would lose:
  // dictionary entries that a later entry with an equal key replaced, and integers beyond the
  // range of numbers, kept as reals.
  void countDroppedInto(size_t *counter) { dropped_ = counter; }
  // For readers that may push a dictionary's key as something else than a key (so not
  // through the sharing table): duplicate keys are then found by equality, never by pointer.
  void compareKeysByValue() { keysShared_ = false; }

  // The sharing tables (reused by the next builder on the same thread).
  struct Cache;

 private:
  static constexpr uint32_t kValueSample = 512;
  // Makes room for one more item first, so that a push after making an object cannot throw.
  void room() {
    if (stack_.size() == stack_.capacity()) stack_.reserve(stack_.capacity() * 2 + 16);
  }
  CFAllocatorRef allocator_;
  bool mutableContainers_;
  bool mutableLeaves_;
  std::vector<CFTypeRef, arena::Allocator<CFTypeRef>> stack_;
  Cache *cache_;
  size_t *dropped_ = nullptr;
  // Every key so far is the one object for its text (shared through the cache), so that
  // equal keys of a dictionary are the same pointer. Only the XML reader keeps it: it pushes
  // every key as a key.
  bool keysShared_ = true;
  // Values are shared while sharing pays: after a sample of lookups with few hits (unique
  // names, say) it stops, and values are made without the lookup.
  bool shareValues_ = true;
  uint32_t valueLookups_ = 0, valueHits_ = 0;
};

// Containers made by adopting the builder's references: items holds the values (an array)
// or the keys and values in turn (a dictionary, where a later equal key replaces the earlier
// entry, counted in *replaced). Each slot taken is set to null; when making the container
// throws, the slots not yet taken still belong to the caller. inArena: an immutable container
// may come from the readers' arena.
CFArrayRef adoptArray(CFTypeRef *items, size_t count, bool isMutable, bool inArena);
// keysShared: equal keys are the same object, so duplicates are found by pointer alone.
CFDictionaryRef adoptDictionary(CFTypeRef *items, size_t pairs, bool isMutable, bool inArena, bool keysShared,
                                size_t *replaced);
// A new (+1) integer, the same as CFNumberCreate's of a 64-bit value.
CFNumberRef makeInteger(int64_t value, bool inArena);

// The readers. Each returns the root (+1) or throws ParseError. fromUTF16: the XML text was
// converted from UTF-16, so its declaration may name that encoding. readOpenStep expects
// text already checked to be UTF-8.
CFTypeRef readXML(const uint8_t *bytes, size_t length, Builder &builder, bool fromUTF16);
CFTypeRef readBinary(const uint8_t *bytes, size_t length, Builder &builder);
CFTypeRef readOpenStep(const uint8_t *bytes, size_t length, Builder &builder);

// The first byte that does not begin a valid UTF-8 sequence (overlong forms, surrogates,
// values past U+10FFFF and truncated sequences included), or end.
const uint8_t *findInvalidUTF8(const uint8_t *p, const uint8_t *end);

// A growing byte buffer that becomes a CFData without a copy. Its memory never comes from
// the heap: a small buffer is a block of the readers' arena, a large one a mapping of its
// own that grows by remapping (no copy). Its first size follows the last output on the same
// thread (a mapping takes memory only as it is written), so that writing the same kind of
// tree again neither grows nor copies it.
class OutBuffer {
 public:
  OutBuffer();
  ~OutBuffer();
  OutBuffer(const OutBuffer &) = delete;
  OutBuffer &operator=(const OutBuffer &) = delete;

  void reserve(size_t extra) {
    if (cap_ - size_ < extra) grow(extra);
  }
  char *end() { return data_ + size_; }
  void advance(size_t n) { size_ += n; }
  void append(const char *s, size_t n) {
    if (n == 0) return;
    reserve(n);
    std::memcpy(data_ + size_, s, n);
    size_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push(char c) {
    reserve(1);
    data_[size_++] = c;
  }
  void fill(char c, size_t n) {
    reserve(n);
    std::memset(data_ + size_, c, n);
    size_ += n;
  }
  size_t size() const { return size_; }
  const char *data() const { return data_; }
  char *data() { return data_; }
  // A CFData that takes the bytes over; NULL when it cannot be made.
  CFDataRef release(CFAllocatorRef allocator);

 private:
  void grow(size_t extra);
  void preferLargePages();
  char *data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
  bool mapped_ = false;
};

// A data object that owns a writer's buffer: a block of the readers' arena, or (mapped) a
// mapping of length rounded up to whole pages.
CFDataRef dataAdopting(const UInt8 *bytes, size_t length, bool mapped);
// Gives back such a mapping (kept for the next output when small enough, else unmapped).
void releaseOutputMapping(void *data, size_t length);

// The writers; false when a string or date cannot be written. writeXML also checks the tree
// (types, keys, depth, cycles) and fails for one that is no property list; writeBinary
// expects a tree already found valid.
bool writeXML(CFTypeRef root, OutBuffer &out);
bool writeBinary(CFTypeRef root, OutBuffer &out);

// Type checks shared by the writers and the copier.
enum class Kind { String, Number, Boolean, Date, Data, Array, Dictionary, UID, Other };
Kind kindOf(CFTypeRef object);

// Appends the UTF-8 form of a string; false for a string that cannot be written as UTF-8
// (an unpaired surrogate).
bool appendStringUTF8(CFStringRef string, std::string &out);

}  // namespace ps::plist
