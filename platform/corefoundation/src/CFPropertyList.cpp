// CFPropertyList.cpp: the property-list entry points, the object builder of the readers,
// validity checks and deep copies.
#include "CFPropertyListInternal.hpp"
#include "CFStringInternal.hpp"
#include "CFArena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

namespace ps::plist {

void TextReader::fail(const char *, const char *format, ...) const {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  throw ParseError{buf};
}

void TextReader::failEOF() const { fail(end_, "Encountered unexpected end of file on line %d", lineOf(end_)); }

void TextReader::failNoMemory() const { fail(p_, "Could not make an object on line %d (out of memory)", lineOf(p_)); }

int TextReader::lineOf(const char *at) const {
  int line = 1;
  if (at > end_) at = end_;
  for (const char *q = begin_; q < at;) {
    const void *nl = std::memchr(q, '\n', static_cast<size_t>(at - q));
    if (!nl) break;
    ++line;
    q = static_cast<const char *>(nl) + 1;
  }
  return line;
}

// ---- Kinds ------------------------------------------------------------------------------

Kind kindOf(CFTypeRef object) {
  if (!object) return Kind::Other;
  switch (ps::obj(object)->typeID()) {
    case kPSTypeIDString: return Kind::String;
    case kPSTypeIDNumber: return Kind::Number;
    case kPSTypeIDBoolean: return Kind::Boolean;
    case kPSTypeIDDate: return Kind::Date;
    case kPSTypeIDData: return Kind::Data;
    case kPSTypeIDArray: return Kind::Array;
    case kPSTypeIDDictionary: return Kind::Dictionary;
    case kPSTypeIDKeyedArchiverUID: return Kind::UID;
    default: return Kind::Other;
  }
}

bool appendStringUTF8(CFStringRef string, std::string &out) {
  CFIndex length = CFStringGetLength(string);
  if (length <= 0) return true;
  // ASCII text (held one byte a character) is its own UTF-8.
  if (const char *ascii = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) {
    out.append(ascii, static_cast<size_t>(length));
    return true;
  }
  const UniChar *u = CFStringGetCharactersPtr(string);
  thread_local std::vector<UniChar> scratch;
  if (!u) {
    scratch.resize(static_cast<size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), scratch.data());
    u = scratch.data();
  }
  size_t n = static_cast<size_t>(length);
  size_t old = out.size();
  out.resize(old + 3 * n);
  char *o = &out[old];
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate pair is one character of four bytes (the two units' six bytes fit
      // the room reserved); an unpaired surrogate has no UTF-8 form.
      if (c > 0xDBFF || i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) {
        out.resize(old);
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    }
    o += ps::encodeUTF8(c, o);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

// ---- OutBuffer ----------------------------------------------------------------------------

namespace {

thread_local size_t t_lastOutput = 0;
constexpr size_t kSmallOutput = 16 << 10;  // a block of the arena; larger ones are mappings
constexpr size_t kPage = 4096;
constexpr size_t kLargePagesFrom = size_t(8) << 20;

size_t pages(size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

}  // namespace

namespace {

// The mapping of the last output that died, kept (up to kSpareBytes) for the next output, so
// that writing trees of a few hundred kilobytes again and again reuses warm pages instead of
// faulting fresh ones in each time.
constexpr size_t kSpareBytes = size_t(4) << 20;
struct SpareMapping {
  std::mutex lock;
  char *data = nullptr;
  size_t size = 0;
};
SpareMapping &spareMapping() {
  static SpareMapping *s = new SpareMapping;  // outlives every data object
  return *s;
}

}  // namespace

void releaseOutputMapping(void *data, size_t length) {
  size_t size = pages(length);
  if (size <= kSpareBytes) {
    SpareMapping &s = spareMapping();
    std::unique_lock<std::mutex> g(s.lock);
    if (!s.data) {
      s.data = static_cast<char *>(data);
      s.size = size;
      return;
    }
  }
  munmap(data, size);
}

OutBuffer::OutBuffer() {
  size_t last = t_lastOutput;
  if (last <= kSmallOutput / 2) {
    cap_ = kSmallOutput;
    data_ = static_cast<char *>(ps::arena::allocate(cap_));
    return;
  }
  // Room for the last output and a little more: pages are taken only as they are written.
  cap_ = pages(last + last / 4 + kSmallOutput);
  {
    SpareMapping &s = spareMapping();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.data) {
      void *m = s.size >= cap_ ? s.data : mremap(s.data, s.size, cap_, MREMAP_MAYMOVE);
      if (m != MAP_FAILED) {
        data_ = static_cast<char *>(m);
        cap_ = std::max(cap_, s.size);
        mapped_ = true;
        s.data = nullptr;
        return;
      }
    }
  }
  void *m = mmap(nullptr, cap_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char *>(m);
  mapped_ = true;
  preferLargePages();
}

// A large output faults its pages in 2 MiB at a time where the kernel allows it (hundreds of
// megabytes would otherwise take a fault per 4 KiB).
void OutBuffer::preferLargePages() {
  if (cap_ >= kLargePagesFrom) madvise(data_, cap_, MADV_HUGEPAGE);
}

OutBuffer::~OutBuffer() {
  if (!data_) return;
  if (mapped_)
    releaseOutputMapping(data_, cap_);
  else
    ps::arena::free(data_);
}

void OutBuffer::grow(size_t extra) {
  if (extra > SIZE_MAX / 4 - size_) throw std::bad_alloc();
  size_t cap = pages(std::max(cap_ * 2, size_ + extra));
  if (mapped_) {
    // The kernel moves the pages: nothing is copied.
    void *m = mremap(data_, cap_, cap, MREMAP_MAYMOVE);
    if (m == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char *>(m);
    cap_ = cap;
    preferLargePages();
  } else {
    void *m = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    std::memcpy(m, data_, size_);
    ps::arena::free(data_);
    data_ = static_cast<char *>(m);
    mapped_ = true;
    cap_ = cap;
  }
}

CFDataRef OutBuffer::release(CFAllocatorRef allocator) {
  t_lastOutput = size_;
  if (size_ == 0) return CFDataCreate(allocator, nullptr, 0);
  if (mapped_ && pages(size_) < cap_) {
    munmap(data_ + pages(size_), cap_ - pages(size_));
    cap_ = pages(size_);
  }
  CFDataRef d = dataAdopting(reinterpret_cast<const UInt8 *>(data_), size_, mapped_);
  data_ = nullptr;
  size_ = cap_ = 0;
  return d;
}

// ---- Builder ------------------------------------------------------------------------------

namespace {

inline uint64_t hashBytes(const char *p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 29);
}

}  // namespace

// Open-addressing tables of the strings and integers made so far, so that repeated text
// gives one shared object. Bounded: past kMaxEntries nothing more is remembered. What repeats
// in a property list (keys, codes, small flags) shows up early; a larger table would mostly
// hold unique names and numbers, and cost megabytes at the parse's peak for nothing.
struct Builder::Cache {
  static constexpr size_t kMaxEntries = 1 << 12;
  static constexpr size_t kMaxSharedLength = 64;  // longer values are rarely repeated

  struct StringSlot {
    const char *text;
    size_t length;
    uint64_t hash;
    CFStringRef string;  // +1, nullptr when empty
  };
  struct NumberSlot {
    int64_t value;
    CFNumberRef number;  // +1, nullptr when empty
  };
  std::vector<StringSlot, arena::Allocator<StringSlot>> strings;
  size_t stringCount = 0;
  std::vector<NumberSlot, arena::Allocator<NumberSlot>> numbers;
  size_t numberCount = 0;

  ~Cache() { clear(); }

  // Forgets every entry, keeping the tables' memory for the next read on this thread.
  void clear() {
    if (stringCount)
      for (auto &s : strings)
        if (s.string) {
          CFRelease(s.string);
          s.string = nullptr;
        }
    if (numberCount)
      for (auto &n : numbers)
        if (n.number) {
          CFRelease(n.number);
          n.number = nullptr;
        }
    stringCount = numberCount = 0;
  }

  StringSlot *findString(const char *text, size_t length, uint64_t h) {
    if (strings.empty()) return nullptr;
    size_t mask = strings.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      StringSlot &s = strings[i];
      if (!s.string) return &s;
      if (s.hash == h && s.length == length && std::memcmp(s.text, text, length) == 0) return &s;
    }
  }
  // False when the table is full and the string is not remembered.
  bool addString(const char *text, size_t length, uint64_t h, CFStringRef string) {
    if (stringCount >= kMaxEntries) return false;
    if ((stringCount + 1) * 2 > strings.size()) rehashStrings();
    StringSlot *s = findString(text, length, h);
    *s = StringSlot{text, length, h, static_cast<CFStringRef>(CFRetain(string))};
    ++stringCount;
    return true;
  }
  void rehashStrings() {
    decltype(strings) old(strings.empty() ? 64 : strings.size() * 2, StringSlot{nullptr, 0, 0, nullptr});
    old.swap(strings);
    for (auto &s : old)
      if (s.string) *findString(s.text, s.length, s.hash) = s;
  }

  NumberSlot *findNumber(int64_t v) {
    if (numbers.empty()) return nullptr;
    size_t mask = numbers.size() - 1;
    uint64_t h = static_cast<uint64_t>(v) * 0x9E3779B97F4A7C15ULL;
    for (size_t i = (h >> 20) & mask;; i = (i + 1) & mask) {
      NumberSlot &s = numbers[i];
      if (!s.number || s.value == v) return &s;
    }
  }
  void addNumber(int64_t v, CFNumberRef n) {
    if (numberCount >= kMaxEntries) return;
    if ((numberCount + 1) * 2 > numbers.size()) {
      decltype(numbers) old(numbers.empty() ? 64 : numbers.size() * 2, NumberSlot{0, nullptr});
      old.swap(numbers);
      for (auto &s : old)
        if (s.number) *findNumber(s.value) = s;
    }
    *findNumber(v) = NumberSlot{v, static_cast<CFNumberRef>(CFRetain(n))};
    ++numberCount;
  }
};

namespace {

// The scratch of the last builder on each thread (its sharing tables and its stack), kept for
// the next one, so that a read in a busy process asks the heap for nothing once warm.
struct Spare {
  Builder::Cache *cache = nullptr;
  std::vector<CFTypeRef, arena::Allocator<CFTypeRef>> stack;
  ~Spare();
};
thread_local Spare t_spare;

}  // namespace

Spare::~Spare() { delete cache; }

Builder::Builder(CFAllocatorRef allocator, CFOptionFlags option)
    : allocator_(allocator),
      mutableContainers_((option & 3) != kCFPropertyListImmutable),
      mutableLeaves_((option & 3) >= kCFPropertyListMutableContainersAndLeaves),
      cache_(std::exchange(t_spare.cache, nullptr)) {
  if (!cache_) cache_ = new Cache;
  stack_.swap(t_spare.stack);
  stack_.reserve(64);
}

Builder::~Builder() {
  for (CFTypeRef o : stack_)
    if (o) CFRelease(o);  // a container being made may have taken some
  stack_.clear();
  cache_->clear();
  // A nested builder may have given its scratch back first; one spare is enough.
  if (!t_spare.cache)
    t_spare.cache = cache_;
  else
    delete cache_;
  if (t_spare.stack.capacity() < stack_.capacity()) t_spare.stack.swap(stack_);
}

void Builder::pushRetained(CFTypeRef object) {
  room();
  stack_.push_back(CFRetain(object));
}

bool Builder::pushString(const char *text, size_t length, bool key, bool stable) {
  room();
  bool share = stable && (key || (shareValues_ && !mutableLeaves_ && length <= Cache::kMaxSharedLength));
  uint64_t h = 0;
  if (share) {
    h = hashBytes(text, length);
    Cache::StringSlot *s = cache_->findString(text, length, h);
    bool hit = s && s->string;
    if (!key && ++valueLookups_ == kValueSample) shareValues_ = valueHits_ * 8 >= valueLookups_;
    if (hit) {
      valueHits_ += !key;
      stack_.push_back(CFRetain(s->string));
      return true;
    }
  }
  const bool isMutable = !key && mutableLeaves_;
  // A key with the text of a constant string is that constant: lookups with CFSTR keys then
  // match by pointer, and retaining and releasing it cost nothing.
  const __CFString *constant = key ? ps::str::findConstant(text, length) : nullptr;
  CFStringRef s = constant ? constant : ps::str::makeFromUTF8(text, length, isMutable, !isMutable);
  stack_.push_back(s);
  bool shared = share && cache_->addString(text, length, h, s);
  if (key && !shared) keysShared_ = false;
  return true;
}

bool Builder::pushUTF16String(const UniChar *chars, size_t length, bool key) {
  room();
  if (key) keysShared_ = false;
  CFStringRef s = CFStringCreateWithCharacters(allocator_, chars, static_cast<CFIndex>(length));
  if (!s) return false;
  if (!key && mutableLeaves_) {
    CFMutableStringRef m = CFStringCreateMutableCopy(allocator_, 0, s);
    CFRelease(s);
    if (!m) return false;
    stack_.push_back(m);
    return true;
  }
  stack_.push_back(s);
  return true;
}

bool Builder::pushInteger(int64_t value) {
  room();
  if (Cache::NumberSlot *s = cache_->findNumber(value); s && s->number) {
    stack_.push_back(CFRetain(s->number));
    return true;
  }
  CFNumberRef n = makeInteger(value, true);
  stack_.push_back(n);
  cache_->addNumber(value, n);
  return true;
}

bool Builder::pushUID(UInt32 value) {
  room();
  CFTypeRef u = PSKeyedArchiverUIDCreate(allocator_, value);
  if (!u) return false;
  stack_.push_back(u);
  return true;
}

bool Builder::pushUnsigned(uint64_t value) {
  room();
  const CFSInt128Struct v = {0, value};
  CFNumberRef n = CFNumberCreate(allocator_, kCFNumberSInt128Type, &v);
  if (!n) return false;
  stack_.push_back(n);
  return true;
}

bool Builder::pushOutOfRange(double approximate) {
  if (!dropped_) return false;
  if (!pushReal(approximate)) throw std::bad_alloc();
  ++*dropped_;
  return true;
}

bool Builder::pushReal(double value) {
  room();
  CFNumberRef n = CFNumberCreate(allocator_, kCFNumberFloat64Type, &value);
  if (!n) return false;
  stack_.push_back(n);
  return true;
}

bool Builder::pushDate(double absoluteTime) {
  room();
  CFDateRef d = CFDateCreate(allocator_, absoluteTime);
  if (!d) return false;
  stack_.push_back(d);
  return true;
}

bool Builder::pushData(const uint8_t *bytes, size_t length) {
  room();
  CFTypeRef d;
  if (mutableLeaves_) {
    CFMutableDataRef m = CFDataCreateMutable(allocator_, 0);
    if (m) CFDataAppendBytes(m, bytes, static_cast<CFIndex>(length));
    if (m && CFDataGetLength(m) != static_cast<CFIndex>(length)) {
      CFRelease(m);
      m = nullptr;
    }
    d = m;
  } else {
    d = CFDataCreate(allocator_, bytes, static_cast<CFIndex>(length));
  }
  if (!d) return false;
  stack_.push_back(d);
  return true;
}

bool Builder::pushBoolean(bool value) {
  room();
  stack_.push_back(CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse));
  return true;
}

bool Builder::closeArray(size_t mark) {
  room();
  CFArrayRef a = adoptArray(stack_.data() + mark, stack_.size() - mark, mutableContainers_, !mutableContainers_);
  stack_.resize(mark);
  stack_.push_back(a);
  return true;
}

// The XML form of a keyed-archive UID: a dictionary whose one key is "CF$UID", holding an
// integer from 0 to 2^32 - 1.
bool isUIDForm(CFTypeRef key, CFTypeRef value, UInt32 *uid) {
  static const CFStringRef uidKey = CFSTR("CF$UID");
  if (kindOf(key) != Kind::String || kindOf(value) != Kind::Number || !CFEqual(key, uidKey)) return false;
  CFNumberRef n = static_cast<CFNumberRef>(value);
  int64_t v = -1;
  if (CFNumberIsFloatType(n) || !CFNumberGetValue(n, kCFNumberSInt64Type, &v) || v < 0 || v > int64_t(UINT32_MAX))
    return false;
  *uid = static_cast<UInt32>(v);
  return true;
}

bool Builder::closeDictionary(size_t mark) {
  room();
  size_t n = (stack_.size() - mark) / 2;
  if (UInt32 uid; n == 1 && isUIDForm(stack_[mark], stack_[mark + 1], &uid)) {
    CFTypeRef u = PSKeyedArchiverUIDCreate(allocator_, uid);
    if (!u) return false;
    CFRelease(stack_[mark]);
    CFRelease(stack_[mark + 1]);
    stack_.resize(mark);
    stack_.push_back(u);
    return true;
  }
  size_t replaced = 0;
  CFDictionaryRef d =
      adoptDictionary(stack_.data() + mark, n, mutableContainers_, !mutableContainers_, keysShared_, &replaced);
  if (dropped_) *dropped_ += replaced;
  for (size_t i = mark; i < stack_.size(); ++i)
    if (stack_[i]) CFRelease(stack_[i]);  // a key without a value
  stack_.resize(mark);
  stack_.push_back(d);
  return true;
}

CFTypeRef Builder::finish() {
  if (stack_.size() != 1) return nullptr;
  CFTypeRef root = stack_.back();
  stack_.clear();
  return root;
}

// ---- Validity -----------------------------------------------------------------------------

namespace {

// path holds the containers from the root down to the current one (a cycle returns to one
// of them; the path is at most kMaxDepth long, so a linear search is cheap).
bool isValidAux(CFTypeRef object, bool openStep, int depth, std::vector<CFTypeRef> &path) {
  Kind k = kindOf(object);
  switch (k) {
    case Kind::String:
    case Kind::Data:
      return true;
    case Kind::Number:
    case Kind::Boolean:
    case Kind::Date:
    case Kind::UID:
      return !openStep;
    case Kind::Other:
      return false;
    case Kind::Array:
    case Kind::Dictionary:
      break;
  }
  if (depth > kMaxDepth) return false;
  for (CFTypeRef p : path)
    if (p == object) return false;
  path.push_back(object);
  bool ok = true;
  if (k == Kind::Array) {
    CFArrayRef a = static_cast<CFArrayRef>(object);
    CFIndex n = CFArrayGetCount(a);
    for (CFIndex i = 0; ok && i < n; ++i) ok = isValidAux(CFArrayGetValueAtIndex(a, i), openStep, depth + 1, path);
  } else {
    CFDictionaryRef d = static_cast<CFDictionaryRef>(object);
    CFIndex n = CFDictionaryGetCount(d);
    std::vector<const void *> kv(static_cast<size_t>(n) * 2);
    CFDictionaryGetKeysAndValues(d, kv.data(), kv.data() + n);
    for (CFIndex i = 0; ok && i < n; ++i)
      ok = kindOf(kv[static_cast<size_t>(i)]) == Kind::String &&
           isValidAux(kv[static_cast<size_t>(n + i)], openStep, depth + 1, path);
  }
  path.pop_back();
  return ok;
}

bool isValid(CFTypeRef plist, CFPropertyListFormat format) {
  if (!plist) return false;
  if (format != kCFPropertyListOpenStepFormat && format != kCFPropertyListXMLFormat_v1_0 &&
      format != kCFPropertyListBinaryFormat_v1_0)
    return false;
  std::vector<CFTypeRef> path;
  return isValidAux(plist, format == kCFPropertyListOpenStepFormat, 1, path);
}

// ---- Deep copy ----------------------------------------------------------------------------

// +1 copy, or nullptr. The tree was checked valid first (no cycles, bounded depth).
CFTypeRef deepCopy(CFAllocatorRef allocator, CFTypeRef object, bool mutableContainers, bool mutableLeaves) {
  switch (kindOf(object)) {
    case Kind::String:
      return mutableLeaves ? static_cast<CFTypeRef>(CFStringCreateMutableCopy(allocator, 0, static_cast<CFStringRef>(object)))
                           : CFStringCreateCopy(allocator, static_cast<CFStringRef>(object));
    case Kind::Data:
      return mutableLeaves ? static_cast<CFTypeRef>(CFDataCreateMutableCopy(allocator, 0, static_cast<CFDataRef>(object)))
                           : CFDataCreateCopy(allocator, static_cast<CFDataRef>(object));
    case Kind::Number:
    case Kind::Boolean:
    case Kind::Date:
    case Kind::UID:
      return CFRetain(object);
    case Kind::Other:
      return nullptr;
    case Kind::Array: {
      CFArrayRef a = static_cast<CFArrayRef>(object);
      CFIndex n = CFArrayGetCount(a);
      std::vector<CFTypeRef> items;
      items.reserve(static_cast<size_t>(n));
      bool ok = true;
      for (CFIndex i = 0; ok && i < n; ++i) {
        CFTypeRef c = deepCopy(allocator, CFArrayGetValueAtIndex(a, i), mutableContainers, mutableLeaves);
        if (c) items.push_back(c);
        ok = c != nullptr;
      }
      CFTypeRef result = nullptr;
      if (ok) {
        if (mutableContainers) {
          CFMutableArrayRef m = CFArrayCreateMutable(allocator, n, &kCFTypeArrayCallBacks);
          if (m)
            for (CFTypeRef c : items) CFArrayAppendValue(m, c);
          result = m;
        } else {
          result = CFArrayCreate(allocator, items.data(), n, &kCFTypeArrayCallBacks);
        }
      }
      for (CFTypeRef c : items) CFRelease(c);
      return result;
    }
    case Kind::Dictionary: {
      CFDictionaryRef d = static_cast<CFDictionaryRef>(object);
      CFIndex n = CFDictionaryGetCount(d);
      std::vector<const void *> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
      CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
      std::vector<CFTypeRef> copies;  // key, value, key, value ...
      copies.reserve(static_cast<size_t>(n) * 2);
      bool ok = true;
      for (CFIndex i = 0; ok && i < n; ++i) {
        // Keys stay immutable whatever the option: a key changed in place would break the
        // dictionary that holds it.
        CFTypeRef k = CFStringCreateCopy(allocator, static_cast<CFStringRef>(keys[static_cast<size_t>(i)]));
        CFTypeRef v = k ? deepCopy(allocator, values[static_cast<size_t>(i)], mutableContainers, mutableLeaves) : nullptr;
        if (k) copies.push_back(k);
        if (v) copies.push_back(v);
        ok = k && v;
      }
      CFTypeRef result = nullptr;
      if (ok) {
        if (mutableContainers) {
          CFMutableDictionaryRef m = CFDictionaryCreateMutable(allocator, n, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks);
          if (m)
            for (size_t i = 0; i + 1 < copies.size(); i += 2) CFDictionarySetValue(m, copies[i], copies[i + 1]);
          result = m;
        } else {
          for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            keys[i] = copies[2 * i];
            values[i] = copies[2 * i + 1];
          }
          result = CFDictionaryCreate(allocator, keys.data(), values.data(), n, &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks);
        }
      }
      for (CFTypeRef c : copies) CFRelease(c);
      return result;
    }
  }
  return nullptr;
}

// UTF-8 of UTF-16 text that starts with a byte-order mark (dropped); false for text cut in
// the middle of a unit or holding an unpaired surrogate.
bool utf16ToUTF8(const uint8_t *bytes, size_t length, std::string *out) {
  bool big = bytes[0] == 0xFE;
  if (length % 2) return false;
  std::vector<UniChar> units;
  units.reserve(length / 2);
  for (size_t i = 2; i + 1 < length; i += 2)
    units.push_back(static_cast<UniChar>(big ? (bytes[i] << 8) | bytes[i + 1] : (bytes[i + 1] << 8) | bytes[i]));
  if (units.empty()) return true;
  CFStringRef s = CFStringCreateWithCharacters(nullptr, units.data(), static_cast<CFIndex>(units.size()));
  if (!s) return false;
  bool ok = appendStringUTF8(s, *out);
  CFRelease(s);
  return ok;
}

// XML starts (after a byte-order mark and whitespace) with '<'; so does data in the old
// text form, but there only hexadecimal digits and spaces follow, up to a '>'.
bool looksLikeXML(const uint8_t *p, size_t n) {
  size_t i = n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < n && space(p[i])) ++i;
  if (i == n) return true;  // nothing at all: the XML reader says so
  if (p[i] != '<') return false;
  size_t j = i + 1;
  while (j < n && (std::isxdigit(p[j]) || space(p[j]))) ++j;
  return !(j < n && p[j] == '>');
}

// Reads XML, binary or old-style text data; the error text in *error on failure.
CFTypeRef read(CFAllocatorRef allocator, CFDataRef data, CFOptionFlags option, CFPropertyListFormat *format,
               std::string *error, size_t *droppedKeys = nullptr) {
  if (!data || kindOf(data) != Kind::Data) {
    *error = "Cannot parse a NULL or non-data object";
    return nullptr;
  }
  const uint8_t *bytes = CFDataGetBytePtr(data);
  size_t length = static_cast<size_t>(CFDataGetLength(data));
  if (length == 0) {
    *error = "Cannot parse a zero-length property list";
    return nullptr;
  }
  try {
    Builder builder(allocator, option);
    builder.countDroppedInto(droppedKeys);
    if (length >= 6 && std::memcmp(bytes, "bplist", 6) == 0) {
      if (length < 8 || std::memcmp(bytes + 6, "00", 2) != 0) {
        *error = "Encountered a binary property list of an unknown version";
        return nullptr;
      }
      if (format) *format = kCFPropertyListBinaryFormat_v1_0;
      return readBinary(bytes, length, builder);
    }
    // UTF-16 text (with its byte-order mark) is read as the same text in UTF-8.
    std::string converted;
    bool fromUTF16 = length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
    if (fromUTF16) {
      if (!utf16ToUTF8(bytes, length, &converted)) {
        *error = "The UTF-16 text of the property list is cut short or holds an unpaired surrogate";
        return nullptr;
      }
      bytes = reinterpret_cast<const uint8_t *>(converted.data());
      length = converted.size();
    }
    if (looksLikeXML(bytes, length)) {
      if (format) *format = kCFPropertyListXMLFormat_v1_0;
      return readXML(bytes, length, builder, fromUTF16);
    }
    // Anything else is the old text form (strings tables are written in it).
    size_t skip = length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const uint8_t *bad = findInvalidUTF8(bytes + skip, bytes + length);
    if (bad != bytes + length) {
      size_t line = 1 + static_cast<size_t>(std::count(bytes, bad, '\n'));
      *error = "Encountered an invalid UTF-8 byte sequence on line " + std::to_string(line);
      return nullptr;
    }
    if (format) *format = kCFPropertyListOpenStepFormat;
    return readOpenStep(bytes + skip, length - skip, builder);
  } catch (ParseError &e) {
    *error = std::move(e.message);
  } catch (const std::bad_alloc &) {
    *error = "Out of memory while reading the property list";
  }
  return nullptr;
}

// The error text as a string. Messages quote pieces of the input, cut to a length, so a
// quote may end inside a character: such bytes become '?' rather than losing the message.
CFStringRef makeErrorString(std::string text) {
  auto *b = reinterpret_cast<uint8_t *>(text.data());
  for (const uint8_t *p = b, *end = b + text.size(); (p = findInvalidUTF8(p, end)) != end; ++p)
    b[p - b] = '?';
  return CFStringCreateWithBytes(nullptr, b, static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

CFDataRef write(CFAllocatorRef allocator, CFPropertyListRef plist, CFPropertyListFormat format) {
  // The XML writer checks the tree as it goes; the binary one numbers the objects first.
  if (format != kCFPropertyListXMLFormat_v1_0 && !isValid(plist, format)) return nullptr;
  OutBuffer out;
  bool ok = format == kCFPropertyListXMLFormat_v1_0 ? writeXML(plist, out) : writeBinary(plist, out);
  return ok ? out.release(allocator) : nullptr;
}

}  // namespace
}  // namespace ps::plist

using namespace ps::plist;

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef *errorString) {
  if (errorString) *errorString = nullptr;
  PS_GUARD_BEGIN
  std::string error;
  CFTypeRef result = read(allocator, xmlData, mutabilityOption, nullptr, &error);
  if (!result && errorString) *errorString = makeErrorString(error);
  return result;
  PS_GUARD_END(nullptr)
}

CFPropertyListRef PSPropertyListCreateCountingLosses(CFAllocatorRef allocator, CFDataRef data,
                                                     CFOptionFlags mutabilityOption, CFIndex *losses,
                                                     CFStringRef *errorString) {
  if (errorString) *errorString = nullptr;
  if (losses) *losses = 0;
  PS_GUARD_BEGIN
  std::string error;
  size_t dropped = 0;
  CFTypeRef result = read(allocator, data, mutabilityOption, nullptr, &error, &dropped);
  if (!result && errorString) *errorString = makeErrorString(error);
  if (result && losses) *losses = static_cast<CFIndex>(dropped);
  return result;
  PS_GUARD_END(nullptr)
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat *format, CFErrorRef *error) {
  if (error) *error = nullptr;
  PS_GUARD_BEGIN
  std::string text;
  CFPropertyListFormat f = 0;
  CFTypeRef result = read(allocator, data, options, &f, &text);
  if (result && format) *format = f;
  return result;
  PS_GUARD_END(nullptr)
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList) {
  PS_GUARD_BEGIN
  return write(allocator, propertyList, kCFPropertyListXMLFormat_v1_0);
  PS_GUARD_END(nullptr)
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef *error) {
  if (error) *error = nullptr;
  PS_GUARD_BEGIN
  if (options != 0) return nullptr;
  if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return nullptr;
  return write(allocator, propertyList, format);
  PS_GUARD_END(nullptr)
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption) {
  PS_GUARD_BEGIN
  if (!isValid(propertyList, kCFPropertyListXMLFormat_v1_0)) return nullptr;
  CFOptionFlags o = mutabilityOption & 3;
  return deepCopy(allocator, propertyList, o != kCFPropertyListImmutable, o >= kCFPropertyListMutableContainersAndLeaves);
  PS_GUARD_END(nullptr)
}

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
  PS_GUARD_BEGIN
  return isValid(plist, format) ? 1 : 0;
  PS_GUARD_END(0)
}
