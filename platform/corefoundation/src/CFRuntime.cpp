// CFRuntime.cpp: selectors, class objects, the root class, exceptions, autorelease pools
// and the generic CF object functions (CFRetain, CFEqual, CFShow, ...).
#include "CFInternal.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// ---- Selectors ------------------------------------------------------------------------

struct ps_selector {
  // The interned name; the table's key is a copy of it, so the two never share storage.
  std::string name;
};

namespace {

// Maps every name ever registered to its one selector, so selectors can be compared by pointer.
struct SelectorTable {
  std::mutex lock;
  std::unordered_map<std::string, ps_selector *> byName;
};

SelectorTable &selectors() {
  static SelectorTable *t = new SelectorTable;  // immortal: used during static destruction
  return *t;
}

}  // namespace

// Looks up and inserts under the same lock, so two threads registering one name at once get the
// same pointer. Selectors are never freed. A null name gives nullptr rather than a selector.
SEL sel_registerName(const char *name) {
  if (!name) return nullptr;
  SelectorTable &t = selectors();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.byName.find(name);
  if (it != t.byName.end()) return it->second;
  auto *s = new ps_selector{name};
  t.byName.emplace(s->name, s);
  return s;
}

// A null selector yields a fixed placeholder, so callers can print it without a check.
const char *sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

// ---- Exceptions -----------------------------------------------------------------------

namespace {

// A null string or a failed conversion becomes empty text, so `what_` can always be built.
std::string utf8Of(CFStringRef s) { return ps::utf8(s).value_or(""); }

}  // namespace

// Takes its own reference to each non-null string. The text of what() is composed once here, for
// example "NSRangeException: index 5 beyond bounds".
NSException::NSException(CFStringRef name, CFStringRef reason)
    : name_(name ? static_cast<CFStringRef>(CFRetain(name)) : nullptr),
      reason_(reason ? static_cast<CFStringRef>(CFRetain(reason)) : nullptr) {
  what_ = utf8Of(name_) + ": " + utf8Of(reason_);
}

// Delegates to the main constructor, so the copy retains both strings again and rebuilds what_
// from them.
NSException::NSException(const NSException &o) : NSException(o.name_, o.reason_) {}

// The incoming strings are retained before the old ones are released, so that when both exceptions
// hold the same string it never drops to zero in between.
NSException &NSException::operator=(const NSException &o) {
  if (this != &o) {
    if (o.name_) CFRetain(o.name_);
    if (o.reason_) CFRetain(o.reason_);
    if (name_) CFRelease(name_);
    if (reason_) CFRelease(reason_);
    name_ = o.name_;
    reason_ = o.reason_;
    what_ = o.what_;
  }
  return *this;
}

NSException::~NSException() {
  if (name_) CFRelease(name_);
  if (reason_) CFRelease(reason_);
}

// The formatted reason is cut at 1023 bytes by vsnprintf. The exception retains the reason itself,
// and `reason` drops this function's own reference when the throw leaves the function.
void NSException::raise(CFStringRef name, const char *format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  ps::CFRef<CFStringRef> reason(CFStringCreateWithCString(nullptr, buf, kCFStringEncodingUTF8));
  throw NSException(name, reason.get());
}

const CFStringRef NSRangeException = CFSTR("NSRangeException");
const CFStringRef NSInvalidArgumentException = CFSTR("NSInvalidArgumentException");
const CFStringRef NSGenericException = CFSTR("NSGenericException");
const CFStringRef NSInternalInconsistencyException = CFSTR("NSInternalInconsistencyException");
const CFStringRef NSMallocException = CFSTR("NSMallocException");

// Reports an exception that would otherwise cross into a C caller; a null function name prints as
// "?", and a null exception prints as an unknown one.
void ps::logEscapedException(const char *function, const std::exception *e) {
  fprintf(stderr, "*** %s: caught %s at a C boundary\n", function ? function : "?",
          e ? e->what() : "an unknown exception");
}

// ---- The root class -------------------------------------------------------------------

IMP PSRootDeallocIMP();

namespace {

// A plain instance of the root class or of a subclass without data of its own.
class PSPlainObject final : public NSObject {
 public:
  // Has no fields, so allocPlain serves every class whose instances carry nothing beyond NSObject.
  explicit PSPlainObject(const NSClass *cls) : NSObject(cls) {}
};

NSObject *allocPlain(const NSClass *cls) { return new PSPlainObject(cls); }

// Class methods are sent to class objects, whose isa is a metaclass; for an ordinary instance this
// returns nullptr.
const NSClass *classOf(id self) {
  return self->isa()->isMetaclass() ? static_cast<const NSClass *>(static_cast<NSObject *>(self)) : nullptr;
}

// Each entry forwards a message to the matching virtual member of NSObject, so overrides in C++
// subclasses answer messages, and messages answer C++ callers.
void registerRootMethods(const NSClass *c) {
  // Instance side (class objects answer these too, through the root metaclass).
  c->addMethod(PS_SEL("hash"), +[](id self, SEL) -> NSUInteger { return self->hash(); });
  c->addMethod(PS_SEL("isEqual:"), +[](id self, SEL, id other) -> BOOL { return self->isEqual(other) ? YES : NO; });
  // The platform's own description (a subclass's override, reached by message, calls this
  // as its super; NSObject::description() would send the message again).
  c->addMethod(PS_SEL("description"), +[](id self, SEL) -> NSString * {
    CFStringRef d = self->copyDescription();
    return d ? static_cast<NSString *>(ps::obj(d)->autorelease()) : nullptr;
  });
  c->addMethod(PS_SEL("retain"), +[](id self, SEL) -> id { return self->retain(); });
  c->addMethod(PS_SEL("release"), +[](id self, SEL) { self->release(); });
  c->addMethod(PS_SEL("autorelease"), +[](id self, SEL) -> id { return self->autorelease(); });
  c->addMethod(PS_SEL("retainCount"), +[](id self, SEL) -> NSUInteger {
    return static_cast<NSUInteger>(self->retainCount());
  });
  c->addMethod(PS_SEL("self"), +[](id self, SEL) -> id { return self; });
  c->addMethod(PS_SEL("init"), +[](id self, SEL) -> id { return self; });
  c->addMethod(PS_SEL("class"), +[](id self, SEL) -> const NSClass * { return self->isa(); });
  c->addMethod(PS_SEL("superclass"), +[](id self, SEL) -> const NSClass * { return self->isa()->superclass(); });
  c->addMethod(PS_SEL("isKindOfClass:"), +[](id self, SEL, const NSClass *cls) -> BOOL {
    return self->isKindOfClass(cls) ? YES : NO;
  });
  c->addMethod(PS_SEL("isMemberOfClass:"), +[](id self, SEL, const NSClass *cls) -> BOOL {
    return self->isMemberOfClass(cls) ? YES : NO;
  });
  c->addMethod(PS_SEL("respondsToSelector:"), +[](id self, SEL, SEL sel) -> BOOL {
    return self->respondsToSelector(sel) ? YES : NO;
  });
  c->addMethod(PS_SEL("copy"), +[](id self, SEL) -> id { return self->copy(); });
  c->addMethod(PS_SEL("mutableCopy"), +[](id self, SEL) -> id { return self->mutableCopy(); });
  c->addMethod(PS_SEL("performSelector:"), +[](id self, SEL, SEL sel) -> id { return self->performSelector_(sel); });
  c->addMethod(PS_SEL("performSelector:withObject:"), +[](id self, SEL, SEL sel, id a) -> id {
    return self->performSelector_withObject_(sel, a);
  });
  c->addMethod(PS_SEL("performSelector:withObject:withObject:"), +[](id self, SEL, SEL sel, id a, id b) -> id {
    return self->performSelector_withObject_withObject_(sel, a, b);
  });
  // Registered with an explicit type string because the implementation comes from PSRootDeallocIMP
  // rather than from a lambda.
  c->addMethodWithTypes(PS_SEL("dealloc"), PSRootDeallocIMP(), "v@:");

  // Class side.
  c->addClassMethod(PS_SEL("alloc"), +[](id self, SEL) -> id { return classOf(self)->allocInstance(); });
  c->addClassMethod(PS_SEL("allocWithZone:"), +[](id self, SEL, void *) -> id {
    return classOf(self)->allocInstance();
  });
  // `init` is sent as a message after alloc, so an init defined by a subclass runs.
  c->addClassMethod(PS_SEL("new"), +[](id self, SEL) -> id {
    return ps::send<id>(classOf(self)->allocInstance(), PS_SEL("init"));
  });
  // On the class side `class` answers the class itself; the instance-side entry, which answers
  // isa, would give the metaclass for a class object.
  c->addClassMethod(PS_SEL("class"), +[](id self, SEL) -> const NSClass * { return classOf(self); });
  c->addClassMethod(PS_SEL("superclass"), +[](id self, SEL) -> const NSClass * {
    return classOf(self)->superclass();
  });
  c->addClassMethod(PS_SEL("instancesRespondToSelector:"), +[](id self, SEL, SEL sel) -> BOOL {
    return classOf(self)->instancesRespondToSelector(sel) ? YES : NO;
  });
  c->addClassMethod(PS_SEL("isSubclassOfClass:"), +[](id self, SEL, const NSClass *other) -> BOOL {
    return classOf(self)->isSubclassOfClass(other) ? YES : NO;
  });
}

}  // namespace

// Built once, on first use, with the root methods in place before any caller sees the class.
const NSClass *NSObject::class_() {
  static const NSClass *cls = [] {
    auto *c = new NSClass("NSObject", nullptr, kPSTypeIDObject, &allocPlain);
    registerRootMethods(c);
    return c;
  }();
  return cls;
}

NSObject::~NSObject() = default;

id NSObject::autorelease() const {
  PSAutorelease(this);
  return const_cast<NSObject *>(this);
}

// The object's address is its hash, with the low four bits dropped because aligned allocations
// tend to share them. It agrees with isEqual, which is identity.
CFHashCode NSObject::hash() const { return reinterpret_cast<CFHashCode>(this) >> 4; }

bool NSObject::isEqual(const NSObject *other) const { return other == this; }

CFStringRef NSObject::copyDescription() const {
  char buf[160];
  snprintf(buf, sizeof buf, "<%s: %p>", isa_->name(), static_cast<const void *>(this));
  return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingUTF8);
}

// A description overridden by message in a class registered outside the platform wins. Otherwise
// the copied string is handed to the current autorelease pool, and the caller does not own it.
NSString *NSObject::description() const {
  if (ps::rt::overriddenOutside(this, ps::rt::selDescription()))
    return ps::send<NSString *>(this, ps::rt::selDescription());
  CFStringRef d = copyDescription();
  if (!d) return nullptr;
  return reinterpret_cast<NSString *>(ps::obj(d)->autorelease());
}

// No copy is implemented at the root, so this always throws, with the message the platform gives
// for an unrecognized selector.
id NSObject::copy() const {
  NSException::raise(NSInvalidArgumentException, "-[%s copyWithZone:]: unrecognized selector sent to instance %p",
                     isa_->name(), static_cast<const void *>(this));
}

id NSObject::mutableCopy() const {
  NSException::raise(NSInvalidArgumentException,
                     "-[%s mutableCopyWithZone:]: unrecognized selector sent to instance %p", isa_->name(),
                     static_cast<const void *>(this));
}

bool NSObject::adoptContents(NSObject *) { return false; }

// The half-built object is discarded before the throw, so a failed init leaves nothing behind.
void ps::refuseInit(NSObject *blank, const char *format, ...) {
  char reason[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(reason, sizeof reason, format, ap);
  va_end(ap);
  discard(blank);
  NSException::raise(NSInvalidArgumentException, "%s", reason);
}

// Always consumes the reference to `made`. On success `blank` is returned with made's contents
// adopted; otherwise `blank` is released and nil returned, so the caller must not touch `blank`
// afterwards.
NSObject *ps::initWith(NSObject *blank, CFTypeRef made) {
  bool ok = blank && made && blank->adoptContents(ps::obj(made));
  if (made) CFRelease(made);
  if (ok) return blank;
  if (blank) blank->release();
  return nil;
}

// ---- Autorelease pools ----------------------------------------------------------------

namespace {

// One vector per open pool, innermost last. A pool's token is its 1-based depth.
struct PoolStack {
  std::vector<std::vector<CFTypeRef>> pools;
  // Popping token 1 drains every pool still open, innermost first.
  ~PoolStack() {
    // Pools still open when a thread ends are drained rather than leaked.
    if (!pools.empty()) PSAutoreleasePoolPop(1);
  }
};

PoolStack &poolStack() {
  thread_local PoolStack stack;
  return stack;
}

std::once_flag g_leakWarning;

}  // namespace

// Returns the new depth, for example 1 for the first pool and then 2 for a nested one. That depth
// is the token PSAutoreleasePoolPop expects.
uintptr_t PSAutoreleasePoolPush(void) {
  PoolStack &s = poolStack();
  s.pools.emplace_back();
  return s.pools.size();
}

// Pops the pool with this token and every pool opened after it. For example, with three pools
// open, pop(2) drains pools 3 and 2 and leaves pool 1. Token 0, or a token deeper than the stack,
// does nothing.
void PSAutoreleasePoolPop(uintptr_t token) {
  PoolStack &s = poolStack();
  if (token == 0 || token > s.pools.size()) return;
  while (s.pools.size() >= token) {
    // Releasing an object may autorelease others into the same pool: drain until empty.
    while (!s.pools.back().empty()) {
      // Swapping the pool out first means objects autoreleased while these are released land in a
      // fresh vector, which the outer loop then drains.
      std::vector<CFTypeRef> objs;
      objs.swap(s.pools.back());
      for (CFTypeRef o : objs) CFRelease(o);
    }
    s.pools.pop_back();
  }
}

// With no pool open the object is neither kept nor released. The warning is printed once per
// process, not once per thread.
void PSAutorelease(CFTypeRef obj) {
  if (!obj) return;
  PoolStack &s = poolStack();
  if (s.pools.empty()) {
    std::call_once(g_leakWarning, [obj] {
      fprintf(stderr,
              "*** __NSAutoreleaseNoPool(): Object %p of class %s autoreleased with no pool in place - just "
              "leaking\n",
              obj, ps::obj(obj)->isa()->name());
    });
    return;
  }
  s.pools.back().push_back(obj);
}

CFIndex PSAutoreleasePoolDepth(void) { return static_cast<CFIndex>(poolStack().pools.size()); }

// ---- Allocators and the null object ---------------------------------------------------

struct __CFAllocator : public NSObject {
  // Allocator objects are immortal, so retains and releases on the shared globals never free them.
  explicit __CFAllocator(const char *n) : NSObject(cls()), name(n) { makeImmortal(); }
  static const NSClass *cls() {
    static const NSClass *c = new NSClass("CFAllocator", NSObject::class_(), kPSTypeIDAllocator);
    return c;
  }
  const char *name;
};

namespace {
// Each named allocator has its own object so that identity tests such as the one against
// kCFAllocatorNull work, although all of them allocate the same way.
__CFAllocator g_systemAllocator("kCFAllocatorSystemDefault");
__CFAllocator g_mallocAllocator("kCFAllocatorMalloc");
__CFAllocator g_mallocZoneAllocator("kCFAllocatorMallocZone");
__CFAllocator g_nullAllocator("kCFAllocatorNull");
}  // namespace

// The default allocator is null, as in the platform API; CFAllocatorGetDefault answers the system
// allocator instead.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &g_systemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &g_mallocAllocator;
const CFAllocatorRef kCFAllocatorMallocZone = &g_mallocZoneAllocator;
const CFAllocatorRef kCFAllocatorNull = &g_nullAllocator;

CFAllocatorRef CFAllocatorGetDefault(void) { return kCFAllocatorSystemDefault; }
CFTypeID CFAllocatorGetTypeID(void) { return kPSTypeIDAllocator; }

// Every allocator except the null one uses malloc; a size of zero or less gives nullptr.
void *CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags) {
  if (allocator == kCFAllocatorNull || size <= 0) return nullptr;
  return malloc(static_cast<size_t>(size));
}

void CFAllocatorDeallocate(CFAllocatorRef allocator, void *ptr) {
  if (allocator == kCFAllocatorNull) return;
  free(ptr);
}

// The allocation function returns the shared object, so alloc of NSNull never creates a second
// instance.
const NSClass *NSNull::class_() {
  // There is one null object: alloc answers it.
  static const NSClass *c = new NSClass("NSNull", NSObject::class_(), kPSTypeIDNull,
                                        [](const NSClass *) -> NSObject * { return NSNull::null(); });
  return c;
}

namespace {
class PSNullObject final : public NSNull {
 public:
  PSNullObject() : NSNull(NSNull::class_()) { makeImmortal(); }
  CFStringRef copyDescription() const override { return CFSTR("<null>"); }
  // A fixed hash, since there is only one null object.
  CFHashCode hash() const override { return 0x4e554c4cUL; }
};
PSNullObject g_null;
}  // namespace

const CFNullRef kCFNull = &g_null;
CFTypeID CFNullGetTypeID(void) { return kPSTypeIDNull; }
NSNull *NSNull::null() { return &g_null; }
// Makes `null` answerable as a class message as well as from C++.
PS_CLASS_METHOD(NSNull, null);

// ---- Generic object functions ---------------------------------------------------------

CFTypeRef CFRetain(CFTypeRef cf) {
  // Null passes through untouched, so callers may retain an optional value and keep the result.
  if (cf) ps::obj(cf)->retain();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf) ps::obj(cf)->release();
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? ps::obj(cf)->retainCount() : 0; }

// Identical pointers are equal unless both are null, and a null against anything else is unequal.
// An exception thrown by an isEqual: override counts as unequal rather than escaping into C code.
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return a != nullptr;
  if (!a || !b) return false;
  try {
    // A class registered outside the platform may override isEqual: by message.
    if (ps::rt::overriddenOutside(ps::obj(a), ps::rt::selIsEqual()))
      return ps::send<BOOL>(ps::obj(a), ps::rt::selIsEqual(), ps::obj(b)) ? 1 : 0;
    return ps::obj(a)->isEqual(ps::obj(b)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// A null object, or an exception from a hash override, gives 0.
CFHashCode CFHash(CFTypeRef cf) {
  if (!cf) return 0;
  try {
    if (ps::rt::overriddenOutside(ps::obj(cf), ps::rt::selHash()))
      return ps::send<NSUInteger>(ps::obj(cf), ps::rt::selHash());
    return ps::obj(cf)->hash();
  } catch (...) {
    return 0;
  }
}

// Null has no type and yields kCFRuntimeNotATypeID.
CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? ps::obj(cf)->typeID() : static_cast<CFTypeID>(kCFRuntimeNotATypeID); }

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (!cf) return nullptr;
  try {
    // An override that returns something other than a string yields nullptr. A string is retained,
    // so the caller always owns what this returns.
    if (ps::rt::overriddenOutside(ps::obj(cf), ps::rt::selDescription())) {
      NSString *d = ps::send<NSString *>(ps::obj(cf), ps::rt::selDescription());
      return ps::isType(d, kPSTypeIDString) ? static_cast<CFStringRef>(CFRetain(d)) : nullptr;
    }
    return ps::obj(cf)->copyDescription();
  } catch (...) {
    return nullptr;
  }
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  // Names are indexed by type ID. Slot 0 is unused, so ID 0, like any ID past the last slot,
  // yields nullptr.
  static const char *const names[] = {"",       "NSObject", "CFAllocator", "CFNull",       "CFBoolean",
                                      "CFNumber", "CFString", "CFData",      "CFDate",       "CFArray",
                                      "CFDictionary", "CFURL", "CFBundle",   "CFCharacterSet", "CFError",
                                      "NSAutoreleasePool", "NSFileManager", "CFSet", "CFLocale", "CFTimeZone"};
  if (type_id == 0 || type_id >= sizeof names / sizeof names[0]) return nullptr;
  return CFStringCreateWithCString(nullptr, names[type_id], kCFStringEncodingASCII);
}

CFAllocatorRef CFGetAllocator(CFTypeRef) { return kCFAllocatorSystemDefault; }

CFTypeRef CFMakeCollectable(CFTypeRef cf) { return cf; }

// Writes to stderr. A description that is missing or cannot be converted to UTF-8 prints as an
// empty line.
void CFShow(CFTypeRef obj) {
  if (!obj) {
    fputs("(null)\n", stderr);
    return;
  }
  ps::CFRef<CFStringRef> d(CFCopyDescription(obj));
  std::string text = utf8Of(d.get());
  fprintf(stderr, "%s\n", text.c_str());
}
