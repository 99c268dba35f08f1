// MacMemory.cpp: handles and pointers of the Memory Manager over the C heap.
//
// Every handle is a Block whose first member is the master pointer, so a Handle is the
// address of a Block. The live blocks (and pointers) are kept in process-wide sets: a call is
// checked against them before it touches anything, so a stale or foreign handle is refused
// with an error instead of being written through.
#include "MacMemoryInternal.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// The master pointer is null only for an empty handle (NewEmptyHandle or EmptyHandle). size is
// what GetHandleSize reports. capacity is the number of bytes actually allocated, so shrinking and
// regrowing within capacity never moves the master pointer.
struct Block {
  char *master = nullptr;  // must stay the first member: a Handle is &block->master
  Size size = 0;
  Size capacity = 0;
  UInt8 state = 0;  // kHandle...Mask bits
};
static_assert(offsetof(Block, master) == 0, "a Handle is the address of its block");

// Each thread sees only the result of its own last Memory Manager call through MemError, so one
// thread's calls never overwrite another thread's error.
thread_local OSErr tMemError = noErr;

// handles holds every live block. pointers maps each NewPtr pointer to the size the caller asked
// for, which may be smaller than what was allocated.
struct Registry {
  std::mutex lock;
  std::unordered_set<Block *> handles;
  std::unordered_map<void *, Size> pointers;
};

Registry &registry() {
  static Registry *r = new Registry();  // never destroyed: handles may outlive static destructors
  return *r;
}

OSErr setErr(OSErr err) {
  tMemError = err;
  return err;
}

// The block of a live handle, or nullptr (with MemError set) for NULL or a foreign handle.
// Called with the registry locked.
Block *blockOf(Registry &r, Handle h) {
  if (!h) {
    setErr(nilHandleErr);
    return nullptr;
  }
  // The cast value is only used as a key in the set; it is dereferenced only after the set
  // confirms it is a live block.
  Block *b = reinterpret_cast<Block *>(h);
  if (!r.handles.count(b)) {
    setErr(memWZErr);
    return nullptr;
  }
  return b;
}

// Storage for n bytes: never a NULL master pointer for a live block of size 0.
char *allocBytes(Size n, bool clear) {
  // A request for 0 bytes allocates 1 byte, so a null result always means the allocation failed,
  // and NewHandle(0) gets a real master pointer with size 0.
  size_t bytes = n > 0 ? size_t(n) : 1;
  return static_cast<char *>(clear ? calloc(bytes, 1) : malloc(bytes));
}

// With empty set, the block keeps a null master and size 0. The block is built before the registry
// lock is taken, and if insertion throws, everything is undone, so a failed call leaves nothing
// registered.
Handle newHandle(Size byteCount, bool clear, bool empty) {
  if (byteCount < 0) {
    setErr(memSCErr);
    return nullptr;
  }
  Block *b = new (std::nothrow) Block();
  if (!b) {
    setErr(memFullErr);
    return nullptr;
  }
  if (!empty) {
    b->master = allocBytes(byteCount, clear);
    if (!b->master) {
      delete b;
      setErr(memFullErr);
      return nullptr;
    }
    b->size = b->capacity = byteCount;
  }
  Registry &r = registry();
  {
    std::lock_guard<std::mutex> g(r.lock);
    try {
      r.handles.insert(b);
    } catch (...) {
      free(b->master);
      delete b;
      setErr(memFullErr);
      return nullptr;
    }
  }
  setErr(noErr);
  return reinterpret_cast<Handle>(b);
}

// Resizes a block, keeping its bytes. Called with the registry locked.
OSErr resize(Block *b, Size newSize) {
  if (newSize < 0) return setErr(memSCErr);
  // If the new size fits the capacity, only size changes and the bytes stay where they are, which
  // is why this works even on a locked handle. For example, capacity 100 and size 40 resized to 80
  // needs no realloc.
  if (b->master && newSize <= b->capacity) {
    b->size = newSize;
    return setErr(noErr);
  }
  // Growing past capacity may move the bytes, so a locked handle is refused here rather than
  // having its master pointer change.
  if (b->state & kHandleLockedMask) return setErr(memLockedErr);
  // realloc on a null master (an empty handle) allocates fresh storage. On failure the old bytes
  // and fields are left untouched.
  char *p = static_cast<char *>(realloc(b->master, newSize > 0 ? size_t(newSize) : 1));
  if (!p) return setErr(memFullErr);
  b->master = p;
  b->size = b->capacity = newSize;
  return setErr(noErr);
}

}  // namespace

namespace cs::memory {

bool isHandle(Handle h) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return h && r.handles.count(reinterpret_cast<Block *>(h));
}

bool isResource(Handle h) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // The saved error is restored afterward, so this query never changes what MemError reports to
  // the caller.
  OSErr saved = tMemError;
  Block *b = blockOf(r, h);
  tMemError = saved;
  return b && (b->state & kHandleIsResourceMask);
}

void setResource(Handle h, bool on) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  OSErr saved = tMemError;
  if (Block *b = blockOf(r, h)) b->state = on ? (b->state | kHandleIsResourceMask) : (b->state & ~kHandleIsResourceMask);
  tMemError = saved;
}

}  // namespace cs::memory

extern "C" {

OSErr MemError(void) { return tMemError; }

Handle NewHandle(Size byteCount) { return newHandle(byteCount, false, false); }
Handle NewHandleClear(Size byteCount) { return newHandle(byteCount, true, false); }
Handle NewEmptyHandle(void) { return newHandle(0, false, true); }

// The block is unregistered under the lock and freed afterward; once erased, no other call can
// find it.
void DisposeHandle(Handle h) {
  Registry &r = registry();
  Block *b;
  {
    std::lock_guard<std::mutex> g(r.lock);
    b = blockOf(r, h);
    if (!b) return;
    r.handles.erase(b);
  }
  free(b->master);
  delete b;
  setErr(noErr);
}

Size GetHandleSize(Handle h) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Block *b = blockOf(r, h);
  if (!b) return 0;
  // An empty handle is still a valid handle, but it has no bytes, so the call reports nilHandleErr
  // and returns 0.
  if (!b->master) {
    setErr(nilHandleErr);
    return 0;
  }
  setErr(noErr);
  return b->size;
}

void SetHandleSize(Handle h, Size newSize) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (Block *b = blockOf(r, h)) resize(b, newSize);
}

void EmptyHandle(Handle h) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Block *b = blockOf(r, h);
  if (!b) return;
  // A locked handle is not emptied. When it is emptied, the block stays registered, and a later
  // SetHandleSize reallocates through realloc on the null master.
  if (b->state & kHandleLockedMask) {
    setErr(memPurErr);
    return;
  }
  free(b->master);
  b->master = nullptr;
  b->size = b->capacity = 0;
  setErr(noErr);
}

static void changeState(Handle h, UInt8 set, UInt8 clear) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (Block *b = blockOf(r, h)) {
    // Bits in set are applied first and then bits in clear are removed, so a bit in both ends up
    // cleared.
    b->state = UInt8((b->state | set) & ~clear);
    setErr(noErr);
  }
}

void HLock(Handle h) { changeState(h, kHandleLockedMask, 0); }
void HUnlock(Handle h) { changeState(h, 0, kHandleLockedMask); }
void HPurge(Handle h) { changeState(h, kHandlePurgeableMask, 0); }
void HNoPurge(Handle h) { changeState(h, 0, kHandlePurgeableMask); }

SInt8 HGetState(Handle h) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Block *b = blockOf(r, h);
  if (!b) return 0;
  setErr(noErr);
  return SInt8(b->state);
}

void HSetState(Handle h, SInt8 flags) {
  // The resource bit belongs to the Resource Manager; the caller sets only lock and purge.
  UInt8 f = UInt8(flags) & (kHandleLockedMask | kHandlePurgeableMask);
  // For example, flags containing only the locked bit set locked and clear purgeable. The resource
  // bit is in neither mask, so it keeps its value.
  changeState(h, f, UInt8(~f & (kHandleLockedMask | kHandlePurgeableMask)));
}

OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size) {
  if (!dstHndl || (!srcPtr && size > 0)) return setErr(paramErr);
  // The size must fit a signed 32-bit value, which is the same upper limit PtrAndHand enforces.
  if (size < 0 || size > 0x7FFFFFFF) return setErr(memSCErr);
  Handle h = NewHandle(Size(size));
  if (!h) return tMemError;
  if (size > 0) memcpy(*h, srcPtr, size_t(size));
  *dstHndl = h;
  return setErr(noErr);
}

OSErr HandToHand(Handle *theHndl) {
  if (!theHndl) return setErr(paramErr);
  Registry &r = registry();
  // The bytes are copied under the lock, and the new handle is made after the lock is released,
  // because NewHandle takes the same non-recursive mutex. The original handle stays live and
  // remains the caller's.
  std::string copy;
  {
    std::lock_guard<std::mutex> g(r.lock);
    Block *b = blockOf(r, *theHndl);
    if (!b) return tMemError;
    if (!b->master) return setErr(nilHandleErr);
    try {
      copy.assign(b->master, size_t(b->size));
    } catch (...) {
      return setErr(memFullErr);
    }
  }
  Handle h = NewHandle(Size(copy.size()));
  if (!h) return tMemError;
  memcpy(*h, copy.data(), copy.size());
  *theHndl = h;
  return setErr(noErr);
}

OSErr PtrAndHand(const void *ptr1, Handle hand2, long size) {
  if (!ptr1 && size > 0) return setErr(paramErr);
  if (size < 0) return setErr(memSCErr);
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Block *b = blockOf(r, hand2);
  if (!b) return tMemError;
  if (!b->master) return setErr(nilHandleErr);
  Size old = b->size;
  // This keeps old + size at or below 0x7FFFFFFF. For example, old 0x7FFFFFF0 with size 0x20 is
  // refused before any resize.
  if (size > 0x7FFFFFFF - long(old)) return setErr(memSCErr);
  // The bytes are appended at the old end, after resize has possibly moved the master pointer.
  if (resize(b, Size(old + size)) != noErr) return tMemError;
  if (size > 0) memmove(b->master + old, ptr1, size_t(size));
  return setErr(noErr);
}

OSErr HandAndHand(Handle hand1, Handle hand2) {
  Registry &r = registry();
  std::string copy;
  {
    std::lock_guard<std::mutex> g(r.lock);
    Block *b = blockOf(r, hand1);
    if (!b) return tMemError;
    if (!b->master) return setErr(nilHandleErr);
    try {
      copy.assign(b->master, size_t(b->size));
    } catch (...) {
      return setErr(memFullErr);
    }
  }
  // Because hand1 is copied first, hand1 and hand2 may be the same handle (its bytes are doubled),
  // and PtrAndHand can take the lock again without deadlocking.
  return PtrAndHand(copy.data(), hand2, long(copy.size()));
}

static Ptr newPtr(Size byteCount, bool clear) {
  if (byteCount < 0) {
    setErr(memSCErr);
    return nullptr;
  }
  Ptr p = allocBytes(byteCount, clear);
  if (!p) {
    setErr(memFullErr);
    return nullptr;
  }
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  try {
    // The requested size is recorded, so GetPtrSize(NewPtr(0)) returns 0 even though one byte was
    // allocated.
    r.pointers[p] = byteCount;
  } catch (...) {
    free(p);
    setErr(memFullErr);
    return nullptr;
  }
  setErr(noErr);
  return p;
}

Ptr NewPtr(Size byteCount) { return newPtr(byteCount, false); }
Ptr NewPtrClear(Size byteCount) { return newPtr(byteCount, true); }

void DisposePtr(Ptr p) {
  // Disposing NULL succeeds and does nothing, unlike DisposeHandle, which sets nilHandleErr for
  // NULL.
  if (!p) {
    setErr(noErr);
    return;
  }
  Registry &r = registry();
  {
    std::lock_guard<std::mutex> g(r.lock);
    // A pointer not in the map is neither freed nor touched; it only sets memWZErr.
    if (!r.pointers.erase(p)) {
      setErr(memWZErr);
      return;
    }
  }
  free(p);
  setErr(noErr);
}

Size GetPtrSize(Ptr p) {
  Registry &r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = p ? r.pointers.find(p) : r.pointers.end();
  if (it == r.pointers.end()) {
    setErr(memWZErr);
    return 0;
  }
  setErr(noErr);
  return it->second;
}

void BlockMove(const void *srcPtr, void *destPtr, Size byteCount) { BlockMoveData(srcPtr, destPtr, byteCount); }

void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount) {
  // memmove allows the source and destination to overlap. A null pointer or a count of zero or
  // less copies nothing.
  if (srcPtr && destPtr && byteCount > 0) memmove(destPtr, srcPtr, size_t(byteCount));
}

void BlockZero(void *destPtr, Size byteCount) {
  if (destPtr && byteCount > 0) memset(destPtr, 0, size_t(byteCount));
}

}  // extern "C"
