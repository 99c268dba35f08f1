// NSAutoreleasePool.cpp: pool objects over the runtime's per-thread pool stack.
#include <Foundation/Foundation.h>

#include <new>

const NSClass *NSAutoreleasePool::class_() {
  static const NSClass *c = new NSClass("NSAutoreleasePool", NSObject::class_(), kPSTypeIDAutoreleasePool);
  return c;
}

NSAutoreleasePool::NSAutoreleasePool() : NSObject(class_()) {}

NSAutoreleasePool::~NSAutoreleasePool() {
  if (token_) PSAutoreleasePoolPop(token_);
}

NSAutoreleasePool *NSAutoreleasePool::alloc() { return new (std::nothrow) NSAutoreleasePool(); }

NSAutoreleasePool *NSAutoreleasePool::init() {
  if (!token_) token_ = PSAutoreleasePoolPush();
  return this;
}

void NSAutoreleasePool::addObject_(const NSObject *obj) { PSAutorelease(obj); }
