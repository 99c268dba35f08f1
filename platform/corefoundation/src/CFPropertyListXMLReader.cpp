// CFPropertyListXMLReader.cpp: the strict reader of XML property lists.
//
// A purpose-built reader rather than a general XML parser: a property list uses a dozen
// element names and no document type definition, so the reader understands exactly that
// and refuses the rest. It never processes a DTD (a DOCTYPE with an internal subset is an
// error, so entity declarations and entity expansion cannot happen), knows only the five
// predefined entities and character references, checks that the whole text is valid UTF-8
// before it looks at it, caps container nesting at kMaxDepth, and names the line of every
// error. Strings without entities are made straight from the input bytes.
#include "CFPropertyListInternal.hpp"

#include "CFCalendar.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

namespace ps::plist {

// Scans from p and returns the lead byte of the first bad sequence, so the caller can report the
// byte and its line. Each lead byte fixes the sequence length and narrows the range allowed for
// the second byte; later bytes need only the 10xxxxxx form. For example, E0 80 80 (an overlong
// U+0000) fails because after E0 the second byte must be at least A0. ED A0 80 (surrogate U+D800)
// fails because after ED it may be at most 9F. F4 90 80 80 (past U+10FFFF) fails because after F4
// it may be at most 8F.
const uint8_t *findInvalidUTF8(const uint8_t *p, const uint8_t *end) {
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      // memcpy reads the eight bytes without an unaligned load. The mask tests the top bit of
      // every byte, so any non-ASCII byte in the word sends the scan to the byte-by-byte path.
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;   // no overlong forms
      if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;   // no overlong forms
      if (c == 0xF4) hi = 0x8F;   // nothing past U+10FFFF
    } else {
      // C0 and C1 could only start overlong two-byte forms, and F5..FF could only start values
      // past U+10FFFF.
      return p;  // 80..C1 (continuation or overlong lead) and F5..FF
    }
    // A sequence cut off by the end of the text is reported at its lead byte.
    if (static_cast<size_t>(end - p) < n) return p;
    if (p[1] < lo || p[1] > hi) return p;
    for (size_t i = 2; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return p;
    p += n;
  }
  return end;
}

namespace {

// Only the four XML whitespace characters count; form feed and vertical tab are ordinary text
// here.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Accepts any byte that is not whitespace or an XML delimiter, including '?' and every non-ASCII
// byte. Callers that must stop at '?' check for it themselves.
inline bool isNameChar(char c) {
  return !isSpace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'';
}

// The standard base64 alphabet. '=' and every other character give -1, and parseData handles
// padding before it calls this.
int8_t base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

enum class TagId { Plist, Dict, Array, Key, String, Data, Date, Integer, Real, True, False, Unknown };

// The switch on length limits the comparisons to names of the same size. Matching is
// case-sensitive, so <Plist> or <DICT> is Unknown and readStartTag refuses it.
TagId tagIdOf(std::string_view n) {
  switch (n.size()) {
    case 3:
      if (n == "key") return TagId::Key;
      break;
    case 4:
      if (n == "dict") return TagId::Dict;
      if (n == "data") return TagId::Data;
      if (n == "date") return TagId::Date;
      if (n == "real") return TagId::Real;
      if (n == "true") return TagId::True;
      break;
    case 5:
      if (n == "plist") return TagId::Plist;
      if (n == "array") return TagId::Array;
      if (n == "false") return TagId::False;
      break;
    case 6:
      if (n == "string") return TagId::String;
      break;
    case 7:
      if (n == "integer") return TagId::Integer;
      break;
  }
  return TagId::Unknown;
}

struct Tag {
  std::string_view name;
  TagId id;
  // Set by readStartTag only; peekTag always leaves it false.
  bool empty;      // <name/>
  const char *at;  // its '<'
};

// A recursive-descent reader over text already checked to be UTF-8. Each value is pushed on the
// builder's stack as soon as it is read, and containers are closed from a mark. Every error throws
// through fail, so nothing is returned half-built. text_ and bytes_ are scratch buffers reused by
// each element. A view that readText returns into text_ is valid only until the next readText,
// which is why every caller pushes it at once.
class XMLReader : TextReader {
 public:
  XMLReader(const char *bytes, size_t length, Builder &builder, bool fromUTF16)
      : TextReader(bytes, length), b_(builder), fromUTF16_(fromUTF16) {}

  CFTypeRef run() {
    // A UTF-8 byte-order mark is read over and is not counted as text.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    // A UTF-16 byte-order mark, or a zero in either of the first two bytes (as ASCII written in
    // UTF-16 would have), means the bytes are not UTF-8 and are refused here before any scanning.
    if (end_ - p_ >= 2 && ((uint8_t(p_[0]) == 0xFE && uint8_t(p_[1]) == 0xFF) ||
                           (uint8_t(p_[0]) == 0xFF && uint8_t(p_[1]) == 0xFE) || p_[0] == 0 || p_[1] == 0))
      fail(p_, "The property list is neither UTF-8 text nor UTF-16 text with a byte-order mark");
    // The whole text is validated once before it is parsed. Everything after this may treat the
    // bytes as UTF-8, and strings made straight from the input are valid UTF-8 as well.
    const uint8_t *bad = findInvalidUTF8(reinterpret_cast<const uint8_t *>(p_), reinterpret_cast<const uint8_t *>(end_));
    if (bad != reinterpret_cast<const uint8_t *>(end_))
      fail(reinterpret_cast<const char *>(bad), "Encountered an invalid UTF-8 byte sequence (0x%02X) on line %d",
           *bad, lineOf(reinterpret_cast<const char *>(bad)));

    prolog();
    if (p_ >= end_) fail(p_, "Encountered unexpected end of file on line %d: no property list found", lineOf(p_));
    if (*p_ != '<') failUnexpected();
    if (startsWith("</")) fail(p_, "Encountered a close tag without an open tag on line %d", lineOf(p_));

    // Only the name is looked at, and p_ does not move, so a root without a <plist> wrapper is
    // still read in full by parseValue.
    Tag t = peekTag();
    if (t.id == TagId::Plist) {
      Tag plist = readStartTag();
      if (plist.empty) fail(plist.at, "Encountered an empty <plist> on line %d", lineOf(plist.at));
      skipMisc();
      // Refuses <plist></plist>, a wrapper holding no object.
      if (startsWith("</")) fail(p_, "Encountered an empty <plist> on line %d", lineOf(p_));
      parseValue(1);
      skipMisc();
      // Only a start tag counts as a second object. A close tag falls through to readCloseTag,
      // which reports it if it is not </plist>.
      if (p_ < end_ && *p_ == '<' && !startsWith("</"))
        fail(p_, "Encountered a second object on line %d (a <plist> holds only one)", lineOf(p_));
      readCloseTag("plist", plist.at);
    } else {
      parseValue(1);  // a root without <plist> around it
    }
    skipMisc();
    // After the root, only whitespace, comments and processing instructions may follow.
    if (p_ < end_) fail(p_, "Encountered junk after the end of the property list on line %d", lineOf(p_));
    return b_.finish();
  }

 private:
  // Printable ASCII is quoted as a character. Any other byte is shown in hexadecimal, so control
  // bytes and partial UTF-8 never go into the message raw.
  [[noreturn]] void failUnexpected() {
    if (p_ >= end_) failEOF();
    uint8_t c = static_cast<uint8_t>(*p_);
    if (c >= 0x21 && c < 0x7F)
      fail(p_, "Encountered unexpected character '%c' on line %d", c, lineOf(p_));
    fail(p_, "Encountered unexpected character 0x%02X on line %d", c, lineOf(p_));
  }
  bool startsWith(const char *lit) const {
    size_t n = std::strlen(lit);
    return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, lit, n) == 0;
  }
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // "<!--" ... "-->"; "--" may not appear inside.
  void skipComment() {
    // p_ stands on "<!--". memchr jumps from one '-' to the next. A lone '-' is skipped; "--" must
    // be followed by '>'. For example, "<!-- a - b -->" ends at its "-->", while "<!-- a -- b -->"
    // and "<!-- a --->" are both refused. A dash closer than three bytes to the end cannot start
    // "-->", so the comment is reported as unterminated.
    const char *at = p_;
    p_ += 4;
    for (;;) {
      const char *dash = static_cast<const char *>(std::memchr(p_, '-', static_cast<size_t>(end_ - p_)));
      if (!dash || end_ - dash < 3) fail(at, "Encountered an unterminated comment on line %d", lineOf(at));
      if (dash[1] == '-') {
        if (dash[2] != '>') fail(dash, "Encountered \"--\" inside a comment on line %d", lineOf(dash));
        p_ = dash + 3;
        return;
      }
      p_ = dash + 1;
    }
  }

  // "<?target ...?>"; the declaration "<?xml ...?>" only at the very start.
  void skipPI(bool first) {
    // The target name stops at '?', so "<?xml?>" still has the target "xml". "<? ?>" has an empty
    // target and is refused.
    const char *at = p_;
    const char *q = p_ + 2;
    const char *nameEnd = q;
    while (nameEnd < end_ && isNameChar(*nameEnd) && *nameEnd != '?') ++nameEnd;
    std::string_view target(q, static_cast<size_t>(nameEnd - q));
    if (target.empty()) fail(at, "Encountered a malformed processing instruction on line %d", lineOf(at));
    const char *close = nullptr;
    // Finds the first "?>" after the target; the text in between is not parsed.
    for (const char *s = nameEnd; s + 1 < end_; ++s) {
      s = static_cast<const char *>(std::memchr(s, '?', static_cast<size_t>(end_ - s)));
      if (!s || s + 1 >= end_) break;
      if (s[1] == '>') {
        close = s;
        break;
      }
    }
    if (!close) fail(at, "Encountered an unterminated processing instruction on line %d", lineOf(at));
    // The target "xml" is reserved in any letter case (| 0x20 lowers ASCII letters), so "<?XML
    // ...?>" after the start is refused as a misplaced declaration.
    bool isXml = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
    if (isXml) {
      if (!first) fail(at, "Encountered an XML declaration that is not at the start, on line %d", lineOf(at));
      checkDeclaration(std::string_view(nameEnd, static_cast<size_t>(close - nameEnd)), at);
    }
    p_ = close + 2;
  }

  // Only UTF-8 (or its ASCII subset) is read.
  void checkDeclaration(std::string_view body, const char *at) {
    // Looks for "encoding" anywhere in the declaration and takes the first quoted value after it.
    // A declaration without an encoding is accepted, since XML then defaults to UTF-8.
    size_t pos = body.find("encoding");
    if (pos == std::string_view::npos) return;
    size_t q = body.find_first_of("\"'", pos);
    if (q == std::string_view::npos) fail(at, "Encountered a malformed XML declaration on line %d", lineOf(at));
    size_t qe = body.find(body[q], q + 1);
    if (qe == std::string_view::npos) fail(at, "Encountered a malformed XML declaration on line %d", lineOf(at));
    std::string enc(body.substr(q + 1, qe - q - 1));
    // ASCII letters are uppercased so that "utf-8" and "Utf-8" match.
    for (char &c : enc) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // UTF-16 names are accepted only when the caller converted the text from UTF-16. Otherwise the
    // declaration would contradict the bytes actually read.
    bool utf16 = fromUTF16_ && (enc == "UTF-16" || enc == "UTF-16BE" || enc == "UTF-16LE");
    // The value is echoed to at most 40 characters, so a long value cannot fill the 255-byte
    // message.
    if (enc != "UTF-8" && enc != "UTF8" && enc != "US-ASCII" && enc != "ASCII" && !utf16)
      fail(at, "Encountered the unsupported encoding \"%.40s\" on line %d (only UTF-8 and UTF-16 are read)",
           std::string(body.substr(q + 1, qe - q - 1)).c_str(), lineOf(at));
  }

  // <!DOCTYPE name [SYSTEM "..." | PUBLIC "..." "..."]>: read over, never fetched. An
  // internal subset is refused: it is where entity declarations would live.
  void skipDoctype() {
    // p_ stands on "<!DOCTYPE", which is nine bytes, and XML requires whitespace after it. Quoted
    // literals are skipped whole, so a '>' or '[' inside them neither ends the DOCTYPE nor refuses
    // it. Names and identifiers are read over, and nothing is fetched.
    const char *at = p_;
    p_ += 9;
    if (p_ >= end_ || !isSpace(*p_)) fail(at, "Encountered a malformed DOCTYPE on line %d", lineOf(at));
    for (;;) {
      skipSpace();
      if (p_ >= end_) fail(at, "Encountered an unterminated DOCTYPE on line %d", lineOf(at));
      char c = *p_;
      if (c == '>') {
        ++p_;
        return;
      }
      if (c == '[')
        fail(p_, "Encountered a DOCTYPE with an internal subset on line %d (document type definitions are not processed)",
             lineOf(p_));
      if (c == '"' || c == '\'') {
        const char *close = static_cast<const char *>(std::memchr(p_ + 1, c, static_cast<size_t>(end_ - p_ - 1)));
        if (!close) fail(at, "Encountered an unterminated DOCTYPE on line %d", lineOf(at));
        p_ = close + 1;
        continue;
      }
      if (!isNameChar(c)) fail(p_, "Encountered a malformed DOCTYPE on line %d", lineOf(p_));
      while (p_ < end_ && isNameChar(*p_) && *p_ != '[') ++p_;
    }
  }

  void prolog() {
    skipSpace();
    // A declaration needs a space or '?' after "<?xml", so "<?xml-stylesheet ...?>" is read as an
    // ordinary processing instruction.
    if (startsWith("<?xml") && end_ - p_ > 5 && (isSpace(p_[5]) || p_[5] == '?')) skipPI(true);
    bool sawDoctype = false;
    for (;;) {
      skipSpace();
      if (startsWith("<?")) {
        skipPI(false);
      } else if (startsWith("<!--")) {
        skipComment();
      } else if (startsWith("<!DOCTYPE")) {
        if (sawDoctype) fail(p_, "Encountered a second DOCTYPE on line %d", lineOf(p_));
        sawDoctype = true;
        skipDoctype();
      } else if (startsWith("<!")) {
        // Markup such as "<!ENTITY" or "<!ELEMENT" outside a DOCTYPE is refused, so no entity can
        // ever be declared.
        fail(p_, "Encountered a markup declaration outside a DOCTYPE on line %d (not accepted)", lineOf(p_));
      } else {
        // The first other character ends the prolog; run then checks that it starts the root
        // element.
        return;
      }
    }
  }

  // Whitespace, comments and processing instructions between elements.
  void skipMisc() {
    // Other "<!" markup, such as CDATA between elements, is left in place so that readStartTag
    // refuses it with its own message.
    for (;;) {
      skipSpace();
      if (p_ + 1 < end_ && p_[0] == '<') {
        if (p_[1] == '!' && startsWith("<!--")) {
          skipComment();
          continue;
        }
        if (p_[1] == '?') {
          skipPI(false);
          continue;
        }
      }
      return;
    }
  }

  // Reads only the name and leaves p_ where it was. run uses only the id, to decide whether the
  // root is wrapped in <plist>.
  Tag peekTag() {
    const char *save = p_;
    const char *q = p_ + 1;
    while (q < end_ && isNameChar(*q)) ++q;
    std::string_view name(p_ + 1, static_cast<size_t>(q - p_ - 1));
    p_ = save;
    return Tag{name, tagIdOf(name), false, save};
  }

  // At '<' of a start tag: reads the name and the attributes (checked, then ignored).
  Tag readStartTag() {
    Tag t;
    t.at = p_;
    ++p_;
    // '!', '?' or '/' right after '<' cannot start an element here: comments and processing
    // instructions were skipped by the caller, and close tags are handled separately.
    if (p_ < end_ && (*p_ == '!' || *p_ == '?' || *p_ == '/')) {
      if (startsWith("<![CDATA[") || startsWith("![CDATA[")) fail(t.at, "Encountered CDATA outside a string on line %d", lineOf(t.at));
      fail(t.at, "Encountered a malformed tag on line %d", lineOf(t.at));
    }
    const char *n = p_;
    while (p_ < end_ && isNameChar(*p_)) ++p_;
    t.name = std::string_view(n, static_cast<size_t>(p_ - n));
    if (t.name.empty()) fail(t.at, "Encountered a malformed tag on line %d", lineOf(t.at));
    t.id = tagIdOf(t.name);
    for (;;) {
      // sawSpace records whether whitespace came before this token, so an attribute must follow a
      // space: <dict a="1"b="2"> is refused.
      bool sawSpace = p_ < end_ && isSpace(*p_);
      skipSpace();
      if (p_ >= end_) failEOF();
      if (*p_ == '>') {
        ++p_;
        t.empty = false;
        break;
      }
      if (*p_ == '/') {
        if (p_ + 1 < end_ && p_[1] == '>') {
          p_ += 2;
          t.empty = true;
          break;
        }
        fail(p_, "Encountered a malformed tag on line %d", lineOf(p_));
      }
      // name="value"
      if (!sawSpace || !isNameChar(*p_)) fail(p_, "Encountered a malformed tag on line %d", lineOf(p_));
      while (p_ < end_ && isNameChar(*p_)) ++p_;
      skipSpace();
      if (p_ >= end_ || *p_ != '=') fail(p_, "Encountered a malformed attribute on line %d", lineOf(p_));
      ++p_;
      skipSpace();
      if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) fail(p_, "Encountered a malformed attribute on line %d", lineOf(p_));
      char quote = *p_++;
      const char *close = static_cast<const char *>(std::memchr(p_, quote, static_cast<size_t>(end_ - p_)));
      if (!close) failEOF();
      // '<' is not allowed inside an attribute value in XML. The value itself is never stored, so
      // an attribute such as plist's version has no effect.
      if (std::memchr(p_, '<', static_cast<size_t>(close - p_)))
        fail(p_, "Encountered '<' inside an attribute value on line %d", lineOf(p_));
      p_ = close + 1;
    }
    // An unknown tag is refused only after the whole tag has been read, so the message can name
    // it, cut to 40 characters.
    if (t.id == TagId::Unknown)
      fail(t.at, "Encountered unknown tag <%.*s> on line %d", static_cast<int>(std::min<size_t>(t.name.size(), 40)),
           t.name.data(), lineOf(t.at));
    return t;
  }

  // At "</": the close tag of name.
  void readCloseTag(std::string_view name, const char *openAt) {
    const char *at = p_;
    if (!startsWith("</")) {
      // At the end of the input, the error names the element left open and the line where it
      // opened.
      if (p_ >= end_) fail(openAt, "Encountered unexpected end of file: <%.*s> opened on line %d is not closed",
                           static_cast<int>(name.size()), name.data(), lineOf(openAt));
      failUnexpected();
    }
    p_ += 2;
    const char *n = p_;
    while (p_ < end_ && isNameChar(*p_)) ++p_;
    std::string_view got(n, static_cast<size_t>(p_ - n));
    // XML allows whitespace before the '>' of a close tag, as in "</dict >".
    skipSpace();
    if (got != name || p_ >= end_ || *p_ != '>')
      fail(at, "Close tag on line %d does not match open tag <%.*s> of line %d", lineOf(at),
           static_cast<int>(name.size()), name.data(), lineOf(openAt));
    ++p_;
  }

  // The text of an element up to its close tag: entities and CDATA sections decoded, comments
  // dropped, other markup refused. Points into the input when nothing needed decoding.
  std::string_view readText(const Tag &t, bool *stable) {
    // Fast path: when no '&' comes before the first '<' and that '<' begins a close tag, the value
    // is a view of the input itself and *stable is true. For example, <string>abc</string> needs
    // no copy. Any other content is decoded into text_ and *stable is false.
    const char *start = p_;
    const char *lt = static_cast<const char *>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
    if (!lt) fail(t.at, "Encountered unexpected end of file: <%.*s> opened on line %d is not closed",
                  static_cast<int>(t.name.size()), t.name.data(), lineOf(t.at));
    if (!std::memchr(start, '&', static_cast<size_t>(lt - start)) && end_ - lt > 1 && lt[1] == '/') {
      p_ = lt;
      readCloseTag(t.name, t.at);
      *stable = true;
      return std::string_view(start, static_cast<size_t>(lt - start));
    }
    *stable = false;
    text_.clear();
    for (;;) {
      const char *q = p_;
      while (q < end_ && *q != '<' && *q != '&') ++q;
      text_.append(p_, static_cast<size_t>(q - p_));
      p_ = q;
      if (p_ >= end_)
        fail(t.at, "Encountered unexpected end of file: <%.*s> opened on line %d is not closed",
             static_cast<int>(t.name.size()), t.name.data(), lineOf(t.at));
      if (*p_ == '&') {
        readEntity();
      } else if (startsWith("</")) {
        readCloseTag(t.name, t.at);
        return text_;
      } else if (startsWith("<![CDATA[")) {
        // CDATA content is taken verbatim, so "<![CDATA[a&b]]>" gives "a&b". Entities inside it
        // are not decoded.
        const char *body = p_ + 9;
        const char *close = nullptr;
        for (const char *s = body; (s = static_cast<const char *>(std::memchr(s, ']', static_cast<size_t>(end_ - s))));
             ++s) {
          if (end_ - s >= 3 && s[1] == ']' && s[2] == '>') {
            close = s;
            break;
          }
        }
        if (!close) fail(p_, "Encountered an unterminated CDATA section on line %d", lineOf(p_));
        text_.append(body, static_cast<size_t>(close - body));
        p_ = close + 3;
      } else if (startsWith("<!--")) {
        // Comments inside text are dropped, so "a<!--x-->b" reads as "ab". Processing instructions
        // are dropped the same way.
        skipComment();
      } else if (startsWith("<?")) {
        skipPI(false);
      } else {
        // Any start tag is refused, so a string, key or number can never hold an element.
        fail(p_, "Encountered an element inside <%.*s> on line %d", static_cast<int>(t.name.size()), t.name.data(),
             lineOf(p_));
      }
    }
  }

  // At '&': appends the character of a predefined entity or a character reference.
  void readEntity() {
    // The ';' must come within twelve bytes after '&'. A longer or missing name is refused as
    // malformed, and the search never runs through the rest of the text.
    const char *at = p_;
    const char *semi = nullptr;
    for (const char *s = p_ + 1; s < end_ && s - p_ <= 12; ++s) {
      if (*s == ';') {
        semi = s;
        break;
      }
    }
    if (!semi) fail(at, "Encountered a malformed entity reference on line %d", lineOf(at));
    std::string_view name(p_ + 1, static_cast<size_t>(semi - p_ - 1));
    p_ = semi + 1;
    if (name == "amp") return text_.push_back('&');
    if (name == "lt") return text_.push_back('<');
    if (name == "gt") return text_.push_back('>');
    if (name == "quot") return text_.push_back('"');
    if (name == "apos") return text_.push_back('\'');
    // "&#65;" and "&#x41;" both give 'A'; only a lowercase 'x' marks hexadecimal. from_chars takes
    // no sign, so "&#-1;" fails, and a value too large for 32 bits fails with an error code. Zero,
    // surrogates and values past U+10FFFF are refused because UTF-8 has no form for them.
    if (name.size() >= 2 && name[0] == '#') {
      uint32_t cp = 0;
      bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (!digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size() && cp != 0 &&
          cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        ps::appendUTF8(text_, cp);
        return;
      }
      fail(at, "Encountered an invalid character reference &%.*s; on line %d", static_cast<int>(name.size()),
           name.data(), lineOf(at));
    }
    fail(at, "Encountered unknown entity &%.*s; on line %d (only the predefined entities are known)",
         static_cast<int>(name.size()), name.data(), lineOf(at));
  }

  // Roughly the decimal exponent of a number's text (the position of its first significant
  // digit); only its sign matters, to tell an overflow from an underflow.
  static long decimalMagnitude(std::string_view d) {
    // For "1.5e400" this gives 1 integer digit plus 400, so 401: an overflow. For "0.0001e-400" it
    // gives 0 integer digits, 3 leading fraction zeros and -400, so -403: an underflow. A leading
    // "0" before the point is not counted, because no significant digit has been seen yet.
    long intDigits = 0, leadingFractionZeros = 0, exponent = 0;
    bool significant = false, fraction = false;
    size_t i = d[0] == '-' ? 1 : 0;
    for (; i < d.size(); ++i) {
      char c = d[i];
      if (c == '.') {
        fraction = true;
      } else if (c >= '0' && c <= '9') {
        if (c != '0') significant = true;
        if (!fraction && significant) ++intDigits;
        if (fraction && !significant) ++leadingFractionZeros;
      } else {
        break;
      }
    }
    // i stops at the first character that is neither a digit nor '.', the exponent letter.
    // from_chars reads no leading '+', so a '+' is stepped over.
    if (i + 1 < d.size()) {
      long e = 0;
      std::from_chars(d.data() + i + 1 + (d[i + 1] == '+'), d.data() + d.size(), e);
      exponent = e;
    }
    return (intDigits > 0 ? intDigits : -leadingFractionZeros) + exponent;
  }

  // Trims only XML whitespace, so that text such as "<integer> 5 </integer>" is read.
  static std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
  }

  // An optional sign, then "0x" or "0X" for hexadecimal followed by at least one digit, read into
  // an unsigned magnitude. For example, "-9223372036854775808" (magnitude 2^63) becomes INT64_MIN.
  // "18446744073709551615" goes to pushUnsigned. "-9223372036854775809" and anything past 2^64 - 1
  // go to pushOutOfRange. A second sign, as in "+-5", is refused by from_chars.
  void parseInteger(const Tag &t) {
    if (t.empty) fail(t.at, "Encountered an empty <integer> on line %d", lineOf(t.at));
    bool stable;
    std::string_view s = trim(readText(t, &stable));
    if (s.empty()) fail(t.at, "Encountered an empty <integer> on line %d", lineOf(t.at));
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || r.ptr != s.data() + s.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
      fail(t.at, "Could not interpret <integer> on line %d", lineOf(t.at));
    if (r.ec == std::errc::result_out_of_range || (negative && magnitude > uint64_t(INT64_MAX) + 1)) {
      // Beyond what numbers hold: a lenient read keeps an approximate real and counts it.
      std::string digits(s);
      // strtod reads hexadecimal when it has a "0x" prefix, so the prefix removed above is put
      // back.
      double approximate = base == 16 ? std::strtod(("0x" + digits).c_str(), nullptr) : std::strtod(digits.c_str(), nullptr);
      if (!b_.pushOutOfRange(negative ? -approximate : approximate))
        fail(t.at, "Encountered an <integer> out of the 64-bit range on line %d", lineOf(t.at));
      return;
    }
    if (!negative && magnitude > uint64_t(INT64_MAX)) {
      if (!b_.pushUnsigned(magnitude)) failNoMemory();
      return;
    }
    // The negation is done on the unsigned value, so a magnitude of 2^63 wraps to exactly the bit
    // pattern of INT64_MIN with no signed overflow.
    int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (!b_.pushInteger(v)) failNoMemory();
  }

  void parseReal(const Tag &t) {
    if (t.empty) fail(t.at, "Encountered an empty <real> on line %d", lineOf(t.at));
    bool stable;
    std::string_view s = trim(readText(t, &stable));
    if (s.empty()) fail(t.at, "Encountered an empty <real> on line %d", lineOf(t.at));
    // Only texts shorter than sixteen bytes can be a special spelling, and the longest spelling,
    // "+infinity", has nine. Matching is case-insensitive, so "NaN" and "-INF" are read.
    char lower[16];
    double v = 0;
    bool done = false;
    if (s.size() < sizeof lower) {
      for (size_t i = 0; i < s.size(); ++i) lower[i] = static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
      std::string_view l(lower, s.size());
      if (l == "nan" || l == "+nan" || l == "-nan") {
        v = std::numeric_limits<double>::quiet_NaN();
        done = true;
      } else if (l == "inf" || l == "+inf" || l == "infinity" || l == "+infinity") {
        v = std::numeric_limits<double>::infinity();
        done = true;
      } else if (l == "-inf" || l == "-infinity") {
        v = -std::numeric_limits<double>::infinity();
        done = true;
      }
    }
    if (!done) {
      std::string_view d = s;
      bool plus = !d.empty() && d[0] == '+';
      if (plus) d.remove_prefix(1);
      // from_chars reads no leading '+', so one '+' is removed first. What is left may not start
      // with another sign, and a '-' after a '+' is refused too. A lone "-", "--" and "-+" are
      // refused as well.
      if (d.empty() || d[0] == '+' || (d[0] == '-' && (plus || d.size() < 2 || d[1] == '+' || d[1] == '-')))
        fail(t.at, "Could not interpret <real> on line %d", lineOf(t.at));
      auto r = std::from_chars(d.data(), d.data() + d.size(), v, std::chars_format::general);
      if (r.ptr != d.data() + d.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        fail(t.at, "Could not interpret <real> on line %d", lineOf(t.at));
      // Out of range: the text still means a value, rounded to infinity or to zero.
      if (r.ec == std::errc::result_out_of_range) v = (d[0] == '-' ? -1 : 1) * (decimalMagnitude(d) > 0 ? HUGE_VAL : 0.0);
    }
    if (!b_.pushReal(v)) failNoMemory();
  }

  // YYYY-MM-DDTHH:MM:SSZ in UTC (the year may have a sign and more or fewer digits).
  void parseDate(const Tag &t) {
    if (t.empty) fail(t.at, "Encountered an empty <date> on line %d", lineOf(t.at));
    bool stable;
    std::string_view s = trim(readText(t, &stable));
    auto bad = [&]() { fail(t.at, "Could not interpret <date> on line %d", lineOf(t.at)); };
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t year = 0;
    size_t yd = 0;
    // At most nine year digits are read; any extra digit then fails the '-' check in two().
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && yd < 9) {
      year = year * 10 + (s[i++] - '0');
      ++yd;
    }
    if (yd == 0) bad();
    if (negative) year = -year;
    // Each field is its separator followed by exactly two digits, so "2024-1-05" is refused.
    auto two = [&](char sep) -> int {
      if (i + 3 > s.size() || s[i] != sep || s[i + 1] < '0' || s[i + 1] > '9' || s[i + 2] < '0' || s[i + 2] > '9') bad();
      int v = (s[i + 1] - '0') * 10 + (s[i + 2] - '0');
      i += 3;
      return v;
    };
    int month = two('-'), day = two('-'), hour = two('T'), minute = two(':'), second = two(':');
    // The text must end with a single 'Z'. Fractional seconds and zone offsets are refused.
    if (i + 1 != s.size() || s[i] != 'Z') bad();
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets 29 days only in leap years, so 2023-02-29 is refused. A second of 60 (a leap
    // second) is refused as well.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && calendar::isLeapYear(year) ? 1 : 0) ||
        hour > 23 || minute > 59 || second > 59)
      bad();
    int64_t days = calendar::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The seconds count from 1970. Subtracting the 1970-to-2001 interval gives CFAbsoluteTime,
    // which counts from 2001, so 2001-01-01T00:00:00Z reads as 0. With at most nine year digits,
    // the seconds stay near 3e16 at most, well inside int64_t.
    double at = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) - kCFAbsoluteTimeIntervalSince1970;
    if (!b_.pushDate(at)) failNoMemory();
  }

  // Base64, whitespace anywhere, padding optional.
  void parseData(const Tag &t) {
    std::string_view s;
    bool stable;
    // An empty <data/> gives empty data.
    if (!t.empty) s = readText(t, &stable);
    bytes_.clear();
    bytes_.reserve(s.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    // Each character adds six bits to acc, and a byte is emitted whenever eight are ready. For
    // "TWE=": T (19) and W (22) make 12 bits, giving 'M' with 4 bits left. E (4) brings 10 bits,
    // giving 'a' with 2 bits left, and '=' counts one pad. The result is "Ma".
    for (char ch : s) {
      uint8_t c = static_cast<uint8_t>(ch);
      if (isSpace(ch)) continue;
      if (c == '=') {
        ++pad;
        continue;
      }
      int8_t v = base64Value(c);
      // A data character after any '=' is refused, so padding may only come at the end.
      if (v < 0 || pad) fail(t.at, "Could not interpret <data> on line %d", lineOf(t.at));
      acc = (acc << 6) | static_cast<uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes_.push_back(static_cast<uint8_t>(acc >> bits));
      }
    }
    // A lone sixth-bit group cannot end base64 text; padding may not exceed what is missing.
    if (bits >= 6 || pad > 2) fail(t.at, "Could not interpret <data> on line %d", lineOf(t.at));
    if (!b_.pushData(bytes_.data(), bytes_.size())) failNoMemory();
  }

  // Both <true/> and <true> </true> are accepted; any other text inside is refused.
  void parseBoolean(const Tag &t, bool value) {
    if (!t.empty) {
      bool stable;
      if (!trim(readText(t, &stable)).empty())
        fail(t.at, "Encountered text inside <%s/> on line %d", value ? "true" : "false", lineOf(t.at));
    }
    if (!b_.pushBoolean(value)) failNoMemory();
  }

  void parseString(const Tag &t, bool key) {
    if (t.empty) {
      // <string/> and <key/> give the empty string. The literal stays in place for the whole read,
      // so it is stable.
      if (!b_.pushString("", 0, key, true)) failNoMemory();
      return;
    }
    bool stable;
    std::string_view s = readText(t, &stable);
    // key tells the builder to share the string among equal keys. stable lets it keep a pointer
    // into the input, but only when readText did not decode into text_.
    if (!b_.pushString(s.data(), s.size(), key, stable)) failNoMemory();
  }

  void parseValue(int depth) {
    if (p_ >= end_) failEOF();
    if (*p_ != '<') failUnexpected();
    if (startsWith("</")) fail(p_, "Encountered a close tag where a value belongs, on line %d", lineOf(p_));
    Tag t = readStartTag();
    switch (t.id) {
      case TagId::Dict:
      case TagId::Array: {
        // The root is depth 1, so with kMaxDepth 512 a container at depth 513 is refused before
        // any recursion. Leaves never recurse, so they need no check.
        if (depth > kMaxDepth)
          fail(t.at, "Encountered containers nested deeper than %d levels on line %d", kMaxDepth, lineOf(t.at));
        // The mark is taken before the children are pushed. Closing replaces everything above it
        // with the one container, and <dict/> or <array/> give an empty one.
        size_t mark = b_.mark();
        if (!t.empty) {
          if (t.id == TagId::Dict)
            parseDictionaryBody(t, depth);
          else
            parseArrayBody(t, depth);
        }
        if (!(t.id == TagId::Dict ? b_.closeDictionary(mark) : b_.closeArray(mark))) failNoMemory();
        return;
      }
      case TagId::String:
        return parseString(t, false);
      case TagId::Integer:
        return parseInteger(t);
      case TagId::Real:
        return parseReal(t);
      case TagId::Date:
        return parseDate(t);
      case TagId::Data:
        return parseData(t);
      case TagId::True:
        return parseBoolean(t, true);
      case TagId::False:
        return parseBoolean(t, false);
      case TagId::Key:
        fail(t.at, "Encountered <key> outside a dictionary on line %d", lineOf(t.at));
      case TagId::Plist:
        fail(t.at, "Encountered <plist> inside a property list on line %d", lineOf(t.at));
      case TagId::Unknown:
        break;
    }
    fail(t.at, "Encountered unknown tag on line %d", lineOf(t.at));
  }

  void parseArrayBody(const Tag &open, int depth) {
    for (;;) {
      skipMisc();
      // At the end of the input, readCloseTag is what throws, naming the open tag and its line.
      if (p_ >= end_) readCloseTag(open.name, open.at);  // reports the missing close tag
      if (*p_ != '<') failUnexpected();
      if (p_ + 1 < end_ && p_[1] == '/') return readCloseTag(open.name, open.at);
      parseValue(depth + 1);
    }
  }

  // Pushes key, value, key, value on the builder's stack, the order closeDictionary takes them in.
  // Only <key> may stand where a key belongs.
  void parseDictionaryBody(const Tag &open, int depth) {
    for (;;) {
      skipMisc();
      if (p_ >= end_) readCloseTag(open.name, open.at);
      if (*p_ != '<') failUnexpected();
      if (p_ + 1 < end_ && p_[1] == '/') return readCloseTag(open.name, open.at);
      Tag k = readStartTag();
      if (k.id != TagId::Key) fail(k.at, "Found non-key <%.*s> inside <dict> on line %d",
                                   static_cast<int>(k.name.size()), k.name.data(), lineOf(k.at));
      parseString(k, true);
      skipMisc();
      if (p_ >= end_) failEOF();
      // A close tag right after a key means the pair has no value, and the error names the line of
      // the key.
      if (p_ + 1 < end_ && p_[0] == '<' && p_[1] == '/')
        fail(k.at, "Value missing for key inside <dict> on line %d", lineOf(k.at));
      parseValue(depth + 1);
    }
  }

  Builder &b_;
  bool fromUTF16_;
  // Scratch text shared by readText and readEntity; it is cleared for each element.
  std::string text_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

// Unlike readOpenStep, this reader leaves key comparison by pointer on: every key here goes
// through parseString as a key, so equal keys are already the same object.
CFTypeRef readXML(const uint8_t *bytes, size_t length, Builder &builder, bool fromUTF16) {
  XMLReader reader(reinterpret_cast<const char *>(bytes), length, builder, fromUTF16);
  return reader.run();
}

}  // namespace ps::plist
