// AppleDouble.cpp: reading and writing the "._name" sidecar (format in AppleDouble.hpp).
#include "AppleDouble.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>

namespace cs::appledouble {

namespace {

// Sixteen filler bytes copied to header offset 8, filling the gap up to the entry count at offset
// 24.
constexpr char kFiller[16] = {'M', 'a', 'c', ' ', 'O', 'S', ' ', 'X', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// Forks are moved through memory whole; nothing larger is read (the toolbox's fork size limit).
constexpr uint64_t kMaxEntryBytes = uint64_t(1) << 31;

// One slot of the entry table, exactly as read, before its data is fetched.
struct RawEntry {
  uint32_t id, offset, length;
};

// Reads `n` bytes at `off`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t off, size_t n, uint8_t *dst)>;

// Validates the header and the entry table of a sidecar of `size` bytes.
bool readTable(const ReadAt &readAt, uint64_t size, std::vector<RawEntry> *entries) {
  uint8_t head[kHeaderSize];
  if (size < kHeaderSize || !readAt(0, kHeaderSize, head)) return false;
  if (getBE32(head) != kMagic || getBE32(head + 4) != kVersion) return false;
  uint16_t count = getBE16(head + 24);
  // The arithmetic is done in 64 bits, so even 65,535 entries cannot overflow; data must start at
  // or after tableEnd.
  uint64_t tableEnd = kHeaderSize + uint64_t(count) * kEntrySize;
  if (tableEnd > size) return false;
  std::vector<uint8_t> table(size_t(count) * kEntrySize);
  // A count of 0 skips the read, and a sidecar with no entries passes.
  if (count && !readAt(kHeaderSize, table.size(), table.data())) return false;
  entries->clear();
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *e = table.data() + size_t(i) * kEntrySize;
    RawEntry r{getBE32(e), getBE32(e + 4), getBE32(e + 8)};
    if (r.id == 0) return false;
    // The sum is taken in 64 bits, so a large offset plus length cannot wrap past the size check;
    // zero-length entries are not checked, since nothing is read from them.
    if (r.length && (r.offset < tableEnd || uint64_t(r.offset) + r.length > size)) return false;
    if (r.length > kMaxEntryBytes) return false;
    // readEntries copies kFinderInfoSize bytes from this entry, so a shorter one is refused here.
    if (r.id == kEntryFinderInfo && r.length < kFinderInfoSize) return false;
    // Duplicate ids are refused, so a later lookup that stops at the first match sees the only
    // one.
    for (const RawEntry &prev : *entries)
      if (prev.id == r.id) return false;
    entries->push_back(r);
  }
  return true;
}

bool readEntries(const ReadAt &readAt, uint64_t size, bool withFork, Sidecar *out) {
  std::vector<RawEntry> entries;
  if (!readTable(readAt, size, &entries)) return false;
  Sidecar s;
  for (const RawEntry &r : entries) {
    // The fork's length is always recorded, but its bytes (up to 2 GiB) are read only when
    // withFork is set.
    if (r.id == kEntryResourceFork) {
      s.resourceForkLength = r.length;
      if (withFork) {
        s.resourceFork.resize(r.length);
        if (r.length && !readAt(r.offset, r.length, s.resourceFork.data())) return false;
      }
      continue;
    }
    std::vector<uint8_t> bytes(r.length);
    if (r.length && !readAt(r.offset, r.length, bytes.data())) return false;
    if (r.id == kEntryFinderInfo) {
      // The fixed part goes to finderInfo and any extra bytes to finderInfoTail, so encode()
      // writes back the whole entry.
      memcpy(s.finderInfo, bytes.data(), kFinderInfoSize);
      s.finderInfoTail.assign(bytes.begin() + kFinderInfoSize, bytes.end());
    } else {
      s.others.push_back(Entry{r.id, std::move(bytes)});
    }
  }
  *out = std::move(s);
  return true;
}

}  // namespace

bool Sidecar::finderInfoIsDefault() const {
  return std::all_of(std::begin(finderInfo), std::end(finderInfo), [](uint8_t b) { return b == 0; });
}

// Reads the first file-dates entry of at least 16 bytes as four 32-bit slots indexed by which;
// kUnknownDate there reads as no date.
std::optional<int32_t> Sidecar::date(DateIndex which) const {
  for (const Entry &e : others) {
    if (e.id != kEntryFileDates || e.bytes.size() < 16) continue;
    int32_t v = int32_t(getBE32(e.bytes.data() + 4 * which));
    if (v == kUnknownDate) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

void Sidecar::setDate(DateIndex which, std::optional<int32_t> value) {
  // A file-dates entry filled with kUnknownDate is created only when a value is being set, so
  // clearing a date that was never there changes nothing.
  auto it = std::find_if(others.begin(), others.end(), [](const Entry &e) { return e.id == kEntryFileDates; });
  if (it == others.end()) {
    if (!value) return;
    Entry e{kEntryFileDates, std::vector<uint8_t>(16)};
    for (int i = 0; i < 4; ++i) putBE32(e.bytes.data() + 4 * i, uint32_t(kUnknownDate));
    others.push_back(std::move(e));
    it = others.end() - 1;
  }
  if (it->bytes.size() < 16) it->bytes.resize(16);
  putBE32(it->bytes.data() + 4 * which, uint32_t(value ? *value : kUnknownDate));
  // Once all four slots are unknown, an exact 16-byte entry is dropped so the sidecar can become
  // empty; a longer entry keeps its extra bytes.
  bool any = false;
  for (int i = 0; i < 4; ++i)
    if (int32_t(getBE32(it->bytes.data() + 4 * i)) != kUnknownDate) any = true;
  if (!any && it->bytes.size() == 16) others.erase(it);
}

bool decode(const uint8_t *bytes, size_t size, Sidecar *out) {
  if (!bytes && size) return false;
  ReadAt readAt = [bytes, size](uint64_t off, size_t n, uint8_t *dst) {
    // Checking off first lets n > size - off test the range without overflow.
    if (off > size || n > size - off) return false;
    memcpy(dst, bytes + off, n);
    return true;
  };
  return readEntries(readAt, size, true, out);
}

// Table order is always Finder info, the other entries by ascending id (stable, so ties keep their
// order), then the resource fork, even when the fork is empty; hence count is 2 + others.
std::vector<uint8_t> encode(const Sidecar &s) {
  std::vector<const Entry *> middle;
  for (const Entry &e : s.others) middle.push_back(&e);
  std::stable_sort(middle.begin(), middle.end(), [](const Entry *a, const Entry *b) { return a->id < b->id; });
  uint16_t count = uint16_t(2 + middle.size());
  size_t tableEnd = kHeaderSize + size_t(count) * kEntrySize;
  size_t total = tableEnd + kFinderInfoSize + s.finderInfoTail.size() + s.resourceFork.size();
  for (const Entry *e : middle) total += e->bytes.size();

  std::vector<uint8_t> out(total);
  uint8_t *p = out.data();
  putBE32(p, kMagic);
  putBE32(p + 4, kVersion);
  memcpy(p + 8, kFiller, sizeof kFiller);
  putBE16(p + 24, count);
  // slot walks the entry table; data walks the payload, which starts right after the table.
  size_t slot = kHeaderSize, data = tableEnd;
  // Copies two pieces back to back under one entry, so the fixed Finder info and its tail form a
  // single entry.
  auto put = [&](uint32_t id, const uint8_t *a, size_t an, const uint8_t *b, size_t bn) {
    putBE32(p + slot, id);
    putBE32(p + slot + 4, uint32_t(data));
    putBE32(p + slot + 8, uint32_t(an + bn));
    slot += kEntrySize;
    if (an) memcpy(p + data, a, an);
    if (bn) memcpy(p + data + an, b, bn);
    data += an + bn;
  };
  put(kEntryFinderInfo, s.finderInfo, kFinderInfoSize, s.finderInfoTail.data(), s.finderInfoTail.size());
  for (const Entry *e : middle) put(e->id, e->bytes.data(), e->bytes.size(), nullptr, 0);
  put(kEntryResourceFork, s.resourceFork.data(), s.resourceFork.size(), nullptr, 0);
  return out;
}

// For an item named b.txt, the sidecar is "._b.txt" in the same folder; a volume root has no
// parent, so its sidecar "._." goes inside it.
std::string sidecarPath(const std::string &itemPath, bool isVolumeRoot) {
  if (isVolumeRoot) return joinPath(itemPath, "._.");
  return joinPath(parentPath(itemPath), "._" + leafName(itemPath));
}

State load(const std::string &path, Sidecar *out, bool withFork) {
  *out = Sidecar();
  // With O_NOFOLLOW, a symbolic link at the sidecar's name fails to open and counts as malformed
  // rather than being read through.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? State::kAbsent : State::kMalformed;
  struct stat st;
  State state = State::kMalformed;
  // Only a regular file is read; a folder or FIFO at this name is malformed.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ReadAt readAt = [fd](uint64_t off, size_t n, uint8_t *dst) {
      size_t got = 0;
      while (got < n) {
        // Loops over short reads and retries EINTR; hitting end of file before n bytes fails, so a
        // file that shrank while being read is malformed.
        ssize_t r = pread(fd, dst + got, n - got, off_t(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
      }
      return true;
    };
    if (readEntries(readAt, uint64_t(st.st_size), withFork, out)) state = State::kValid;
  }
  close(fd);
  // On any failure the caller gets an empty sidecar, never a partly filled one.
  if (state != State::kValid) *out = Sidecar();
  return state;
}

// A missing sidecar yields noErr and an empty one to update; an unreadable one yields an error
// (from lstat if the path cannot be examined, otherwise ioErr), which stops the caller from
// writing over entries it could not parse.
OSErr loadForUpdate(const std::string &path, Sidecar *out) {
  State state = load(path, out, true);
  if (state != State::kMalformed) return noErr;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errnoToOSErr(errno);
  return ioErr;
}

OSErr store(const std::string &path, const Sidecar &s) {
  if (s.isEmpty()) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return errnoToOSErr(errno);
    return noErr;
  }
  std::vector<uint8_t> bytes = encode(s);
  std::string dir = parentPath(path);
  // The temporary file is still a "._" name, so listings never show it. Created with mode
  // 0666 so that the process's umask applies, as for any new file.
  std::string tmp;
  int fd = -1;
  static std::atomic<unsigned> counter{0};
  // The pid plus a process-wide counter keeps names unique; only EEXIST retries (up to 100 times),
  // and any other error returns at once.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errnoToOSErr(errno);
  }
  if (fd < 0) return ioErr;
  OSErr err = noErr;
  struct stat old;
  // Copies the old sidecar's mode onto the temporary file so the rename keeps its permissions.
  if (stat(path.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0) err = errnoToOSErr(errno);
  size_t done = 0;
  while (err == noErr && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = errnoToOSErr(n < 0 ? errno : EIO);
      break;
    }
    done += size_t(n);
  }
  if (err == noErr && fsync(fd) != 0) err = errnoToOSErr(errno);
  if (close(fd) != 0 && err == noErr) err = errnoToOSErr(errno);
  // rename replaces the old sidecar in one step, so readers see either the old or the new
  // contents, never a partial write; the fsync before it makes sure the data is on disk first.
  if (err == noErr && rename(tmp.c_str(), path.c_str()) != 0) err = errnoToOSErr(errno);
  if (err != noErr) {
    unlink(tmp.c_str());
    return err;
  }
  // Syncs the folder so the rename itself persists; failures are ignored because the new sidecar
  // is already in place.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return noErr;
}

}  // namespace cs::appledouble
