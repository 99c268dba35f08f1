// FrontProcess.cpp: the front process as a per-user record file, "front-process" in the
// user's runtime folder (cs::runtimeFolder: $XDG_RUNTIME_DIR, else a private 0700 folder under
// $TMPDIR; refused when it is a link, not a folder, or another user's, so that a shared
// temporary folder cannot let one user steer another's front process).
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
