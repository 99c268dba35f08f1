// CFPropertyListXMLWriter.cpp: the XML text of a property list, byte for byte in the
// platform's layout.
//
// One tab per level; dictionary keys sorted by their UTF-16 code units; <dict/>, <array/>
// for empty containers and <string></string> for an empty string; & < > escaped in strings
// and keys; integers in decimal, reals with 17 significant digits ("nan", "+infinity",
// "-infinity" for the special values); dates as YYYY-MM-DDTHH:MM:SSZ in UTC; data as base64
// in lines of at most 76 characters, each indented like the <data> tag. Everything is
// appended to one growing buffer that becomes the result without a copy.
#include "CFPropertyListInternal.hpp"

#include "CFCalendar.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ps::plist {
namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";

// Compares UTF-8 texts in the order of their UTF-16 code units. Byte order is code-point
// order, which differs from UTF-16 order only between the characters U+E000..U+FFFF (lead
// bytes EE, EF) and those past U+FFFF (lead bytes F0..F4, surrogate pairs in UTF-16, which
// sort first). Valid UTF-8 texts with a common prefix part at a character boundary or
// inside characters of the same lead byte, so fixing up lead bytes is enough.
inline unsigned utf16Rank(uint8_t lead) { return lead >= 0xF0 ? 0xED * 2 + 1 : lead * 2u; }

bool lessUTF16(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return utf16Rank(x) < utf16Rank(y);
  }
  return a.size() < b.size();
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A dictionary entry being written: its key's UTF-8 text and its value.
struct Entry {
  const char *text;  // the key's own bytes (ASCII), or nullptr while they wait in keyText_
  size_t offset;     // in keyText_ when text is nullptr
  size_t length;
  const void *value;
};

struct Scratch {
  std::string text, keyText;
  std::vector<Entry> entries;
  std::vector<const void *> kv;
  std::vector<CFTypeRef> path;
};
thread_local Scratch t_scratch;

class XMLWriter {
 public:
  // The scratch of the last writer on the thread is taken over and handed back, so that a
  // warm writer asks the heap for nothing.
  explicit XMLWriter(OutBuffer &out) : out_(out) { swapScratch(); }
  ~XMLWriter() {
    text_.clear();
    keyText_.clear();
    entries_.clear();
    kv_.clear();
    path_.clear();
    swapScratch();
  }
  XMLWriter(const XMLWriter &) = delete;
  XMLWriter &operator=(const XMLWriter &) = delete;

  bool run(CFTypeRef root) {
    out_.append(kHeader);
    if (!writeValue(root, 0)) return false;
    out_.append(kFooter);
    return true;
  }

 private:
  void indent(int level) {
    // A few tabs: a loop beats a call to memset.
    out_.reserve(static_cast<size_t>(level));
    char *o = out_.end();
    for (int i = 0; i < level; ++i) o[i] = '\t';
    out_.advance(static_cast<size_t>(level));
  }

  // True when one of the eight bytes is '&', '<' or '>'.
  static bool hasMarkup(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t a = w ^ (ones * '&'), l = w ^ (ones * '<'), g = w ^ (ones * '>');
    return (((a - ones) & ~a) | ((l - ones) & ~l) | ((g - ones) & ~g)) & highs;
  }

  // Appends text with & < > escaped.
  void appendEscaped(const char *p, size_t n) {
    out_.reserve(n);
    // Most text has nothing to escape: eight bytes at a time, then one copy.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (hasMarkup(w)) break;
    }
    while (i < n && p[i] != '&' && p[i] != '<' && p[i] != '>') ++i;
    if (i == n) {
      out_.append(p, n);
      return;
    }
    const char *end = p + n;
    while (p < end) {
      const char *q = p;
      while (q < end && *q != '&' && *q != '<' && *q != '>') ++q;
      out_.append(p, static_cast<size_t>(q - p));
      if (q == end) break;
      switch (*q) {
        case '&': out_.append("&amp;", 5); break;
        case '<': out_.append("&lt;", 4); break;
        default: out_.append("&gt;", 4); break;
      }
      p = q + 1;
    }
  }

  bool writeString(CFStringRef s, std::string_view open, std::string_view close) {
    // ASCII text (held one byte a character) is written from the string itself.
    const char *text = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    size_t length = text ? static_cast<size_t>(CFStringGetLength(s)) : 0;
    if (!text) {
      text_.clear();
      if (!appendStringUTF8(s, text_)) return false;
      text = text_.data();
      length = text_.size();
    }
    out_.append(open);
    appendEscaped(text, length);
    out_.append(close);
    return true;
  }

  void writeNumber(CFNumberRef n) {
    char buf[64];
    if (CFNumberIsFloatType(n)) {
      double d = 0;
      CFNumberGetValue(n, kCFNumberFloat64Type, &d);
      out_.append("<real>", 6);
      if (std::isnan(d)) {
        out_.append("nan", 3);
      } else if (std::isinf(d)) {
        out_.append(d > 0 ? "+infinity" : "-infinity", 9);
      } else {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
        out_.append(buf, static_cast<size_t>(r.ptr - buf));
      }
      out_.append("</real>\n", 8);
    } else if (CFNumberGetType(n) == kCFNumberSInt128Type) {
      CFSInt128Struct v = {0, 0};
      CFNumberGetValue(n, kCFNumberSInt128Type, &v);
      auto r = std::to_chars(buf, buf + sizeof buf, v.low);
      out_.append("<integer>", 9);
      out_.append(buf, static_cast<size_t>(r.ptr - buf));
      out_.append("</integer>\n", 11);
    } else {
      int64_t v = 0;
      CFNumberGetValue(n, kCFNumberSInt64Type, &v);
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      out_.append("<integer>", 9);
      out_.append(buf, static_cast<size_t>(r.ptr - buf));
      out_.append("</integer>\n", 11);
    }
  }

  bool writeDate(CFDateRef date) {
    double at = CFDateGetAbsoluteTime(date);
    // Past about 30 million years either way no calendar text is meaningful.
    if (!std::isfinite(at) || std::fabs(at) > 1e15) return false;
    int64_t t = static_cast<int64_t>(std::floor(at)) + static_cast<int64_t>(kCFAbsoluteTimeIntervalSince1970);
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secs = t - days * 86400;
    int64_t y;
    unsigned m, d;
    calendar::civilFromDays(days, y, m, d);
    char buf[80];
    int n = std::snprintf(buf, sizeof buf, "<date>%04lld-%02u-%02uT%02u:%02u:%02uZ</date>\n", static_cast<long long>(y), m,
                          d, static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60),
                          static_cast<unsigned>(secs % 60));
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }

  void writeData(CFDataRef data, int level) {
    const uint8_t *p = CFDataGetBytePtr(data);
    size_t n = static_cast<size_t>(CFDataGetLength(data));
    out_.append("<data>\n", 7);
    constexpr size_t kLineBytes = 57;  // 76 characters of base64
    out_.reserve((n + 2) / 3 * 4 + (n / kLineBytes + 1) * (static_cast<size_t>(level) + 1));
    for (size_t i = 0; i < n; i += kLineBytes) {
      indent(level);
      out_.reserve(80);
      size_t end = std::min(n, i + kLineBytes);
      char *o = out_.end();
      size_t j = i;
      for (; j + 3 <= end; j += 3) {
        uint32_t v = (uint32_t(p[j]) << 16) | (uint32_t(p[j + 1]) << 8) | p[j + 2];
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
      }
      if (j < end) {
        uint32_t v = uint32_t(p[j]) << 16;
        if (j + 1 < end) v |= uint32_t(p[j + 1]) << 8;
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = j + 1 < end ? kBase64[(v >> 6) & 63] : '=';
        *o++ = '=';
      }
      *o++ = '\n';
      out_.advance(static_cast<size_t>(o - out_.end()));
    }
    indent(level);
    out_.append("</data>\n", 8);
  }

  // The tree is checked while it is written (one walk instead of two): containers nest at
  // most kMaxDepth levels and never contain themselves.
  bool enter(CFTypeRef container) {
    if (path_.size() >= static_cast<size_t>(kMaxDepth)) return false;
    for (CFTypeRef p : path_)
      if (p == container) return false;
    path_.push_back(container);
    return true;
  }

  // A key's text: its own bytes, or its copy in keyText_ (found anew each time, since the
  // keys of nested dictionaries grow keyText_).
  std::string_view keyOf(const Entry &e) const {
    return {e.text ? e.text : keyText_.data() + e.offset, e.length};
  }

  bool writeDictionary(CFDictionaryRef d, int level) {
    CFIndex n = CFDictionaryGetCount(d);
    if (path_.size() >= static_cast<size_t>(kMaxDepth)) return false;
    if (n == 0) {
      out_.append("<dict/>\n", 8);
      return true;
    }
    if (!enter(d)) return false;
    // Keys and entries live on stacks shared by every level, released on the way out.
    size_t textBase = keyText_.size(), entryBase = entries_.size(), kvBase = kv_.size();
    kv_.resize(kvBase + static_cast<size_t>(n) * 2);
    CFDictionaryGetKeysAndValues(d, kv_.data() + kvBase, kv_.data() + kvBase + n);
    for (CFIndex i = 0; i < n; ++i) {
      CFTypeRef key = kv_[kvBase + static_cast<size_t>(i)];
      const void *value = kv_[kvBase + static_cast<size_t>(n + i)];
      if (kindOf(key) != Kind::String) return false;
      if (const char *ascii = CFStringGetCStringPtr(static_cast<CFStringRef>(key), kCFStringEncodingUTF8)) {
        entries_.push_back(Entry{ascii, 0, static_cast<size_t>(CFStringGetLength(static_cast<CFStringRef>(key))), value});
        continue;
      }
      size_t off = keyText_.size();
      if (!appendStringUTF8(static_cast<CFStringRef>(key), keyText_)) return false;
      entries_.push_back(Entry{nullptr, off, keyText_.size() - off, value});
    }
    kv_.resize(kvBase);
    auto first = entries_.begin() + static_cast<long>(entryBase);
    std::sort(first, entries_.end(), [this](const Entry &a, const Entry &b) { return lessUTF16(keyOf(a), keyOf(b)); });
    out_.append("<dict>\n", 7);
    bool ok = true;
    for (size_t i = entryBase; ok && i < entries_.size(); ++i) {
      Entry e = entries_[i];
      indent(level + 1);
      out_.append("<key>", 5);
      std::string_view key = keyOf(e);
      appendEscaped(key.data(), key.size());
      out_.append("</key>\n", 7);
      indent(level + 1);
      ok = writeValue(e.value, level + 1);
    }
    entries_.resize(entryBase);
    keyText_.resize(textBase);
    if (!ok) return false;
    path_.pop_back();
    indent(level);
    out_.append("</dict>\n", 8);
    return true;
  }

  bool writeArray(CFArrayRef a, int level) {
    CFIndex n = CFArrayGetCount(a);
    if (path_.size() >= static_cast<size_t>(kMaxDepth)) return false;
    if (n == 0) {
      out_.append("<array/>\n", 9);
      return true;
    }
    if (!enter(a)) return false;
    out_.append("<array>\n", 8);
    for (CFIndex i = 0; i < n; ++i) {
      indent(level + 1);
      if (!writeValue(CFArrayGetValueAtIndex(a, i), level + 1)) return false;
    }
    path_.pop_back();
    indent(level);
    out_.append("</array>\n", 9);
    return true;
  }

  // Writes the value whose line has been indented already.
  bool writeValue(CFTypeRef o, int level) {
    switch (kindOf(o)) {
      case Kind::String:
        return writeString(static_cast<CFStringRef>(o), "<string>", "</string>\n");
      case Kind::Number:
        writeNumber(static_cast<CFNumberRef>(o));
        return true;
      case Kind::Boolean:
        if (CFBooleanGetValue(static_cast<CFBooleanRef>(o)))
          out_.append("<true/>\n", 8);
        else
          out_.append("<false/>\n", 9);
        return true;
      case Kind::Date:
        return writeDate(static_cast<CFDateRef>(o));
      case Kind::Data:
        writeData(static_cast<CFDataRef>(o), level);
        return true;
      case Kind::Array:
        return writeArray(static_cast<CFArrayRef>(o), level);
      case Kind::Dictionary:
        return writeDictionary(static_cast<CFDictionaryRef>(o), level);
      case Kind::UID: {
        // A dictionary with the single key "CF$UID", which the reader turns back into a UID.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, PSKeyedArchiverUIDGetValue(o));
        out_.append("<dict>\n", 7);
        indent(level + 1);
        out_.append("<key>CF$UID</key>\n", 18);
        indent(level + 1);
        out_.append("<integer>", 9);
        out_.append(buf, static_cast<size_t>(r.ptr - buf));
        out_.append("</integer>\n", 11);
        indent(level);
        out_.append("</dict>\n", 8);
        return true;
      }
      case Kind::Other:
        break;
    }
    return false;
  }

  OutBuffer &out_;
  std::string text_;
  std::string keyText_;
  std::vector<Entry> entries_;
  std::vector<const void *> kv_;
  std::vector<CFTypeRef> path_;  // the containers being written, root first

  void swapScratch() {
    Scratch &t = t_scratch;
    text_.swap(t.text);
    keyText_.swap(t.keyText);
    entries_.swap(t.entries);
    kv_.swap(t.kv);
    path_.swap(t.path);
  }
};

}  // namespace

bool writeXML(CFTypeRef root, OutBuffer &out) {
  XMLWriter writer(out);
  return writer.run(root);
}

}  // namespace ps::plist
