// CFDictionary.cpp: dictionaries keeping their keys in insertion order, hashed when large.
#include "CFCollections.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const void *cfRetainCB(CFAllocatorRef, const void *v) { return CFRetain(v); }
void cfReleaseCB(CFAllocatorRef, const void *v) { CFRelease(v); }
Boolean cfEqualCB(const void *a, const void *b) { return CFEqual(a, b); }
CFHashCode cfHashCB(const void *v) { return CFHash(v); }

struct Entry {
  const void *key;
  const void *value;
  CFHashCode hash;
};

// Small dictionaries (the common case in property lists) are searched linearly; larger ones
// get an open-addressing index over the entry vector, rebuilt after removals.
constexpr size_t kLinearMax = 8;

const CFDictionaryKeyCallBacks kNoKeyCallBacks = {0, nullptr, nullptr, nullptr, nullptr, nullptr};
const CFDictionaryValueCallBacks kNoValueCallBacks = {0, nullptr, nullptr, nullptr, nullptr};

// A dictionary keeps its callbacks by pointer: to the standard table they equal (the usual
// case, and a property-list tree holds a dictionary per record), else to a copy of its own.
template <class CallBacks>
const CallBacks *shareCallBacks(const CallBacks *given, std::initializer_list<const CallBacks *> standard,
                                bool &owned) {
  owned = false;
  for (const CallBacks *s : standard)
    if (given == s || std::memcmp(given, s, sizeof *s) == 0) return s;
  owned = true;
  return new CallBacks(*given);
}

class PSDictionary final : public NSMutableDictionary {
 public:
  PSDictionary(bool isMutable, const CFDictionaryKeyCallBacks *kcb, const CFDictionaryValueCallBacks *vcb)
      : NSMutableDictionary(isMutable ? NSMutableDictionary::class_() : NSDictionary::class_()), mutable_(isMutable) {
    kcb_ = kcb ? shareCallBacks(kcb, {&kCFTypeDictionaryKeyCallBacks, &kCFCopyStringDictionaryKeyCallBacks, &kNoKeyCallBacks},
                                ownsKeyCallBacks_)
               : &kNoKeyCallBacks;
    vcb_ = vcb ? shareCallBacks(vcb, {&kCFTypeDictionaryValueCallBacks, &kNoValueCallBacks}, ownsValueCallBacks_)
               : &kNoValueCallBacks;
  }
  ~PSDictionary() override {
    for (const Entry &e : entries_) {
      if (kcb_->release) kcb_->release(nullptr, e.key);
      if (vcb_->release) vcb_->release(nullptr, e.value);
    }
    if (ownsKeyCallBacks_) delete kcb_;
    if (ownsValueCallBacks_) delete vcb_;
  }
  PSDictionary(const PSDictionary &) = delete;
  PSDictionary &operator=(const PSDictionary &) = delete;

  // A blank dictionary of a class alloc was sent to: mutable for NSMutableDictionary and
  // its subclasses, with the object callbacks.
  explicit PSDictionary(const NSClass *cls)
      : NSMutableDictionary(cls),
        mutable_(cls->isSubclassOfClass(NSMutableDictionary::class_())),
        kcb_(&kCFTypeDictionaryKeyCallBacks),
        vcb_(&kCFTypeDictionaryValueCallBacks) {}

  // Takes the callbacks and entries of another dictionary, retaining each again (the other
  // may be shared: an immutable copy is the original, retained).
  bool adoptContents(NSObject *other) override {
    if (!other || other == this || other->typeID() != kPSTypeIDDictionary) return false;
    auto *o = static_cast<PSDictionary *>(other);
    removeAll();
    if (ownsKeyCallBacks_) delete kcb_;
    if (ownsValueCallBacks_) delete vcb_;
    ownsKeyCallBacks_ = ownsValueCallBacks_ = false;
    kcb_ = shareCallBacks(o->kcb_, {&kCFTypeDictionaryKeyCallBacks, &kCFCopyStringDictionaryKeyCallBacks, &kNoKeyCallBacks},
                          ownsKeyCallBacks_);
    vcb_ = shareCallBacks(o->vcb_, {&kCFTypeDictionaryValueCallBacks, &kNoValueCallBacks}, ownsValueCallBacks_);
    entries_.reserve(o->entries_.size());
    for (const Entry &e : o->entries_) insert(e.key, e.value);
    return true;
  }

  bool isMutable() const { return mutable_; }
  const CFDictionaryKeyCallBacks &keyCallbacks() const { return *kcb_; }
  const CFDictionaryValueCallBacks &valueCallbacks() const { return *vcb_; }
  const std::vector<Entry> &entries() const { return entries_; }
  void reserve(size_t n) { entries_.reserve(n); }

  CFHashCode hashKey(const void *k) const { return kcb_->hash ? kcb_->hash(k) : reinterpret_cast<CFHashCode>(k) >> 3; }
  bool keysEqual(const void *a, const void *b) const { return a == b || (kcb_->equal && kcb_->equal(a, b)); }
  bool valuesEqual(const void *a, const void *b) const { return a == b || (vcb_->equal && vcb_->equal(a, b)); }

  long find(const void *key) const {
    CFHashCode h = hashKey(key);
    if (indexSize_ == 0) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].hash == h && keysEqual(entries_[i].key, key)) return static_cast<long>(i);
      return -1;
    }
    size_t mask = indexSize_ - 1;
    for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
      int32_t i = index_[slot];
      if (i < 0) return -1;
      const Entry &e = entries_[static_cast<size_t>(i)];
      if (e.hash == h && keysEqual(e.key, key)) return i;
    }
  }

  // Stores a new entry (the key is known to be absent); takes the callbacks' references.
  void insert(const void *key, const void *value) {
    const void *k = kcb_->retain ? kcb_->retain(nullptr, key) : key;
    const void *v = vcb_->retain ? vcb_->retain(nullptr, value) : value;
    entries_.push_back(Entry{k, v, hashKey(key)});
    if (entries_.size() > kLinearMax) {
      if (indexSize_ < entries_.size() * 2)
        rebuildIndex();
      else
        place(entries_.size() - 1);
    }
  }

  void replaceValue(size_t i, const void *value) {
    const void *v = vcb_->retain ? vcb_->retain(nullptr, value) : value;
    const void *old = entries_[i].value;
    entries_[i].value = v;
    if (vcb_->release) vcb_->release(nullptr, old);
  }

  void removeAt(size_t i) {
    Entry e = entries_[i];
    entries_.erase(entries_.begin() + static_cast<long>(i));
    if (entries_.size() > kLinearMax)
      rebuildIndex();
    else
      clearIndex();
    if (kcb_->release) kcb_->release(nullptr, e.key);
    if (vcb_->release) vcb_->release(nullptr, e.value);
  }

  void removeAll() {
    std::vector<Entry> old;
    old.swap(entries_);
    clearIndex();
    for (const Entry &e : old) {
      if (kcb_->release) kcb_->release(nullptr, e.key);
      if (vcb_->release) vcb_->release(nullptr, e.value);
    }
  }

  CFHashCode hash() const override { return entries_.size(); }
  bool isEqual(const NSObject *o) const override {
    if (o == this) return true;
    if (!o || o->typeID() != kPSTypeIDDictionary) return false;
    auto *d = static_cast<const PSDictionary *>(o);
    if (d->entries_.size() != entries_.size()) return false;
    for (const Entry &e : entries_) {
      long j = d->find(e.key);
      if (j < 0 || !valuesEqual(e.value, d->entries_[static_cast<size_t>(j)].value)) return false;
    }
    return true;
  }
  CFStringRef copyDescription() const override {
    std::string s;
    describe(s, 0);
    return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
  }
  void describe(std::string &s, int indent) const {
    std::string pad(static_cast<size_t>(indent) * 4, ' ');
    s += "{\n";
    for (const Entry &e : entries_) {
      s += pad + "    ";
      ps::appendValueDescription(s, e.key, kcb_->copyDescription, indent + 1);
      s += " = ";
      if (ps::isType(e.value, kPSTypeIDDictionary) && vcb_->copyDescription)
        static_cast<const PSDictionary *>(e.value)->describe(s, indent + 1);
      else
        ps::appendValueDescription(s, e.value, vcb_->copyDescription, indent + 1);
      s += ";\n";
    }
    s += pad + "}";
  }
  id copy() const override {
    if (!mutable_) return retain();
    return const_cast<NSDictionary *>(static_cast<const NSDictionary *>(CFDictionaryCreateCopy(nullptr, this)));
  }
  id mutableCopy() const override { return CFDictionaryCreateMutableCopy(nullptr, 0, this); }

 private:
  void clearIndex() {
    index_.reset();
    indexSize_ = 0;
  }
  void place(size_t i) {
    size_t mask = indexSize_ - 1;
    size_t slot = entries_[i].hash & mask;
    while (index_[slot] >= 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<int32_t>(i);
  }
  void rebuildIndex() {
    size_t cap = 16;
    while (cap < entries_.size() * 2) cap <<= 1;
    index_.reset(new int32_t[cap]);
    indexSize_ = static_cast<uint32_t>(cap);
    std::fill_n(index_.get(), cap, -1);
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  bool mutable_;
  bool ownsKeyCallBacks_ = false;
  bool ownsValueCallBacks_ = false;
  uint32_t indexSize_ = 0;  // slots in index_, a power of two; 0 while searched linearly
  const CFDictionaryKeyCallBacks *kcb_;
  const CFDictionaryValueCallBacks *vcb_;
  std::vector<Entry> entries_;
  std::unique_ptr<int32_t[]> index_;
};

PSDictionary *dict(CFDictionaryRef d) {
  return ps::isType(d, kPSTypeIDDictionary) ? static_cast<PSDictionary *>(const_cast<NSDictionary *>(d)) : nullptr;
}
PSDictionary *mdict(CFMutableDictionaryRef d) {
  PSDictionary *x = dict(d);
  return x && x->isMutable() ? x : nullptr;
}

}  // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, cfRetainCB, cfReleaseCB, CFCopyDescription,
                                                                cfEqualCB, cfHashCB};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0, cfRetainCB, cfReleaseCB, CFCopyDescription,
                                                                      cfEqualCB, cfHashCB};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, cfRetainCB, cfReleaseCB, CFCopyDescription,
                                                                    cfEqualCB};

namespace {
NSObject *allocDictionary(const NSClass *cls) { return new PSDictionary(cls); }
}  // namespace

const NSClass *NSDictionary::class_() {
  static const NSClass *c = new NSClass("NSDictionary", NSObject::class_(), kPSTypeIDDictionary, &allocDictionary);
  return c;
}

const NSClass *NSMutableDictionary::class_() {
  static const NSClass *c = new NSClass("NSMutableDictionary", NSDictionary::class_(), kPSTypeIDDictionary, &allocDictionary);
  return c;
}

CFTypeID CFDictionaryGetTypeID(void) { return kPSTypeIDDictionary; }

namespace {

PSDictionary *build(bool isMutable, const void **keys, const void **values, CFIndex n,
                    const CFDictionaryKeyCallBacks *kcb, const CFDictionaryValueCallBacks *vcb) {
  auto *d = new PSDictionary(isMutable, kcb, vcb);
  try {
    d->reserve(static_cast<size_t>(n));
    for (CFIndex i = 0; i < n; ++i) {
      long j = d->find(keys[i]);
      if (j >= 0)
        d->replaceValue(static_cast<size_t>(j), values[i]);
      else
        d->insert(keys[i], values[i]);
    }
  } catch (...) {
    d->release();
    throw;
  }
  return d;
}

}  // namespace

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex n,
                                   const CFDictionaryKeyCallBacks *kcb, const CFDictionaryValueCallBacks *vcb) {
  if (n < 0 || (n > 0 && (!keys || !values))) return nullptr;
  try {
    return build(false, keys, values, n, kcb, vcb);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

static CFMutableDictionaryRef copyOf(PSDictionary *x, bool isMutable) {
  std::vector<const void *> keys, values;
  keys.reserve(x->entries().size());
  values.reserve(x->entries().size());
  for (const Entry &e : x->entries()) {
    keys.push_back(e.key);
    values.push_back(e.value);
  }
  return build(isMutable, keys.data(), values.data(), static_cast<CFIndex>(keys.size()), &x->keyCallbacks(),
               &x->valueCallbacks());
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef src) {
  PSDictionary *x = dict(src);
  if (!x) return nullptr;
  if (!x->isMutable()) return static_cast<CFDictionaryRef>(CFRetain(src));
  try {
    return copyOf(x, false);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *kcb,
                                                 const CFDictionaryValueCallBacks *vcb) {
  if (capacity < 0) return nullptr;
  try {
    auto *d = new PSDictionary(true, kcb, vcb);
    if (capacity > 0 && capacity < (1 << 20)) d->reserve(static_cast<size_t>(capacity));
    return d;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef src) {
  PSDictionary *x = dict(src);
  if (!x) return nullptr;
  try {
    return copyOf(x, true);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

CFIndex CFDictionaryGetCount(CFDictionaryRef d) {
  PSDictionary *x = dict(d);
  return x ? static_cast<CFIndex>(x->entries().size()) : 0;
}

CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef d, const void *key) { return CFDictionaryContainsKey(d, key) ? 1 : 0; }

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef d, const void *value) {
  PSDictionary *x = dict(d);
  if (!x) return 0;
  CFIndex n = 0;
  for (const Entry &e : x->entries())
    if (x->valuesEqual(e.value, value)) ++n;
  return n;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef d, const void *key) {
  PSDictionary *x = dict(d);
  return x && x->find(key) >= 0 ? 1 : 0;
}

Boolean CFDictionaryContainsValue(CFDictionaryRef d, const void *value) { return CFDictionaryGetCountOfValue(d, value) > 0; }

const void *CFDictionaryGetValue(CFDictionaryRef d, const void *key) {
  PSDictionary *x = dict(d);
  if (!x) return nullptr;
  long i = x->find(key);
  return i < 0 ? nullptr : x->entries()[static_cast<size_t>(i)].value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void *key, const void **value) {
  PSDictionary *x = dict(d);
  if (!x) return 0;
  long i = x->find(key);
  if (i < 0) return 0;
  if (value) *value = x->entries()[static_cast<size_t>(i)].value;
  return 1;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void **keys, const void **values) {
  PSDictionary *x = dict(d);
  if (!x) return;
  size_t i = 0;
  for (const Entry &e : x->entries()) {
    if (keys) keys[i] = e.key;
    if (values) values[i] = e.value;
    ++i;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef d, CFDictionaryApplierFunction f, void *ctx) {
  PSDictionary *x = dict(d);
  if (!x || !f) return;
  std::vector<Entry> snapshot = x->entries();
  for (const Entry &e : snapshot) f(e.key, e.value, ctx);
}

void CFDictionaryAddValue(CFMutableDictionaryRef d, const void *key, const void *value) {
  PSDictionary *x = mdict(d);
  if (!x || x->find(key) >= 0) return;
  try {
    x->insert(key, value);
  } catch (const std::bad_alloc &) {
  }
}

void CFDictionarySetValue(CFMutableDictionaryRef d, const void *key, const void *value) {
  PSDictionary *x = mdict(d);
  if (!x) return;
  long i = x->find(key);
  try {
    if (i >= 0)
      x->replaceValue(static_cast<size_t>(i), value);
    else
      x->insert(key, value);
  } catch (const std::bad_alloc &) {
  }
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef d, const void *key, const void *value) {
  PSDictionary *x = mdict(d);
  if (!x) return;
  long i = x->find(key);
  if (i >= 0) x->replaceValue(static_cast<size_t>(i), value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void *key) {
  PSDictionary *x = mdict(d);
  if (!x) return;
  long i = x->find(key);
  if (i >= 0) x->removeAt(static_cast<size_t>(i));
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef d) {
  PSDictionary *x = mdict(d);
  if (x) x->removeAll();
}
