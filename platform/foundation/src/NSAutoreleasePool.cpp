// NSAutoreleasePool.cpp: pool objects over the runtime's per-thread pool stack.
#include <Foundation/Foundation.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {

// The pool objects whose pools are open on the calling thread, outermost first. Releasing a
// pool pops every pool above it, so the objects of those pools must go with it: nobody can
// release them usefully any more.
struct OpenPools {
  std::vector<NSAutoreleasePool *> list;
  // A thread that ends with pools open releases their objects, innermost first, so each
  // pops only its own pool. The runtime's pool stack outlives this list: a thread's first
  // pool is pushed before the list is first touched, and thread_local objects are
  // destroyed in reverse order of construction.
  ~OpenPools() {
    while (!list.empty()) {
      NSAutoreleasePool *innermost = list.back();
      innermost->release();  // its destructor takes it off the list
      if (!list.empty() && list.back() == innermost) list.pop_back();  // someone still holds it
    }
  }
};

OpenPools &openPools() {
  thread_local OpenPools pools;
  return pools;
}

}  // namespace

const NSClass *NSAutoreleasePool::class_() {
  static const NSClass *c = new NSClass("NSAutoreleasePool", NSObject::class_(), kPSTypeIDAutoreleasePool,
                                        [](const NSClass *cls) -> NSObject * { return new NSAutoreleasePool(cls); });
  return c;
}

NSAutoreleasePool::NSAutoreleasePool(const NSClass *cls) : NSObject(cls) {}

NSAutoreleasePool::~NSAutoreleasePool() {
  if (!token_) return;
  // The pool objects opened after this one on this thread lose their pools with it. Their
  // tokens are cleared before anything is drained, so none of them can pop a pool pushed
  // later (by code that runs while objects are released) at the same depth.
  std::vector<NSAutoreleasePool *> inner;
  std::vector<NSAutoreleasePool *> &open = openPools().list;
  const auto self = std::find(open.begin(), open.end(), this);
  if (self != open.end()) {
    inner.assign(self + 1, open.end());
    open.erase(self, open.end());
  }
  for (NSAutoreleasePool *p : inner) p->token_ = 0;
  PSAutoreleasePoolPop(token_);
  token_ = 0;
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) (*it)->release();
}

NSAutoreleasePool *NSAutoreleasePool::alloc() { return new (std::nothrow) NSAutoreleasePool(class_()); }

NSAutoreleasePool *NSAutoreleasePool::init() {
  if (token_) return this;
  token_ = PSAutoreleasePoolPush();
  try {
    openPools().list.push_back(this);
  } catch (const std::bad_alloc &) {
    PSAutoreleasePoolPop(token_);
    token_ = 0;
    return nullptr;
  }
  return this;
}
PS_METHOD(NSAutoreleasePool, init);

void NSAutoreleasePool::addObject_(const NSObject *obj) { PSAutorelease(obj); }
PS_CLASS_METHOD(NSAutoreleasePool, addObject_);
PS_METHOD(NSAutoreleasePool, drain);
