// Text.hpp: the registry tool's text: record fields to and from words, JSON and aligned tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mcareg {

using Field = std::array<char, 4>;

// ---- Record fields ----------------------------------------------------------------------

// A 4-byte character field as text: the bytes up to the first zero, printable ASCII as it is
// and anything else as \xNN; bytes after the first zero appear only when one is nonzero.
std::string fieldText(const char *field);
// A version field as "4.2.1" (plus its fourth character, "4.2.1b") when major, minor and fix
// are printable; otherwise as fieldText.
std::string versionText(const char *field);
std::string flagsText(uint32_t flags);  // "0x80000000"

// Parsers give nullopt and set err to a message naming what does not fit.
// 1 to 4 bytes, for the region and language fields.
std::optional<Field> parseCharField(const std::string &what, const std::string &text, std::string &err);
// "4.2.1", "4.2.1b", or 1 to 4 characters as stored ("421", "421b").
std::optional<Field> parseVersion(const std::string &text, std::string &err);
// Hexadecimal, with or without 0x, at most 32 bits.
std::optional<uint32_t> parseFlags(const std::string &text, std::string &err);
// Text for people: control characters and backslashes as \xNN, everything else as it is.
std::string displayText(const std::string &text);
// A product key or record name for a 32-byte field: 1 to maxBytes (31) bytes of UTF-8 without
// control characters.
bool checkFieldString(const std::string &what, const std::string &text, std::string &err, size_t maxBytes = 31);

// ---- JSON -------------------------------------------------------------------------------

// A JSON value with object members kept in insertion order.
class Json {
 public:
  Json() = default;  // null
  static Json null() { return Json(); }
  static Json boolean(bool b);
  static Json number(long long n);
  static Json string(const std::string &s);
  static Json array();
  static Json object();
  Json &push(Json v);                          // array element
  Json &set(const std::string &key, Json v);  // object member
  // Two-space indentation, one member per line.
  std::string dump(int indent = 0) const;

 private:
  enum class Kind { Null, Bool, Number, String, Array, Object } kind_ = Kind::Null;
  bool b_ = false;
  long long n_ = 0;
  std::string s_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// A JSON string literal. Bytes that are not UTF-8 are kept as the characters U+0080 to U+00FF.
std::string jsonQuote(const std::string &s);

// ---- Tables -----------------------------------------------------------------------------

// Columns padded to their widest cell (in characters), two spaces apart; no trailing blanks.
std::string table(const std::vector<std::string> &header, const std::vector<std::vector<std::string>> &rows);

}  // namespace mcareg
