// Resources.cpp: the Resource Manager: the chain of open resource files, the current file,
// resource handles, and writing changed maps back through the fork calls.
//
// An open resource file keeps its fork open (its reference number is the fork's) and holds
// the fork's bytes as read: resources that were not changed are written back from those
// bytes, changed and added ones from their handles.
#include "FSNodes.hpp"
#include "MacMemoryInternal.hpp"
#include "ResourcesFormat.hpp"

#include <CoreServices/Resources.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct ResFile;

// One resource of an open file. While it has a handle, its address is stored in Manager::byHandle,
// so it must not move.
struct Resource {
  // The file is held through a unique_ptr in the chain, so this pointer stays valid when the chain
  // vector grows.
  ResFile *file = nullptr;
  uint32_t type = 0;
  cs::rsrc::Reference ref;  // id, attributes, name, and where the data is in file->image
  bool onDisk = false;      // ref.dataOffset / dataLength name bytes of file->image
  // Null until load or AddResource sets it. While set, the manager owns the handle and
  // CloseResFile disposes it.
  Handle handle = nullptr;
};

struct TypeGroup {
  uint32_t type;
  std::list<Resource> resources;  // a list: Resource addresses stay put as others come and go
};

// One open fork. It is identified by device, inode and fork kind, so opening the same fork again
// returns this entry.
struct ResFile {
  // Equal to fork: the fork's reference number doubles as the resource file number.
  ResFileRefNum refNum = 0;
  FSIORefNum fork = 0;
  uint64_t dev = 0, ino = 0;
  bool resourceFork = true;
  bool writable = false;
  // Set by AddResource, RemoveResource and ChangedResource; it is cleared only after writeFile
  // succeeds.
  bool changed = false;
  // The map attributes without mapChanged; GetResFileAttrs adds mapChanged back from changed.
  uint16_t attributes = 0;
  std::vector<uint8_t> reserved;
  // The fork bytes as last read or written. Unchanged resources are read from here by offset, so
  // the bytes are replaced only together with those offsets.
  std::vector<uint8_t> image;
  // Groups that RemoveResource empties stay in this list. Counting, indexing and writing skip
  // them.
  std::list<TypeGroup> types;
};

struct Manager {
  // Each exported call that uses RM_LOCK holds this for its whole body. It is recursive, so taking
  // it again on the same thread does not deadlock.
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<ResFile>> chain;  // oldest first; the top of the chain is last
  // kSystemResFile matches no entry in chain, so lookups in it find nothing.
  ResFileRefNum current = kSystemResFile;
  // Maps each loaded or added handle to its Resource. load, dropHandle and AddResource keep it in
  // step with Resource::handle.
  std::unordered_map<Handle, Resource *> byHandle;
};

Manager &manager() {
  static Manager *m = new Manager();  // never destroyed: files may be closed from exit handlers
  return *m;
}

// Set through setErr by the exported calls and returned by ResError.
OSErr gResError = noErr;

OSErr setErr(OSErr err) {
  gResError = err;
  return err;
}

// The fork name for FSOpenResFile and FSCreateResFile. It has no terminator; its length is taken
// from the array size.
const UniChar kRsrcForkName[] = {'R', 'E', 'S', 'O', 'U', 'R', 'C', 'E', '_', 'F', 'O', 'R', 'K'};
constexpr UniCharCount kRsrcForkNameLength = sizeof kRsrcForkName / sizeof kRsrcForkName[0];

ResFile *fileFor(Manager &m, ResFileRefNum refNum) {
  for (auto &f : m.chain)
    if (f->refNum == refNum) return f.get();
  return nullptr;
}

size_t chainIndex(Manager &m, ResFileRefNum refNum) {
  for (size_t i = 0; i < m.chain.size(); ++i)
    if (m.chain[i]->refNum == refNum) return i;
  // size_t(-1) means the number is not in the chain, and callers compare against it.
  return size_t(-1);
}

Resource *resourceFor(Manager &m, Handle h) {
  if (!h) return nullptr;
  auto it = m.byHandle.find(h);
  return it == m.byHandle.end() ? nullptr : it->second;
}

TypeGroup *groupFor(ResFile *f, uint32_t type) {
  for (auto &g : f->types)
    if (g.type == type) return &g;
  return nullptr;
}

Resource *find(ResFile *f, uint32_t type, int16_t id) {
  if (TypeGroup *g = groupFor(f, type))
    for (auto &r : g->resources)
      if (r.ref.id == id) return &r;
  return nullptr;
}

// The resource's handle, reading its data from the file's bytes at the first request.
Handle load(Manager &m, Resource *r) {
  // A loaded resource keeps one handle, so repeated Get calls return the same handle.
  if (r->handle) return r->handle;
  // A resource that is not on disk was added with a handle and returns above. Here n is the
  // on-disk length.
  Size n = Size(r->onDisk ? r->ref.dataLength : 0);
  Handle h = NewHandle(n);
  if (!h) {
    setErr(memFullErr);
    return nullptr;
  }
  // dataOffset and dataLength come from the parsed or last-written map and index into image.
  if (n > 0) memcpy(*h, r->file->image.data() + r->ref.dataOffset, size_t(n));
  // If recording the handle throws, the new handle is freed so that no handle is left unrecorded.
  try {
    m.byHandle[h] = r;
  } catch (...) {
    DisposeHandle(h);
    setErr(memFullErr);
    return nullptr;
  }
  // Sets the resource bit in the handle's state.
  cs::memory::setResource(h, true);
  r->handle = h;
  return h;
}

// Forgets a resource's handle; with dispose the handle is freed, otherwise it becomes an
// ordinary handle of the caller.
void dropHandle(Manager &m, Resource *r, bool dispose) {
  if (!r->handle) return;
  // Removed from the map before any disposal, so no entry names a freed handle.
  m.byHandle.erase(r->handle);
  cs::memory::setResource(r->handle, false);
  if (dispose) DisposeHandle(r->handle);
  r->handle = nullptr;
}

OSErr writeFile(ResFile *f) {
  // When nothing has changed, nothing is written and the result is noErr, even for a read-only
  // file.
  if (!f->changed) return noErr;
  if (!f->writable || (f->attributes & mapReadOnly)) return wrPermErr;
  cs::rsrc::Map map;
  // data and order run parallel to map.types: data[t][r] and order[t][r] belong to
  // map.types[t].refs[r].
  std::vector<std::vector<cs::rsrc::Blob>> data;
  std::vector<std::vector<Resource *>> order;
  map.reserved = f->reserved;
  // The written map carries neither mapChanged nor mapReadOnly.
  map.attributes = uint16_t(f->attributes & ~(mapChanged | mapReadOnly));
  for (auto &g : f->types) {
    // Groups that RemoveResource has emptied are left out of the written map.
    if (g.resources.empty()) continue;
    map.types.push_back({g.type, {}});
    data.emplace_back();
    order.emplace_back();
    for (auto &r : g.resources) {
      cs::rsrc::Reference ref = r.ref;
      ref.attributes = uint8_t(ref.attributes & ~resChanged);
      map.types.back().refs.push_back(ref);
      order.back().push_back(&r);
      // Changed and added resources are written from their handles, the others as read.
      if ((r.ref.attributes & resChanged) || !r.onDisk) {
        // A missing handle writes zero bytes.
        Size n = r.handle ? GetHandleSize(r.handle) : 0;
        // These blobs point into handles and image, which must stay unchanged until serialize has
        // copied them.
        data.back().push_back({n > 0 ? reinterpret_cast<const uint8_t *>(*r.handle) : nullptr, size_t(n)});
      } else {
        data.back().push_back({f->image.data() + r.ref.dataOffset, r.ref.dataLength});
      }
    }
  }
  std::vector<uint8_t> fork;
  if (cs::rsrc::serialize(&map, data, &fork) != 0) return addResFailed;

  ByteCount written = 0;
  // Writes from offset 0, then sets the fork size so that a shorter map leaves no old tail, then
  // flushes. Any failure leaves the file state as it was, changed stays set, and a later call
  // writes everything again.
  OSErr err = FSWriteFork(f->fork, fsFromStart, 0, ByteCount(fork.size()), fork.data(), &written);
  if (err == noErr) err = FSSetForkSize(f->fork, fsFromStart, SInt64(fork.size()));
  if (err == noErr) err = FSFlushFork(f->fork);
  if (err != noErr) return err;

  // image now holds the bytes written. Each resource's offset and length are read from map after
  // serialize, so they point into the new bytes.
  f->image.swap(fork);
  for (size_t t = 0; t < order.size(); ++t)
    for (size_t r = 0; r < order[t].size(); ++r) {
      Resource *res = order[t][r];
      res->ref.attributes = uint8_t(res->ref.attributes & ~resChanged);
      res->ref.dataOffset = map.types[t].refs[r].dataOffset;
      res->ref.dataLength = map.types[t].refs[r].dataLength;
      // Each written resource now counts as on disk, so its handle can be released or detached.
      res->onDisk = true;
    }
  f->changed = false;
  f->attributes = uint16_t(f->attributes & ~mapChanged);
  return noErr;
}

OSErr readWholeFork(FSIORefNum fork, std::vector<uint8_t> *out) {
  SInt64 size = 0;
  OSErr err = FSGetForkSize(fork, &size);
  if (err != noErr) return err;
  // The format cannot address more than 16 MB of data plus a map of at most 16 MB.
  if (size > SInt64(64) << 20) return cs::rsrc::kMapReadErr;
  try {
    // Allocation failure is reported as memFullErr.
    out->resize(size_t(size));
  } catch (...) {
    return memFullErr;
  }
  ByteCount got = 0;
  // An empty fork skips the read; parse then judges the zero bytes.
  err = size ? FSReadFork(fork, fsFromStart, 0, ByteCount(size), out->data(), &got) : OSErr(noErr);
  if (err != noErr) return err;
  // A short read counts as ioErr.
  return got == ByteCount(size) ? OSErr(noErr) : OSErr(ioErr);
}

OSErr openResourceFile(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permission,
                       ResFileRefNum *outRef) {
  *outRef = kResFileNotOpened;
  if (!ref || (forkNameLength && !forkName)) return paramErr;
  cs::Item item;
  OSErr err = cs::resolveRef(ref, &item);
  if (err != noErr) return err;
  // A zero-length fork name opens the data fork. The flag keeps data-fork and resource-fork opens
  // of one file apart.
  bool resourceFork = forkNameLength != 0;

  Manager &m = manager();
  // A fork already open in the chain returns its existing number. permission is ignored, and the
  // file does not become current.
  for (auto &f : m.chain)
    if (f->dev == item.st.dev && f->ino == item.st.ino && f->resourceFork == resourceFork) {
      *outRef = f->refNum;
      return noErr;
    }

  // Only the low three bits choose the access mode.
  SInt8 mode = permission & 0x07;
  FSIORefNum fork = 0;
  bool writable;
  if (mode == fsCurPerm) {
    // fsCurPerm opens the fork read-write when that succeeds and falls back to read-only; writable
    // records which one was used.
    writable = FSOpenFork(ref, forkNameLength, forkName, fsRdWrPerm, &fork) == noErr;
    if (!writable && (err = FSOpenFork(ref, forkNameLength, forkName, fsRdPerm, &fork)) != noErr) return err;
  } else {
    if ((err = FSOpenFork(ref, forkNameLength, forkName, permission, &fork)) != noErr) return err;
    // Any mode other than fsRdPerm is treated as writable.
    writable = mode != fsRdPerm;
  }

  auto f = std::make_unique<ResFile>();
  cs::rsrc::Map map;
  err = readWholeFork(fork, &f->image);
  if (err == noErr) err = cs::rsrc::parse(f->image.data(), f->image.size(), &map);
  // After a failed read or parse, the fork is closed and nothing joins the chain.
  if (err != noErr) {
    FSCloseFork(fork);
    return err;
  }
  f->refNum = fork;
  f->fork = fork;
  f->dev = item.st.dev;
  f->ino = item.st.ino;
  f->resourceFork = resourceFork;
  f->writable = writable;
  // mapChanged found on disk is dropped, so changed starts false.
  f->attributes = map.attributes & ~mapChanged;
  f->reserved = std::move(map.reserved);
  for (auto &t : map.types) {
    // A type listed twice in the map is merged into one group.
    TypeGroup *g = groupFor(f.get(), t.type);
    if (!g) {
      f->types.push_back({t.type, {}});
      g = &f->types.back();
    }
    for (auto &r : t.refs) {
      Resource res;
      res.file = f.get();
      res.type = t.type;
      res.ref = r;
      // resChanged found on disk is cleared, so only changes made while the file is open are
      // written from handles.
      res.ref.attributes = uint8_t(res.ref.attributes & ~resChanged);
      res.onDisk = true;
      g->resources.push_back(std::move(res));
    }
  }
  *outRef = f->refNum;
  // The new file goes on top of the chain and becomes current.
  m.chain.push_back(std::move(f));
  m.current = *outRef;
  return noErr;
}

// The file whose resources a change applies to, checked for writing.
OSErr writableHome(Resource *r) {
  // A null resource gives resNotFound; a file opened read-only or whose map is marked read-only
  // gives wrPermErr.
  if (!r) return resNotFound;
  if (!r->file->writable || (r->file->attributes & mapReadOnly)) return wrPermErr;
  return noErr;
}

OSErr createResourceFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName) {
  OSErr err = FSCreateFork(ref, forkNameLength, forkName);
  if (err != noErr) return err;
  FSIORefNum fork;
  if ((err = FSOpenFork(ref, forkNameLength, forkName, fsWrPerm, &fork)) != noErr) return err;
  // The bytes of a resource fork that holds no resources.
  std::vector<uint8_t> bytes = cs::rsrc::emptyFork();
  err = FSWriteFork(fork, fsFromStart, 0, ByteCount(bytes.size()), bytes.data(), nullptr);
  if (err == noErr) err = FSSetForkSize(fork, fsFromStart, SInt64(bytes.size()));
  // The fork is closed even after a failed write; the write error takes precedence over the close
  // error.
  OSErr closeErr = FSCloseFork(fork);
  return err != noErr ? err : closeErr;
}

}  // namespace

// Declares m for the rest of the body and holds the lock until the function returns.
#define RM_LOCK                         \
  Manager &m = manager();               \
  std::lock_guard<std::recursive_mutex> guard__(m.lock)

extern "C" {

OSErr ResError(void) { return gResError; }

ResFileRefNum FSOpenResFile(const FSRef *ref, SInt8 permission) {
  RM_LOCK;
  ResFileRefNum refNum;
  PS_GUARD_BEGIN
  setErr(openResourceFile(ref, kRsrcForkNameLength, kRsrcForkName, permission, &refNum));
  return refNum;
  PS_GUARD_END((setErr(memFullErr), ResFileRefNum(kResFileNotOpened)))
}

OSErr FSOpenResourceFile(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                         ResFileRefNum *refNum) {
  if (!refNum) return setErr(paramErr);
  RM_LOCK;
  PS_GUARD_BEGIN
  return setErr(openResourceFile(ref, forkNameLength, forkName, permissions, refNum));
  PS_GUARD_END(setErr(memFullErr))
}

OSErr FSCreateResourceFile(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                           UniCharCount forkNameLength, const UniChar *forkName, FSRef *newRef, FSSpec *newSpec) {
  FSRef created;
  OSErr err = FSCreateFileUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, &created, newSpec);
  if (err != noErr) return setErr(err);
  // When the fork cannot be created, the new file is deleted, so no file without a resource map is
  // left behind.
  if ((err = createResourceFork(&created, forkNameLength, forkName)) != noErr) {
    FSDeleteObject(&created);
    return setErr(err);
  }
  if (newRef) *newRef = created;
  return setErr(noErr);
}

void FSCreateResFile(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                     FSSpec *newSpec) {
  FSCreateResourceFile(parentRef, nameLength, name, whichInfo, catalogInfo, kRsrcForkNameLength, kRsrcForkName,
                       newRef, newSpec);
}

OSErr FSCreateResourceFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, UInt32 flags) {
  // Any nonzero flag is rejected.
  if (flags != 0) return setErr(paramErr);
  return setErr(createResourceFork(ref, forkNameLength, forkName));
}

ResFileRefNum CurResFile(void) {
  RM_LOCK;
  setErr(noErr);
  return m.current;
}

void UseResFile(ResFileRefNum refNum) {
  RM_LOCK;
  // kSystemResFile is accepted although no chain entry has it; Get1 calls then find nothing in the
  // current file.
  if (refNum != kSystemResFile && !fileFor(m, refNum)) {
    setErr(resFNotFound);
    return;
  }
  m.current = refNum;
  setErr(noErr);
}

void UpdateResFile(ResFileRefNum refNum) {
  RM_LOCK;
  PS_GUARD_BEGIN
  if (refNum == kSystemResFile) {
    setErr(noErr);
    return;
  }
  ResFile *f = fileFor(m, refNum);
  setErr(f ? writeFile(f) : OSErr(resFNotFound));
  PS_GUARD_END_VOID
}

void CloseResFile(ResFileRefNum refNum) {
  RM_LOCK;
  PS_GUARD_BEGIN
  if (refNum == kSystemResFile) {
    setErr(noErr);
    return;
  }
  size_t i = chainIndex(m, refNum);
  if (i == size_t(-1)) {
    setErr(resFNotFound);
    return;
  }
  ResFile *f = m.chain[i].get();
  // A read-only file skips the write; a writable file's changes are written before its handles go.
  OSErr err = f->writable ? writeFile(f) : OSErr(noErr);
  for (auto &g : f->types)
    for (auto &r : g.resources) dropHandle(m, &r, true);
  OSErr closeErr = FSCloseFork(f->fork);
  // When the current file closes, the file below it becomes current, or kSystemResFile when it was
  // the oldest. Closing another file leaves current as it is.
  if (m.current == refNum) m.current = i > 0 ? m.chain[i - 1]->refNum : ResFileRefNum(kSystemResFile);
  // The entry leaves the chain even when the write failed; the error reaches only ResError.
  m.chain.erase(m.chain.begin() + long(i));
  setErr(err != noErr ? err : closeErr);
  PS_GUARD_END_VOID
}

ResFileAttributes GetResFileAttrs(ResFileRefNum refNum) {
  RM_LOCK;
  ResFile *f = fileFor(m, refNum);
  if (!f) {
    // kSystemResFile reports noErr with zero attributes.
    setErr(refNum == kSystemResFile ? OSErr(noErr) : OSErr(resFNotFound));
    return 0;
  }
  setErr(noErr);
  return ResFileAttributes(f->attributes | (f->changed ? mapChanged : 0));
}

ResFileRefNum HomeResFile(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  setErr(r ? OSErr(noErr) : OSErr(resNotFound));
  // A handle that is not a resource gives -1.
  return r ? r->file->refNum : ResFileRefNum(-1);
}

Handle Get1Resource(ResType theType, ResID theID) {
  RM_LOCK;
  PS_GUARD_BEGIN
  ResFile *f = fileFor(m, m.current);
  Resource *r = f ? find(f, theType, theID) : nullptr;
  if (!r) {
    setErr(resNotFound);
    return nullptr;
  }
  setErr(noErr);
  return load(m, r);
  PS_GUARD_END((setErr(memFullErr), Handle(nullptr)))
}

Handle GetResource(ResType theType, ResID theID) {
  RM_LOCK;
  PS_GUARD_BEGIN
  // From the current file down to the oldest open file.
  for (size_t i = chainIndex(m, m.current); i != size_t(-1) && i < m.chain.size(); --i)
    if (Resource *r = find(m.chain[i].get(), theType, theID)) {
      setErr(noErr);
      return load(m, r);
    }
  setErr(resNotFound);
  return nullptr;
  PS_GUARD_END((setErr(memFullErr), Handle(nullptr)))
}

Handle Get1IndResource(ResType theType, ResourceIndex index) {
  RM_LOCK;
  PS_GUARD_BEGIN
  ResFile *f = fileFor(m, m.current);
  TypeGroup *g = f ? groupFor(f, theType) : nullptr;
  // index is 1-based in the group's order: resources in file order, then added ones. Removing a
  // resource shifts the later indices.
  if (!g || index < 1 || size_t(index) > g->resources.size()) {
    setErr(resNotFound);
    return nullptr;
  }
  auto it = g->resources.begin();
  std::advance(it, index - 1);
  setErr(noErr);
  return load(m, &*it);
  PS_GUARD_END((setErr(memFullErr), Handle(nullptr)))
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name) {
  RM_LOCK;
  PS_GUARD_BEGIN
  ResFile *f = fileFor(m, m.current);
  TypeGroup *g = f && name ? groupFor(f, theType) : nullptr;
  if (g) {
    // Only ASCII letters are folded, so other bytes must match exactly.
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
    for (auto &r : g->resources) {
      // Compares the length byte first; resources without a name never match.
      if (!r.ref.hasName || r.ref.name.size() != name[0]) continue;
      bool same = true;
      for (size_t i = 0; same && i < r.ref.name.size(); ++i)
        same = lower(uint8_t(r.ref.name[i])) == lower(name[1 + i]);
      if (same) {
        setErr(noErr);
        return load(m, &r);
      }
    }
  }
  setErr(resNotFound);
  return nullptr;
  PS_GUARD_END((setErr(memFullErr), Handle(nullptr)))
}

ResourceCount Count1Resources(ResType theType) {
  RM_LOCK;
  ResFile *f = fileFor(m, m.current);
  TypeGroup *g = f ? groupFor(f, theType) : nullptr;
  setErr(noErr);
  // Capped at 0x7FFF.
  return g ? ResourceCount(std::min<size_t>(g->resources.size(), 0x7FFF)) : 0;
}

ResourceTypeCount Count1Types(void) {
  RM_LOCK;
  ResFile *f = fileFor(m, m.current);
  setErr(noErr);
  size_t n = 0;
  if (f)
    for (auto &g : f->types) n += g.resources.empty() ? 0 : 1;
  return ResourceTypeCount(std::min<size_t>(n, 0x7FFF));
}

void Get1IndType(ResType *theType, ResourceTypeIndex index) {
  if (!theType) return;
  *theType = 0;
  RM_LOCK;
  ResFile *f = fileFor(m, m.current);
  if (f && index >= 1) {
    ResourceTypeIndex i = 0;
    for (auto &g : f->types)
      if (!g.resources.empty() && ++i == index) {
        *theType = g.type;
        setErr(noErr);
        return;
      }
  }
  setErr(resNotFound);
}

ResID Unique1ID(ResType theType) {
  RM_LOCK;
  ResFile *f = fileFor(m, m.current);
  setErr(noErr);
  // Returns the first free ID from 128 up: 128 when there is no current file, 0 when every ID up
  // to 0x7FFF is taken.
  for (int id = 128; id <= 0x7FFF; ++id)
    if (!f || !find(f, theType, ResID(id))) return ResID(id);
  return 0;
}

void GetResInfo(Handle theResource, ResID *theID, ResType *theType, Str255 name) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  if (!r) {
    setErr(resNotFound);
    return;
  }
  if (theID) *theID = r->ref.id;
  if (theType) *theType = r->type;
  if (name) {
    // An unnamed resource gives an empty Pascal string.
    name[0] = uint8_t(r->ref.hasName ? r->ref.name.size() : 0);
    memcpy(name + 1, r->ref.name.data(), name[0]);
  }
  setErr(noErr);
}

ResAttributes GetResAttrs(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  setErr(r ? OSErr(noErr) : OSErr(resNotFound));
  return r ? ResAttributes(r->ref.attributes) : 0;
}

long GetResourceSizeOnDisk(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  if (!r) {
    setErr(resNotFound);
    return -1;
  }
  setErr(noErr);
  // For a resource on disk this is the stored length, even after ChangedResource and before the
  // write. For an added resource it is the handle's current size.
  if (r->onDisk) return long(r->ref.dataLength);
  return long(GetHandleSize(r->handle));
}

void ReleaseResource(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  if (!r) {
    setErr(resNotFound);
    return;
  }
  // A changed or unwritten resource is refused with resAttrErr, because its handle holds the only
  // copy of its data.
  if ((r->ref.attributes & resChanged) || !r->onDisk) {
    setErr(resAttrErr);
    return;
  }
  // The resource stays in the file; the next Get reads a new handle from image.
  dropHandle(m, r, true);
  setErr(noErr);
}

void DetachResource(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  if (!r) {
    setErr(resNotFound);
    return;
  }
  if ((r->ref.attributes & resChanged) || !r->onDisk) {
    setErr(resAttrErr);
    return;
  }
  // The handle becomes an ordinary handle of the caller; the resource stays in the file, and a
  // later Get makes a new handle.
  dropHandle(m, r, false);
  setErr(noErr);
}

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name) {
  RM_LOCK;
  PS_GUARD_BEGIN
  ResFile *f = fileFor(m, m.current);
  // Needs a live handle that is not already a resource, and an open current file (kSystemResFile
  // has none).
  if (!theData || !cs::memory::isHandle(theData) || resourceFor(m, theData) || !f) {
    setErr(addResFailed);
    return;
  }
  if (!f->writable || (f->attributes & mapReadOnly)) {
    setErr(wrPermErr);
    return;
  }
  // A type and ID already present in the current file are refused.
  if (find(f, theType, theID)) {
    setErr(addResFailed);
    return;
  }
  TypeGroup *g = groupFor(f, theType);
  if (!g) {
    f->types.push_back({theType, {}});
    g = &f->types.back();
  }
  Resource res;
  res.file = f;
  res.type = theType;
  res.ref.id = theID;
  // resChanged, together with onDisk left false, makes writeFile take the data from the handle.
  res.ref.attributes = resChanged;
  // A null or empty name leaves the resource unnamed.
  if (name && name[0]) {
    res.ref.hasName = true;
    res.ref.name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
  }
  res.handle = theData;
  g->resources.push_back(std::move(res));
  // List elements do not move, so the stored address stays valid while others are added or
  // removed.
  m.byHandle[theData] = &g->resources.back();
  // The handle now belongs to the manager, and CloseResFile disposes it.
  cs::memory::setResource(theData, true);
  f->changed = true;
  setErr(noErr);
  PS_GUARD_END_VOID
}

void RemoveResource(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  OSErr err = writableHome(r);
  if (err != noErr) {
    // A handle that is not a resource gives rmvResFailed rather than resNotFound.
    setErr(r ? err : OSErr(rmvResFailed));
    return;
  }
  // Protected resources cannot be removed.
  if (r->ref.attributes & resProtected) {
    setErr(rmvResFailed);
    return;
  }
  ResFile *f = r->file;
  TypeGroup *g = groupFor(f, r->type);
  // The handle goes back to the caller as an ordinary handle before the Resource is erased. The
  // group stays in the list even when it is left empty.
  dropHandle(m, r, false);
  g->resources.remove_if([r](const Resource &x) { return &x == r; });
  f->changed = true;
  setErr(noErr);
}

void ChangedResource(Handle theResource) {
  RM_LOCK;
  Resource *r = resourceFor(m, theResource);
  OSErr err = writableHome(r);
  if (err != noErr) {
    setErr(err);
    return;
  }
  // Only marks the resource; the data is written at UpdateResFile, CloseResFile or WriteResource.
  r->ref.attributes |= resChanged;
  r->file->changed = true;
  setErr(noErr);
}

void WriteResource(Handle theResource) {
  RM_LOCK;
  PS_GUARD_BEGIN
  Resource *r = resourceFor(m, theResource);
  if (!r) {
    setErr(resNotFound);
    return;
  }
  // writeFile writes every change in the home file, not only this resource. An unchanged resource
  // that is on disk returns noErr without writing.
  setErr((r->ref.attributes & resChanged) || !r->onDisk ? writeFile(r->file) : OSErr(noErr));
  PS_GUARD_END_VOID
}

}  // extern "C"
