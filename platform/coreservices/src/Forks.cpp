// Forks.cpp: open forks, their reference numbers and marks; the data fork through a file
// descriptor, the resource fork through the AppleDouble sidecar.
//
// Every open of a resource fork shares one in-memory copy of the fork per item, read from the
// sidecar at the first open and written back (with whatever else the sidecar keeps) when an
// open that changed it is flushed or closed. Opens of a data fork each have their own
// descriptor; the kernel keeps them coherent.
#include "AppleDouble.hpp"
#include "FSNodes.hpp"

#include <CoreServices/Forks.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace {

using cs::Item;

// Only two forks are recognized: the data fork, named by a zero-length name, and the resource
// fork, named by the exact string in kResourceForkName.
enum class ForkKind { kData, kResource };

// The largest resource fork kept: the sidecar's 32-bit offsets with room for its header.
constexpr SInt64 kMaxResourceFork = 0x7FFFFFFF;

// Identifies a fork by file identity plus kind, so opens through different paths or hard links to
// one file meet the same sharing checks and the same resource copy.
struct ForkKey {
  uint64_t dev, ino;
  ForkKind kind;
  // Orders by dev, then ino, then kind: the strict weak ordering std::map needs for the resources
  // table.
  bool operator<(const ForkKey &o) const {
    if (dev != o.dev) return dev < o.dev;
    if (ino != o.ino) return ino < o.ino;
    return kind < o.kind;
  }
};

// The one in-memory copy of an open resource fork.
struct SharedResourceFork {
  // The sidecar path the fork is written back to, fixed when the copy is first made.
  std::string sidecar;
  std::vector<uint8_t> bytes;
  // Set by writes and size changes; flushResource clears it only after store succeeds, so a failed
  // write-back is tried again at the next flush or writing close.
  bool dirty = false;
};

// One per reference number: a data fork uses fd and leaves resource null; a resource fork uses
// resource and leaves fd at -1.
struct OpenFork {
  ForkKey key;
  SInt8 permissions = 0;
  // Whether write access was actually obtained; for fsCurPerm this can differ from what was asked.
  bool canWrite = false;
  bool shared = false;  // fsRdWrShPerm
  SInt64 mark = 0;
  int fd = -1;                                   // data fork
  std::shared_ptr<SharedResourceFork> resource;  // resource fork
};

// All of it is guarded by lock. The resources map holds weak_ptrs, so a shared copy lives only
// while some open (or a call in progress) holds it.
struct Table {
  std::mutex lock;
  std::map<FSIORefNum, OpenFork> forks;
  std::map<ForkKey, std::weak_ptr<SharedResourceFork>> resources;
};

Table &table() {
  static Table *t = new Table();  // never destroyed: forks may be closed from exit handlers
  return *t;
}

// Compared code unit by code unit with the caller's UTF-16 name; there is no case folding.
const UniChar kResourceForkName[] = {'R', 'E', 'S', 'O', 'U', 'R', 'C', 'E', '_', 'F', 'O', 'R', 'K'};

// A zero length selects the data fork even when name is null; any other name gives
// errFSForkNotFound.
OSErr forkKind(UniCharCount length, const UniChar *name, ForkKind *kind) {
  if (length == 0) {
    *kind = ForkKind::kData;
    return noErr;
  }
  if (!name) return paramErr;
  if (length == sizeof kResourceForkName / sizeof kResourceForkName[0] &&
      memcmp(name, kResourceForkName, sizeof kResourceForkName) == 0) {
    *kind = ForkKind::kResource;
    return noErr;
  }
  return errFSForkNotFound;
}

// The item of a reference, which must be a plain file to have forks.
OSErr fileItem(const FSRef *ref, Item *item) {
  if (!ref) return paramErr;
  OSErr err = cs::resolveRef(ref, item);
  if (err != noErr) return err;
  // Folders and other non-regular items are refused here, before any fork state is touched.
  if (!S_ISREG(item->st.mode)) return notAFileErr;
  return noErr;
}

// Opening, creating and deleting all derive the sidecar path this one way, so they reach the same
// file.
std::string sidecarOf(const Item &item) { return cs::appledouble::sidecarPath(item.path, item.isVolumeRoot()); }

// Called with the table locked.
bool isOpen(Table &t, const ForkKey &key, bool writersOnly) {
  for (auto &[num, f] : t.forks)
    if (f.key.dev == key.dev && f.key.ino == key.ino && f.key.kind == key.kind && (!writersOnly || f.canWrite))
      return true;
  return false;
}

// True when every writing open of the fork is shared, including when there is none; a new shared
// writer may then join them.
bool hasSharedWritersOnly(Table &t, const ForkKey &key) {
  for (auto &[num, f] : t.forks)
    if (f.key.dev == key.dev && f.key.ino == key.ino && f.key.kind == key.kind && f.canWrite && !f.shared)
      return false;
  return true;
}

OSErr flushResource(SharedResourceFork &r) {
  if (!r.dirty) return noErr;
  cs::appledouble::Sidecar sc;
  // The sidecar is reread now rather than kept from the open, so its other entries changed in the
  // meantime survive; only the resource fork is replaced.
  OSErr err = cs::appledouble::loadForUpdate(r.sidecar, &sc);
  if (err != noErr) return err;
  try {
    sc.setResourceFork(r.bytes);
  } catch (...) {
    return memFullErr;
  }
  err = cs::appledouble::store(r.sidecar, sc);
  if (err == noErr) r.dirty = false;
  return err;
}

SInt64 forkLength(const OpenFork &f, OSErr *err) {
  *err = noErr;
  // The resource fork's length is its in-memory size, unflushed writes included; the data fork's
  // comes from fstat, so writes through other descriptors count.
  if (f.resource) return SInt64(f.resource->bytes.size());
  struct stat st;
  if (fstat(f.fd, &st) != 0) {
    *err = cs::errnoToOSErr(errno);
    return 0;
  }
  return SInt64(st.st_size);
}

// The absolute position a positionMode / offset pair names.
OSErr position(const OpenFork &f, UInt16 positionMode, SInt64 offset, SInt64 *out) {
  OSErr err = noErr;
  SInt64 base;
  // Only the low two bits choose the mode; higher bits of positionMode are ignored here.
  switch (positionMode & 3) {
    case fsAtMark: *out = f.mark; return noErr;
    case fsFromStart: base = 0; break;
    case fsFromLEOF:
      base = forkLength(f, &err);
      if (err != noErr) return err;
      break;
    // The remaining mode counts from the mark.
    default: base = f.mark; break;
  }
  SInt64 pos;
  // Example: mark 100 with offset -150 gives -50, which is posErr; a sum past the SInt64 range is
  // also posErr instead of wrapping.
  if (__builtin_add_overflow(base, offset, &pos) || pos < 0) return posErr;
  *out = pos;
  return noErr;
}

// The pointer goes into the map and stays valid only while the lock is held and the entry is not
// erased.
OpenFork *lookup(Table &t, FSIORefNum num) {
  auto it = t.forks.find(num);
  return it == t.forks.end() ? nullptr : &it->second;
}

OSErr setLength(OpenFork &f, SInt64 length) {
  if (f.resource) {
    // The sidecar cannot record a fork this long, so the request is refused before anything
    // changes. Growing zero-fills, and nothing reaches the sidecar until a flush or close.
    if (length > kMaxResourceFork) return dskFulErr;
    try {
      f.resource->bytes.resize(size_t(length));
    } catch (...) {
      return memFullErr;
    }
    f.resource->dirty = true;
    return noErr;
  }
  if (ftruncate(f.fd, off_t(length)) != 0) return cs::errnoToOSErr(errno);
  return noErr;
}

}  // namespace

extern "C" {

OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                 FSIORefNum *forkRefNum) {
  if (!forkRefNum) return paramErr;
  *forkRefNum = 0;
  ForkKind kind;
  OSErr err = forkKind(forkNameLength, forkName, &kind);
  if (err != noErr) return err;
  Item item;
  if ((err = fileItem(ref, &item)) != noErr) return err;

  // Only the low three bits carry the access mode; the whole byte is still stored in permissions.
  SInt8 mode = permissions & 0x07;
  bool wantWrite = mode == fsWrPerm || mode == fsRdWrPerm || mode == fsRdWrShPerm;
  bool shared = mode == fsRdWrShPerm;
  ForkKey key{item.st.dev, item.st.ino, kind};

  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // Takes the lowest free number from 1 upward; when 1 through 0x7FFF are all taken, the count
  // check reports tmfoErr.
  FSIORefNum num = 1;
  while (num < 0x7FFF && t.forks.count(num)) ++num;
  if (t.forks.count(num)) return tmfoErr;

  // fsCurPerm asks for writing when no one else writes and the file allows it.
  bool tryWrite = wantWrite || (mode == fsCurPerm && !isOpen(t, key, true));
  // A writer is refused while another open writes, unless it and every existing writer are shared;
  // readers are never refused here.
  if (wantWrite && isOpen(t, key, true) && !(shared && hasSharedWritersOnly(t, key))) return opWrErr;

  OpenFork f;
  f.key = key;
  f.permissions = permissions;
  f.shared = shared;
  if (kind == ForkKind::kData) {
    // fsCurPerm tries read-write and quietly falls back to read-only; only an explicit write
    // request fails, with access denial reported as wrPermErr.
    int fd = tryWrite ? open(item.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY) : -1;
    if (fd >= 0) {
      f.canWrite = true;
    } else {
      if (wantWrite) {
        OSErr e = cs::errnoToOSErr(errno);
        return e == afpAccessDenied ? OSErr(wrPermErr) : e;
      }
      fd = open(item.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return cs::errnoToOSErr(errno);
    }
    f.fd = fd;
  } else {
    std::string sidecar = sidecarOf(item);
    if (tryWrite) {
      // The sidecar will be written: the folder must be writable.
      std::string dir = cs::parentPath(sidecar);
      if (::access(dir.c_str(), W_OK) == 0)
        f.canWrite = true;
      else if (wantWrite)
        return wrPermErr;
    }
    std::shared_ptr<SharedResourceFork> r;
    // Reuses the live copy when any open still holds one; an expired weak_ptr means the sidecar is
    // read afresh.
    if (auto it = t.resources.find(key); it != t.resources.end()) r = it->second.lock();
    if (!r) {
      cs::appledouble::Sidecar sc;
      // A writer must be able to load the sidecar for update or the open fails; a reader ignores
      // the load's result.
      if (f.canWrite) {
        err = cs::appledouble::loadForUpdate(sidecar, &sc);
        if (err != noErr) return err;
      } else {
        // A file of the sidecar's name that is no sidecar holds no fork: the fork reads empty.
        cs::appledouble::load(sidecar, &sc, true);
      }
      try {
        r = std::make_shared<SharedResourceFork>();
        r->sidecar = sidecar;
        r->bytes = std::move(sc.resourceFork);
        t.resources[key] = r;
      } catch (...) {
        return memFullErr;
      }
    }
    f.resource = std::move(r);
  }
  // fd is saved before f is moved, so the descriptor can still be closed if inserting into the map
  // throws.
  int fd = f.fd;
  try {
    t.forks.emplace(num, std::move(f));
  } catch (...) {
    if (fd >= 0) close(fd);
    return memFullErr;
  }
  *forkRefNum = num;
  return noErr;
}

OSErr FSFlushFork(FSIORefNum forkRefNum) {
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  // The resource fork is written back only when dirty, whatever this open's access. For a data
  // fork, only writing opens are synced, and EINVAL from fsync is not treated as an error.
  if (f->resource) return flushResource(*f->resource);
  if (f->canWrite && fsync(f->fd) != 0 && errno != EINVAL) return cs::errnoToOSErr(errno);
  return noErr;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.forks.find(forkRefNum);
  if (it == t.forks.end()) return rfNumErr;
  // Moved out and erased before flushing, so the number is freed even when the write-back fails
  // and its error is returned.
  OpenFork f = std::move(it->second);
  t.forks.erase(it);
  OSErr err = noErr;
  if (f.resource) {
    // Only a writing open writes back on close; changes made through other opens of the shared
    // copy are written by theirs.
    if (f.canWrite) err = flushResource(*f.resource);
    // A count of 1 means this was the last open holding the copy, so its map entry goes; the copy
    // itself is freed with f.
    if (f.resource.use_count() == 1) t.resources.erase(f.key);
  } else if (close(f.fd) != 0 && err == noErr) {
    err = cs::errnoToOSErr(errno);
  }
  return err;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize) {
  if (!forkSize) return paramErr;
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  OSErr err;
  SInt64 n = forkLength(*f, &err);
  if (err == noErr) *forkSize = n;
  return err;
}

OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  if (!f->canWrite) return wrPermErr;
  SInt64 length;
  // The new length is computed like a mark: fsFromLEOF with offset -10 shortens the fork by ten
  // bytes, and the mark is pulled back if it would lie past the new end.
  OSErr err = position(*f, positionMode, positionOffset, &length);
  if (err != noErr) return err;
  if ((err = setLength(*f, length)) != noErr) return err;
  if (f->mark > length) f->mark = length;
  return noErr;
}

OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64 *pos) {
  if (!pos) return paramErr;
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  *pos = f->mark;
  return noErr;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  SInt64 pos;
  OSErr err = position(*f, positionMode, positionOffset, &pos);
  if (err != noErr) return err;
  SInt64 length = forkLength(*f, &err);
  if (err != noErr) return err;
  // A mark exactly at the end is allowed; past it gives eofErr and leaves the mark unchanged.
  if (pos > length) return eofErr;
  f->mark = pos;
  return noErr;
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount) {
  if (actualCount) *actualCount = 0;
  // A null buffer is accepted only for a zero-byte read.
  if (!buffer && requestCount > 0) return paramErr;
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  SInt64 pos;
  OSErr err = position(*f, positionMode, positionOffset, &pos);
  if (err != noErr) return err;
  ByteCount done = 0;
  if (f->resource) {
    const std::vector<uint8_t> &b = f->resource->bytes;
    // Example: size 100, pos 90, request 20 copies 10 bytes and ends in eofErr; a pos at or past
    // the end copies nothing.
    if (pos < SInt64(b.size())) {
      SInt64 avail = SInt64(b.size()) - pos;
      done = ByteCount(avail < SInt64(requestCount) ? avail : SInt64(requestCount));
      memcpy(buffer, b.data() + pos, done);
    }
  } else {
    auto *dst = static_cast<uint8_t *>(buffer);
    // pread leaves the descriptor's offset alone, so the mark is the only position. The loop
    // retries EINTR and continues after short reads until the request is filled or n is 0 at end
    // of file.
    while (done < requestCount) {
      ssize_t n = pread(f->fd, dst + done, requestCount - done, off_t(pos + SInt64(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return cs::errnoToOSErr(errno);
      if (n == 0) break;
      done += ByteCount(n);
    }
  }
  // The mark moves past whatever was read, even when eofErr is returned.
  f->mark = pos + SInt64(done);
  if (actualCount) *actualCount = done;
  return done < requestCount ? OSErr(eofErr) : OSErr(noErr);
}

OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                  const void *buffer, ByteCount *actualCount) {
  if (actualCount) *actualCount = 0;
  if (!buffer && requestCount > 0) return paramErr;
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  OpenFork *f = lookup(t, forkRefNum);
  if (!f) return rfNumErr;
  if (!f->canWrite) return wrPermErr;
  SInt64 pos;
  OSErr err = position(*f, positionMode, positionOffset, &pos);
  if (err != noErr) return err;
  SInt64 end;
  // end is checked before any size comparison or resize uses it.
  if (__builtin_add_overflow(pos, SInt64(requestCount), &end)) return posErr;
  ByteCount done = 0;
  if (f->resource) {
    std::vector<uint8_t> &b = f->resource->bytes;
    if (end > kMaxResourceFork) return dskFulErr;
    try {
      // Writing past the end grows the fork, and any gap between the old end and pos reads as
      // zeros.
      if (SInt64(b.size()) < end) b.resize(size_t(end));
    } catch (...) {
      return memFullErr;
    }
    // Skipped for a zero-byte write, where buffer may be null.
    if (requestCount > 0) memcpy(b.data() + pos, buffer, requestCount);
    f->resource->dirty = true;
    done = requestCount;
  } else {
    auto *src = static_cast<const uint8_t *>(buffer);
    // A short pwrite continues from where it stopped. A failure or a zero-byte write ends the loop
    // but keeps done, so actualCount and the mark reflect the bytes that were written.
    while (done < requestCount) {
      ssize_t n = pwrite(f->fd, src + done, requestCount - done, off_t(pos + SInt64(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? cs::errnoToOSErr(errno) : OSErr(ioErr);
        break;
      }
      done += ByteCount(n);
    }
  }
  f->mark = pos + SInt64(done);
  if (actualCount) *actualCount = done;
  return err;
}

OSErr FSCreateFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName) {
  ForkKind kind;
  OSErr err = forkKind(forkNameLength, forkName, &kind);
  if (err != noErr) return err;
  Item item;
  if ((err = fileItem(ref, &item)) != noErr) return err;
  // Neither kind is created here: a data fork counts as existing when the file is non-empty, and
  // the call only reports errFSForkExists or noErr.
  if (kind == ForkKind::kData) return item.st.size > 0 ? OSErr(errFSForkExists) : OSErr(noErr);

  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // An open copy is consulted first, since it may hold unflushed bytes the sidecar lacks.
  if (auto it = t.resources.find(ForkKey{item.st.dev, item.st.ino, kind}); it != t.resources.end())
    if (auto r = it->second.lock()) return r->bytes.empty() ? OSErr(noErr) : OSErr(errFSForkExists);
  cs::appledouble::Sidecar sc;
  cs::appledouble::load(sidecarOf(item), &sc, false);
  return sc.resourceForkLength > 0 ? OSErr(errFSForkExists) : OSErr(noErr);
}

OSErr FSDeleteFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName) {
  ForkKind kind;
  OSErr err = forkKind(forkNameLength, forkName, &kind);
  if (err != noErr) return err;
  Item item;
  if ((err = fileItem(ref, &item)) != noErr) return err;

  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  ForkKey key{item.st.dev, item.st.ino, kind};
  // Any open of the fork, reading or writing, makes it busy.
  if (isOpen(t, key, false)) return fBsyErr;
  if (kind == ForkKind::kData) {
    if (item.st.size == 0) return errFSForkNotFound;
    // The file stays in place; only its data is cut to zero length.
    if (truncate(item.path.c_str(), 0) != 0) return cs::errnoToOSErr(errno);
    return noErr;
  }
  std::string sidecar = sidecarOf(item);
  cs::appledouble::Sidecar sc;
  if ((err = cs::appledouble::loadForUpdate(sidecar, &sc)) != noErr) return err;
  if (sc.resourceForkLength == 0) return errFSForkNotFound;
  // Only the resource fork entry is emptied; the rest of the sidecar is stored back.
  sc.setResourceFork({});
  return cs::appledouble::store(sidecar, sc);
}

}  // extern "C"
