// Text.cpp: record fields to and from words, JSON and aligned tables.
#include "Text.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <CoreFoundation/CoreFoundation.h>
#include <memory>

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

// Columns a terminal gives the text: each grapheme cluster (a base and its combining marks,
// an emoji sequence) takes two columns when it is East Asian wide or full-width or an emoji
// shown as a picture, none when it is a lone format character, else one.
std::size_t displayWidth(const std::string &s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return s.size();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return s.size();
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar *>(text.data()), length, nullptr, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return s.size();
  // One character break iterator a thread, opened at its first use.
  thread_local std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> clusters(nullptr, &ubrk_close);
  if (!clusters) {
    status = U_ZERO_ERROR;
    clusters.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) clusters.reset();
  }
  const auto *u = reinterpret_cast<const UChar *>(text.data());
  if (!clusters) return static_cast<std::size_t>(u_countChar32(u, length));
  status = U_ZERO_ERROR;
  ubrk_setText(clusters.get(), u, length, &status);
  if (U_FAILURE(status)) return static_cast<std::size_t>(u_countChar32(u, length));
  std::size_t width = 0;
  for (int32_t start = ubrk_first(clusters.get()), end; (end = ubrk_next(clusters.get())) != UBRK_DONE; start = end) {
    UChar32 c;
    U16_GET(u, 0, start, length, c);
    const int ea = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
      width += 2;
    else if (u_charType(c) != U_FORMAT_CHAR)
      width += 1;
  }
  return width;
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

std::string jsonText(const Json &j, int indent) {
  // Text that is not UTF-8 (it cannot come from the registry, whose strings are Unicode) is
  // written with U+FFFD in place of each bad sequence rather than failing the document.
  std::string text = j.dump(2, ' ', false, Json::error_handler_t::replace);
  if (indent <= 0) return text;
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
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
