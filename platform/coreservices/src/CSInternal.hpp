// CSInternal.hpp: what every Core Services source file shares (private to the library).
#pragma once

#include <CoreServices/CoreServices.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/PSUtil.hpp>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// Inside the library every failure is an OSErr (noErr for success); the exported calls pass
// it on, or turn it into their Boolean / NULL result.
OSErr errnoToOSErr(int err);

// ---- Names -----------------------------------------------------------------------------

// Carbon names spell a POSIX ':' as '/' (the toolbox's path separator is ':'), so the two
// characters trade places between a name on disk and the name the toolbox calls see.
std::string swapColonSlash(std::string_view name);

// UTF-16 to UTF-8. Unpaired surrogates U+DC80..U+DCFF stand for the single bytes 0x80..0xFF of
// a file name that is not valid UTF-8 (so such names survive the round trip); any other
// unpaired surrogate and U+0000 make the conversion fail.
bool utf16ToUtf8(const UniChar *chars, size_t count, std::string *out);
// UTF-8 to UTF-16, bytes that are not valid UTF-8 as U+DC80..U+DCFF (see above).
std::u16string utf8ToUtf16(std::string_view bytes);

// The UTF-8 POSIX name for a toolbox Unicode name: 1 to 255 units, no '/' once swapped.
OSErr posixNameFromUnicode(UniCharCount length, const UniChar *name, std::string *out);
// The toolbox Unicode name of a POSIX name, at most 255 units (longer names are cut).
void unicodeNameFromPosix(std::string_view posixName, HFSUniStr255 *out);

// ---- Paths -----------------------------------------------------------------------------

std::string parentPath(const std::string &path);  // "/a/b" -> "/a", "/a" -> "/"
std::string leafName(const std::string &path);    // "/a/b" -> "b", "/" -> "/"
std::string joinPath(const std::string &dir, std::string_view name);

// The calling user's runtime folder, for per-user state that other users must not reach (the
// front-process record, the Apple event sockets): $XDG_RUNTIME_DIR, else "ps-runtime-<uid>"
// under $TMPDIR (else /tmp), made with mode 0700. Either is refused (nullopt, *err set when
// err is given) when it is a link, not a folder, or another user's: a shared temporary folder
// must not let one user plant state for another.
std::optional<std::string> runtimeFolder(OSErr *err = nullptr);

// ---- Four-character codes and big-endian fields ------------------------------------------

constexpr OSType fourcc(const char (&s)[5]) {
  return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
         OSType(uint8_t(s[3]));
}

inline uint16_t getBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t getBE32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void putBE16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void putBE32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// True when path is root or lies inside it (canonical absolute paths; "/" holds everything).
inline bool isUnder(const std::string &path, const std::string &root) {
  if (root == "/") return true;
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// Finder information between its disk form (32 big-endian bytes: the 16 bytes of FileInfo or
// FolderInfo, then the 16 of the extended record) and catalog information (host order).
void finderInfoToHost(const uint8_t disk[32], bool isFolder, uint8_t info[16], uint8_t extInfo[16]);
void finderInfoToDisk(const uint8_t info[16], const uint8_t extInfo[16], bool isFolder, uint8_t disk[32]);

}  // namespace cs
