// AECoercion.cpp: the coercion table between descriptor types (see AEDataModel.h).
#include "AEDataModelInternal.hpp"
#include "AETransport.hpp"

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/Files.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using ps::CFRef;

namespace cs::ae {

namespace {

// kOk and kFail shorten branches whose result is a single success test; other branches return
// noErr and errAECoercionFail directly with the same meaning.
constexpr OSErr kOk = noErr;
constexpr OSErr kFail = errAECoercionFail;

// The predicates below group descriptor types into families, and coerceScalar routes a conversion
// by the families of source and target. Every integer and real type listed here therefore needs a
// case in numberOf and storeNumber.
bool isText(DescType t) { return t == typeChar || t == typeUTF8Text || t == typeUnicodeText; }
bool isInteger(DescType t) { return t == typeSInt16 || t == typeSInt32 || t == typeSInt64 || t == typeUInt32; }
bool isReal(DescType t) { return t == typeIEEE32BitFloatingPoint || t == typeIEEE64BitFloatingPoint; }
bool isCode(DescType t) { return t == typeEnumerated || t == typeType || t == typeKeyword; }
// typeTrue and typeFalse carry their value in the type itself, so booleanOf never looks at their
// bytes.
bool isBoolean(DescType t) { return t == typeBoolean || t == typeTrue || t == typeFalse; }

// typeUnicodeText is read as UTF-16 in the host's byte order, and typeChar in the system encoding.
CFStringEncoding encodingOf(DescType t) {
  if (t == typeUTF8Text) return kCFStringEncodingUTF8;
  if (t == typeUnicodeText) {
    // This reads the first byte of the 16-bit value 1. That byte is 1 on a little-endian host and
    // 0 on a big-endian one, which picks the matching UTF-16 variant.
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t *>(&probe) ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE;
  }
  return CFStringGetSystemEncoding();
}

// Text of a text descriptor as a string; nullptr when the bytes do not decode.
CFStringRef stringOf(DescType t, std::string_view bytes) {
  // Passing false for the external-representation flag means no byte-order mark is looked for, so
  // UTF-16 bytes are decoded in the order encodingOf picks.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()),
                                 encodingOf(t), false);
}

// Encodes s into the encoding of type t with no lossy substitution. It returns false when some
// character has no representation there.
bool bytesOf(CFStringRef s, DescType t, std::string *out) {
  CFIndex length = CFStringGetLength(s);
  CFIndex used = 0;
  // This first call only measures. With a null buffer it returns how many characters convert and
  // sets used to the byte count. If fewer characters convert than the string holds, the target
  // encoding cannot represent it.
  if (CFStringGetBytes(s, CFRangeMake(0, length), encodingOf(t), 0, false, nullptr, 0, &used) != length) return false;
  out->assign(size_t(used), '\0');
  // This second call fills the buffer that was sized by the first call.
  CFStringGetBytes(s, CFRangeMake(0, length), encodingOf(t), 0, false, reinterpret_cast<UInt8 *>(out->data()), used,
                   &used);
  return true;
}

// A number held by a numeric descriptor: an integer or a real.
struct Number {
  // When real is true, d holds the value and i is unused; otherwise i holds it.
  bool real = false;
  // 128 bits hold every integer descriptor's range without loss. storeInteger can then compare
  // against any target's limits without wrapping.
  __int128 i = 0;
  double d = 0;
};

// Copies exactly sizeof(T) bytes and fails on any other length. For example, 3 bytes labeled
// typeSInt32 give false. memcpy also avoids unaligned reads of the descriptor bytes.
template <class T>
bool load(std::string_view b, T *v) {
  if (b.size() != sizeof(T)) return false;
  memcpy(v, b.data(), sizeof(T));
  return true;
}

// Returns the raw host-order bytes of v, which is the layout numeric descriptors use.
template <class T>
std::string bytesOfValue(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// Decodes the bytes of a numeric descriptor. It gives nullopt for a non-numeric type or for bytes
// of the wrong length.
std::optional<Number> numberOf(DescType t, std::string_view b) {
  Number n;
  switch (t) {
    case typeSInt16: { int16_t v; if (!load(b, &v)) return std::nullopt; n.i = v; return n; }
    case typeSInt32: { int32_t v; if (!load(b, &v)) return std::nullopt; n.i = v; return n; }
    case typeSInt64: { int64_t v; if (!load(b, &v)) return std::nullopt; n.i = v; return n; }
    case typeUInt32: { uint32_t v; if (!load(b, &v)) return std::nullopt; n.i = v; return n; }
    case typeIEEE32BitFloatingPoint: { float v; if (!load(b, &v)) return std::nullopt; n.real = true; n.d = v; return n; }
    case typeIEEE64BitFloatingPoint: { double v; if (!load(b, &v)) return std::nullopt; n.real = true; n.d = v; return n; }
    default: return std::nullopt;
  }
}

// The range check happens in 128 bits before narrowing. For example, 70000 into int16_t fails
// instead of wrapping to 4464.
template <class T>
bool storeInteger(__int128 v, std::string *out) {
  if (v < __int128(std::numeric_limits<T>::min()) || v > __int128(std::numeric_limits<T>::max())) return false;
  *out = bytesOfValue(T(v));
  return true;
}

// The number as the type: integers must fit, reals become integers only when whole.
bool storeNumber(const Number &n, DescType t, std::string *out) {
  // Integer sources widen to double here, which is exact for magnitudes up to 2^53.
  if (isReal(t)) {
    double d = n.real ? n.d : double(n.i);
    if (t == typeIEEE64BitFloatingPoint) {
      *out = bytesOfValue(d);
      return true;
    }
    // Finite values beyond float's range, such as 1e40, fail. Infinities and NaN skip this check
    // and are stored as their float forms.
    if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) return false;
    *out = bytesOfValue(float(d));
    return true;
  }
  __int128 v = n.i;
  if (n.real) {
    // A real must be finite and whole: 3.0 becomes 3, while 2.5 fails. The 9.3e18 bound sits just
    // above the int64 maximum (about 9.22e18), which keeps the __int128 conversion defined;
    // storeInteger then applies the target's exact range. For example, 1e20 fails here.
    if (!std::isfinite(n.d) || n.d != std::trunc(n.d) || std::fabs(n.d) > 9.3e18) return false;
    v = __int128(n.d);
  }
  // Any target outside the integer types reaching this switch fails.
  switch (t) {
    case typeSInt16: return storeInteger<int16_t>(v, out);
    case typeSInt32: return storeInteger<int32_t>(v, out);
    case typeSInt64: return storeInteger<int64_t>(v, out);
    case typeUInt32: return storeInteger<uint32_t>(v, out);
    default: return false;
  }
}

// Reals print in the shortest form that reads back as the same double, so 0.1 gives "0.1".
// Integers print in decimal, and 64 characters fit either form.
std::string numberText(const Number &n) {
  char buf[64];
  std::to_chars_result r = n.real ? std::to_chars(buf, buf + sizeof buf, n.d)
                                  : std::to_chars(buf, buf + sizeof buf, int64_t(n.i));
  if (!n.real && n.i > __int128(std::numeric_limits<int64_t>::max()))
    r = std::to_chars(buf, buf + sizeof buf, uint64_t(n.i));
  return std::string(buf, r.ptr);
}

// Accepts a decimal integer or real with optional leading and trailing space characters; tabs and
// other whitespace are not trimmed. The whole remaining text must be consumed, and empty or
// all-space text gives nullopt.
std::optional<Number> parseNumber(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t start = s.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  const char *b = s.data() + start, *e = s.data() + s.size();
  Number n;
  int64_t i = 0;
  // The integer form is tried first so that "42" stays an integer. "4.5" and "1e3" stop early here
  // and fall through to the real parse, giving 4.5 and 1000.0. "99999999999999999999" fails here
  // as out of range and then parses as the real 1e20, which integer targets later refuse.
  auto r = std::from_chars(b, e, i);
  if (r.ec == std::errc() && r.ptr == e) {
    n.i = i;
    return n;
  }
  double d = 0;
  auto rd = std::from_chars(b, e, d);
  // from_chars accepts "inf" and "nan", and isfinite rejects them. A leading '+' is not accepted
  // by from_chars at all.
  if (rd.ec == std::errc() && rd.ptr == e && std::isfinite(d)) {
    n.real = true;
    n.d = d;
    return n;
  }
  return std::nullopt;
}

// Only exact 0 or 1 count as booleans. A typeBoolean byte of 2, or an integer 2, fails rather than
// being taken as true.
std::optional<bool> booleanOf(DescType t, std::string_view b) {
  if (t == typeTrue) return true;
  if (t == typeFalse) return false;
  if (t == typeBoolean) {
    if (b.size() != 1 || uint8_t(b[0]) > 1) return std::nullopt;
    return b[0] != 0;
  }
  if (isInteger(t)) {
    std::optional<Number> n = numberOf(t, b);
    if (!n || (n->i != 0 && n->i != 1)) return std::nullopt;
    return n->i == 1;
  }
  return std::nullopt;
}

// The text of a text descriptor in UTF-8.
std::optional<std::string> utf8Of(DescType t, std::string_view b) {
  // UTF-8 input is copied as it is, without validation.
  if (t == typeUTF8Text) return std::string(b);
  CFRef<CFStringRef> s(stringOf(t, b));
  std::string out;
  if (!s || !bytesOf(s, typeUTF8Text, &out)) return std::nullopt;
  return out;
}

// This is the inverse of utf8Of. UTF-8 passes through unchanged, and other targets fail when a
// character has no representation in them.
bool textFromUTF8(const std::string &text, DescType to, std::string *out) {
  if (to == typeUTF8Text) {
    *out = text;
    return true;
  }
  CFRef<CFStringRef> s(stringOf(typeUTF8Text, text));
  return s && bytesOf(s, to, out);
}

// The first branch matching the source and target families decides the result. Identical types,
// typeWildCard and list wrapping are handled earlier by coerceAt. Any pair with no branch fails
// with errAECoercionFail.
OSErr coerceScalar(DescType from, std::string_view bytes, DescType to, DescType *outType, std::string *out) {
  *outType = to;
  if (isText(from) && isText(to)) {
    std::optional<std::string> text = utf8Of(from, bytes);
    return text && textFromUTF8(*text, to, out) ? kOk : kFail;
  }
  if ((isInteger(from) || isReal(from)) && (isInteger(to) || isReal(to))) {
    std::optional<Number> n = numberOf(from, bytes);
    return n && storeNumber(*n, to, out) ? kOk : kFail;
  }
  // Numbers become text through numberText, so reals use the shortest round-trip form.
  if ((isInteger(from) || isReal(from)) && isText(to)) {
    std::optional<Number> n = numberOf(from, bytes);
    return n && textFromUTF8(numberText(*n), to, out) ? kOk : kFail;
  }
  if (isText(from) && (isInteger(to) || isReal(to))) {
    std::optional<std::string> text = utf8Of(from, bytes);
    std::optional<Number> n = text ? parseNumber(*text) : std::nullopt;
    return n && storeNumber(*n, to, out) ? kOk : kFail;
  }
  // An SInt32 1 coerced to typeBoolean gives the byte 1. Coerced to typeTrue it gives an empty
  // typeTrue, and coerced to typeFalse it fails because the value does not match.
  if ((isBoolean(from) || isInteger(from)) && isBoolean(to)) {
    std::optional<bool> v = booleanOf(from, bytes);
    if (!v) return errAECoercionFail;
    if (to == typeBoolean) {
      *out = std::string(1, char(*v ? 1 : 0));
      return noErr;
    }
    if ((to == typeTrue) != *v) return errAECoercionFail;
    out->clear();
    return noErr;
  }
  if (isBoolean(from) && isInteger(to)) {
    std::optional<bool> v = booleanOf(from, bytes);
    if (!v) return errAECoercionFail;
    Number n;
    n.i = *v ? 1 : 0;
    return storeNumber(n, to, out) ? kOk : kFail;
  }
  // Four-character codes copy across unchanged; only their length is checked.
  if (isCode(from) && isCode(to)) {
    if (bytes.size() != 4) return errAECoercionFail;
    *out = std::string(bytes);
    return noErr;
  }
  if (isCode(from) && isText(to)) {
    // The code is read in host order and emitted most significant byte first. So 0x61626364 gives
    // the text "abcd" on any host.
    OSType code;
    if (!load(bytes, &code)) return errAECoercionFail;
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text.push_back(char(code >> shift));
    return textFromUTF8(text, to, out) ? kOk : kFail;
  }
  // This needs exactly four UTF-8 bytes. The first byte becomes the most significant, mirroring
  // the branch above, and the result is stored in host order.
  if (isText(from) && isCode(to)) {
    std::optional<std::string> text = utf8Of(from, bytes);
    if (!text || text->size() != 4) return errAECoercionFail;
    OSType code = 0;
    for (char c : *text) code = (code << 8) | uint8_t(c);
    *out = bytesOfValue(code);
    return noErr;
  }
  // Fails when psnToPid finds no process for the serial number.
  if (from == typeProcessSerialNumber && to == typeKernelProcessID) {
    ProcessSerialNumber psn;
    if (!load(bytes, &psn)) return errAECoercionFail;
    std::optional<pid_t> pid = psnToPid(psn);
    if (!pid) return errAECoercionFail;
    *out = bytesOfValue(int32_t(*pid));
    return noErr;
  }
  if (from == typeKernelProcessID && to == typeProcessSerialNumber) {
    int32_t pid;
    ProcessSerialNumber psn;
    // Fails on a wrong byte count or when GetProcessForPID finds no process.
    if (!load(bytes, &pid) || GetProcessForPID(pid_t(pid), &psn) != noErr) return errAECoercionFail;
    *out = bytesOfValue(psn);
    return noErr;
  }
  // The URL's string form becomes the typeFileURL data. A reference that yields no URL or no
  // string fails.
  if (from == typeFSRef && to == typeFileURL) {
    FSRef ref;
    if (!load(bytes, &ref)) return errAECoercionFail;
    CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
    std::optional<std::string> text = url ? ps::utf8(CFURLGetString(url)) : std::nullopt;
    if (!text) return errAECoercionFail;
    *out = *text;
    return noErr;
  }
  // CFURLGetFSRef needs the item to exist, so a URL to a missing file fails.
  if (from == typeFileURL && to == typeFSRef) {
    CFRef<CFURLRef> url(CFURLCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                             CFIndex(bytes.size()), kCFStringEncodingUTF8, nullptr));
    FSRef ref;
    if (!url || !CFURLGetFSRef(url, &ref)) return errAECoercionFail;
    *out = bytesOfValue(ref);
    return noErr;
  }
  return errAECoercionFail;
}

}  // namespace

namespace {

// depth counts how many single-item lists have been unwrapped along this path.
OSErr coerceAt(DescType from, std::string_view bytes, DescType to, DescType *outType, std::string *out, int depth) {
  // For typeWildCard or the source's own type, the bytes are returned unchanged under the source
  // type.
  if (to == typeWildCard || to == from) {
    *outType = from;
    *out = std::string(bytes);
    return noErr;
  }
  // A scalar is wrapped as a one-item list with key 0. A list, record or event is refused here
  // rather than nested.
  if (to == typeAEList) {
    if (isComposite(from)) return errAECoercionFail;
    Composite c;
    c.put(0, from, std::string(bytes), false);
    *outType = typeAEList;
    *out = serializeComposite(c);
    return noErr;
  }
  if (from == typeAEList) {
    std::optional<Composite> c = parseComposite(from, bytes);
    // Bytes labeled as a list that do not parse report errAECorruptData, not a coercion failure.
    if (!c) return errAECorruptData;
    // Lists of one item inside each other are unwrapped only as deep as a flattened one nests.
    if (c->items.size() != 1 || depth >= kAEMaxFlattenedDepth) return errAECoercionFail;
    // A list holding a list holding an SInt32 reaches text in two recursive steps, if
    // kAEMaxFlattenedDepth allows two levels. Each step raises depth by one.
    return coerceAt(c->items[0].type, c->items[0].data, to, outType, out, depth + 1);
  }
  return coerceScalar(from, bytes, to, outType, out);
}

}  // namespace

// This is the entry point for every coercion; unwrapping starts at depth 0.
OSErr coerce(DescType from, std::string_view bytes, DescType to, DescType *outType, std::string *out) {
  return coerceAt(from, bytes, to, outType, out, 0);
}

}  // namespace cs::ae

using namespace cs::ae;

extern "C" {

// result is reset before the argument checks, so it is a null descriptor on every failure after
// this.
OSErr AECoercePtr(DescType typeCode, const void *dataPtr, Size dataSize, DescType toType, AEDesc *result) {
  if (!result) return paramErr;
  AEInitializeDesc(result);
  if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
  PS_GUARD_BEGIN
  DescType type;
  std::string out;
  // dataPtr was checked above, so a null pointer only ever reaches the view with size 0.
  OSErr err = coerce(typeCode, std::string_view(static_cast<const char *>(dataPtr), size_t(dataSize)), toType,
                     &type, &out);
  if (err != noErr) return err;
  return makeDesc(type, out, result);
  PS_GUARD_END(memFullErr)
}

OSErr AECoerceDesc(const AEDesc *theAEDesc, DescType toType, AEDesc *result) {
  if (!result) return paramErr;
  if (!theAEDesc) {
    AEInitializeDesc(result);
    return paramErr;
  }
  // result may be theAEDesc itself: it is replaced only once the coercion has succeeded.
  PS_GUARD_BEGIN
  std::optional<std::string> data = dataOf(*theAEDesc);
  DescType type = typeNull;
  std::string out;
  // dataOf fails only when the handle's size cannot be read, and that is reported as
  // errAENotAEDesc.
  OSErr err = data ? coerce(theAEDesc->descriptorType, *data, toType, &type, &out) : OSErr(errAENotAEDesc);
  AEDesc fresh;
  if (err == noErr) err = makeDesc(type, out, &fresh);
  if (err != noErr) {
    // On failure, a separate result is reset to null, while an aliased result keeps the original
    // descriptor untouched.
    if (result != theAEDesc) AEInitializeDesc(result);
    return err;
  }
  // Only the aliased case disposes the old data. A separate result is overwritten without freeing
  // anything it held.
  if (result == theAEDesc) AEDisposeDesc(result);
  *result = fresh;
  return noErr;
  PS_GUARD_END(memFullErr)
}

}  // extern "C"
