// NSAutoreleasePool.cpp: pool objects over the runtime's per-thread pool stack.
#include <Foundation/Foundation.h>

#include <new>

const NSClass *NSAutoreleasePool::class_() {
  static const NSClass *c = new NSClass("NSAutoreleasePool", NSObject::class_(), kPSTypeIDAutoreleasePool,
                                        [](const NSClass *cls) -> NSObject * { return new NSAutoreleasePool(cls); });
  return c;
}

NSAutoreleasePool::NSAutoreleasePool(const NSClass *cls) : NSObject(cls) {}

NSAutoreleasePool::~NSAutoreleasePool() {
  if (token_) PSAutoreleasePoolPop(token_);
}

NSAutoreleasePool *NSAutoreleasePool::alloc() { return new (std::nothrow) NSAutoreleasePool(class_()); }

NSAutoreleasePool *NSAutoreleasePool::init() {
  if (!token_) token_ = PSAutoreleasePoolPush();
  return this;
}
PS_METHOD(NSAutoreleasePool, init);

void NSAutoreleasePool::addObject_(const NSObject *obj) { PSAutorelease(obj); }
PS_CLASS_METHOD(NSAutoreleasePool, addObject_);
PS_METHOD(NSAutoreleasePool, drain);
