// resource_fork_fuzz.cpp: the Resource Manager reading arbitrary resource forks.
//
// Each input becomes the data fork of one scratch file, opened as a flat resource file.
// Besides memory safety, checks that every resource of an accepted fork reads back with the
// size the map gives it, and that a fork written back after a change reads back to the same
// types, IDs, names and data.
#include <CoreServices/CoreServices.h>
#include <CoreServices/Resources.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "resource_fork_fuzz: %s\n", what);
  std::abort();
}

struct Item {
  ResType type;
  ResID id;
  std::string name, data;
  bool operator==(const Item &o) const { return type == o.type && id == o.id && name == o.name && data == o.data; }
};

// Every resource of the current file, in map order.
std::vector<Item> readAll() {
  std::vector<Item> items;
  for (ResourceTypeIndex t = 1; t <= Count1Types(); ++t) {
    ResType type = 0;
    Get1IndType(&type, t);
    if (ResError() != noErr) broken("a type index in range is not found");
    for (ResourceIndex i = 1; i <= Count1Resources(type); ++i) {
      Handle h = Get1IndResource(type, i);
      if (!h) broken("a resource in range is not found");
      Item it;
      Str255 name;
      GetResInfo(h, &it.id, &it.type, name);
      if (it.type != type) broken("a resource reports another type");
      it.name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
      Size size = GetHandleSize(h);
      if (GetResourceSizeOnDisk(h) != size) broken("a resource's size differs from its map entry");
      it.data.assign(*h, size_t(size));
      items.push_back(it);
    }
  }
  return items;
}

struct Scratch {
  std::string path;
  FSRef ref;
  int fd = -1;
  Scratch() {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/resource-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) broken("no scratch folder");
    path = std::string(buf.data()) + "/fork";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr)
      broken("no scratch file");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Scratch scratch;
  if (ftruncate(scratch.fd, 0) != 0 || (size && pwrite(scratch.fd, data, size, 0) != ssize_t(size)))
    broken("cannot write the scratch file");

  ResFileRefNum file = kResFileNotOpened;
  OSErr err = FSOpenResourceFile(&scratch.ref, 0, nullptr, fsRdWrPerm, &file);
  if (err != noErr) {
    if (file != kResFileNotOpened) broken("a refused fork has a reference number");
    if (CurResFile() != kSystemResFile) broken("a refused fork became current");
    return 0;
  }
  std::vector<Item> before = readAll();
  bool changed = false;
  if (!before.empty()) {
    ChangedResource(Get1IndResource(before[0].type, 1));
    changed = ResError() == noErr;
  }
  CloseResFile(file);
  if (!changed) return 0;
  if (ResError() != noErr) return 0;  // a map too large for the format to write back

  if (FSOpenResourceFile(&scratch.ref, 0, nullptr, fsRdPerm, &file) != noErr) broken("a written fork is refused");
  std::vector<Item> after = readAll();
  CloseResFile(file);
  if (after.size() != before.size()) broken("a written fork has another number of resources");
  // Types that appeared twice in the map come back merged, so compare as sets per type.
  for (const Item &it : before) {
    bool found = false;
    for (const Item &o : after) found = found || o == it;
    if (!found) broken("a resource did not survive writing");
  }
  return 0;
}
