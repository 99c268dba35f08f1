// AliasRecord.cpp: writing and checking the bytes of alias records.
#include "AliasRecord.hpp"

#include <climits>

namespace cs::alias {

namespace {

// Paths are stored without their NUL, so the limit leaves room for the terminator in a PATH_MAX
// buffer; encode and isCanonicalAbsolute both refuse anything longer.
constexpr size_t kMaxPath = PATH_MAX - 1;  // bytes, without the terminating NUL
constexpr size_t kMaxName = 255;
constexpr uint32_t kNanosPerSecond = 1000000000;

// Writes the high byte first, so 0x1234 becomes 0x12 then 0x34.
void put16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void put64(std::vector<uint8_t> &out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
// Joins two big-endian 32-bit halves, with the high half at p.
uint64_t get64(const uint8_t *p) { return (uint64_t(getBE32(p)) << 32) | getBE32(p + 4); }

// An absolute path as the writer makes them: "/" or "/a/b", no empty, "." or ".." names.
bool isCanonicalAbsolute(const std::string &p) {
  if (p.empty() || p[0] != '/' || p.size() > kMaxPath) return false;
  if (p == "/") return true;
  if (p.back() == '/') return false;
  size_t start = 1;
  // Each pass takes the name between start and the next slash; "<=" lets the last name after the
  // final slash be checked. For "/a/b": "a" (1..2), then "b" (3..4), then start is 5 and the loop
  // ends. "//a" fails at once on the empty first name.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string_view n(p.data() + start, end - start);
    if (n.empty() || n == "." || n == ".." || n.size() > kMaxName) return false;
    start = end + 1;
  }
  return true;
}

// The rules every record keeps beyond its lengths (see AliasRecord.hpp).
bool consistent(const Record &r) {
  // Strings are length-prefixed, so a NUL would survive encoding but cut the string short wherever
  // it is later passed on as a C string.
  for (const std::string *s : {&r.path, &r.name, &r.parentPath, &r.mountPoint, &r.volumeName})
    if (s->find('\0') != std::string::npos) return false;
  if (!isCanonicalAbsolute(r.path) || !isCanonicalAbsolute(r.parentPath) || !isCanonicalAbsolute(r.mountPoint))
    return false;
  if (r.name.empty() || r.name.size() > kMaxName || r.volumeName.empty() || r.volumeName.size() > kMaxName)
    return false;
  // The derived fields must agree with the path, so a record can never name one item by its path
  // and another by its name, parent or volume.
  return r.name == leafName(r.path) && r.parentPath == parentPath(r.path) && isUnder(r.path, r.mountPoint) &&
         r.volumeName == volumeNameOf(r.mountPoint);
}

// Reads one length-prefixed string at *pos; false when it reaches past the end.
bool getString(const uint8_t *bytes, size_t size, size_t *pos, std::string *out) {
  // Requires *pos <= size, which holds because pos only moves past bytes already checked;
  // comparing with size - *pos avoids overflowing pos + n.
  if (size - *pos < 2) return false;
  size_t n = getBE16(bytes + *pos);
  *pos += 2;
  if (size - *pos < n) return false;
  out->assign(reinterpret_cast<const char *>(bytes + *pos), n);
  *pos += n;
  return true;
}

}  // namespace

std::string volumeNameOf(const std::string &mountPoint) {
  if (mountPoint != "/") return leafName(mountPoint);
  // The static pointer is initialised once, on first use for "/", even with concurrent callers.
  static const std::string *root = [] {
    // The name CFURL gives "/" in an HFS-style path, without the colon that marks a folder.
    std::string n;
    ps::CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/"), kCFURLPOSIXPathStyle, true));
    if (url) {
      ps::CFRef<CFStringRef> hfs(CFURLCopyFileSystemPath(url, kCFURLHFSPathStyle));
      if (auto text = ps::utf8(hfs)) n = *text;
    }
    while (!n.empty() && n.back() == ':') n.pop_back();
    // Falls back to "/" when CFURL fails or yields only colons, because consistent() refuses an
    // empty volume name.
    if (n.empty()) n = "/";
    return new std::string(n);  // never destroyed: records may be made from exit-time code
  }();
  return *root;
}

// Only the lengths are checked here; a record whose fields disagree still encodes, but decode()
// will refuse its bytes.
std::optional<std::vector<uint8_t>> encode(const Record &r) {
  for (const std::string *s : {&r.path, &r.parentPath, &r.mountPoint})
    if (s->size() > kMaxPath) return std::nullopt;
  if (r.name.size() > kMaxName || r.volumeName.size() > kMaxName) return std::nullopt;
  std::vector<uint8_t> out;
  // The 10 extra bytes are the five 16-bit length prefixes.
  out.reserve(kFixedSize + 10 + r.path.size() + r.name.size() + r.parentPath.size() + r.mountPoint.size() +
              r.volumeName.size());
  put16(out, uint16_t(r.userType >> 16));
  put16(out, uint16_t(r.userType));
  put16(out, 0);  // aliasSize, filled in below
  put16(out, kVersion);
  put16(out, uint16_t(r.kind));
  put16(out, r.hasBirth ? kFlagHasBirth : 0);
  put64(out, r.dev);
  put64(out, r.ino);
  // Birth fields are written as zero when unknown, which decode() requires, so each record has
  // exactly one encoding.
  put64(out, r.hasBirth ? uint64_t(r.birthSec) : 0);
  put16(out, uint16_t((r.hasBirth ? r.birthNsec : 0) >> 16));
  put16(out, uint16_t(r.hasBirth ? r.birthNsec : 0));
  put64(out, r.parentDev);
  put64(out, r.parentIno);
  for (const std::string *s : {&r.path, &r.name, &r.parentPath, &r.mountPoint, &r.volumeName}) {
    put16(out, uint16_t(s->size()));
    out.insert(out.end(), s->begin(), s->end());
  }
  // Three paths below PATH_MAX and two names of 255 bytes stay far below 65,535 bytes.
  if (out.size() > 0xFFFF) return std::nullopt;
  putBE16(out.data() + 4, uint16_t(out.size()));
  return out;
}

std::optional<Record> decode(const uint8_t *bytes, size_t size) {
  // A size above 0xFFFF could never match the 16-bit aliasSize field.
  if (!bytes || size < kFixedSize || size > 0xFFFF) return std::nullopt;
  if (getBE16(bytes + 4) != size || getBE16(bytes + 6) != kVersion) return std::nullopt;
  Record r;
  r.userType = getBE32(bytes);
  uint16_t kind = getBE16(bytes + 8), flags = getBE16(bytes + 10);
  // kind must be 1, 2 or 3, and only the birth-time flag bit may be set.
  if (kind < uint16_t(Kind::kFile) || kind > uint16_t(Kind::kOther) || (flags & ~kFlagHasBirth)) return std::nullopt;
  r.kind = Kind(kind);
  r.hasBirth = flags & kFlagHasBirth;
  r.dev = get64(bytes + 12);
  r.ino = get64(bytes + 20);
  // The stored bits are reinterpreted as signed, so times before the epoch round-trip.
  r.birthSec = int64_t(get64(bytes + 28));
  r.birthNsec = getBE32(bytes + 36);
  if (r.birthNsec >= kNanosPerSecond || (!r.hasBirth && (r.birthSec != 0 || r.birthNsec != 0))) return std::nullopt;
  r.parentDev = get64(bytes + 40);
  r.parentIno = get64(bytes + 48);
  // The strings begin right after the 56-byte fixed part.
  size_t pos = kFixedSize;
  for (std::string *s : {&r.path, &r.name, &r.parentPath, &r.mountPoint, &r.volumeName})
    if (!getString(bytes, size, &pos, s)) return std::nullopt;
  // pos != size refuses trailing bytes after the volume name.
  if (pos != size || !consistent(r)) return std::nullopt;
  return r;
}

}  // namespace cs::alias
