// Text.cpp: record fields to and from words, JSON and aligned tables.
#include "Text.hpp"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mcareg {
namespace {

void appendByte(std::string &out, unsigned char c) {
  if (c >= 0x20 && c < 0x7f && c != '\\') {
    out += static_cast<char>(c);
  } else {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  }
}

bool printable(char c) { return c > 0x20 && c < 0x7f; }

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8Length(const std::string &s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

std::size_t displayWidth(const std::string &s) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8Length(s, i);
    i += n ? n : 1;
    ++w;
  }
  return w;
}

}  // namespace

std::string fieldText(const char *field) {
  std::size_t end = 0;
  while (end < 4 && field[end] != 0) ++end;
  std::size_t last = 4;
  while (last > end && field[last - 1] == 0) --last;
  std::string out;
  for (std::size_t i = 0; i < end; ++i) appendByte(out, static_cast<unsigned char>(field[i]));
  if (last > end)
    for (std::size_t i = end; i < last; ++i) appendByte(out, static_cast<unsigned char>(field[i]));
  return out;
}

std::string versionText(const char *field) {
  if (!printable(field[0]) || !printable(field[1]) || !printable(field[2]) ||
      !(field[3] == 0 || printable(field[3])))
    return fieldText(field);
  std::string out{field[0], '.', field[1], '.', field[2]};
  if (field[3]) out += field[3];
  return out;
}

std::string flagsText(uint32_t flags) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", flags);
  return buf;
}

std::optional<Field> parseCharField(const std::string &what, const std::string &text, std::string &err) {
  if (text.empty() || text.size() > 4) {
    err = what + " \"" + text + "\" does not fit the record's 4-byte " + what + " field (1 to 4 characters)";
    return std::nullopt;
  }
  Field f{};
  std::memcpy(f.data(), text.data(), text.size());
  return f;
}

std::optional<Field> parseVersion(const std::string &text, std::string &err) {
  // Major, minor and fix are one digit each; one more character may follow them, but not a
  // digit, which would read as a two-digit fix ("4.2.10") that the field cannot hold.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string chars;
  if (text.find('.') != std::string::npos) {
    if ((text.size() == 5 || text.size() == 6) && text[1] == '.' && text[3] == '.')
      chars = text.substr(0, 1) + text[2] + text.substr(4);
  } else {
    chars = text;
  }
  const bool fits = (chars.size() == 3 || chars.size() == 4) && digit(chars[0]) && digit(chars[1]) &&
                    digit(chars[2]) && (chars.size() == 3 || (!digit(chars[3]) && chars[3] != '.'));
  if (fits) {
    Field f{};
    std::memcpy(f.data(), chars.data(), chars.size());
    return f;
  }
  err = "version \"" + text +
        "\" does not fit the record's version field: major, minor and fix are one digit each "
        "(\"4.2.1\" or \"421\"), with at most one more character after them that is not a digit (\"4.2.1b\")";
  return std::nullopt;
}

std::optional<uint32_t> parseFlags(const std::string &text, std::string &err) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  bool ok = !digits.empty() && digits.size() <= 8;
  uint32_t v = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) ok = false;
    v = (v << 4) | static_cast<uint32_t>(d & 15);
  }
  if (!ok) {
    err = "flags \"" + text + "\" are not a 32-bit hexadecimal number (for example 0x80000000)";
    return std::nullopt;
  }
  return v;
}

bool checkFieldString(const std::string &what, const std::string &text, std::string &err, size_t maxBytes) {
  if (text.empty()) {
    err = what + " is empty";
    return false;
  }
  if (text.size() > maxBytes) {
    err = what + " \"" + text + "\" is " + std::to_string(text.size()) + " bytes; the record holds at most 31";
    return false;
  }
  if (text.find('\0') != std::string::npos) {
    err = what + " holds a zero byte";
    return false;
  }
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", c);
      err = what + " \"" + displayText(text) + "\" holds a control character (" + buf + ")";
      return false;
    }
  }
  // Text that is not UTF-8 would be stored through another encoding and come back as other
  // characters ("caf\xE9" as CJK text), so it is refused.
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                          static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
  if (!s) {
    err = what + " \"" + displayText(text) + "\" is not valid UTF-8";
    return false;
  }
  CFRelease(s);
  return true;
}

// ---- JSON -------------------------------------------------------------------------------

Json Json::boolean(bool b) {
  Json j;
  j.kind_ = Kind::Bool;
  j.b_ = b;
  return j;
}

Json Json::number(long long n) {
  Json j;
  j.kind_ = Kind::Number;
  j.n_ = n;
  return j;
}

Json Json::string(const std::string &s) {
  Json j;
  j.kind_ = Kind::String;
  j.s_ = s;
  return j;
}

Json Json::array() {
  Json j;
  j.kind_ = Kind::Array;
  return j;
}

Json Json::object() {
  Json j;
  j.kind_ = Kind::Object;
  return j;
}

Json &Json::push(Json v) {
  items_.push_back(std::move(v));
  return *this;
}

Json &Json::set(const std::string &key, Json v) {
  members_.emplace_back(key, std::move(v));
  return *this;
}

std::string jsonQuote(const std::string &s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = utf8Length(s, i);
    if (n > 1) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string Json::dump(int indent) const {
  const std::string pad(static_cast<std::size_t>(indent + 2), ' '), close(static_cast<std::size_t>(indent), ' ');
  switch (kind_) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return b_ ? "true" : "false";
    case Kind::Number:
      return std::to_string(n_);
    case Kind::String:
      return jsonQuote(s_);
    case Kind::Array: {
      if (items_.empty()) return "[]";
      std::string out = "[\n";
      for (std::size_t i = 0; i < items_.size(); ++i)
        out += pad + items_[i].dump(indent + 2) + (i + 1 < items_.size() ? ",\n" : "\n");
      return out + close + "]";
    }
    case Kind::Object: {
      if (members_.empty()) return "{}";
      std::string out = "{\n";
      for (std::size_t i = 0; i < members_.size(); ++i)
        out += pad + jsonQuote(members_[i].first) + ": " + members_[i].second.dump(indent + 2) +
               (i + 1 < members_.size() ? ",\n" : "\n");
      return out + close + "}";
    }
  }
  return "null";
}

// ---- Tables -----------------------------------------------------------------------------

std::string displayText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Control characters would fake table rows or reach the terminal as escape sequences.
    if (c < 0x20 || c == 0x7f || c == '\\')
      appendByte(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string table(const std::vector<std::string> &header, const std::vector<std::vector<std::string>> &rawRows) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(rawRows.size());
  for (const auto &r : rawRows) {
    std::vector<std::string> cells;
    for (const std::string &cell : r) cells.push_back(displayText(cell));
    rows.push_back(std::move(cells));
  }
  std::vector<std::size_t> width(header.size(), 0);
  auto measure = [&](const std::vector<std::string> &row) {
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) width[c] = std::max(width[c], displayWidth(row[c]));
  };
  measure(header);
  for (const auto &r : rows) measure(r);
  auto line = [&](const std::vector<std::string> &row) {
    std::string out;
    for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) {
      out += row[c];
      if (c + 1 < row.size()) out += std::string(width[c] - displayWidth(row[c]) + 2, ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string out = line(header);
  for (const auto &r : rows) out += line(r);
  return out;
}

}  // namespace mcareg
