// CFArena.cpp: chunks of bump-allocated blocks for the property-list readers' objects.
#include "CFArena.hpp"

#include <CoreFoundation/CFPropertyList.h>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and fault as usual
#endif

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

// With AddressSanitizer (GCC says so with a macro, clang through __has_feature), blocks come
// from the heap one by one.
#if defined(__SANITIZE_ADDRESS__)
#define PS_ARENA_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PS_ARENA_ON_HEAP 1
#endif
#endif

namespace ps::arena {

#if defined(PS_ARENA_ON_HEAP)

void *allocate(size_t bytes) { return ::operator new(bytes, std::align_val_t(16)); }
void free(void *block) { ::operator delete(block, std::align_val_t(16)); }
Stats stats() { return {}; }
void retireThreadChunk() {}

#else

namespace {

// While a thread allocates from a chunk, the chunk's count holds kBias less the blocks
// freed; the thread counts what it made on its own and settles with the chunk when it moves
// on (retire), after which the count is the number of live blocks.
constexpr int64_t kBias = int64_t(1) << 40;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kPageBytes = 4096;

struct alignas(64) Chunk {
  std::atomic<int64_t> live;
  Chunk *next;    // in the pool's list
  size_t mapped;  // bytes mapped
  bool single;    // a mapping of one large block, unmapped when it dies
};
static_assert(sizeof(Chunk) <= kHeaderBytes);

char *firstBlock(Chunk *c) { return reinterpret_cast<char *>(c) + kHeaderBytes; }
char *chunkEnd(Chunk *c) { return reinterpret_cast<char *>(c) + kChunkBytes; }

size_t keptLimit() {
  const char *e = std::getenv("PLATFORM_ARENA_KEEP_MB");
  if (!e || !*e) return kKeptBytesDefault;
  char *end = nullptr;
  unsigned long mb = std::strtoul(e, &end, 10);
  if (*end != 0 || mb > (size_t(1) << 20)) return kKeptBytesDefault;
  return static_cast<size_t>(mb) << 20;
}

// The process-wide pool of empty chunks. Never destroyed: threads may return chunks while
// the process exits.
struct Pool {
  std::mutex lock;
  Chunk *empty = nullptr;
  size_t kept = 0;                    // chunks in the pool
  std::atomic<size_t> bytesMapped{0};  // chunks and large blocks
  const size_t keepChunks = keptLimit() / kChunkBytes;
};

Pool &pool() {
  static Pool *p = new Pool;
  return *p;
}

// bytes (a multiple of kChunkBytes) of fresh memory aligned to kChunkBytes.
Chunk *mapChunk(size_t bytes = kChunkBytes) {
  // A chunk more than asked, then trimmed to the aligned part.
  void *m = mmap(nullptr, bytes + kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  auto base = reinterpret_cast<uintptr_t>(m);
  uintptr_t aligned = (base + kChunkBytes - 1) & ~(uintptr_t(kChunkBytes) - 1);
  if (aligned > base) munmap(m, aligned - base);
  if (uintptr_t tail = base + bytes + kChunkBytes - (aligned + bytes)) munmap(reinterpret_cast<void *>(aligned + bytes), tail);
  // Every page of a chunk is about to be written: faulting them in with one call costs less
  // than a fault each (a cold parse is then barely slower than a warm one).
  madvise(reinterpret_cast<void *>(aligned), bytes, MADV_POPULATE_WRITE);
  auto *c = reinterpret_cast<Chunk *>(aligned);
  c->mapped = bytes;
  c->single = false;
  pool().bytesMapped.fetch_add(bytes, std::memory_order_relaxed);
  return c;
}

Chunk *takeChunk() {
  Pool &p = pool();
  {
    std::lock_guard<std::mutex> g(p.lock);
    if (Chunk *c = p.empty) {
      p.empty = c->next;
      --p.kept;
      return c;
    }
  }
  return mapChunk();
}

// A chunk whose blocks have all died: kept warm up to the cap, else unmapped.
void recycle(Chunk *c) {
  if (c->single) {
    pool().bytesMapped.fetch_sub(c->mapped, std::memory_order_relaxed);
    munmap(c, c->mapped);
    return;
  }
  Pool &p = pool();
  std::unique_lock<std::mutex> g(p.lock);
  if (p.kept < p.keepChunks) {
    c->next = p.empty;
    p.empty = c;
    ++p.kept;
    g.unlock();
    // The header page stays; the rest may be taken back by the kernel under pressure, and
    // is reused without a fault when it was not.
    madvise(reinterpret_cast<char *>(c) + kPageBytes, kChunkBytes - kPageBytes, MADV_FREE);
    return;
  }
  g.unlock();
  p.bytesMapped.fetch_sub(kChunkBytes, std::memory_order_relaxed);
  munmap(c, kChunkBytes);
}

struct ThreadChunk {
  Chunk *chunk = nullptr;
  char *cursor = nullptr;
  int64_t made = 0;

  ~ThreadChunk() { retire(); }

  void retire() {
    if (!chunk) return;
    Chunk *c = chunk;
    int64_t settle = kBias - made;
    chunk = nullptr;
    cursor = nullptr;
    made = 0;
    if (c->live.fetch_sub(settle, std::memory_order_acq_rel) == settle) recycle(c);
  }

  // Everything made in the current chunk has died: start it over.
  bool rewind() {
    if (!chunk || chunk->live.load(std::memory_order_acquire) != kBias - made) return false;
    chunk->live.store(kBias, std::memory_order_relaxed);
    cursor = firstBlock(chunk);
    made = 0;
    return true;
  }

  void *slow(size_t bytes) {
    if (!rewind()) {
      retire();
      chunk = takeChunk();
      chunk->live.store(kBias, std::memory_order_relaxed);
      cursor = firstBlock(chunk);
    }
    void *p = cursor;
    cursor += bytes;
    ++made;
    return p;
  }
};

thread_local ThreadChunk t_chunk;

}  // namespace

void *allocate(size_t bytes) {
  if (bytes > kMaxBlockBytes) {
    // A mapping of its own, laid out as a chunk with one block.
    if (bytes > (size_t(1) << 46)) throw std::bad_alloc();
    size_t mapped = (kHeaderBytes + bytes + kChunkBytes - 1) & ~(kChunkBytes - 1);
    Chunk *c = mapChunk(mapped);
    c->single = true;
    c->live.store(1, std::memory_order_relaxed);
    return firstBlock(c);
  }
  bytes = (bytes + 7) & ~size_t(7);
  ThreadChunk &t = t_chunk;
  if (t.chunk && static_cast<size_t>(chunkEnd(t.chunk) - t.cursor) >= bytes) {
    void *p = t.cursor;
    t.cursor += bytes;
    ++t.made;
    return p;
  }
  return t.slow(bytes);
}

Chunk *chunkOf(void *block) {
  return reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(kChunkBytes) - 1));
}

void free(void *block) {
  Chunk *c = chunkOf(block);
  if (c->live.fetch_sub(1, std::memory_order_acq_rel) == 1) recycle(c);
}


Stats stats() {
  Pool &p = pool();
  std::lock_guard<std::mutex> g(p.lock);
  return {p.bytesMapped.load(std::memory_order_relaxed), p.kept * kChunkBytes};
}

void retireThreadChunk() { t_chunk.retire(); }

#endif

}  // namespace ps::arena

void PSPropertyListGetArenaUsage(CFIndex *inUse, CFIndex *kept) {
  ps::arena::Stats s = ps::arena::stats();
  if (inUse) *inUse = static_cast<CFIndex>(s.bytesMapped - s.bytesKept);
  if (kept) *kept = static_cast<CFIndex>(s.bytesKept);
}
