// CFPropertyListOpenStep.cpp: the reader of the old text form of property lists, the form of
// localized .strings tables:
//
//   /* comment */ "key" = "value";   // a strings table: a dictionary without braces
//   { name = Lumenfold; list = (a, "b c", <0fa1>); }
//
// Strings quoted ("..." or '...', with backslash escapes) or bare words, data as hexadecimal
// digits in angle brackets, arrays in parentheses, dictionaries in braces. Only strings,
// data, arrays and dictionaries exist in this form. The text is UTF-8 (checked) or UTF-16
// with a byte-order mark; nesting is capped and errors name the line, as in the XML reader.
#include "CFPropertyListInternal.hpp"


namespace ps::plist {
namespace {

inline bool isBareChar(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class OpenStepReader : TextReader {
 public:
  OpenStepReader(const char *text, size_t length, Builder &builder) : TextReader(text, length), b_(builder) {}

  CFTypeRef run() {
    skip();
    if (p_ >= end_) fail(p_, "Encountered unexpected end of file on line %d: no property list found", lineOf(p_));
    size_t mark = b_.mark();
    parseObject(1);
    skip();
    if (p_ < end_ && (*p_ == '=' || *p_ == ';')) {
      // A strings table: "key" = "value"; pairs (or a lone "key";) up to the end.
      if (kindOf(b_.top()) != Kind::String) fail(p_, "Encountered '%c' after a non-string on line %d", *p_, lineOf(p_));
      readPairValue(2);
      for (;;) {
        skip();
        if (p_ >= end_) break;
        parseString(true);
        skip();
        readPairValue(2);
      }
      if (!b_.closeDictionary(mark)) failNoMemory();
    }
    skip();
    if (p_ < end_) fail(p_, "Encountered junk after the end of the property list on line %d", lineOf(p_));
    return b_.finish();
  }

 private:

  // Whitespace and comments.
  void skip() {
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++p_;
      } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '/') {
        while (p_ < end_ && *p_ != '\n') ++p_;
      } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '*') {
        const char *at = p_;
        p_ += 2;
        while (p_ + 1 < end_ && !(p_[0] == '*' && p_[1] == '/')) ++p_;
        if (p_ + 1 >= end_) fail(at, "Encountered an unterminated comment on line %d", lineOf(at));
        p_ += 2;
      } else {
        return;
      }
    }
  }

  // After a key: "= value ;" or, in a strings table, ";" alone (the value is the key).
  void readPairValue(int depth) {
    if (p_ < end_ && *p_ == ';') {
      ++p_;
      if (!b_.pushString(lastText_.data(), lastText_.size(), false, lastStable_)) failNoMemory();
      return;
    }
    if (p_ >= end_ || *p_ != '=') failExpected("'='");
    ++p_;
    skip();
    parseObject(depth);
    skip();
    if (p_ >= end_ || *p_ != ';') failExpected("';'");
    ++p_;
  }

  [[noreturn]] void failExpected(const char *what) {
    if (p_ >= end_) fail(end_, "Expected %s but found the end of file on line %d", what, lineOf(end_));
    fail(p_, "Expected %s on line %d", what, lineOf(p_));
  }

  void parseString(bool key) {
    if (p_ >= end_) failEOF();
    char c = *p_;
    if (c == '"' || c == '\'') return parseQuoted(c, key);
    if (!isBareChar(static_cast<uint8_t>(c))) failExpected("a string");
    const char *start = p_;
    while (p_ < end_ && isBareChar(static_cast<uint8_t>(*p_))) ++p_;
    push(std::string_view(start, static_cast<size_t>(p_ - start)), key, true);
  }

  void parseQuoted(char quote, bool key) {
    const char *at = p_++;
    const char *start = p_;
    while (p_ < end_ && *p_ != quote && *p_ != '\\') ++p_;
    if (p_ < end_ && *p_ == quote) {
      ++p_;
      push(std::string_view(start, static_cast<size_t>(p_ - 1 - start)), key, true);
      return;
    }
    text_.assign(start, static_cast<size_t>(p_ - start));
    for (;;) {
      if (p_ >= end_) fail(at, "Encountered an unterminated quoted string on line %d", lineOf(at));
      char c = *p_++;
      if (c == quote) break;
      if (c != '\\') {
        text_.push_back(c);
        continue;
      }
      if (p_ >= end_) fail(at, "Encountered an unterminated quoted string on line %d", lineOf(at));
      char e = *p_++;
      switch (e) {
        case 'a': text_.push_back('\a'); break;
        case 'b': text_.push_back('\b'); break;
        case 'f': text_.push_back('\f'); break;
        case 'n': text_.push_back('\n'); break;
        case 'r': text_.push_back('\r'); break;
        case 't': text_.push_back('\t'); break;
        case 'v': text_.push_back('\v'); break;
        case 'U':
        case 'u': {
          uint32_t cp = 0;
          int digits = 0;
          while (digits < 4 && p_ < end_ && hexValue(static_cast<uint8_t>(*p_)) >= 0) {
            cp = cp * 16 + static_cast<uint32_t>(hexValue(static_cast<uint8_t>(*p_++)));
            ++digits;
          }
          // A pair of escaped surrogates is one character; a lone one has no UTF-8 form.
          if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && (p_[1] == 'U' || p_[1] == 'u')) {
            uint32_t lo = 0;
            bool ok = true;
            for (int i = 2; i < 6; ++i) {
              int h = hexValue(static_cast<uint8_t>(p_[i]));
              ok = ok && h >= 0;
              lo = lo * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
            }
            if (ok && lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              p_ += 6;
            }
          }
          if (digits == 0 || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
            fail(p_, "Encountered an invalid \\U escape on line %d", lineOf(p_));
          ps::appendUTF8(text_, cp);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Up to three octal digits: a byte of the platform's old 8-bit text, taken as Latin-1.
            uint32_t v = static_cast<uint32_t>(e - '0');
            for (int i = 0; i < 2 && p_ < end_ && *p_ >= '0' && *p_ <= '7'; ++i) v = v * 8 + static_cast<uint32_t>(*p_++ - '0');
            if (v == 0 || v > 0xFF) fail(p_, "Encountered an invalid octal escape on line %d", lineOf(p_));
            ps::appendUTF8(text_, v);
          } else {
            text_.push_back(e);  // \\ \" \' and any other character stand for themselves
          }
      }
    }
    push(text_, key, false);
  }

  // Pushes a string and remembers its text, for a strings table's "key;" entries.
  void push(std::string_view text, bool key, bool stable) {
    if (!b_.pushString(text.data(), text.size(), key, stable)) failNoMemory();
    lastText_ = text;
    lastStable_ = stable;
  }

  void parseObject(int depth) {
    if (p_ >= end_) failEOF();
    char c = *p_;
    if (c == '{' || c == '(') {
      if (depth > kMaxDepth)
        fail(p_, "Encountered containers nested deeper than %d levels on line %d", kMaxDepth, lineOf(p_));
      ++p_;
      size_t mark = b_.mark();
      if (c == '{') {
        for (;;) {
          skip();
          if (p_ < end_ && *p_ == '}') break;
          parseString(true);
          skip();
          if (p_ >= end_ || *p_ != '=') failExpected("'='");
          ++p_;
          skip();
          parseObject(depth + 1);
          skip();
          if (p_ >= end_ || *p_ != ';') failExpected("';'");
          ++p_;
        }
        ++p_;
        if (!b_.closeDictionary(mark)) failNoMemory();
      } else {
        skip();
        if (p_ < end_ && *p_ == ')') {
          ++p_;
        } else {
          for (;;) {
            parseObject(depth + 1);
            skip();
            if (p_ < end_ && *p_ == ',') {
              ++p_;
              skip();
              if (p_ < end_ && *p_ == ')') {
                ++p_;
                break;
              }
              continue;
            }
            if (p_ < end_ && *p_ == ')') {
              ++p_;
              break;
            }
            failExpected("',' or ')'");
          }
        }
        if (!b_.closeArray(mark)) failNoMemory();
      }
      return;
    }
    if (c == '<') {
      const char *at = p_++;
      bytes_.clear();
      int high = -1;
      for (;;) {
        skip();
        if (p_ >= end_) fail(at, "Encountered unterminated data on line %d", lineOf(at));
        if (*p_ == '>') break;
        int v = hexValue(static_cast<uint8_t>(*p_));
        if (v < 0) fail(p_, "Encountered a non-hexadecimal character in data on line %d", lineOf(p_));
        ++p_;
        if (high < 0) {
          high = v;
        } else {
          bytes_.push_back(static_cast<uint8_t>(high * 16 + v));
          high = -1;
        }
      }
      if (high >= 0) fail(at, "Encountered data with an odd number of digits on line %d", lineOf(at));
      ++p_;
      if (!b_.pushData(bytes_.data(), bytes_.size())) failNoMemory();
      return;
    }
    parseString(false);
  }

  Builder &b_;
  std::string text_;
  std::vector<uint8_t> bytes_;
  std::string_view lastText_;
  bool lastStable_ = false;
};

}  // namespace

CFTypeRef readOpenStep(const uint8_t *bytes, size_t length, Builder &builder) {
  // A strings table's first key is read before it is known to be one.
  builder.compareKeysByValue();
  OpenStepReader reader(reinterpret_cast<const char *>(bytes), length, builder);
  return reader.run();
}

}  // namespace ps::plist
