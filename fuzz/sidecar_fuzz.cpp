// sidecar_fuzz.cpp: arbitrary bytes as the Finder-information sidecar ("._item") of a file.
//
// Through the public file calls only: catalog information (Finder information, resource-fork
// sizes, dates) and the resource fork are read, then the Finder information is changed.
// Besides memory safety, checks that the fork reads back with the size the catalog gives it,
// that a change to an accepted sidecar keeps its fork byte for byte and shows the new Finder
// information, and that a sidecar refused as malformed is never rewritten.
#include <CoreFoundation/PSUtil.hpp>
#include <CoreServices/CoreServices.h>
#include <CoreServices/Forks.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr OSType kTypeText = 0x54455854;  // 'TEXT'

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "sidecar_fuzz: %s\n", what);
  std::abort();
}

// The file's bytes; "" when it cannot be read.
std::string slurp(const std::string &path) {
  std::string out;
  ps::readFile(path, out);
  return out;
}

void spill(const std::string &path, const uint8_t *data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) broken("cannot write the sidecar");
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) broken("short write of the sidecar");
  close(fd);
}

const std::string &folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/sidecar-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) broken("no scratch folder");
    return std::string(tmpl);
  }();
  return dir;
}

// The whole resource fork, or false when it does not open.
bool readResourceFork(const FSRef &ref, std::string &out) {
  HFSUniStr255 name;
  FSGetResourceForkName(&name);
  FSIORefNum fork;
  if (FSOpenFork(&ref, name.length, name.unicode, fsRdPerm, &fork) != noErr) return false;
  SInt64 size = 0;
  if (FSGetForkSize(fork, &size) != noErr || size < 0) broken("an open fork has no size");
  out.assign(static_cast<size_t>(size), '\0');
  ByteCount got = 0;
  if (size > 0 && (FSReadFork(fork, fsFromStart, 0, out.size(), out.data(), &got) != noErr || got != out.size()))
    broken("the fork does not read back whole");
  FSCloseFork(fork);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string item = folder() + "/item", sidecar = folder() + "/._item";
  spill(item, reinterpret_cast<const uint8_t *>("data fork"), 9);
  spill(sidecar, data, size);

  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(item.c_str()), &ref, nullptr) != noErr) broken("no reference");
  FSCatalogInfo info;
  std::memset(&info, 0, sizeof info);
  const FSCatalogInfoBitmap asked = kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes | kFSCatInfoAllDates;
  if (FSGetCatalogInfo(&ref, asked, &info, nullptr, nullptr, nullptr) != noErr) broken("no catalog information");

  std::string fork;
  if (readResourceFork(ref, fork) && fork.size() != info.rsrcLogicalSize)
    broken("the fork's size differs from the catalog's");

  // A change of the Finder information: kept with the fork on a sound sidecar, refused on a
  // malformed one, which stays as it was.
  const std::string before = slurp(sidecar);
  FSCatalogInfo change = info;
  FileInfo finder;
  std::memcpy(&finder, change.finderInfo, sizeof finder);
  finder.fileType = kTypeText;
  std::memcpy(change.finderInfo, &finder, sizeof finder);
  if (FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &change) == noErr) {
    FSCatalogInfo after;
    if (FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes, &after, nullptr, nullptr, nullptr) != noErr)
      broken("no catalog information after a change");
    FileInfo seen;
    std::memcpy(&seen, after.finderInfo, sizeof seen);
    if (seen.fileType != kTypeText) broken("a changed type does not read back");
    std::string forkAfter;
    if (!fork.empty() && (!readResourceFork(ref, forkAfter) || forkAfter != fork))
      broken("a Finder-information change altered the resource fork");
  } else if (slurp(sidecar) != before) {
    broken("a refused change rewrote the sidecar");
  }
  unlink(sidecar.c_str());
  return 0;
}
