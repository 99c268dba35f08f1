// CFArena.hpp: the memory that the property-list readers make their objects in (private).
//
// A parsed tree is hundreds of thousands of small objects made in one burst on one thread
// and, usually, released together. Taking each from the C library's heap makes the parse
// pay for whatever the process did to that heap before (consolidating millions of freed
// blocks of another library, say) and makes the release walk the heap's free lists again.
// The arena instead hands out memory by bumping a pointer through large chunks:
//
//  - Each thread allocates from a chunk of its own (no lock, no atomic operation).
//  - A chunk counts its live blocks; a block is freed from any thread with one atomic
//    decrement of its chunk's count (the chunk is found from the block's address, chunks
//    being aligned to their size). A block's size is never needed.
//  - A chunk whose blocks have all died goes back to a process-wide pool and is reused warm
//    by the next tree; the thread's current chunk is rewound in place when everything made
//    in it has died. The pool keeps at most kKeptBytes (PLATFORM_ARENA_KEEP_MB overrides
//    it) and advises the kernel that kept chunks' pages may be reclaimed (MADV_FREE), so an
//    idle process's resident size can fall back; chunks beyond the cap are unmapped.
//  - A block kept alive pins its chunk (kChunkBytes) and nothing else: a chunk is returned
//    when its last block dies, whatever became of the tree the blocks were made for.
//
// Built with AddressSanitizer, every block is its own heap allocation instead, so that the
// sanitizers see each object's bounds, uses after free and leaks as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace ps::arena {

constexpr size_t kChunkBytes = size_t(256) << 10;
// Larger blocks get a mapping of their own (aligned and laid out as a chunk of one block).
constexpr size_t kMaxBlockBytes = size_t(16) << 10;
constexpr size_t kKeptBytesDefault = size_t(32) << 20;

// A block of at least bytes, 8-byte aligned (what the objects and storage made in it
// need): from the calling thread's chunk, or for more
// than kMaxBlockBytes from a mapping of its own. Throws std::bad_alloc when no memory can be
// had.
void *allocate(size_t bytes);
// Frees a block that allocate gave, from any thread.
void free(void *block);

// What the arena holds now (for tests and measurements).
struct Stats {
  size_t bytesMapped;  // chunks and large blocks, in use or kept
  size_t bytesKept;    // empty chunks in the pool
};
Stats stats();

// A standard allocator over the arena, for storage that a read must not take from the heap
// (a heap that another library has just filled with freed blocks makes the first large
// request pay for sorting all of them); made with false, it takes the heap instead, so that
// one container type serves both (an array's values, say). Containers that swap or move
// take their allocator along.
template <class T>
struct Allocator {
  using value_type = T;
  using propagate_on_container_swap = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_copy_assignment = std::true_type;
  bool inArena = true;

  Allocator() = default;
  explicit Allocator(bool arena) : inArena(arena) {}
  template <class U>
  Allocator(const Allocator<U> &o) : inArena(o.inArena) {}
  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T *>(inArena ? ps::arena::allocate(n * sizeof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T *p, size_t) {
    if (inArena)
      ps::arena::free(p);
    else
      ::operator delete(p);
  }
  template <class U>
  bool operator==(const Allocator<U> &o) const {
    return inArena == o.inArena;
  }
};

// Retires the calling thread's current chunk (as thread exit does), so that it returns to
// the pool once its blocks have died. For tests.
void retireThreadChunk();

}  // namespace ps::arena
