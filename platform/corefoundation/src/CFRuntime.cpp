// CFRuntime.cpp: selectors, class objects, the root class, exceptions, autorelease pools
// and the generic CF object functions (CFRetain, CFEqual, CFShow, ...).
#include "CFInternal.hpp"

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
  std::string name;
};

namespace {

struct SelectorTable {
  std::mutex lock;
  std::unordered_map<std::string, ps_selector *> byName;
};

SelectorTable &selectors() {
  static SelectorTable *t = new SelectorTable;  // immortal: used during static destruction
  return *t;
}

}  // namespace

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

const char *sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

// ---- Class objects --------------------------------------------------------------------

struct NSClass::MethodTable {
  mutable std::shared_mutex lock;
  std::unordered_map<SEL, IMP> imps;
};

namespace {

struct ClassRegistry {
  std::mutex lock;
  std::unordered_map<std::string, const NSClass *> byName;
};

ClassRegistry &classes() {
  static ClassRegistry *r = new ClassRegistry;
  return *r;
}

}  // namespace

NSClass::NSClass(const char *name, const NSClass *superclass, CFTypeID type_id)
    : name_(name), super_(superclass), type_id_(type_id), methods_(new MethodTable) {
  ClassRegistry &r = classes();
  std::lock_guard<std::mutex> g(r.lock);
  r.byName.emplace(name, this);
}

bool NSClass::isSubclassOfClass(const NSClass *other) const {
  for (const NSClass *c = this; c; c = c->super_)
    if (c == other) return true;
  return false;
}

void NSClass::addMethod(SEL sel, IMP imp) const {
  if (!sel) return;
  std::unique_lock<std::shared_mutex> g(methods_->lock);
  methods_->imps[sel] = imp;
}

IMP NSClass::lookup(SEL sel) const {
  if (!sel) return nullptr;
  for (const NSClass *c = this; c; c = c->super_) {
    std::shared_lock<std::shared_mutex> g(c->methods_->lock);
    auto it = c->methods_->imps.find(sel);
    if (it != c->methods_->imps.end()) return it->second;
  }
  return nullptr;
}

const NSClass *NSClass::named(const char *name) {
  if (!name) return nullptr;
  ClassRegistry &r = classes();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

const NSClass *NSClassFromString_c(const char *name) { return NSClass::named(name); }

// ---- Exceptions -----------------------------------------------------------------------

namespace {

std::string utf8Of(CFStringRef s) {
  if (!s) return {};
  CFIndex len = CFStringGetLength(s);
  CFIndex max = CFStringGetMaximumSizeForEncoding(len, kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(max), '\0');
  if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return {};
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace

NSException::NSException(CFStringRef name, CFStringRef reason)
    : name_(name ? static_cast<CFStringRef>(CFRetain(name)) : nullptr),
      reason_(reason ? static_cast<CFStringRef>(CFRetain(reason)) : nullptr) {
  what_ = utf8Of(name_) + ": " + utf8Of(reason_);
}

NSException::NSException(const NSException &o) : NSException(o.name_, o.reason_) {}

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

void ps::logEscapedException(const char *function, const std::exception *e) {
  fprintf(stderr, "*** %s: caught %s at a C boundary\n", function ? function : "?",
          e ? e->what() : "an unknown exception");
}

// ---- The root class -------------------------------------------------------------------

namespace {

intptr_t imp_hash(id self, SEL, intptr_t, intptr_t) { return static_cast<intptr_t>(self->hash()); }
intptr_t imp_isEqual(id self, SEL, intptr_t other, intptr_t) {
  return self->isEqual(reinterpret_cast<const NSObject *>(other)) ? 1 : 0;
}
intptr_t imp_description(id self, SEL, intptr_t, intptr_t) {
  return reinterpret_cast<intptr_t>(self->description());
}
intptr_t imp_retain(id self, SEL, intptr_t, intptr_t) { return reinterpret_cast<intptr_t>(self->retain()); }
intptr_t imp_release(id self, SEL, intptr_t, intptr_t) {
  self->release();
  return 0;
}
intptr_t imp_autorelease(id self, SEL, intptr_t, intptr_t) {
  return reinterpret_cast<intptr_t>(self->autorelease());
}
intptr_t imp_self(id self, SEL, intptr_t, intptr_t) { return reinterpret_cast<intptr_t>(self); }
intptr_t imp_respondsToSelector(id self, SEL, intptr_t sel, intptr_t) {
  return self->respondsToSelector(reinterpret_cast<SEL>(sel)) ? 1 : 0;
}

}  // namespace

const NSClass *NSObject::class_() {
  static const NSClass *cls = [] {
    auto *c = new NSClass("NSObject", nullptr, kPSTypeIDObject);
    c->addMethod(PS_SEL("hash"), imp_hash);
    c->addMethod(PS_SEL("isEqual:"), imp_isEqual);
    c->addMethod(PS_SEL("description"), imp_description);
    c->addMethod(PS_SEL("retain"), imp_retain);
    c->addMethod(PS_SEL("release"), imp_release);
    c->addMethod(PS_SEL("autorelease"), imp_autorelease);
    c->addMethod(PS_SEL("self"), imp_self);
    c->addMethod(PS_SEL("respondsToSelector:"), imp_respondsToSelector);
    return c;
  }();
  return cls;
}

NSObject::~NSObject() = default;

id NSObject::retain() const {
  if (!isImmortal()) refcount_.fetch_add(1, std::memory_order_relaxed);
  return const_cast<NSObject *>(this);
}

void NSObject::release() const {
  if (isImmortal()) return;
  if (refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

id NSObject::autorelease() const {
  PSAutorelease(this);
  return const_cast<NSObject *>(this);
}

CFIndex NSObject::retainCount() const {
  long c = refcount_.load(std::memory_order_relaxed);
  return c < 0 ? LONG_MAX : c;
}

CFHashCode NSObject::hash() const { return reinterpret_cast<CFHashCode>(this) >> 4; }

bool NSObject::isEqual(const NSObject *other) const { return other == this; }

CFStringRef NSObject::copyDescription() const {
  char buf[160];
  snprintf(buf, sizeof buf, "<%s: %p>", isa_->name(), static_cast<const void *>(this));
  return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingUTF8);
}

NSString *NSObject::description() const {
  CFStringRef d = copyDescription();
  if (!d) return nullptr;
  return reinterpret_cast<NSString *>(ps::obj(d)->autorelease());
}

id NSObject::copy() const {
  NSException::raise(NSInvalidArgumentException, "-[%s copyWithZone:]: unrecognized selector sent to instance %p",
                     isa_->name(), static_cast<const void *>(this));
}

id NSObject::mutableCopy() const {
  NSException::raise(NSInvalidArgumentException,
                     "-[%s mutableCopyWithZone:]: unrecognized selector sent to instance %p", isa_->name(),
                     static_cast<const void *>(this));
}

intptr_t NSObject::send(SEL sel, intptr_t arg1, intptr_t arg2) const {
  IMP imp = isa_->lookup(sel);
  if (!imp)
    NSException::raise(NSInvalidArgumentException, "-[%s %s]: unrecognized selector sent to instance %p",
                       isa_->name(), sel_getName(sel), static_cast<const void *>(this));
  return imp(const_cast<NSObject *>(this), sel, arg1, arg2);
}

NSComparisonResult PSSendCompare(const NSObject *a, SEL sel, const NSObject *b) {
  if (!a)
    NSException::raise(NSInvalidArgumentException, "comparison selector %s sent to nil", sel_getName(sel));
  intptr_t r = a->send(sel, reinterpret_cast<intptr_t>(b));
  return r < 0 ? NSOrderedAscending : (r > 0 ? NSOrderedDescending : NSOrderedSame);
}

// ---- Autorelease pools ----------------------------------------------------------------

namespace {

struct PoolStack {
  std::vector<std::vector<CFTypeRef>> pools;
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

uintptr_t PSAutoreleasePoolPush(void) {
  PoolStack &s = poolStack();
  s.pools.emplace_back();
  return s.pools.size();
}

void PSAutoreleasePoolPop(uintptr_t token) {
  PoolStack &s = poolStack();
  if (token == 0 || token > s.pools.size()) return;
  while (s.pools.size() >= token) {
    // Releasing an object may autorelease others into the same pool: drain until empty.
    while (!s.pools.back().empty()) {
      std::vector<CFTypeRef> objs;
      objs.swap(s.pools.back());
      for (CFTypeRef o : objs) CFRelease(o);
    }
    s.pools.pop_back();
  }
}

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
  explicit __CFAllocator(const char *n) : NSObject(cls()), name(n) { makeImmortal(); }
  static const NSClass *cls() {
    static const NSClass *c = new NSClass("CFAllocator", NSObject::class_(), kPSTypeIDAllocator);
    return c;
  }
  const char *name;
};

namespace {
__CFAllocator g_systemAllocator("kCFAllocatorSystemDefault");
__CFAllocator g_mallocAllocator("kCFAllocatorMalloc");
__CFAllocator g_mallocZoneAllocator("kCFAllocatorMallocZone");
__CFAllocator g_nullAllocator("kCFAllocatorNull");
}  // namespace

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &g_systemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &g_mallocAllocator;
const CFAllocatorRef kCFAllocatorMallocZone = &g_mallocZoneAllocator;
const CFAllocatorRef kCFAllocatorNull = &g_nullAllocator;

CFAllocatorRef CFAllocatorGetDefault(void) { return kCFAllocatorSystemDefault; }
CFTypeID CFAllocatorGetTypeID(void) { return kPSTypeIDAllocator; }

void *CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags) {
  if (allocator == kCFAllocatorNull || size <= 0) return nullptr;
  return malloc(static_cast<size_t>(size));
}

void CFAllocatorDeallocate(CFAllocatorRef allocator, void *ptr) {
  if (allocator == kCFAllocatorNull) return;
  free(ptr);
}

const NSClass *NSNull::class_() {
  static const NSClass *c = new NSClass("NSNull", NSObject::class_(), kPSTypeIDNull);
  return c;
}

namespace {
class PSNullObject final : public NSNull {
 public:
  PSNullObject() : NSNull(NSNull::class_()) { makeImmortal(); }
  CFStringRef copyDescription() const override { return CFSTR("<null>"); }
  CFHashCode hash() const override { return 0x4e554c4cUL; }
};
PSNullObject g_null;
}  // namespace

const CFNullRef kCFNull = &g_null;
CFTypeID CFNullGetTypeID(void) { return kPSTypeIDNull; }
NSNull *NSNull::null() { return &g_null; }

// ---- Generic object functions ---------------------------------------------------------

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) ps::obj(cf)->retain();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf) ps::obj(cf)->release();
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? ps::obj(cf)->retainCount() : 0; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return a != nullptr;
  if (!a || !b) return false;
  try {
    return ps::obj(a)->isEqual(ps::obj(b)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

CFHashCode CFHash(CFTypeRef cf) { return cf ? ps::obj(cf)->hash() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? ps::obj(cf)->typeID() : static_cast<CFTypeID>(kCFRuntimeNotATypeID); }

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (!cf) return nullptr;
  try {
    return ps::obj(cf)->copyDescription();
  } catch (...) {
    return nullptr;
  }
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  static const char *const names[] = {"",       "NSObject", "CFAllocator", "CFNull",       "CFBoolean",
                                      "CFNumber", "CFString", "CFData",      "CFDate",       "CFArray",
                                      "CFDictionary", "CFURL", "CFBundle",   "CFCharacterSet", "CFError",
                                      "NSAutoreleasePool", "NSFileManager", "CFSet", "CFLocale", "CFTimeZone"};
  if (type_id == 0 || type_id >= sizeof names / sizeof names[0]) return nullptr;
  return CFStringCreateWithCString(nullptr, names[type_id], kCFStringEncodingASCII);
}

CFAllocatorRef CFGetAllocator(CFTypeRef) { return kCFAllocatorSystemDefault; }

CFTypeRef CFMakeCollectable(CFTypeRef cf) { return cf; }

void CFShow(CFTypeRef obj) {
  if (!obj) {
    fputs("(null)\n", stderr);
    return;
  }
  ps::CFRef<CFStringRef> d(CFCopyDescription(obj));
  std::string text = utf8Of(d.get());
  fprintf(stderr, "%s\n", text.c_str());
}
