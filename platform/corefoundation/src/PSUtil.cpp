// PSUtil.cpp: the shared helpers of CoreFoundation/PSUtil.hpp (a string's UTF-8 text, paths of
// strings, whole-file reads). The URL's path is in CFURL.cpp, beside the URL parser.
#include <CoreFoundation/PSUtil.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ps {

std::optional<std::string> utf8(CFStringRef s) {
  if (!s) return std::nullopt;
  CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  if (max <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(max), '\0');
  if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return std::nullopt;
  out.resize(strlen(out.c_str()));
  return out;
}

std::optional<std::string> fsPath(CFStringRef path) {
  auto out = utf8(path);
  if (!out || out->empty()) return std::nullopt;
  return out;
}

int readFile(const std::string &path, std::string &out, std::size_t maxBytes, int openFlags, struct stat *opened) {
  out.clear();
  const bool limited = maxBytes != kNoSizeLimit;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | openFlags);
  if (fd < 0) return errno;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (limited && !S_ISREG(st.st_mode))
    err = EINVAL;
  else if (limited && static_cast<std::size_t>(st.st_size) > maxBytes)
    err = EFBIG;
  if (err == 0) {
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (n == 0) break;
      if (limited && out.size() + static_cast<size_t>(n) > maxBytes) {
        err = EFBIG;  // it grew past the limit while being read
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (err) out.clear();
  if (!err && opened) *opened = st;
  return err;
}

}  // namespace ps
