// CSUtil.cpp: error translation, name conversion, paths, the runtime folder and byte order shared
// by the services.
#include "CSInternal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace cs {

// Each errno the file calls commonly meet gets its nearest toolbox code; any errno not listed,
// including ones with no close match, becomes ioErr.
OSErr errnoToOSErr(int err) {
  switch (err) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EACCES:
    case EPERM: return afpAccessDenied;
    case EEXIST: return dupFNErr;
    case ENAMETOOLONG: return bdNamErr;
    case EROFS: return wPrErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case EBUSY:
    case ENOTEMPTY: return fBsyErr;
    case EISDIR: return notAFileErr;
    case EXDEV: return badMovErr;
    case EINVAL: return paramErr;
    case ENOMEM: return memFullErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    default: return ioErr;
  }
}

// Swaps in a single pass, so "a:b/c" becomes "a/b:c" and applying it twice gives back the original
// name.
std::string swapColonSlash(std::string_view name) {
  std::string out(name);
  for (char &c : out) {
    if (c == ':')
      c = '/';
    else if (c == '/')
      c = ':';
  }
  return out;
}

bool utf16ToUtf8(const UniChar *chars, size_t count, std::string *out) {
  out->clear();
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = chars[i];
    // A NUL unit cannot appear in a POSIX name, so the whole conversion fails rather than cutting
    // the name short.
    if (c == 0) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate must be followed directly by a low one; U+D83D U+DE00 combines to 0x10000
      // + (0x3D << 10) + 0x200 = U+1F600.
      if (i + 1 < count && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
        ++i;
      } else {
        return false;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // Only U+DC80..U+DCFF are escapes made by utf8ToUtf16; U+DCFF gives back the raw byte 0xFF,
      // and U+DC00..U+DC7F fail because ASCII bytes are never escaped.
      if (c < 0xDC80 || c > 0xDCFF) return false;
      out->push_back(char(c - 0xDC00));  // an escaped raw byte
      continue;
    }
    ps::appendUTF8(*out, c);
  }
  return true;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  const auto *p = reinterpret_cast<const uint8_t *>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    uint8_t b = p[i];
    uint32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    }
    // A lead byte of 0x80..0xBF or 0xF8..0xFF leaves len at 0, and a sequence cut off at the end
    // of the string also fails here.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8 either.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (!ok) {
      // Only the lead byte is escaped, and the scan restarts at the next byte. The overlong C0 80
      // therefore becomes U+DCC0 U+DC80, and each byte maps back alone. An invalid byte is always
      // 0x80 or higher, so the escape stays within U+DC80..U+DCFF.
      out.push_back(char16_t(0xDC00 + b));
      ++i;
      continue;
    }
    // Code points past U+FFFF are split into a surrogate pair, the reverse of the joining done in
    // utf16ToUtf8.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

OSErr posixNameFromUnicode(UniCharCount length, const UniChar *name, std::string *out) {
  if (!name || length == 0) return errFSMissingName;
  // The 255 limit counts UTF-16 units; the UTF-8 result may be longer in bytes.
  if (length > 255) return errFSNameTooLong;
  std::string utf8;
  if (!utf16ToUtf8(name, length, &utf8)) return bdNamErr;
  std::string posix = swapColonSlash(utf8);
  // A '/' typed in the toolbox name is now ':', which is allowed. Any '/' left came from a toolbox
  // ':', which would read as a path separator, so the name is refused, as are "." and "..".
  if (posix.find('/') != std::string::npos || posix == "." || posix == "..") return bdNamErr;
  *out = std::move(posix);
  return noErr;
}

void unicodeNameFromPosix(std::string_view posixName, HFSUniStr255 *out) {
  std::u16string u = utf8ToUtf16(swapColonSlash(posixName));
  size_t n = u.size() > 255 ? 255 : u.size();
  // Never cut a surrogate pair in half.
  if (n == 255 && u.size() > 255 && u[254] >= 0xD800 && u[254] <= 0xDBFF) n = 254;
  out->length = UInt16(n);
  for (size_t i = 0; i < n; ++i) out->unicode[i] = UniChar(u[i]);
}

std::string parentPath(const std::string &path) {
  size_t slash = path.rfind('/');
  // A path without a slash is taken as relative, so its parent is the current folder.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string leafName(const std::string &path) {
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string &dir, std::string_view name) {
  std::string out = dir;
  // The separator is added only when dir lacks a trailing one, so joining "/" and "x" gives "/x".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string> runtimeFolder(OSErr *err) {
  OSErr ignored;
  if (!err) err = &ignored;
  *err = noErr;
  const char *xdg = getenv("XDG_RUNTIME_DIR");
  std::string dir;
  bool own = false;
  // A relative XDG_RUNTIME_DIR is ignored, and a relative TMPDIR is too; both fall back to the
  // folder under /tmp.
  if (xdg && xdg[0] == '/') {
    dir = xdg;
  } else {
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    dir = joinPath(base, "ps-runtime-" + std::to_string(geteuid()));
    own = true;
    // EEXIST is accepted so later calls reuse the folder. The lstat and checks below then decide
    // whether the existing folder may be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      *err = errnoToOSErr(errno);
      return std::nullopt;
    }
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    *err = errnoToOSErr(errno);
    return std::nullopt;
  }
  // lstat does not follow links, so a link fails S_ISDIR. The fallback folder the library names
  // itself gets group or other bits stripped, and a failing chmod refuses it. XDG_RUNTIME_DIR is
  // only checked for ownership.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (own && (st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)) {
    *err = permErr;
    return std::nullopt;
  }
  return dir;
}

// Field widths of the Finder records, in order; every field is big-endian on disk.
static const uint8_t kFileInfoFields[] = {4, 4, 2, 2, 2, 2};
static const uint8_t kFolderInfoFields[] = {2, 2, 2, 2, 2, 2, 2, 2};
static const uint8_t kExtFileInfoFields[] = {2, 2, 2, 2, 2, 2, 4};
static const uint8_t kExtFolderInfoFields[] = {2, 2, 4, 2, 2, 4};

// Each width table sums to 16 bytes. Widths of 2 are handled as 16-bit fields and any other width
// as 32-bit. Host values go in and out through memcpy, so the byte arrays need no alignment.
template <size_t N>
static void swapFields(const uint8_t *from, uint8_t *to, const uint8_t (&widths)[N], bool toHost) {
  size_t off = 0;
  for (uint8_t w : widths) {
    if (w == 2) {
      uint16_t v;
      if (toHost) {
        v = getBE16(from + off);
        memcpy(to + off, &v, 2);
      } else {
        memcpy(&v, from + off, 2);
        putBE16(to + off, v);
      }
    } else {
      uint32_t v;
      if (toHost) {
        v = getBE32(from + off);
        memcpy(to + off, &v, 4);
      } else {
        memcpy(&v, from + off, 4);
        putBE32(to + off, v);
      }
    }
    off += w;
  }
}

void finderInfoToHost(const uint8_t disk[32], bool isFolder, uint8_t info[16], uint8_t extInfo[16]) {
  // Folder and file records lay out their fields differently, so the same 32 bytes are split by
  // different width tables.
  if (isFolder) {
    swapFields(disk, info, kFolderInfoFields, true);
    swapFields(disk + 16, extInfo, kExtFolderInfoFields, true);
  } else {
    swapFields(disk, info, kFileInfoFields, true);
    swapFields(disk + 16, extInfo, kExtFileInfoFields, true);
  }
}

void finderInfoToDisk(const uint8_t info[16], const uint8_t extInfo[16], bool isFolder, uint8_t disk[32]) {
  if (isFolder) {
    swapFields(info, disk, kFolderInfoFields, false);
    swapFields(extInfo, disk + 16, kExtFolderInfoFields, false);
  } else {
    swapFields(info, disk, kFileInfoFields, false);
    swapFields(extInfo, disk + 16, kExtFileInfoFields, false);
  }
}

}  // namespace cs
