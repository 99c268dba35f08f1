// CFStringFormat.cpp: printf-style formatting into strings, with %@ for objects, the
// UniChar forms %C and %S, and positional arguments (%1$@).
#include "CFStringInternal.hpp"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <unicode/utf16.h>

namespace {

// Length modifiers as parsed. 'q' is stored as ll, and the upper-case forms D, U and O are stored
// with l.
enum class Len : uint8_t { None, hh, h, l, ll, j, z, t, L };
// Selects the va_arg type used to fetch each argument. Unused marks an argument index that no
// conversion claimed.
enum class ArgType : uint8_t { Unused, Int, Long, LongLong, IntMax, Size, PtrDiff, Double, LongDouble, Pointer };

// One % sequence with the literal text before it. parse always ends the list with one extra Spec
// whose conv is 0 and which carries only the trailing text.
struct Spec {
  size_t litBegin = 0, litEnd = 0;  // literal text before the conversion, in format units
  // The whole % sequence, so a sequence that cannot be rendered can be copied back as it was
  // written.
  size_t specBegin = 0, specEnd = 0;
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  // -1 means the value was not written. A bare '.' sets precision to 0.
  int width = -1, precision = -1;
  int widthArg = -1, precisionArg = -1, valueArg = -1;  // argument indexes, -1 when none
  int widthPos = 0, precisionPos = 0, valuePos = 0;     // 1-based positions written as N$
  bool widthStar = false, precisionStar = false;
  Len len = Len::None;
  char conv = 0;  // 0: only literal text (the tail of the format)
};

// Holds one fetched argument. Every integer kind is widened into ll, and the member that is read
// depends on the ArgType recorded for that index.
union ArgValue {
  long long ll;
  long double ld;
  double d;
  const void *p;
};

// Gives the va_arg type for a conversion. hh and h fall into the default branch because those
// arguments arrive promoted to int. An unknown conv gives Unused.
ArgType typeFor(const Spec &s) {
  switch (s.conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      switch (s.len) {
        case Len::l: return ArgType::Long;
        case Len::ll: return ArgType::LongLong;
        case Len::j: return ArgType::IntMax;
        case Len::z: return ArgType::Size;
        case Len::t: return ArgType::PtrDiff;
        default: return ArgType::Int;
      }
    case 'c':
    case 'C':
      return ArgType::Int;  // char, UniChar and wint_t all arrive as int
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return s.len == Len::L ? ArgType::LongDouble : ArgType::Double;
    case 's':
    case 'S':
    case '@':
    case 'p':
    case 'n':
      return ArgType::Pointer;
    default:
      return ArgType::Unused;
  }
}

// Reads decimal digits at i and advances i past them. It returns false, leaving out untouched,
// when no digit is there. The value is clamped while reading: "999999" yields 100000.
bool readNumber(const UniChar *f, size_t n, size_t &i, int &out) {
  if (i >= n || f[i] < '0' || f[i] > '9') return false;
  long v = 0;
  while (i < n && f[i] >= '0' && f[i] <= '9') {
    v = v * 10 + (f[i] - '0');
    if (v > 100000) v = 100000;  // widths and positions beyond this are not meaningful
    ++i;
  }
  out = static_cast<int>(v);
  return true;
}

// A position written as "N$" at i; 0 when there is none (i is left unchanged).
int readPosition(const UniChar *f, size_t n, size_t &i) {
  // Reads into a copy so that i moves only when a complete N$ is found. "3x" and "0$" leave i
  // where it was and return 0.
  size_t j = i;
  int v = 0;
  if (readNumber(f, n, j, v) && j < n && f[j] == '$' && v > 0) {
    i = j + 1;
    return v;
  }
  return 0;
}

// Parses the format into conversions and the literal text before each; a % sequence that
// is not a conversion is kept as text.
void parse(const UniChar *f, size_t n, std::vector<Spec> &specs) {
  // Start of the literal text that is not yet attached to a spec.
  size_t lit = 0;
  size_t i = 0;
  while (i < n) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    Spec s;
    s.litBegin = lit;
    s.litEnd = i;
    s.specBegin = i;
    ++i;
    // "%%" becomes its own spec, and rendering it outputs a single '%'.
    if (i < n && f[i] == '%') {
      s.conv = '%';
      s.specEnd = ++i;
      specs.push_back(s);
      lit = i;
      continue;
    }
    // The position has to come before the flags, as in "%2$-5d".
    s.valuePos = readPosition(f, n, i);
    for (bool more = true; more && i < n;) {
      switch (f[i]) {
        case '-': s.minus = true; ++i; break;
        case '+': s.plus = true; ++i; break;
        case ' ': s.space = true; ++i; break;
        case '#': s.hash = true; ++i; break;
        case '0': s.zero = true; ++i; break;
        // The grouping flag is consumed so that it does not end the flag loop.
        case '\'': ++i; break;  // grouping: not applied
        default: more = false;
      }
    }
    if (i < n && f[i] == '*') {
      ++i;
      s.widthStar = true;
      s.widthPos = readPosition(f, n, i);
    } else {
      // Width stays -1 when there are no digits. A leading 0 was already taken as a flag, so
      // "%05d" gives zero plus width 5.
      readNumber(f, n, i, s.width);
    }
    if (i < n && f[i] == '.') {
      ++i;
      // Covers "%.f", which means precision 0 rather than no precision.
      s.precision = 0;
      if (i < n && f[i] == '*') {
        ++i;
        s.precisionStar = true;
        s.precisionPos = readPosition(f, n, i);
      } else {
        readNumber(f, n, i, s.precision);
      }
    }
    if (i < n) {
      switch (f[i]) {
        case 'h':
          ++i;
          if (i < n && f[i] == 'h') {
            ++i;
            s.len = Len::hh;
          } else {
            s.len = Len::h;
          }
          break;
        case 'l':
          ++i;
          if (i < n && f[i] == 'l') {
            ++i;
            s.len = Len::ll;
          } else {
            s.len = Len::l;
          }
          break;
        case 'q': ++i; s.len = Len::ll; break;
        case 'j': ++i; s.len = Len::j; break;
        case 'z': ++i; s.len = Len::z; break;
        case 't': ++i; s.len = Len::t; break;
        case 'L': ++i; s.len = Len::L; break;
        default: break;
      }
    }
    // The < 0x80 test stops the cast to char from turning a non-ASCII unit into an ASCII
    // conversion letter.
    if (i < n && f[i] < 0x80 && strchr("diouxXcCsS@pnfFeEgGaAD UO", static_cast<char>(f[i])) && f[i] != ' ') {
      char c = static_cast<char>(f[i]);
      // The old upper-case forms of the integer conversions.
      if (c == 'D') {
        c = 'd';
        s.len = Len::l;
      } else if (c == 'U') {
        c = 'u';
        s.len = Len::l;
      } else if (c == 'O') {
        c = 'o';
        s.len = Len::l;
      }
      s.conv = c;
      ++i;
    } else {
      // Not a conversion: the text is kept as it stands.
      s.conv = '?';
    }
    // For an unknown letter, parsing stops in front of it. "%y" therefore spans only "%", and "y"
    // becomes part of the next literal, so the output is still "%y".
    s.specEnd = i;
    specs.push_back(s);
    lit = i;
  }
  // The text after the last % sequence, or the whole format when it has none.
  Spec tail;
  tail.litBegin = lit;
  tail.litEnd = n;
  specs.push_back(tail);
}

void appendASCII(std::vector<UniChar> &out, const char *s, size_t n) {
  // Each byte is widened through unsigned char, so bytes 0x80–0xFF map to code units 0x80–0xFF.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
}

// Pads with spaces only; the zero flag has no effect here. Width 5 with text "ab" gives "   ab",
// or "ab   " with '-'.
void pad(std::vector<UniChar> &out, const std::vector<UniChar> &text, const Spec &s) {
  size_t w = s.width > 0 ? static_cast<size_t>(s.width) : 0;
  size_t fill = w > text.size() ? w - text.size() : 0;
  if (!s.minus) out.insert(out.end(), fill, ' ');
  out.insert(out.end(), text.begin(), text.end());
  if (s.minus) out.insert(out.end(), fill, ' ');
}

// C-string bytes as text: UTF-8 when they are valid UTF-8, else the system encoding,
// else MacRoman (which takes every byte).
void decodeCString(const char *p, size_t n, std::vector<UniChar> &text) {
  // UTF-8 is tried first, then the system encoding. MacRoman is the last resort because it accepts
  // any byte.
  const auto *b = reinterpret_cast<const UInt8 *>(p);
  if (ps::str::decode(kCFStringEncodingUTF8, b, n, false, text)) return;
  if (ps::str::decode(ps::str::systemEncoding(), b, n, false, text)) return;
  ps::str::decode(kCFStringEncodingMacRoman, b, n, false, text);
}

// Rebuilds a C format from the parsed flags and prints it with snprintf. For "%5hhd" with 300, sv
// becomes (signed char)300 = 44 and the format becomes "%5lld", giving "   44".
void renderNumber(std::vector<UniChar> &out, const Spec &s, const ArgValue &v, ArgType t) {
  std::string f = "%";
  if (s.minus) f += '-';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.hash) f += '#';
  if (s.zero) f += '0';
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) f += "." + std::to_string(s.precision);
  bool isInt = strchr("diouxX", s.conv) != nullptr;
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  // Integers are printed through long long after narrowing to the argument's own type.
  long long sv = v.ll;
  unsigned long long uv = static_cast<unsigned long long>(v.ll);
  if (isInt) {
    switch (s.len) {
      case Len::hh:
        sv = static_cast<signed char>(v.ll);
        uv = static_cast<unsigned char>(v.ll);
        break;
      case Len::h:
        sv = static_cast<short>(v.ll);
        uv = static_cast<unsigned short>(v.ll);
        break;
      case Len::None:
        sv = static_cast<int>(v.ll);
        uv = static_cast<unsigned int>(v.ll);
        break;
      default:
        break;
    }
    // sv and uv are long long, so every integer conversion is printed with ll whatever its own
    // length was.
    f += "ll";
  } else if (t == ArgType::LongDouble) {
    f += 'L';
  }
  f += s.conv;
  auto print = [&](char *buf, size_t size) {
    if (isInt) return isSigned ? snprintf(buf, size, f.c_str(), sv) : snprintf(buf, size, f.c_str(), uv);
    if (t == ArgType::LongDouble) return snprintf(buf, size, f.c_str(), v.ld);
    return snprintf(buf, size, f.c_str(), v.d);
  };
  char buf[512];
  // The 512-byte stack buffer covers most output. When snprintf reports a longer length n, the
  // value is printed again into a heap buffer of n+1 bytes.
  int n = print(buf, sizeof buf);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    appendASCII(out, buf, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  print(big.data(), big.size());
  appendASCII(out, big.data(), static_cast<size_t>(n));
}

// Converts one argument to UTF-16 text according to its conversion and appends it to out. Numeric
// conversions go through renderNumber.
void render(std::vector<UniChar> &out, const Spec &s, const ArgValue &v, ArgType t) {
  std::vector<UniChar> text;
  switch (s.conv) {
    case '@': {
      const void *obj = v.p;
      // CFRef holds the copied description. A null object, or one with no readable description,
      // prints "(null)".
      ps::CFRef<CFStringRef> d(obj ? CFCopyDescription(obj) : nullptr);
      const __CFString *ds = ps::str::get(d.get());
      if (ds) text.assign(ds->units().begin(), ds->units().end());
      else appendASCII(text, "(null)", 6);
      // Precision truncates the description in UTF-16 units.
      if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) text.resize(static_cast<size_t>(s.precision));
      pad(out, text, s);
      return;
    }
    case 's': {
      if (!v.p) {
        appendASCII(text, "(null)", 6);
      } else if (s.len == Len::l) {
        const auto *w = static_cast<const wchar_t *>(v.p);
        // Here precision counts wchar_t elements, not output units, so one element can become two
        // units.
        for (size_t i = 0; w[i] && (s.precision < 0 || i < static_cast<size_t>(s.precision)); ++i) {
          UInt32 cp = static_cast<UInt32>(w[i]);
          // Values past U+10FFFF become U+FFFD. Those above U+FFFF become a surrogate pair, for
          // example U+1F600 becomes D83D DE00.
          if (cp > 0x10FFFF) cp = 0xFFFD;
          if (cp > 0xFFFF) {
            text.push_back(U16_LEAD(cp));
            text.push_back(U16_TRAIL(cp));
          } else {
            text.push_back(static_cast<UniChar>(cp));
          }
        }
      } else {
        const char *p = static_cast<const char *>(v.p);
        // strnlen lets a precision limit a byte array that has no terminating NUL.
        size_t n = s.precision >= 0 ? strnlen(p, static_cast<size_t>(s.precision)) : strlen(p);
        // A precision may cut a multi-byte UTF-8 character: drop the partial tail.
        size_t keep = n;
        std::vector<UniChar> probe;
        // When the precision cuts through a UTF-8 character, up to 3 trailing bytes are dropped.
        // Precision 4 on "ab€" (61 62 E2 82 AC) takes 4 bytes, which fail to decode, then 3 bytes,
        // which also fail, then 2 bytes, which succeed, so the text is "ab".
        if (s.precision >= 0 && !ps::str::decode(kCFStringEncodingUTF8, reinterpret_cast<const UInt8 *>(p), n, false, probe))
          for (size_t cut = 1; cut <= 3 && cut < n; ++cut)
            if (ps::str::decode(kCFStringEncodingUTF8, reinterpret_cast<const UInt8 *>(p), n - cut, false, probe)) {
              keep = n - cut;
              break;
            }
        decodeCString(p, keep, text);
      }
      pad(out, text, s);
      return;
    }
    case 'S': {
      const auto *u = static_cast<const UniChar *>(v.p);
      if (!u) {
        appendASCII(text, "(null)", 6);
      } else {
        for (size_t i = 0; u[i] && (s.precision < 0 || i < static_cast<size_t>(s.precision)); ++i) text.push_back(u[i]);
      }
      pad(out, text, s);
      return;
    }
    case 'C':
      // %C takes the low 16 bits as a single code unit.
      text.push_back(static_cast<UniChar>(v.ll));
      pad(out, text, s);
      return;
    case 'c':
      if (s.len == Len::l) {
        UInt32 cp = static_cast<UInt32>(v.ll);
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp > 0xFFFF) {
          text.push_back(U16_LEAD(cp));
          text.push_back(U16_TRAIL(cp));
        } else {
          text.push_back(static_cast<UniChar>(cp));
        }
      } else {
        // A single %c byte goes through the same encoding fallback as %s.
        char ch = static_cast<char>(v.ll);
        decodeCString(&ch, 1, text);
      }
      pad(out, text, s);
      return;
    case 'p': {
      char buf[32];
      // A pointer is printed as 0x followed by lower-case hex, and then padded like text.
      int n = snprintf(buf, sizeof buf, "0x%lx", reinterpret_cast<unsigned long>(v.p));
      appendASCII(text, buf, static_cast<size_t>(n));
      pad(out, text, s);
      return;
    }
    case 'n':
      return;  // writes nothing back: a format must not be able to store through a pointer
    default:
      renderNumber(out, s, v, t);
      return;
  }
}

}  // namespace

// Works in passes: parse the format, give each conversion argument indexes and types, fetch all
// arguments in index order, then render the literals and conversions into out.
bool ps::str::formatAppend(std::vector<UniChar> &out, const __CFString *format, va_list args) {
  const UniChar *f = format->chars();
  size_t n = static_cast<size_t>(format->length());
  std::vector<Spec> specs;
  parse(f, n, specs);

  // Argument indexes: positional when the format says N$, else in order of appearance.
  bool positional = false;
  // If any spec uses N$, indexes come only from positions. Specs with no position then keep index
  // -1 and are copied as written.
  for (const Spec &s : specs)
    if (s.valuePos || s.widthPos || s.precisionPos) positional = true;
  std::vector<ArgType> types;
  // Grows types to cover the index. The first type claimed for an index is the one kept.
  auto claim = [&types](int index, ArgType t) {
    if (index < 0) return;
    if (types.size() <= static_cast<size_t>(index)) types.resize(static_cast<size_t>(index) + 1, ArgType::Unused);
    if (types[static_cast<size_t>(index)] == ArgType::Unused) types[static_cast<size_t>(index)] = t;
  };
  int next = 0;
  for (Spec &s : specs) {
    if (!s.conv || s.conv == '%' || s.conv == '?') continue;
    if (positional) {
      if (s.widthStar) s.widthArg = s.widthPos - 1;
      if (s.precisionStar) s.precisionArg = s.precisionPos - 1;
      s.valueArg = s.valuePos - 1;
    } else {
      // "%*.*f" takes width from index 0, precision from 1 and the value from 2.
      if (s.widthStar) s.widthArg = next++;
      if (s.precisionStar) s.precisionArg = next++;
      s.valueArg = next++;
    }
    claim(s.widthArg, ArgType::Int);
    claim(s.precisionArg, ArgType::Int);
    claim(s.valueArg, typeFor(s));
  }

  // Fetch every argument once, in order.
  std::vector<ArgValue> values(types.size());
  va_list ap;
  // Works on a copy so that the caller's list is left unconsumed. A va_list can only be read
  // forward, which is why every type is known before any fetch.
  va_copy(ap, args);
  for (size_t k = 0; k < types.size(); ++k) {
    ArgValue &v = values[k];
    v.ll = 0;
    switch (types[k]) {
      // A gap is still fetched as an int, so the arguments at later indexes stay in line.
      case ArgType::Unused:  // a gap in the positions: assume an int
      case ArgType::Int: v.ll = va_arg(ap, int); break;
      case ArgType::Long: v.ll = va_arg(ap, long); break;
      case ArgType::LongLong: v.ll = va_arg(ap, long long); break;
      case ArgType::IntMax: v.ll = static_cast<long long>(va_arg(ap, intmax_t)); break;
      case ArgType::Size: v.ll = static_cast<long long>(va_arg(ap, size_t)); break;
      case ArgType::PtrDiff: v.ll = static_cast<long long>(va_arg(ap, ptrdiff_t)); break;
      case ArgType::Double: v.d = va_arg(ap, double); break;
      case ArgType::LongDouble: v.ld = va_arg(ap, long double); break;
      case ArgType::Pointer: v.p = va_arg(ap, const void *); break;
    }
  }
  va_end(ap);

  for (const Spec &s0 : specs) {
    // Each spec's literal text is copied before its conversion, and the tail spec copies only its
    // text.
    out.insert(out.end(), f + s0.litBegin, f + s0.litEnd);
    if (!s0.conv) continue;
    if (s0.conv == '%') {
      out.push_back('%');
      continue;
    }
    // Unknown sequences, and conversions that got no index, reappear exactly as written.
    if (s0.conv == '?' || s0.valueArg < 0) {
      out.insert(out.end(), f + s0.specBegin, f + s0.specEnd);
      continue;
    }
    Spec s = s0;
    if (s.widthArg >= 0) {
      // A negative width argument means left-justify, as in printf: -7 sets '-' and width 7. Large
      // widths are capped at 100000.
      long w = static_cast<int>(values[static_cast<size_t>(s.widthArg)].ll);
      if (w < 0) {
        s.minus = true;
        w = -w;
      }
      s.width = static_cast<int>(w > 100000 ? 100000 : w);
    }
    if (s.precisionArg >= 0) {
      int p = static_cast<int>(values[static_cast<size_t>(s.precisionArg)].ll);
      // A negative precision argument acts as if no precision had been given.
      s.precision = p < 0 ? -1 : (p > 100000 ? 100000 : p);
    }
    size_t idx = static_cast<size_t>(s.valueArg);
    render(out, s, values[idx], types[idx]);
  }
  // Every path returns true.
  return true;
}

// ---- The exported calls ----------------------------------------------------------------

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  // The allocator and the options dictionary are not used. A format that does not resolve to a
  // string yields null.
  const __CFString *f = ps::str::get(format);
  if (!f) return nullptr;
  PS_GUARD_BEGIN
  std::vector<UniChar> out;
  if (!ps::str::formatAppend(out, f, arguments)) return nullptr;
  // Builds a new string from the formatted UTF-16 units.
  return ps::str::make(std::move(out), false);
  PS_GUARD_END(nullptr)
}

// Variadic form: packs the arguments and calls the va_list version.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list ap;
  va_start(ap, format);
  CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, ap);
  va_end(ap);
  return s;
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                      va_list arguments) {
  // Nothing happens unless both the target and the format resolve.
  __CFString *s = ps::str::getMutable(theString);
  const __CFString *f = ps::str::get(format);
  if (!s || !f) return;
  PS_GUARD_BEGIN
  std::vector<UniChar> out;
  // Formatting goes into a separate buffer first, so the whole format has been read before the
  // target's text is edited, even when the format is the target itself.
  if (!ps::str::formatAppend(out, f, arguments)) return;
  std::vector<UniChar> &t = s->editText();
  t.insert(t.end(), out.begin(), out.end());
  PS_GUARD_END_VOID
}

// Variadic form of the append call; it ends the list after the append returns.
void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list ap;
  va_start(ap, format);
  CFStringAppendFormatAndArguments(theString, formatOptions, format, ap);
  va_end(ap);
}
