// CFInternal.hpp: what every Core Foundation source file shares (private to the library).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CFBridge.hpp>

#include <cstdlib>
#include <new>

// What the library's sources need of the root class's private state.
struct PSObjectAccess {
  static std::atomic<long> &count(const NSObject *o) { return o->refcount_; }
  static constexpr long kWeak = NSObject::kWeaklyReferenced;
  static constexpr long kFlags = NSObject::kCountFlags;
  // Marks a new object (count 1, no other reference yet) as made in the arena.
  static void markArenaBlock(const NSObject *o) { o->refcount_.store(1 | NSObject::kArenaBlock, std::memory_order_relaxed); }
  static bool isArenaBlock(const NSObject *o) { return o->refcount_.load(std::memory_order_relaxed) & NSObject::kArenaBlock; }
  // Runs the destructor and gives the memory back where it came from.
  static void destroy(const NSObject *o);
};
