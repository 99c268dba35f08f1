// CFDictionary.cpp: dictionaries keeping their keys in insertion order, hashed when large.
#include "CFCollections.hpp"
#include "CFArena.hpp"
#include "CFPropertyListInternal.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const void *cfRetainCB(CFAllocatorRef, const void *v) { return CFRetain(v); }
void cfReleaseCB(CFAllocatorRef, const void *v) { CFRelease(v); }
Boolean cfEqualCB(const void *a, const void *b) { return CFEqual(a, b); }
CFHashCode cfHashCB(const void *v) { return CFHash(v); }

// 16 bytes: the key's hash is not stored (small dictionaries compare keys, whose pointers
// usually match, since a property-list tree shares its keys; larger ones keep 32 bits of it
// in the index).
struct Entry {
  const void *key;
  const void *value;
};

// Small dictionaries (the common case in property lists) are searched linearly; larger ones
// get an open-addressing index over the entries, rebuilt after removals.
constexpr uint32_t kLinearMax = 8;

const CFDictionaryKeyCallBacks kNoKeyCallBacks = {0, nullptr, nullptr, nullptr, nullptr, nullptr};
const CFDictionaryValueCallBacks kNoValueCallBacks = {0, nullptr, nullptr, nullptr, nullptr};

// The callbacks of a dictionary, kept by one pointer: to a shared pair for the standard
// tables (the usual case), else to a copy of its own.
struct CallBacks {
  CFDictionaryKeyCallBacks key;
  CFDictionaryValueCallBacks value;
};

const CallBacks kStandardPairs[] = {
    {kCFTypeDictionaryKeyCallBacks, kCFTypeDictionaryValueCallBacks},
    {kCFCopyStringDictionaryKeyCallBacks, kCFTypeDictionaryValueCallBacks},
    {kNoKeyCallBacks, kNoValueCallBacks},
    {kCFTypeDictionaryKeyCallBacks, kNoValueCallBacks},
    {kNoKeyCallBacks, kCFTypeDictionaryValueCallBacks},
};
const CallBacks *const kObjectCallBacks = &kStandardPairs[0];

bool isStandard(const CallBacks *c) {
  return c >= std::begin(kStandardPairs) && c < std::end(kStandardPairs);
}

// The shared pair equal to the given tables, or a new copy (nullptr means none).
const CallBacks *callBacksFor(const CFDictionaryKeyCallBacks *kcb, const CFDictionaryValueCallBacks *vcb) {
  const CFDictionaryKeyCallBacks &k = kcb ? *kcb : kNoKeyCallBacks;
  const CFDictionaryValueCallBacks &v = vcb ? *vcb : kNoValueCallBacks;
  for (const CallBacks &c : kStandardPairs)
    if (std::memcmp(&c.key, &k, sizeof k) == 0 && std::memcmp(&c.value, &v, sizeof v) == 0) return &c;
  return new CallBacks{k, v};
}

// A heap block of entries starts with its capacity.
struct EntryBlock {
  size_t capacity;
  Entry entries[1];
};
constexpr size_t kEntryBlockHeader = offsetof(EntryBlock, entries);

// An index slot: 32 bits of the key's hash and the entry's position (-1 empty).
struct Slot {
  uint32_t hash;
  int32_t entry;
};
struct Index {
  uint32_t mask;
  uint32_t pad;
  Slot slots[1];
};

class PSDictionary final : public NSMutableDictionary {
 public:
  // kInline: the entries live in the object's own block (kInlineIndex: their index too).
  static constexpr uint32_t kMutable = 1, kInline = 2, kInlineIndex = 4;

  PSDictionary(bool isMutable, const CallBacks *cb)
      : NSMutableDictionary(isMutable ? NSMutableDictionary::class_() : NSDictionary::class_()),
        cb_(cb),
        flags_(isMutable ? kMutable : 0) {}
  // A blank dictionary of a class alloc was sent to: mutable for NSMutableDictionary and
  // its subclasses, with the object callbacks.
  explicit PSDictionary(const NSClass *cls)
      : NSMutableDictionary(cls),
        cb_(kObjectCallBacks),
        flags_(cls->isSubclassOfClass(NSMutableDictionary::class_()) ? kMutable : 0) {}
  ~PSDictionary() override {
    releaseEntries();
    if (!(flags_ & kInline)) freeBlock();
    clearIndex();
    if (!isStandard(cb_)) delete cb_;
  }
  PSDictionary(const PSDictionary &) = delete;
  PSDictionary &operator=(const PSDictionary &) = delete;

  // An immutable dictionary for n entries, which are then filled with insert or adopt, with
  // the room for them (and their index) inside its own block: one allocation, from the
  // arena when inArena.
  static PSDictionary *makeImmutable(const CallBacks *cb, size_t n, bool inArena) {
    if (n > UINT32_MAX / 4) throw std::bad_alloc();
    size_t slots = indexSlotsFor(n);
    size_t bytes = sizeof(PSDictionary) + kEntryBlockHeader + n * sizeof(Entry) +
                   (slots ? offsetof(Index, slots) + slots * sizeof(Slot) : 0);
    void *mem = inArena ? ps::arena::allocate(bytes) : ::operator new(bytes);
    auto *d = new (mem) PSDictionary(false, cb);
    if (inArena) PSObjectAccess::markArenaBlock(d);
    auto *block = reinterpret_cast<EntryBlock *>(d + 1);
    block->capacity = n;
    d->entries_ = block->entries;
    d->flags_ |= kInline;
    if (slots) {
      d->index_ = reinterpret_cast<Index *>(block->entries + n);
      d->flags_ |= kInlineIndex;
      d->index_->mask = static_cast<uint32_t>(slots - 1);
      for (size_t k = 0; k < slots; ++k) d->index_->slots[k] = Slot{0, -1};
    }
    return d;
  }
  // Memory of heap-made dictionaries (inline entries included) goes back unsized.
  static void *operator new(size_t bytes) { return ::operator new(bytes); }
  static void *operator new(size_t, void *at) { return at; }
  static void operator delete(void *p) { ::operator delete(p); }

  // Takes the callbacks and entries of another dictionary, retaining each again (the other
  // may be shared: an immutable copy is the original, retained).
  bool adoptContents(NSObject *other) override {
    if (!other || other == this || other->typeID() != kPSTypeIDDictionary) return false;
    auto *o = static_cast<PSDictionary *>(other);
    removeAll();
    if (!isStandard(cb_)) delete cb_;
    cb_ = callBacksFor(&o->cb_->key, &o->cb_->value);
    reserve(o->count_);
    for (const Entry &e : *o) insert(e.key, e.value);
    return true;
  }

  bool isMutable() const { return flags_ & kMutable; }
  const CFDictionaryKeyCallBacks &keyCallbacks() const { return cb_->key; }
  const CFDictionaryValueCallBacks &valueCallbacks() const { return cb_->value; }
  const CallBacks *callBacks() const { return cb_; }
  const Entry *begin() const { return entries_; }
  const Entry *end() const { return entries_ + count_; }
  size_t size() const { return count_; }
  const Entry &at(size_t i) const { return entries_[i]; }

  void reserve(size_t n) {
    if (n > capacity()) growTo(n);
  }

  CFHashCode hashKey(const void *k) const {
    return cb_->key.hash ? cb_->key.hash(k) : reinterpret_cast<CFHashCode>(k) >> 3;
  }
  bool keysEqual(const void *a, const void *b) const { return a == b || (cb_->key.equal && cb_->key.equal(a, b)); }
  bool valuesEqual(const void *a, const void *b) const {
    return a == b || (cb_->value.equal && cb_->value.equal(a, b));
  }

  // The entry whose key is this very object (searched linearly).
  long findSame(const void *key) const {
    for (uint32_t i = 0; i < count_; ++i)
      if (entries_[i].key == key) return i;
    return -1;
  }

  long find(const void *key) const {
    if (!index_) {
      // The same object first (a tree's shared keys), then equal ones.
      if (long i = findSame(key); i >= 0) return i;
      if (cb_->key.equal)
        for (uint32_t i = 0; i < count_; ++i)
          if (cb_->key.equal(entries_[i].key, key)) return i;
      return -1;
    }
    uint32_t h = static_cast<uint32_t>(hashKey(key));
    for (uint32_t slot = h & index_->mask;; slot = (slot + 1) & index_->mask) {
      const Slot &s = index_->slots[slot];
      if (s.entry < 0) return -1;
      if (s.hash == h && keysEqual(entries_[s.entry].key, key)) return s.entry;
    }
  }

  // Stores a new entry (the key is known to be absent); takes the callbacks' references.
  void insert(const void *key, const void *value) {
    makeRoom();
    const void *k = cb_->key.retain ? cb_->key.retain(nullptr, key) : key;
    const void *v = cb_->value.retain ? cb_->value.retain(nullptr, value) : value;
    append(k, v);
  }

  // Stores an entry whose references the caller hands over (the builder's): a key already
  // present gets the new value, and the old value and the new key are released. False then.
  // keysShared: equal keys are the same object (the builder's shared keys), so a small
  // dictionary compares pointers only.
  bool adopt(const void *key, const void *value, bool keysShared) {
    long i = keysShared && !index_ ? findSame(key) : find(key);
    if (i >= 0) {
      const void *old = entries_[i].value;
      entries_[i].value = value;
      if (cb_->value.release) cb_->value.release(nullptr, old);
      if (cb_->key.release) cb_->key.release(nullptr, key);
      return false;
    }
    makeRoom();
    append(key, value);
    return true;
  }

  void replaceValue(size_t i, const void *value) {
    const void *v = cb_->value.retain ? cb_->value.retain(nullptr, value) : value;
    const void *old = entries_[i].value;
    entries_[i].value = v;
    if (cb_->value.release) cb_->value.release(nullptr, old);
  }

  void removeAt(size_t i) {
    Entry e = entries_[i];
    std::memmove(entries_ + i, entries_ + i + 1, (count_ - i - 1) * sizeof(Entry));
    --count_;
    if (count_ > kLinearMax)
      rebuildIndex();
    else
      clearIndex();
    if (cb_->key.release) cb_->key.release(nullptr, e.key);
    if (cb_->value.release) cb_->value.release(nullptr, e.value);
  }

  void removeAll() {
    Entry *old = entries_;
    uint32_t n = count_;
    EntryBlock *block = (flags_ & kInline) || !old ? nullptr : blockOf(old);
    entries_ = nullptr;
    count_ = 0;
    flags_ &= ~kInline;
    clearIndex();
    for (uint32_t i = 0; i < n; ++i) {
      if (cb_->key.release) cb_->key.release(nullptr, old[i].key);
      if (cb_->value.release) cb_->value.release(nullptr, old[i].value);
    }
    std::free(block);
  }

  CFHashCode hash() const override { return count_; }
  bool isEqual(const NSObject *o) const override {
    if (o == this) return true;
    if (!o || o->typeID() != kPSTypeIDDictionary) return false;
    auto *d = static_cast<const PSDictionary *>(o);
    if (d->count_ != count_) return false;
    for (const Entry &e : *this) {
      long j = d->find(e.key);
      if (j < 0 || !valuesEqual(e.value, d->entries_[j].value)) return false;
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
    for (const Entry &e : *this) {
      s += pad + "    ";
      ps::appendValueDescription(s, e.key, cb_->key.copyDescription, indent + 1);
      s += " = ";
      if (ps::isType(e.value, kPSTypeIDDictionary) && cb_->value.copyDescription)
        static_cast<const PSDictionary *>(e.value)->describe(s, indent + 1);
      else
        ps::appendValueDescription(s, e.value, cb_->value.copyDescription, indent + 1);
      s += ";\n";
    }
    s += pad + "}";
  }
  id copy() const override {
    if (!isMutable()) return retain();
    return const_cast<NSDictionary *>(static_cast<const NSDictionary *>(CFDictionaryCreateCopy(nullptr, this)));
  }
  id mutableCopy() const override { return CFDictionaryCreateMutableCopy(nullptr, 0, this); }

 private:
  static EntryBlock *blockOf(Entry *entries) {
    return reinterpret_cast<EntryBlock *>(reinterpret_cast<uintptr_t>(entries) - kEntryBlockHeader);
  }
  size_t capacity() const { return entries_ ? blockOf(entries_)->capacity : 0; }
  // Slots of an index for n entries at most half full; 0 for a dictionary searched linearly.
  static size_t indexSlotsFor(size_t n) {
    if (n <= kLinearMax) return 0;
    size_t cap = 16;
    while (cap < n * 2) cap <<= 1;
    return cap;
  }
  void freeBlock() {
    if (entries_) std::free(blockOf(entries_));
  }
  void releaseEntries() {
    for (const Entry &e : *this) {
      if (cb_->key.release) cb_->key.release(nullptr, e.key);
      if (cb_->value.release) cb_->value.release(nullptr, e.value);
    }
  }
  // Moves the entries into a heap block of at least n (an inline dictionary that must grow
  // leaves its own room unused).
  void growTo(size_t n) {
    if (n > UINT32_MAX / 2) throw std::bad_alloc();
    size_t cap = std::max<size_t>(n, 4);
    auto *block = static_cast<EntryBlock *>(std::malloc(kEntryBlockHeader + cap * sizeof(Entry)));
    if (!block) throw std::bad_alloc();
    block->capacity = cap;
    if (count_) std::memcpy(block->entries, entries_, count_ * sizeof(Entry));
    if (!(flags_ & kInline)) freeBlock();
    flags_ &= ~kInline;
    entries_ = block->entries;
  }
  // Room for one more entry, and its index slot when indexed, so that append cannot fail.
  void makeRoom() {
    if (count_ == capacity()) growTo(size_t(count_) * 2);
    if (count_ + 1 > kLinearMax && (!index_ || index_->mask + 1 < (count_ + 1) * 2)) rebuildIndex(count_ + 1);
  }
  void append(const void *k, const void *v) {
    entries_[count_] = Entry{k, v};
    ++count_;
    if (index_) place(count_ - 1);
  }
  void clearIndex() {
    if (!(flags_ & kInlineIndex)) std::free(index_);
    flags_ &= ~kInlineIndex;
    index_ = nullptr;
  }
  void place(uint32_t i) {
    uint32_t h = static_cast<uint32_t>(hashKey(entries_[i].key));
    uint32_t slot = h & index_->mask;
    while (index_->slots[slot].entry >= 0) slot = (slot + 1) & index_->mask;
    index_->slots[slot] = Slot{h, static_cast<int32_t>(i)};
  }
  // An index with room for at least n entries at half load, holding the present ones.
  void rebuildIndex(size_t n = 0) {
    size_t cap = std::max<size_t>(indexSlotsFor(std::max<size_t>(n, count_)), 16);
    auto *index = static_cast<Index *>(std::malloc(offsetof(Index, slots) + cap * sizeof(Slot)));
    if (!index) throw std::bad_alloc();
    clearIndex();
    index_ = index;
    index_->mask = static_cast<uint32_t>(cap - 1);
    for (size_t i = 0; i < cap; ++i) index_->slots[i] = Slot{0, -1};
    for (uint32_t i = 0; i < count_; ++i) place(i);
  }

  const CallBacks *cb_;
  Entry *entries_ = nullptr;
  Index *index_ = nullptr;
  uint32_t count_ = 0;
  uint32_t flags_;
};
static_assert(sizeof(PSDictionary) <= 56, "a dictionary object stays within 56 bytes");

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

PSDictionary *build(bool isMutable, const void **keys, const void **values, CFIndex n, const CallBacks *cb) {
  PSDictionary *d;
  try {
    d = isMutable ? new PSDictionary(true, cb) : PSDictionary::makeImmutable(cb, static_cast<size_t>(n), false);
  } catch (...) {
    if (!isStandard(cb)) delete cb;
    throw;
  }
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
  const CallBacks *cb = nullptr;
  try {
    cb = callBacksFor(kcb, vcb);
    return build(false, keys, values, n, cb);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

static CFMutableDictionaryRef copyOf(PSDictionary *x, bool isMutable) {
  std::vector<const void *> keys, values;
  keys.reserve(x->size());
  values.reserve(x->size());
  for (const Entry &e : *x) {
    keys.push_back(e.key);
    values.push_back(e.value);
  }
  return build(isMutable, keys.data(), values.data(), static_cast<CFIndex>(keys.size()),
               callBacksFor(&x->keyCallbacks(), &x->valueCallbacks()));
}

CFDictionaryRef ps::plist::adoptDictionary(CFTypeRef *items, size_t pairs, bool isMutable, bool inArena,
                                           bool keysShared, size_t *replaced) {
  PSDictionary *d;
  if (isMutable) {
    d = new PSDictionary(true, kObjectCallBacks);
    try {
      d->reserve(pairs);
    } catch (...) {
      d->release();
      throw;
    }
  } else {
    d = PSDictionary::makeImmutable(kObjectCallBacks, pairs, inArena);
  }
  try {
    for (size_t i = 0; i < pairs; ++i) {
      CFTypeRef &k = items[2 * i], &v = items[2 * i + 1];
      if (!d->adopt(k, v, keysShared)) ++*replaced;
      k = v = nullptr;
    }
  } catch (...) {
    d->release();
    throw;
  }
  return d;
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
    auto *d = new PSDictionary(true, callBacksFor(kcb, vcb));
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
  return x ? static_cast<CFIndex>(x->size()) : 0;
}

CFIndex CFDictionaryGetCountOfKey(CFDictionaryRef d, const void *key) { return CFDictionaryContainsKey(d, key) ? 1 : 0; }

CFIndex CFDictionaryGetCountOfValue(CFDictionaryRef d, const void *value) {
  PSDictionary *x = dict(d);
  if (!x) return 0;
  CFIndex n = 0;
  for (const Entry &e : *x)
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
  return i < 0 ? nullptr : x->at(static_cast<size_t>(i)).value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void *key, const void **value) {
  PSDictionary *x = dict(d);
  if (!x) return 0;
  long i = x->find(key);
  if (i < 0) return 0;
  if (value) *value = x->at(static_cast<size_t>(i)).value;
  return 1;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void **keys, const void **values) {
  PSDictionary *x = dict(d);
  if (!x) return;
  size_t i = 0;
  for (const Entry &e : *x) {
    if (keys) keys[i] = e.key;
    if (values) values[i] = e.value;
    ++i;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef d, CFDictionaryApplierFunction f, void *ctx) {
  PSDictionary *x = dict(d);
  if (!x || !f) return;
  std::vector<Entry> snapshot(x->begin(), x->end());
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
