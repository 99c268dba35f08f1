// CFPropertyListBinary.cpp: the binary property-list form ("bplist00"), read and written.
//
// Layout: the 8-byte header, the objects, a table of object offsets, and a 32-byte trailer
// (offset size, reference size, object count, top object, offset of the table), all
// big-endian. Every object begins with a marker byte: type in the high nibble, a small
// count in the low one (15 means the count follows as an integer object).
//
// The reader trusts nothing: every offset, count and reference is checked against the file
// before use, so a hostile file can neither make it read outside the data nor allocate more
// than the data could describe; references that lead back into an object being read (cycles)
// are refused, and so is a file whose shared references would make a tree far larger than
// the file: an immutable tree may share one object between several references, but its
// size as a tree (what writing, copying or comparing it visits) stays linear in the file.
#include "CFPropertyListInternal.hpp"

#include <unordered_map>

namespace ps::plist {
namespace {

uint64_t readBE(const uint8_t *p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

double readDouble(const uint8_t *p) {
  uint64_t bits = readBE(p, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float readFloat(const uint8_t *p) {
  uint32_t bits = static_cast<uint32_t>(readBE(p, 4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class BinaryReader {
 public:
  BinaryReader(const uint8_t *bytes, size_t length, Builder &builder) : d_(bytes), n_(length), b_(builder) {}

  CFTypeRef run() {
    if (n_ < 8 + 1 + 32) corrupt("the file is too short");
    const uint8_t *t = d_ + n_ - 32;
    offsetSize_ = t[6];
    refSize_ = t[7];
    numObjects_ = readBE(t + 8, 8);
    uint64_t top = readBE(t + 16, 8);
    tableOffset_ = readBE(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8) corrupt("the offset size is invalid");
    if (refSize_ < 1 || refSize_ > 8) corrupt("the object reference size is invalid");
    if (numObjects_ < 1) corrupt("it holds no object");
    if (top >= numObjects_) corrupt("the top object is out of range");
    if (tableOffset_ < 9 || tableOffset_ > n_ - 32) corrupt("the offset table is out of range");
    // Every object takes at least one byte and one table entry, so both sizes bound the count.
    if (numObjects_ > (n_ - 32 - tableOffset_) / offsetSize_ || numObjects_ > tableOffset_ - 8)
      corrupt("the object count does not fit the file");
    // A reference is at least one byte of the file, so a tree that shares no container has
    // at most about as many nodes as the file has bytes.
    budget_ = 4 * static_cast<uint64_t>(n_) + 1024;
    busy_.assign(static_cast<size_t>(numObjects_), 0);
    shared_.assign(static_cast<size_t>(numObjects_), nullptr);
    treeSize_.assign(static_cast<size_t>(numObjects_), 0);
    try {
      parseObject(top, 1);
    } catch (...) {
      releaseShared();
      throw;
    }
    releaseShared();
    return b_.finish();
  }

 private:
  [[noreturn]] static void corrupt(const char *why) {
    throw ParseError{std::string("Encountered a corrupt binary property list: ") + why};
  }

  void releaseShared() {
    for (CFTypeRef &o : shared_)
      if (o) {
        CFRelease(o);
        o = nullptr;
      }
  }

  uint64_t offsetOf(uint64_t ref) {
    uint64_t off = readBE(d_ + tableOffset_ + ref * offsetSize_, offsetSize_);
    if (off < 8 || off >= tableOffset_) corrupt("an object offset is out of range");
    return off;
  }

  // Checks that count items of unit bytes starting at start lie before the offset table.
  void need(uint64_t start, uint64_t count, uint64_t unit) {
    if (start > tableOffset_ || count > (tableOffset_ - start) / unit) corrupt("an object runs past its data");
  }

  // The count of the object at off with marker low nibble lo; *start is where its items begin.
  uint64_t readCount(uint64_t off, unsigned lo, uint64_t *start) {
    if (lo != 0xF) {
      *start = off + 1;
      return lo;
    }
    need(off + 1, 1, 1);
    uint8_t m = d_[off + 1];
    if ((m >> 4) != 0x1 || (m & 0xF) > 3) corrupt("a count is not an integer");
    uint64_t size = 1u << (m & 0xF);
    need(off + 2, size, 1);
    uint64_t count = readBE(d_ + off + 2, size);
    if (size == 8 && (count >> 63)) corrupt("a count is negative");
    *start = off + 2 + size;
    return count;
  }

  uint64_t readRef(uint64_t at) {
    uint64_t ref = readBE(d_ + at, refSize_);
    if (ref >= numObjects_) corrupt("an object reference is out of range");
    return ref;
  }

  // Counts nodes of the tree being made, shared objects once per reference with all they hold.
  void grow(uint64_t nodes) {
    nodes_ += nodes;
    if (nodes_ > budget_) corrupt("shared references expand into too many objects");
  }

  void parseObject(uint64_t ref, int depth) {
    if (CFTypeRef s = shared_[ref]) {
      grow(treeSize_[ref]);
      return b_.pushRetained(s);
    }
    if (busy_[ref]) corrupt("an object contains itself");
    uint64_t before = nodes_;
    grow(1);
    uint64_t off = offsetOf(ref);
    uint8_t marker = d_[off];
    unsigned lo = marker & 0xF;
    bool share = !b_.mutableContainers();  // everything can be shared in an immutable tree
    bool ok = true;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) {
          ok = b_.pushBoolean(marker == 0x09);
          share = true;
          break;
        }
        corrupt("it holds an object of a type that property lists do not have");
      case 0x8: {
        // A keyed-archive UID of lo + 1 bytes holding a 32-bit value.
        need(off + 1, lo + 1, 1);
        uint64_t v = readBE(d_ + off + 1, lo + 1 > 8 ? 8 : lo + 1);
        if (lo + 1 > 8 || v > UINT32_MAX) corrupt("a UID is out of the 32-bit range");
        ok = b_.pushUID(static_cast<UInt32>(v));
        share = true;
        break;
      }
      case 0x1: {
        if (lo > 4) corrupt("an integer has an invalid size");
        uint64_t size = 1u << lo;
        need(off + 1, size, 1);
        int64_t v;
        if (lo < 3) {
          v = static_cast<int64_t>(readBE(d_ + off + 1, size));
          ok = b_.pushInteger(v);
        } else if (lo == 3) {
          v = static_cast<int64_t>(readBE(d_ + off + 1, 8));
          ok = b_.pushInteger(v);
        } else {
          // 16 bytes: how values above 2^63 - 1 are written (high half 0), and anything wider.
          uint64_t hi = readBE(d_ + off + 1, 8), low = readBE(d_ + off + 9, 8);
          if (hi == 0 && (low >> 63)) {
            ok = b_.pushUnsigned(low);
          } else if (hi == ((low >> 63) ? ~0ULL : 0ULL)) {
            ok = b_.pushInteger(static_cast<int64_t>(low));
          } else {
            const double approximate = static_cast<double>(static_cast<int64_t>(hi)) * 18446744073709551616.0 +
                                       static_cast<double>(low);
            if (!b_.pushOutOfRange(approximate)) corrupt("an integer is out of the 64-bit range");
          }
        }
        share = true;  // numbers are immutable in every tree
        break;
      }
      case 0x2:
        if (lo == 2) {
          need(off + 1, 4, 1);
          ok = b_.pushReal(readFloat(d_ + off + 1));
        } else if (lo == 3) {
          need(off + 1, 8, 1);
          ok = b_.pushReal(readDouble(d_ + off + 1));
        } else {
          corrupt("a real has an invalid size");
        }
        share = true;
        break;
      case 0x3:
        if (marker != 0x33) corrupt("a date has an invalid size");
        need(off + 1, 8, 1);
        ok = b_.pushDate(readDouble(d_ + off + 1));
        share = true;
        break;
      case 0x4: {
        uint64_t start, count = readCount(off, lo, &start);
        need(start, count, 1);
        ok = b_.pushData(d_ + start, static_cast<size_t>(count));
        share = !b_.mutableLeaves();
        break;
      }
      case 0x5: {
        uint64_t start, count = readCount(off, lo, &start);
        need(start, count, 1);
        const uint8_t *s = d_ + start;
        for (uint64_t i = 0; i < count; ++i)
          if (s[i] >= 0x80) corrupt("an ASCII string holds a byte above 0x7F");
        ok = b_.pushString(reinterpret_cast<const char *>(s), static_cast<size_t>(count), key_, true);
        share = !b_.mutableLeaves();
        break;
      }
      case 0x6: {
        uint64_t start, count = readCount(off, lo, &start);
        need(start, count, 2);
        utf16_.resize(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i)
          utf16_[i] = static_cast<UniChar>((d_[start + 2 * i] << 8) | d_[start + 2 * i + 1]);
        ok = b_.pushUTF16String(utf16_.data(), utf16_.size(), key_);
        share = !b_.mutableLeaves();
        break;
      }
      case 0xA: {
        if (depth > kMaxDepth) corrupt("containers are nested too deeply");
        uint64_t start, count = readCount(off, lo, &start);
        need(start, count, refSize_);
        busy_[ref] = 1;
        size_t mark = b_.mark();
        for (uint64_t i = 0; i < count; ++i) parseObject(readRef(start + i * refSize_), depth + 1);
        ok = b_.closeArray(mark);
        busy_[ref] = 0;
        break;
      }
      case 0xD: {
        if (depth > kMaxDepth) corrupt("containers are nested too deeply");
        uint64_t start, count = readCount(off, lo, &start);
        if (count > UINT64_MAX / 2) corrupt("a dictionary count is invalid");
        need(start, count * 2, refSize_);
        busy_[ref] = 1;
        size_t mark = b_.mark();
        for (uint64_t i = 0; i < count; ++i) {
          key_ = true;
          parseObject(readRef(start + i * refSize_), depth + 1);
          key_ = false;
          if (kindOf(b_.top()) != Kind::String) corrupt("a dictionary key is not a string");
          parseObject(readRef(start + (count + i) * refSize_), depth + 1);
        }
        ok = b_.closeDictionary(mark);
        busy_[ref] = 0;
        break;
      }
      default:
        corrupt("it holds an object of a type that property lists do not have");
    }
    if (!ok) throw ParseError{"Out of memory while reading the binary property list"};
    if (share) {
      shared_[ref] = CFRetain(b_.top());
      treeSize_[ref] = nodes_ - before;
    }
  }

  const uint8_t *d_;
  size_t n_;
  Builder &b_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  uint64_t numObjects_ = 0, tableOffset_ = 0;
  uint64_t budget_ = 0, nodes_ = 0;
  bool key_ = false;
  std::vector<uint8_t> busy_;
  std::vector<CFTypeRef> shared_;  // +1 each; objects that may appear again by reference
  std::vector<uint64_t> treeSize_;  // nodes of each shared object's tree
  std::vector<UniChar> utf16_;
};

// ---- Writer -------------------------------------------------------------------------------

unsigned bytesFor(uint64_t v) {
  unsigned n = 1;
  while (n < 8 && (v >> (8 * n))) ++n;
  return n;
}

class BinaryWriter {
 public:
  explicit BinaryWriter(OutBuffer &out) : out_(out) {}

  bool run(CFTypeRef root) {
    collect(root);
    refSize_ = bytesFor(objects_.size() - 1);
    out_.append("bplist00", 8);
    offsets_.reserve(objects_.size());
    for (const Object &o : objects_) {
      offsets_.push_back(out_.size());
      if (!writeObject(o)) return false;
    }
    uint64_t table = out_.size();
    unsigned offsetSize = bytesFor(table);
    for (uint64_t off : offsets_) putBE(off, offsetSize);
    char trailer[32] = {};
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = static_cast<char>(refSize_);
    out_.append(trailer, 8);
    putBE(objects_.size(), 8);
    putBE(0, 8);
    putBE(table, 8);
    return true;
  }

 private:
  struct Object {
    CFTypeRef object;
    size_t firstRef;  // containers: their references in refs_ (a dictionary's keys, then its values)
    size_t refCount;
  };

  // Numbers the objects in the order they are met. A leaf met again is written once; every
  // container is written where it occurs, so the file is as large as the tree it holds and
  // reads back under the reader's limit on shared references.
  uint64_t collect(CFTypeRef o) {
    Kind k = kindOf(o);
    if (k != Kind::Array && k != Kind::Dictionary) {
      auto [it, added] = leaves_.emplace(o, objects_.size());
      if (added) objects_.push_back(Object{o, 0, 0});
      return it->second;
    }
    uint64_t index = objects_.size();
    objects_.push_back(Object{o, 0, 0});
    std::vector<uint64_t> refs;
    if (k == Kind::Array) {
      CFArrayRef a = static_cast<CFArrayRef>(o);
      CFIndex n = CFArrayGetCount(a);
      refs.reserve(static_cast<size_t>(n));
      for (CFIndex i = 0; i < n; ++i) refs.push_back(collect(CFArrayGetValueAtIndex(a, i)));
    } else {
      CFDictionaryRef d = static_cast<CFDictionaryRef>(o);
      CFIndex n = CFDictionaryGetCount(d);
      std::vector<const void *> kv(static_cast<size_t>(n) * 2);
      CFDictionaryGetKeysAndValues(d, kv.data(), kv.data() + n);
      refs.reserve(kv.size());
      for (const void *x : kv) refs.push_back(collect(x));
    }
    objects_[index].firstRef = refs_.size();
    objects_[index].refCount = refs.size();
    refs_.insert(refs_.end(), refs.begin(), refs.end());
    return index;
  }

  void putBE(uint64_t v, unsigned n) {
    char b[8];
    for (unsigned i = 0; i < n; ++i) b[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    out_.append(b, n);
  }
  void putMarker(unsigned type, uint64_t count) {
    if (count < 15) {
      out_.push(static_cast<char>((type << 4) | count));
    } else {
      out_.push(static_cast<char>((type << 4) | 0xF));
      putInteger(static_cast<int64_t>(count));
    }
  }
  void putInteger(int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    unsigned lg = v < 0 || u > 0xFFFFFFFFu ? 3 : u > 0xFFFF ? 2 : u > 0xFF ? 1 : 0;
    out_.push(static_cast<char>(0x10 | lg));
    putBE(u, 1u << lg);
  }
  void putRefs(const Object &o) {
    for (size_t i = 0; i < o.refCount; ++i) putBE(refs_[o.firstRef + i], refSize_);
  }

  bool writeObject(const Object &entry) {
    CFTypeRef o = entry.object;
    switch (kindOf(o)) {
      case Kind::Boolean:
        out_.push(CFBooleanGetValue(static_cast<CFBooleanRef>(o)) ? '\x09' : '\x08');
        return true;
      case Kind::Number: {
        CFNumberRef n = static_cast<CFNumberRef>(o);
        if (CFNumberIsFloatType(n)) {
          double d = 0;
          CFNumberGetValue(n, kCFNumberFloat64Type, &d);
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          out_.push('\x23');
          putBE(bits, 8);
        } else if (CFNumberGetType(n) == kCFNumberSInt128Type) {
          // Above 2^63 - 1: sixteen bytes, the high half zero.
          CFSInt128Struct v = {0, 0};
          CFNumberGetValue(n, kCFNumberSInt128Type, &v);
          out_.push('\x14');
          putBE(static_cast<uint64_t>(v.high), 8);
          putBE(v.low, 8);
        } else {
          int64_t v = 0;
          CFNumberGetValue(n, kCFNumberSInt64Type, &v);
          putInteger(v);
        }
        return true;
      }
      case Kind::UID: {
        const UInt32 v = PSKeyedArchiverUIDGetValue(o);
        const unsigned bytes = v > 0xFFFF ? 4 : v > 0xFF ? 2 : 1;
        out_.push(static_cast<char>(0x80 | (bytes - 1)));
        putBE(v, bytes);
        return true;
      }
      case Kind::Date: {
        double at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(o));
        uint64_t bits;
        std::memcpy(&bits, &at, 8);
        out_.push('\x33');
        putBE(bits, 8);
        return true;
      }
      case Kind::Data: {
        CFDataRef d = static_cast<CFDataRef>(o);
        CFIndex n = CFDataGetLength(d);
        putMarker(0x4, static_cast<uint64_t>(n));
        out_.append(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), static_cast<size_t>(n));
        return true;
      }
      case Kind::String: {
        CFStringRef s = static_cast<CFStringRef>(o);
        CFIndex n = CFStringGetLength(s);
        chars_.resize(static_cast<size_t>(n));
        if (n) CFStringGetCharacters(s, CFRangeMake(0, n), chars_.data());
        bool ascii = true;
        for (UniChar c : chars_) ascii = ascii && c < 0x80;
        putMarker(ascii ? 0x5 : 0x6, static_cast<uint64_t>(n));
        out_.reserve(chars_.size() * 2);
        for (UniChar c : chars_) {
          if (!ascii) out_.push(static_cast<char>(c >> 8));
          out_.push(static_cast<char>(c & 0xFF));
        }
        return true;
      }
      case Kind::Array: {
        CFArrayRef a = static_cast<CFArrayRef>(o);
        CFIndex n = CFArrayGetCount(a);
        putMarker(0xA, static_cast<uint64_t>(n));
        putRefs(entry);
        return true;
      }
      case Kind::Dictionary: {
        putMarker(0xD, static_cast<uint64_t>(CFDictionaryGetCount(static_cast<CFDictionaryRef>(o))));
        putRefs(entry);
        return true;
      }
      case Kind::Other:
        break;
    }
    return false;
  }

  OutBuffer &out_;
  std::unordered_map<CFTypeRef, uint64_t> leaves_;
  std::vector<Object> objects_;
  std::vector<uint64_t> refs_;
  std::vector<uint64_t> offsets_;
  std::vector<UniChar> chars_;
  unsigned refSize_ = 1;
};

}  // namespace

CFTypeRef readBinary(const uint8_t *bytes, size_t length, Builder &builder) {
  // One object may be both a value and a key here (objects are shared by reference).
  builder.compareKeysByValue();
  BinaryReader reader(bytes, length, builder);
  return reader.run();
}

bool writeBinary(CFTypeRef root, OutBuffer &out) {
  BinaryWriter writer(out);
  return writer.run(root);
}

}  // namespace ps::plist
