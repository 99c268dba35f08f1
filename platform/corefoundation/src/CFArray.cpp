// CFArray.cpp: arrays of values with retain / release / equal callbacks.
#include "CFCollections.hpp"
#include "CFArena.hpp"
#include "CFPropertyListInternal.hpp"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

namespace {

// Adapters that give CFRetain, CFRelease and CFEqual the callback signatures; the allocator
// argument is ignored.
const void *cfRetainCB(CFAllocatorRef, const void *v) { return CFRetain(v); }
void cfReleaseCB(CFAllocatorRef, const void *v) { CFRelease(v); }
Boolean cfEqualCB(const void *a, const void *b) { return CFEqual(a, b); }

// Storage for an array's values: the heap, or for arrays the property-list readers make, the
// readers' arena (such arrays are immutable, so their storage never grows).
using Values = std::vector<const void *, ps::arena::Allocator<const void *>>;
// The allocator a Values vector is made with when its storage must come from the heap rather than
// the arena.
const ps::arena::Allocator<const void *> kOnHeap(false);

class PSArray final : public NSMutableArray {
 public:
  // The base class gets NSMutableArray or NSArray according to mutability; a null cb leaves cb_ at
  // its zeroed default.
  PSArray(bool isMutable, const CFArrayCallBacks *cb)
      : NSMutableArray(isMutable ? NSMutableArray::class_() : NSArray::class_()), mutable_(isMutable) {
    if (cb) cb_ = *cb;
  }
  // A blank array of a class alloc was sent to: mutable for NSMutableArray and subclasses.
  explicit PSArray(const NSClass *cls)
      : NSMutableArray(cls), mutable_(cls->isSubclassOfClass(NSMutableArray::class_())) {
    cb_ = kCFTypeArrayCallBacks;
  }
  ~PSArray() override {
    // Each value held is released through the array's own release callback, matching the retain it
    // got on the way in.
    for (const void *v : values_) ps::releaseValue(cb_.release, v);
  }
  // Takes the values (and callbacks) of another array: each value is retained again, since
  // the other array may be shared (an immutable copy is the original, retained).
  bool adoptContents(NSObject *other) override {
    // Adopting itself is refused, since clearing values_ first would release the very values it
    // would then copy.
    if (!other || other == this || other->typeID() != kPSTypeIDArray) return false;
    auto *o = static_cast<PSArray *>(other);
    for (const void *v : values_) releaseV(v);
    values_.clear();
    cb_ = o->cb_;
    values_.reserve(o->values_.size());
    for (const void *v : o->values_) values_.push_back(retainV(v));
    return true;
  }

  bool isMutable() const { return mutable_; }
  const CFArrayCallBacks &callbacks() const { return cb_; }
  Values &values() { return values_; }
  const Values &values() const { return values_; }
  const void *retainV(const void *v) const { return ps::retainValue(cb_.retain, v); }
  void releaseV(const void *v) const { ps::releaseValue(cb_.release, v); }
  bool equalV(const void *a, const void *b) const { return ps::equalValues(cb_.equal, a, b); }

  // Equal arrays always have equal counts, so the count is a hash consistent with isEqual, though
  // all arrays of one length collide.
  CFHashCode hash() const override { return values_.size(); }
  // Equal when the lengths match and each pair of values at the same index is equal under this
  // array's equal callback, not the other's.
  bool isEqual(const NSObject *o) const override {
    if (o == this) return true;
    if (!o || o->typeID() != kPSTypeIDArray) return false;
    auto *a = static_cast<const PSArray *>(o);
    if (a->values_.size() != values_.size()) return false;
    for (size_t i = 0; i < values_.size(); ++i)
      if (!equalV(values_[i], a->values_[i])) return false;
    return true;
  }
  CFStringRef copyDescription() const override {
    std::string s;
    describe(s, 0);
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
  }
  void describe(std::string &s, int indent) const {
    // Each level of nesting indents by four spaces; at indent 1 the closing parenthesis gets four
    // spaces and each value eight.
    std::string pad(static_cast<size_t>(indent) * 4, ' ');
    s += "(\n";
    for (size_t i = 0; i < values_.size(); ++i) {
      s += pad + "    ";
      ps::appendValueDescription(s, values_[i], cb_.copyDescription, indent + 1);
      if (i + 1 < values_.size()) s += ',';
      s += '\n';
    }
    s += pad + ")";
  }
  id copy() const override {
    // An immutable array is its own copy; a mutable one yields a new immutable array with the same
    // callbacks, its values retained again.
    if (!mutable_) return retain();
    return const_cast<NSArray *>(static_cast<const NSArray *>(CFArrayCreateCopy(nullptr, this)));
  }
  id mutableCopy() const override { return CFArrayCreateMutableCopy(nullptr, 0, this); }

 private:
  bool mutable_;
  CFArrayCallBacks cb_{0, nullptr, nullptr, nullptr, nullptr};
  // Heap storage by default; adoptArray moves in an arena-backed vector for the immutable arrays
  // the readers make.
  Values values_{kOnHeap};
};

// Null for anything that is not an array, so each export below does nothing or gives its empty
// answer for a wrong type.
PSArray *arr(CFArrayRef a) { return ps::isType(a, kPSTypeIDArray) ? static_cast<PSArray *>(const_cast<NSArray *>(a)) : nullptr; }
// Null for immutable arrays too, so the mutating exports leave them unchanged.
PSArray *marr(CFMutableArrayRef a) {
  PSArray *x = arr(a);
  return x && x->isMutable() ? x : nullptr;
}
bool rangeOK(CFRange r, size_t n) {
  CFIndex len = static_cast<CFIndex>(n);
  // Checks length against len - location rather than location + length against len, so large
  // values cannot overflow; with n = 5, {3, 2} passes, {3, 3} fails, and {5, 0}, an empty range at
  // the end, passes.
  return r.location >= 0 && r.length >= 0 && r.location <= len && r.length <= len - r.location;
}

}  // namespace

CFArrayRef ps::plist::adoptArray(CFTypeRef *items, size_t count, bool isMutable, bool inArena) {
  PSArray *a;
  // Only immutable arrays go in the arena, since their storage is filled once here and never grows
  // afterwards.
  if (!isMutable && inArena) {
    // The object is built in an arena block with placement new, and its storage is then switched
    // to an arena allocator; move assignment carries the allocator along because Allocator
    // propagates on move.
    a = new (ps::arena::allocate(sizeof(PSArray))) PSArray(false, &kCFTypeArrayCallBacks);
    PSObjectAccess::markArenaBlock(a);
    a->values() = Values(ps::arena::Allocator<const void *>(true));
  } else {
    a = new PSArray(isMutable, &kCFTypeArrayCallBacks);
  }
  // The items' references are taken over without a further retain; if copying them throws, the
  // array is released and the caller's items still hold their references.
  try {
    a->values().assign(items, items + count);
  } catch (...) {
    a->release();
    throw;
  }
  // Cleared only after success, showing the caller that ownership has moved to the array.
  std::fill_n(items, count, nullptr);
  return a;
}

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, cfRetainCB, cfReleaseCB, CFCopyDescription, cfEqualCB};

// Without a description callback a value prints as its address. A nested array is described
// directly so its lines keep the outer indentation. Other values use the callback's string, and a
// string that fails to convert to UTF-8 adds nothing.
void ps::appendValueDescription(std::string &out, const void *v, CFArrayCopyDescriptionCallBack cb, int indent) {
  if (!cb) {
    char buf[32];
    snprintf(buf, sizeof buf, "%p", v);
    out += buf;
    return;
  }
  if (ps::isType(v, kPSTypeIDArray)) {
    static_cast<const PSArray *>(v)->describe(out, indent);
    return;
  }
  ps::CFRef<CFStringRef> d(cb(v));
  out += ps::utf8(d.get()).value_or("");
}

namespace {
NSObject *allocArray(const NSClass *cls) { return new PSArray(cls); }
}  // namespace

const NSClass *NSArray::class_() {
  // Made on the first call only; the class object lives for the rest of the process.
  static const NSClass *c = new NSClass("NSArray", NSObject::class_(), kPSTypeIDArray, &allocArray);
  return c;
}

const NSClass *NSMutableArray::class_() {
  static const NSClass *c = new NSClass("NSMutableArray", NSArray::class_(), kPSTypeIDArray, &allocArray);
  return c;
}

CFTypeID CFArrayGetTypeID(void) { return kPSTypeIDArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex n, const CFArrayCallBacks *cb) {
  // A negative count, or null values with a positive count, gives no array; n = 0 with null values
  // gives an empty one.
  if (n < 0 || (!values && n > 0)) return nullptr;
  try {
    auto *a = new PSArray(false, cb);
    // Reserving first means the pushes below do not reallocate.
    a->values().reserve(static_cast<size_t>(n));
    for (CFIndex i = 0; i < n; ++i) a->values().push_back(a->retainV(values[i]));
    return a;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef al, CFArrayRef src) {
  PSArray *x = arr(src);
  if (!x) return nullptr;
  // Immutable arrays are shared: the copy is the source, retained.
  if (!x->isMutable()) return static_cast<CFArrayRef>(CFRetain(src));
  return CFArrayCreate(al, const_cast<const void **>(x->values().data()), static_cast<CFIndex>(x->values().size()),
                       &x->callbacks());
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks *cb) {
  if (capacity < 0) return nullptr;
  try {
    auto *a = new PSArray(true, cb);
    // Capacity is only a hint. It is reserved only below 1 << 20 entries and never limits growth,
    // since appends check no capacity.
    if (capacity > 0 && capacity < (1 << 20)) a->values().reserve(static_cast<size_t>(capacity));
    return a;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef al, CFIndex capacity, CFArrayRef src) {
  PSArray *x = arr(src);
  if (!x) return nullptr;
  CFMutableArrayRef m = CFArrayCreateMutable(al, capacity, &x->callbacks());
  if (!m) return nullptr;
  try {
    PSArray *y = arr(m);
    y->values().reserve(x->values().size());
    for (const void *v : x->values()) y->values().push_back(y->retainV(v));
  } catch (const std::bad_alloc &) {
    // Releasing m also releases, through its destructor, the values already copied into it.
    CFRelease(m);
    return nullptr;
  }
  return m;
}

CFIndex CFArrayGetCount(CFArrayRef a) {
  PSArray *x = arr(a);
  return x ? static_cast<CFIndex>(x->values().size()) : 0;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef a, CFRange r, const void *v) {
  PSArray *x = arr(a);
  if (!x || !rangeOK(r, x->values().size())) return 0;
  CFIndex n = 0;
  // Counts matches under the array's equal callback, within the checked range only.
  for (CFIndex i = r.location; i < r.location + r.length; ++i)
    if (x->equalV(x->values()[static_cast<size_t>(i)], v)) ++n;
  return n;
}

Boolean CFArrayContainsValue(CFArrayRef a, CFRange r, const void *v) {
  return CFArrayGetFirstIndexOfValue(a, r, v) != kCFNotFound;
}

const void *CFArrayGetValueAtIndex(CFArrayRef a, CFIndex i) {
  PSArray *x = arr(a);
  if (!x || i < 0 || static_cast<size_t>(i) >= x->values().size()) return nullptr;
  return x->values()[static_cast<size_t>(i)];
}

void CFArrayGetValues(CFArrayRef a, CFRange r, const void **out) {
  PSArray *x = arr(a);
  if (!x || !out || !rangeOK(r, x->values().size())) return;
  for (CFIndex i = 0; i < r.length; ++i) out[i] = x->values()[static_cast<size_t>(r.location + i)];
}

void CFArrayApplyFunction(CFArrayRef a, CFRange r, CFArrayApplierFunction f, void *ctx) {
  PSArray *x = arr(a);
  if (!x || !f || !rangeOK(r, x->values().size())) return;
  for (CFIndex i = r.location; i < r.location + r.length; ++i) f(x->values()[static_cast<size_t>(i)], ctx);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef a, CFRange r, const void *v) {
  PSArray *x = arr(a);
  if (!x || !rangeOK(r, x->values().size())) return kCFNotFound;
  for (CFIndex i = r.location; i < r.location + r.length; ++i)
    if (x->equalV(x->values()[static_cast<size_t>(i)], v)) return i;
  return kCFNotFound;
}

CFIndex CFArrayGetLastIndexOfValue(CFArrayRef a, CFRange r, const void *v) {
  PSArray *x = arr(a);
  if (!x || !rangeOK(r, x->values().size())) return kCFNotFound;
  // Walks down from the range's last index; an empty range starts below location and returns
  // kCFNotFound at once.
  for (CFIndex i = r.location + r.length - 1; i >= r.location; --i)
    if (x->equalV(x->values()[static_cast<size_t>(i)], v)) return i;
  return kCFNotFound;
}

CFIndex CFArrayBSearchValues(CFArrayRef a, CFRange r, const void *v, CFComparatorFunction cmp, void *ctx) {
  PSArray *x = arr(a);
  // Bad input answers the range's start rather than an error.
  if (!x || !cmp || !rangeOK(r, x->values().size())) return r.location;
  // The index where v is, or where it would be inserted to keep the range sorted.
  CFIndex lo = r.location, hi = r.location + r.length;
  while (lo < hi) {
    CFIndex mid = lo + (hi - lo) / 2;
    // Lower bound: with values 1, 3, 3, 5 and v = 3 the search ends at 1, the first 3; with v = 4
    // it ends at 3, just before the 5.
    if (cmp(x->values()[static_cast<size_t>(mid)], v, ctx) == kCFCompareLessThan)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void CFArrayAppendValue(CFMutableArrayRef a, const void *v) {
  PSArray *x = marr(a);
  if (!x) return;
  try {
    // The value is retained before it is stored; if push_back throws, that retain is undone so the
    // count stays balanced.
    x->values().push_back(x->retainV(v));
  } catch (const std::bad_alloc &) {
    x->releaseV(v);
  }
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef a, CFIndex i, const void *v) {
  PSArray *x = marr(a);
  // An index equal to the count inserts at the end.
  if (!x || i < 0 || static_cast<size_t>(i) > x->values().size()) return;
  try {
    x->values().insert(x->values().begin() + i, x->retainV(v));
  } catch (const std::bad_alloc &) {
    x->releaseV(v);
  }
}

void CFArraySetValueAtIndex(CFMutableArrayRef a, CFIndex i, const void *v) {
  PSArray *x = marr(a);
  if (!x || i < 0 || static_cast<size_t>(i) > x->values().size()) return;
  // Setting one past the last value appends.
  if (static_cast<size_t>(i) == x->values().size()) {
    CFArrayAppendValue(a, v);
    return;
  }
  const void *old = x->values()[static_cast<size_t>(i)];
  // The new value is retained before the old one is released, so setting a value at its own index
  // never drops its last reference in between.
  x->values()[static_cast<size_t>(i)] = x->retainV(v);
  x->releaseV(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef a, CFIndex i) {
  PSArray *x = marr(a);
  if (!x || i < 0 || static_cast<size_t>(i) >= x->values().size()) return;
  const void *old = x->values()[static_cast<size_t>(i)];
  // The value leaves the array before its release runs.
  x->values().erase(x->values().begin() + i);
  x->releaseV(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef a) {
  PSArray *x = marr(a);
  if (!x) return;
  // The values are swapped out first, so the array is already empty when any release callback
  // runs; the allocators swap too, leaving the array on the heap.
  Values old(kOnHeap);
  old.swap(x->values());
  for (const void *v : old) x->releaseV(v);
}

void CFArrayReplaceValues(CFMutableArrayRef a, CFRange r, const void **newValues, CFIndex newCount) {
  PSArray *x = marr(a);
  if (!x || !rangeOK(r, x->values().size()) || newCount < 0 || (!newValues && newCount > 0)) return;
  try {
    std::vector<const void *> incoming;
    incoming.reserve(static_cast<size_t>(newCount));
    // All new values are retained before any old one is released, so a value that is both replaced
    // and reinserted survives; replacing {1, 2} of a, b, c, d with x gives a, x, d and releases b
    // and c.
    for (CFIndex i = 0; i < newCount; ++i) incoming.push_back(x->retainV(newValues[i]));
    std::vector<const void *> old(x->values().begin() + r.location, x->values().begin() + r.location + r.length);
    x->values().erase(x->values().begin() + r.location, x->values().begin() + r.location + r.length);
    x->values().insert(x->values().begin() + r.location, incoming.begin(), incoming.end());
    for (const void *v : old) x->releaseV(v);
  } catch (const std::bad_alloc &) {
  }
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef a, CFIndex i, CFIndex j) {
  PSArray *x = marr(a);
  CFIndex n = x ? static_cast<CFIndex>(x->values().size()) : 0;
  if (!x || i < 0 || j < 0 || i >= n || j >= n) return;
  // Only positions change, so no retain or release is needed.
  std::swap(x->values()[static_cast<size_t>(i)], x->values()[static_cast<size_t>(j)]);
}

void CFArraySortValues(CFMutableArrayRef a, CFRange r, CFComparatorFunction cmp, void *ctx) {
  PSArray *x = marr(a);
  if (!x || !cmp || !rangeOK(r, x->values().size())) return;
  auto b = x->values().begin() + r.location;
  // Only kCFCompareLessThan counts as less; values the comparator calls equal keep their order
  // because the sort is stable.
  std::stable_sort(b, b + r.length,
                   [&](const void *p, const void *q) { return cmp(p, q, ctx) == kCFCompareLessThan; });
}

void CFArrayAppendArray(CFMutableArrayRef a, CFArrayRef other, CFRange r) {
  PSArray *x = marr(a);
  PSArray *y = arr(other);
  if (!x || !y || !rangeOK(r, y->values().size())) return;
  // The range is copied out first because other may be a itself, and appending would then
  // reallocate the storage being read; each value is retained again through a's callbacks.
  std::vector<const void *> src(y->values().begin() + r.location, y->values().begin() + r.location + r.length);
  for (const void *v : src) CFArrayAppendValue(a, v);
}
