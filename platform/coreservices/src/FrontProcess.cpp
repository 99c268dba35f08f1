// FrontProcess.cpp: the front process as a per-user record file, "front-process" in the
// user's runtime folder: $XDG_RUNTIME_DIR, else "ps-runtime-<uid>" under $TMPDIR (else /tmp),
// made with mode 0700. Either folder is refused when it is a link, not a folder, or another
// user's (a shared temporary folder must not let one user steer another's front process).
// The record is one line "<high> <low>\n" in decimal, replaced atomically and read without
// following a link.
#include "FrontProcess.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace cs::front {
namespace {

constexpr const char *kRecordName = "front-process";

// The folder of the record, made when it is the private one; nullopt (err set) when refused:
// it must be a folder of the calling user, not a link to one.
std::optional<std::string> runtimeFolder(OSErr *err) {
  *err = noErr;
  const char *xdg = getenv("XDG_RUNTIME_DIR");
  std::string dir;
  bool own = false;
  if (xdg && xdg[0] == '/') {
    dir = xdg;
  } else {
    const char *tmp = getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    dir = joinPath(base, "ps-runtime-" + std::to_string(geteuid()));
    own = true;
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
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (own && (st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)) {
    *err = permErr;
    return std::nullopt;
  }
  return dir;
}

}  // namespace

std::optional<ProcessSerialNumber> recorded() {
  OSErr err;
  std::optional<std::string> dir = runtimeFolder(&err);
  if (!dir) return std::nullopt;
  std::string text;
  struct stat st;
  if (ps::readFile(joinPath(*dir, kRecordName), text, 64, O_NOFOLLOW | O_NONBLOCK, &st) != 0) return std::nullopt;
  if (st.st_uid != geteuid()) return std::nullopt;
  unsigned long high = 0, low = 0;
  int used = 0;
  if (sscanf(text.c_str(), "%10lu %10lu\n%n", &high, &low, &used) != 2 || size_t(used) != text.size() ||
      high > 0xFFFFFFFFul || low > 0xFFFFFFFFul)
    return std::nullopt;
  return ProcessSerialNumber{UInt32(high), UInt32(low)};
}

OSErr record(const ProcessSerialNumber &psn) {
  OSErr err;
  std::optional<std::string> dir = runtimeFolder(&err);
  if (!dir) return err;
  std::string text = std::to_string(psn.highLongOfPSN) + " " + std::to_string(psn.lowLongOfPSN) + "\n";
  std::string path = joinPath(*dir, kRecordName);
  ps::CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()), false));
  ps::CFRef<CFDataRef> data(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(text.data()), CFIndex(text.size())));
  if (!url || !data) return memFullErr;
  SInt32 code = 0;
  if (!CFURLWriteDataAndPropertiesToResource(url, data, nullptr, &code)) return permErr;
  return noErr;
}

}  // namespace cs::front
