// CFClass.cpp: class objects and metaclasses, method tables and type encodings, the checks
// behind typed sends, category operations, weak references and the C face of the runtime.
#include "CFInternal.hpp"
#include "CFArena.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One method record. Records are never freed: a replaced one moves to the graveyard, so a Method
// or a fullName pointer handed out stays valid.
struct ps_method {
  SEL name;
  IMP imp;
  const char *types;  // interned
  std::string fullName;
  std::string category;
  // The class or metaclass whose table holds the record; overriddenOutsideSlow reads its
  // isExternal().
  const NSClass *owner;
  // Set only by addCategoryMethod; null for ordinary methods.
  const void *op;  // the C++ function behind a category operation
};

// Holds only the class's own methods; inherited ones are found by walking superclasses.
struct NSClass::MethodTable {
  std::unordered_map<SEL, const ps_method *> own;
};

namespace {

// One lock for every method table: tables change while libraries load, and are read on
// every send.
std::shared_mutex &methodsLock() {
  // Allocated and never deleted, so its destructor never runs at exit. The other registries here
  // are built the same way.
  static auto *m = new std::shared_mutex;
  return *m;
}

struct ClassRegistry {
  std::mutex lock;
  // Held across the named() check and the construction, so two registerSubclass calls with the
  // same name cannot both succeed.
  std::mutex creating;  // held across the check and the creation of a subclass
  std::unordered_map<std::string, const NSClass *> byName;
};

ClassRegistry &classes() {
  static ClassRegistry *r = new ClassRegistry;
  return *r;
}

void registerName(const NSClass *cls) {
  ClassRegistry &r = classes();
  std::lock_guard<std::mutex> g(r.lock);
  // emplace keeps the first class registered under a name.
  r.byName.emplace(cls->name(), cls);
}

// Methods replaced by later registrations stay alive: a caller may still hold them.
struct Graveyard {
  std::vector<const ps_method *> methods;
};
Graveyard &graveyard() {
  static auto *g = new Graveyard;
  return *g;
}

struct CategoryRecords {
  // Every category method ever added, in order of addition, including ones later replaced.
  std::vector<const ps_method *> inOrder;
  std::unordered_map<const void *, const ps_method *> byOperation;
};
CategoryRecords &categories() {
  static auto *c = new CategoryRecords;
  return *c;
}

// Set once any class with a superclass adds a dealloc method. Until then, NSObject::dealloc skips
// the method lookup.
std::atomic<bool> g_deallocOverridden{false};

// ---- Type encodings ----------------------------------------------------------------------

struct Types {
  std::vector<std::string_view> items;  // return, receiver, selector, arguments
  bool variadic = false;
};

// Each item is one character from the allowed set, or a {...} struct taken whole up to its first
// '}' ("{}" is rejected). A trailing "..." marks variadic. "@@:q" parses to return @, receiver @,
// selector :, and one q argument; the receiver must be '@', the selector ':', and the return may
// not be '?'.
bool parseTypes(const char *text, Types *out) {
  if (!text) return false;
  std::string_view s(text);
  size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i) == "...") {
      out->variadic = true;
      i = s.size();
      break;
    }
    char c = s[i];
    if (c == '{') {
      size_t close = s.find('}', i);
      if (close == std::string_view::npos || close == i + 1) return false;
      out->items.push_back(s.substr(i, close - i + 1));
      i = close + 1;
      continue;
    }
    if (!strchr("vBcsiqfdD@#:*^?", c)) return false;
    out->items.push_back(s.substr(i, 1));
    ++i;
  }
  return out->items.size() >= 3 && out->items[1] == "@" && out->items[2] == ":" && out->items[0] != "?";
}

bool isPointerKind(std::string_view t) {
  return t == "@" || t == "#" || t == ":" || t == "*" || t == "^";
}

// An argument the sender passes where the method declares `want`.
bool argumentFits(std::string_view have, std::string_view want) {
  if (have == want) return true;
  // '?' on the sender's side marks a nil argument: it fits any pointer-like parameter but no
  // number.
  if (have == "?") return isPointerKind(want);                     // nil
  if ((have == "@" && want == "#") || (have == "#" && want == "@")) return true;  // a class is an object
  return false;
}

// Whether a sender with `sender` types may call a method with `method` types; *fixed as for
// ps::rt::resolve.
bool compatible(const char *sender, const char *method, int *fixed) {
  // Return types must match, except that a 'v' sender accepts any non-struct return, and objects
  // and classes are interchangeable. Argument counts must be equal, or at least the fixed count
  // for a variadic method. "v@:@" against "@@:@" passes with *fixed -1; "v@:@@" against "v@:@..."
  // passes with *fixed 1.
  Types s, m;
  if (!parseTypes(sender, &s) || !parseTypes(method, &m)) return false;
  std::string_view sr = s.items[0], mr = m.items[0];
  if (sr != mr && !(sr == "v" && mr[0] != '{') && !((sr == "@" || sr == "#") && (mr == "@" || mr == "#")))
    return false;
  size_t mArgs = m.items.size() - 3, sArgs = s.items.size() - 3;
  if (m.variadic ? sArgs < mArgs : sArgs != mArgs) return false;
  for (size_t i = 0; i < mArgs; ++i)
    if (!argumentFits(s.items[3 + i], m.items[3 + i])) return false;
  *fixed = m.variadic ? static_cast<int>(mArgs) : -1;
  return true;
}

[[noreturn]] void unrecognized(const NSObject *receiver, SEL sel) {
  // For a class receiver, the isa is its metaclass, so the message uses the class's own name and a
  // '+' prefix.
  bool isClass = receiver->isa()->isMetaclass();
  const char *name = isClass ? static_cast<const NSClass *>(receiver)->name() : receiver->isa()->name();
  NSException::raise(NSInvalidArgumentException, "%c[%s %s]: unrecognized selector sent to %s %p", isClass ? '+' : '-',
                     name, sel_getName(sel), isClass ? "class" : "instance", static_cast<const void *>(receiver));
}

}  // namespace

// Gives this file's helpers the class's private table.
struct NSClassAccess {
  static NSClass::MethodTable *table(const NSClass *c) { return c->methods_; }
};

namespace {

// Walks superclasses under the shared lock, and the nearest class holding the selector wins. The
// record stays usable after the lock is released because records are never freed.
const ps_method *findMethod(const NSClass *cls, SEL sel) {
  if (!sel) return nullptr;
  std::shared_lock<std::shared_mutex> g(methodsLock());
  for (const NSClass *c = cls; c; c = c->superclass()) {
    auto &own = NSClassAccess::table(c)->own;
    auto it = own.find(sel);
    if (it != own.end()) return it->second;
  }
  return nullptr;
}

}  // namespace

// ---- Class objects -------------------------------------------------------------------------

NSClass::NSClass(const char *name, const NSClass *superclass, CFTypeID type_id, Allocator allocator)
    : NSObject(static_cast<const NSClass *>(nullptr)),
      name_(name),
      super_(superclass),
      type_id_(type_id),
      allocator_(allocator),
      methods_(new MethodTable) {
  // Each class builds its own metaclass. The metaclass's superclass is the superclass's metaclass,
  // or the root class itself for a root. Every metaclass's isa is the root's metaclass, and the
  // root metaclass's isa is itself.
  makeImmortal();
  auto *meta = new NSClass(MetaTag{}, name, superclass ? superclass->metaclass() : this);
  setIsa(meta);
  const NSClass *root = this;
  while (root->super_) root = root->super_;
  meta->setIsa(root == this ? meta : root->metaclass());
  // The name is registered only after the metaclass is linked, so named() finds a class with its
  // metaclass in place.
  registerName(this);
}

NSClass::NSClass(MetaTag, const char *name, const NSClass *superclass)
    : NSObject(static_cast<const NSClass *>(nullptr)),
      name_(name),
      super_(superclass),
      type_id_(kPSTypeIDClass),
      allocator_(nullptr),
      meta_(true),
      methods_(new MethodTable) {
  makeImmortal();
}

// Rejects null, empty or taken names and metaclass superclasses. The name is copied with strdup
// and kept for the class's lifetime, and both the class and its metaclass are marked external.
const NSClass *NSClass::registerSubclass(const char *name, const NSClass *superclass, Allocator allocator) {
  if (!name || !*name || !superclass || superclass->isMetaclass()) return nullptr;
  ClassRegistry &r = classes();
  std::lock_guard<std::mutex> creating(r.creating);
  if (named(name)) return nullptr;
  auto *cls = new NSClass(strdup(name), superclass, superclass->type_id_, allocator);
  cls->external_ = true;
  const_cast<NSClass *>(cls->metaclass())->external_ = true;
  return cls;
}

const NSClass *NSClass::named(const char *name) {
  if (!name) return nullptr;
  ClassRegistry &r = classes();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

const NSClass *NSClassFromString_c(const char *name) { return NSClass::named(name); }

// A class counts as a subclass of itself, since the walk starts at this.
bool NSClass::isSubclassOfClass(const NSClass *other) const {
  for (const NSClass *c = this; c; c = c->super_)
    if (c == other) return true;
  return false;
}

NSObject *NSClass::allocInstance() const {
  // A subclass registered outside the platform makes the kind of object its nearest
  // platform ancestor makes; a platform class makes instances only with an allocator of
  // its own, since its methods expect its own C++ type.
  if (!meta_)
    for (const NSClass *c = this; c; c = c->super_) {
      // The requested class, not the ancestor that owns the allocator, is passed to the allocator.
      if (c->allocator_) return c->allocator_(this);
      // The walk stops at the first non-external class without an allocator, so platform classes
      // never borrow an ancestor's allocator.
      if (!c->external_) break;
    }
  NSException::raise(NSInvalidArgumentException, "+[%s alloc]: the class cannot make instances", name_);
}

// A second method for the same selector replaces the first in this table, and the old record moves
// to the graveyard. Types are interned, so equal encodings share one pointer, which lets resolve
// compare pointers before parsing. fullName looks like "-[Foo(Extras) bar:]".
void NSClass::addMethodWithTypes(SEL sel, IMP imp, const char *types, const char *category) const {
  Types parsed;
  if (!sel || !imp || !parseTypes(types, &parsed))
    NSException::raise(NSInvalidArgumentException, "%c[%s %s]: malformed method types '%s'", meta_ ? '+' : '-', name_,
                       sel_getName(sel), types ? types : "(null)");
  auto *m = new ps_method{sel, imp, ps::rt::internTypes(types), {}, category ? category : "", this, nullptr};
  m->fullName = std::string(meta_ ? "+[" : "-[") + name_ + (category ? std::string("(") + category + ")" : "") + " " +
                sel_getName(sel) + "]";
  static const SEL deallocSel = sel_registerName("dealloc");
  {
    std::unique_lock<std::shared_mutex> g(methodsLock());
    auto [it, added] = methods_->own.emplace(sel, m);
    if (!added) {
      graveyard().methods.push_back(it->second);
      it->second = m;
    }
    if (category) categories().inOrder.push_back(m);
  }
  // A dealloc added to a root class (no super_) does not set the flag.
  if (sel == deallocSel && super_) g_deallocOverridden.store(true, std::memory_order_relaxed);
}

Method NSClass::lookupMethod(SEL sel) const { return findMethod(this, sel); }

// Unlike lookupMethod, this does not walk superclasses.
Method NSClass::ownMethod(SEL sel) const {
  if (!sel) return nullptr;
  std::shared_lock<std::shared_mutex> g(methodsLock());
  auto it = methods_->own.find(sel);
  return it == methods_->own.end() ? nullptr : it->second;
}

CFStringRef NSClass::copyDescription() const {
  return CFStringCreateWithCString(nullptr, name_, kCFStringEncodingUTF8);
}

// ---- Typed sends ---------------------------------------------------------------------------

const char *ps::rt::internTypes(const std::string &types) {
  // The set only grows, and its nodes keep their addresses across rehashing, so each returned
  // c_str() pointer stays valid. Equal strings share one pointer.
  static auto *lock = new std::mutex;
  static auto *table = new std::unordered_set<std::string>;
  std::lock_guard<std::mutex> g(*lock);
  return table->insert(types).first->c_str();
}

namespace {

// The outcome of comparing two interned encodings, remembered: -2 incompatible, else the
// *fixed value. Sends with nil arguments or to variadic methods repeat the same pairs.
struct CompatCache {
  struct KeyHash {
    // Hashes pointer identities, not text, so only interned encodings hit the same entry.
    size_t operator()(const std::pair<const char *, const char *> &k) const {
      return std::hash<const void *>()(k.first) * 31 + std::hash<const void *>()(k.second);
    }
  };
  std::shared_mutex lock;
  std::unordered_map<std::pair<const char *, const char *>, int, KeyHash> results;
};
CompatCache &compatCache() {
  static auto *c = new CompatCache;
  return *c;
}

// Answers are keyed by pointer pair, with -2 meaning incompatible. When 4096 pairs are stored, the
// whole cache is cleared. Two threads computing the same pair get the same answer, and emplace
// keeps the first one stored.
bool compatibleCached(const char *sender, const char *method, int *fixed) {
  CompatCache &c = compatCache();
  constexpr size_t kMaxRemembered = 4096;  // pairs come from a program's own sends: few
  std::pair<const char *, const char *> key(sender, method);
  {
    std::shared_lock<std::shared_mutex> g(c.lock);
    auto it = c.results.find(key);
    if (it != c.results.end()) {
      if (it->second == -2) return false;
      *fixed = it->second;
      return true;
    }
  }
  int f = -1;
  bool ok = compatible(sender, method, &f);
  std::unique_lock<std::shared_mutex> g(c.lock);
  if (c.results.size() >= kMaxRemembered) c.results.clear();
  c.results.emplace(key, ok ? f : -2);
  if (ok) *fixed = f;
  return ok;
}

}  // namespace

bool ps::rt::validTypes(const char *types) {
  Types parsed;
  return parseTypes(types, &parsed);
}

// Skips the cache and accepts a null fixed.
bool ps::rt::typesFit(const char *sender, const char *method, int *fixed) {
  int f = -1;
  bool ok = compatible(sender, method, &f);
  if (ok && fixed) *fixed = f;
  return ok;
}

// Looks the method up from start, or from the receiver's class when start is null. Identical
// interned pointers skip the comparison; other pairs go through the cached check. A mismatch
// raises naming both encodings; *fixed is -1 unless the method is variadic.
IMP ps::rt::resolve(const NSObject *receiver, const NSClass *start, SEL sel, const char *senderTypes, int *fixed) {
  const ps_method *m = findMethod(start ? start : receiver->isa(), sel);
  if (!m) unrecognized(receiver, sel);
  *fixed = -1;
  if (m->types == senderTypes || compatibleCached(senderTypes, m->types, fixed)) return m->imp;
  NSException::raise(NSInvalidArgumentException, "%s: sent with types %s, but the method takes %s",
                     m->fullName.c_str(), senderTypes, m->types);
}

// True only when the nearest implementation belongs to an external class.
bool ps::rt::overriddenOutsideSlow(const NSObject *obj, SEL sel) {
  const ps_method *m = findMethod(obj->isa(), sel);
  return m && m->owner->isExternal();
}

SEL ps::rt::selHash() {
  // The selector is registered on first use and then kept in a function-local static, as are the
  // two below.
  static const SEL s = sel_registerName("hash");
  return s;
}
SEL ps::rt::selIsEqual() {
  static const SEL s = sel_registerName("isEqual:");
  return s;
}
SEL ps::rt::selDescription() {
  static const SEL s = sel_registerName("description");
  return s;
}

// Replaces every underscore with a colon: "performSelector_withObject_" becomes
// "performSelector:withObject:".
SEL ps::rt::selectorForCxxName(const char *cxxName) {
  std::string s(cxxName ? cxxName : "");
  for (char &c : s)
    if (c == '_') c = ':';
  return sel_registerName(s.c_str());
}

// ---- Categories ------------------------------------------------------------------------------

void ps::rt::addCategoryMethod(const NSClass *cls, bool classSide, const char *category, SEL sel, IMP imp,
                               const char *types, const void *op) {
  if (!cls) return;
  const NSClass *target = classSide ? cls->metaclass() : cls;
  // The record is fetched again after adding so op can be attached. op is written under the
  // exclusive lock, which operationName's reader also takes. A later method with the same op takes
  // over the mapping.
  target->addMethodWithTypes(sel, imp, types, category);
  const ps_method *m = target->ownMethod(sel);
  std::unique_lock<std::shared_mutex> g(methodsLock());
  const_cast<ps_method *>(m)->op = op;
  if (op) categories().byOperation[op] = m;
}

const char *ps::operationName(const void *op) {
  std::shared_lock<std::shared_mutex> g(methodsLock());
  auto &byOp = categories().byOperation;
  auto it = byOp.find(op);
  return it == byOp.end() ? nullptr : it->second->fullName.c_str();
}

// Copies a snapshot under the shared lock, then calls visit after releasing it, so a visitor can
// add methods without deadlock. dladdr names the image that holds each IMP, or gives an empty
// string when unknown.
void ps::copyCategoryMethods(void (*visit)(const CategoryMethod &m, void *ctx), void *ctx) {
  if (!visit) return;
  std::vector<CategoryMethod> out;
  {
    std::shared_lock<std::shared_mutex> g(methodsLock());
    for (const ps_method *m : categories().inOrder) {
      Dl_info info{};
      std::string image = dladdr(reinterpret_cast<void *>(m->imp), &info) && info.dli_fname ? info.dli_fname : "";
      out.push_back({m->owner->name(), m->owner->isMetaclass(), sel_getName(m->name), m->category, m->fullName,
                     image});
    }
  }
  for (const CategoryMethod &m : out) visit(m, ctx);
}

// ---- Weak references -------------------------------------------------------------------------

namespace {

// Maps each weakly referenced object to the WeakRefs that point at it; one mutex guards all of
// them.
struct WeakTable {
  std::mutex lock;
  std::unordered_map<const NSObject *, std::vector<ps::WeakRef *>> byObject;
};
WeakTable &weakTable() {
  static auto *t = new WeakTable;
  return *t;
}

}  // namespace

// NSObject's count and weak mark, reached from the weak table.

void ps::WeakRef::store(const NSObject *obj) {
  WeakTable &t = weakTable();
  std::lock_guard<std::mutex> g(t.lock);
  // Storing the same object again does nothing. Moving to another object unlinks this ref from the
  // old list and erases the list once it is empty.
  if (obj_ == obj) return;
  if (obj_) {
    auto it = t.byObject.find(obj_);
    if (it != t.byObject.end()) {
      std::erase(it->second, this);
      if (it->second.empty()) t.byObject.erase(it);
    }
  }
  obj_ = obj;
  // Immortal objects are never registered, since they never die. The weak mark makes release clear
  // the refs before destroying.
  if (obj && !obj->isImmortal()) {
    t.byObject[obj].push_back(this);
    PSObjectAccess::count(obj).fetch_or(PSObjectAccess::kWeak, std::memory_order_relaxed);
  }
}

id ps::WeakRef::loadRetained() const {
  WeakTable &t = weakTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (!obj_) return nil;
  if (obj_->isImmortal()) return const_cast<NSObject *>(obj_);
  // The count is raised only while it is non-zero, ignoring flag bits. compare_exchange_weak
  // reloads v on failure. Zero means release has already decided to destroy the object.
  std::atomic<long> &c = PSObjectAccess::count(obj_);
  long v = c.load(std::memory_order_relaxed);
  do {
    if ((v & ~PSObjectAccess::kFlags) == 0) return nil;  // dying: its release is clearing us
  } while (!c.compare_exchange_weak(v, v + 1, std::memory_order_relaxed));
  return const_cast<NSObject *>(obj_);
}

bool ps::WeakRef::refersTo(const NSObject *obj) const {
  if (!obj) return false;
  WeakTable &t = weakTable();
  std::lock_guard<std::mutex> g(t.lock);
  return obj_ == obj;
}

void ps::WeakRef::objectDying(const NSObject *obj) {
  WeakTable &t = weakTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.byObject.find(obj);
  if (it == t.byObject.end()) return;
  // Holding the table lock here, and in loadRetained, means no weak load can return the object
  // once this returns.
  for (WeakRef *w : it->second) w->obj_ = nullptr;
  t.byObject.erase(it);
}

// ---- The root's life cycle -------------------------------------------------------------------

id NSObject::retain() const {
  // Immortal objects are not counted.
  if (!isImmortal()) refcount_.fetch_add(1, std::memory_order_relaxed);
  return const_cast<NSObject *>(this);
}

void NSObject::release() const {
  // A negative count marks an immortal object.
  long c = refcount_.load(std::memory_order_acquire);
  if (c < 0) return;  // immortal
  // The only reference, and no weak one: nobody else can retain the object now, so it dies
  // without an atomic read-modify-write (most objects of a tree that is released).
  if ((c & ~kArenaBlock) == 1) {
    dealloc();
    return;
  }
  // acq_rel makes other owners' writes visible to the thread that destroys the object.
  long old = refcount_.fetch_sub(1, std::memory_order_acq_rel);
  // Flag bits are masked off; only the thread that took the count from 1 to 0 goes on to destroy.
  if ((old & ~kCountFlags) != 1) return;
  if (old & kWeaklyReferenced) ps::WeakRef::objectDying(this);
  dealloc();
}

// Immortal objects report LONG_MAX; otherwise the flags are masked off the count.
CFIndex NSObject::retainCount() const {
  long c = refcount_.load(std::memory_order_relaxed);
  return c < 0 ? LONG_MAX : (c & ~kCountFlags);
}

void PSObjectAccess::destroy(const NSObject *o) {
  // Arena blocks are destroyed in place and returned to the arena; everything else is deleted.
  if (isArenaBlock(o)) {
    NSObject *m = const_cast<NSObject *>(o);
    m->~NSObject();
    ps::arena::free(m);
    return;
  }
  delete o;
}

namespace {
void imp_dealloc(id self, SEL) { PSObjectAccess::destroy(self); }
}  // namespace

void NSObject::dealloc() const {
  // Once any override exists, the nearest dealloc is called instead, unless it is the root's
  // imp_dealloc, which would just do what destroy does directly.
  if (g_deallocOverridden.load(std::memory_order_relaxed)) {
    static const SEL sel = sel_registerName("dealloc");
    const ps_method *m = findMethod(isa_, sel);
    if (m && m->imp != reinterpret_cast<IMP>(&imp_dealloc)) {
      reinterpret_cast<void (*)(id, SEL)>(m->imp)(const_cast<NSObject *>(this), sel);
      return;
    }
  }
  PSObjectAccess::destroy(this);
}

IMP PSRootDeallocIMP() { return reinterpret_cast<IMP>(&imp_dealloc); }

// ---- performSelector: --------------------------------------------------------------------------

namespace {

// Sends a selector whose arguments are n objects, answering an object, an integer (as
// its value cast to id) or nothing (nil).
id performLenient(const NSObject *self, SEL sel, int n, id a, id b) {
  // The method must be non-variadic and take exactly n object or class arguments. Its result is
  // converted by the return encoding, so a q method answering 42 returns (id)42, and struct or
  // floating returns raise.
  const ps_method *m = findMethod(self->isa(), sel);
  if (!m) unrecognized(self, sel);
  Types t;
  parseTypes(m->types, &t);
  bool ok = !t.variadic && t.items.size() == static_cast<size_t>(3 + n);
  for (size_t i = 3; ok && i < t.items.size(); ++i) ok = t.items[i] == "@" || t.items[i] == "#";
  if (!ok)
    NSException::raise(NSInvalidArgumentException, "%s takes %s, which performSelector: cannot send",
                       m->fullName.c_str(), m->types);
  id receiver = const_cast<NSObject *>(self);
  // The tag's type sets the function type's return type, so each case calls the IMP with the
  // return type its encoding declares.
  auto call = [&](auto tag) {
    using R = decltype(tag);
    if (n == 0) return reinterpret_cast<R (*)(id, SEL)>(m->imp)(receiver, sel);
    if (n == 1) return reinterpret_cast<R (*)(id, SEL, id)>(m->imp)(receiver, sel, a);
    return reinterpret_cast<R (*)(id, SEL, id, id)>(m->imp)(receiver, sel, a, b);
  };
  switch (t.items[0][0]) {
    case 'v':
      if (n == 0)
        reinterpret_cast<void (*)(id, SEL)>(m->imp)(receiver, sel);
      else if (n == 1)
        reinterpret_cast<void (*)(id, SEL, id)>(m->imp)(receiver, sel, a);
      else
        reinterpret_cast<void (*)(id, SEL, id, id)>(m->imp)(receiver, sel, a, b);
      return nil;
    case '@':
    case '#':
    case '*':
    case '^':
    case ':':
      return reinterpret_cast<id>(call(static_cast<void *>(nullptr)));
    case 'B':
      return reinterpret_cast<id>(static_cast<intptr_t>(call(false)));
    case 'c':
      return reinterpret_cast<id>(static_cast<intptr_t>(call(static_cast<signed char>(0))));
    case 's':
      return reinterpret_cast<id>(static_cast<intptr_t>(call(static_cast<short>(0))));
    case 'i':
      return reinterpret_cast<id>(static_cast<intptr_t>(call(0)));
    case 'q':
      return reinterpret_cast<id>(call(static_cast<intptr_t>(0)));
    default:
      NSException::raise(NSInvalidArgumentException, "%s answers %s, which performSelector: cannot return",
                         m->fullName.c_str(), m->types);
  }
}

}  // namespace

id NSObject::performSelector_(SEL sel) const { return performLenient(this, sel, 0, nil, nil); }
id NSObject::performSelector_withObject_(SEL sel, id obj) const { return performLenient(this, sel, 1, obj, nil); }
id NSObject::performSelector_withObject_withObject_(SEL sel, id a, id b) const {
  return performLenient(this, sel, 2, a, b);
}

NSComparisonResult PSSendCompare(const NSObject *a, SEL sel, const NSObject *b) {
  // A nil receiver raises instead of answering a default result.
  if (!a) NSException::raise(NSInvalidArgumentException, "comparison selector %s sent to nil", sel_getName(sel));
  return ps::send<NSComparisonResult>(a, sel, b);
}

// ---- The C face ----------------------------------------------------------------------------------

SEL sel_getUid(const char *name) { return sel_registerName(name); }

Class objc_getClass(const char *name) { return NSClass::named(name); }
Class objc_lookUpClass(const char *name) { return NSClass::named(name); }
Class object_getClass(id obj) { return obj ? obj->isa() : nullptr; }
// Returns the string "nil" rather than null for a null object, as class_getName does for a null
// class.
const char *object_getClassName(id obj) { return obj ? obj->isa()->name() : "nil"; }
const char *class_getName(Class cls) { return cls ? cls->name() : "nil"; }
Class class_getSuperclass(Class cls) { return cls ? cls->superclass() : nullptr; }
BOOL class_isMetaClass(Class cls) { return cls && cls->isMetaclass() ? YES : NO; }
BOOL class_respondsToSelector(Class cls, SEL sel) { return cls && cls->lookupMethod(sel) ? YES : NO; }
Method class_getInstanceMethod(Class cls, SEL sel) { return cls ? cls->lookupMethod(sel) : nullptr; }
Method class_getClassMethod(Class cls, SEL sel) {
  // Accepts either a class or its metaclass.
  if (!cls) return nullptr;
  return (cls->isMetaclass() ? cls : cls->metaclass())->lookupMethod(sel);
}

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char *types) {
  // Refuses only when the class has its own method for name; overriding an inherited one is
  // allowed. A malformed encoding raises inside, and that becomes NO.
  if (!cls || !name || !imp || cls->ownMethod(name)) return NO;
  try {
    cls->addMethodWithTypes(name, imp, types);  // raises for a malformed encoding
  } catch (...) {
    return NO;
  }
  return YES;
}

Class objc_allocateClassPair(Class superclass, const char *name, size_t extraBytes) {
  // Instances are the superclass's kind of object: there is no room for extra bytes.
  if (extraBytes != 0) return nullptr;
  // Failures, such as a name already in use or a metaclass superclass, come back as nullptr.
  try {
    return NSClass::registerSubclass(name, superclass);
  } catch (...) {
    return nullptr;
  }
}

// A class pair is usable as soon as it is allocated, so there is nothing to register.
void objc_registerClassPair(Class) {}

// These accessors return null for a null Method.
SEL method_getName(Method m) { return m ? m->name : nullptr; }
IMP method_getImplementation(Method m) { return m ? m->imp : nullptr; }
const char *method_getTypeEncoding(Method m) { return m ? m->types : nullptr; }
