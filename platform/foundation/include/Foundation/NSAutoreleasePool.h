// NSAutoreleasePool.h: the object face of the per-thread autorelease pool stack.
#pragma once

#include <Foundation/NSObject.h>

// `NSAutoreleasePool::alloc()->init()` pushes a pool on the calling thread's stack;
// `release()` or `drain()` pops it, releasing every object autoreleased into it and into
// any pool pushed after it that is still open.
class CF_CLASS_EXPORT NSAutoreleasePool : public NSObject {
 public:
  static const NSClass *class_();
  static NSAutoreleasePool *alloc();  // nil when memory runs out
  NSAutoreleasePool *init();          // nil when memory runs out
  void drain() { release(); }
  // Adds an object to the innermost pool of the calling thread.
  static void addObject_(const NSObject *obj);

 protected:
  explicit NSAutoreleasePool(const NSClass *cls);
  ~NSAutoreleasePool() override;

 private:
  uintptr_t token_ = 0;
};
