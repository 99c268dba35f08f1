// Text.hpp: the registry tool's text: record fields to and from words, JSON and aligned tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include <nlohmann/json.hpp>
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

// JSON values keep object members in insertion order, so documents read in a fixed order.
using Json = nlohmann::ordered_json;

// The value as JSON text, two spaces an indentation level, one member per line; every line
// after the first is indented by a further indent spaces (for a value placed inside another).
std::string jsonText(const Json &j, int indent = 0);

// ---- Tables -----------------------------------------------------------------------------

// Columns padded to their widest cell (in characters), two spaces apart; no trailing blanks.
std::string table(const std::vector<std::string> &header, const std::vector<std::vector<std::string>> &rows);

}  // namespace mcareg
