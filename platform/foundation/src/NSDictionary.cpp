// NSDictionary.cpp: the NSDictionary / NSMutableDictionary methods over CFDictionary.
#include <Foundation/Foundation.h>

#include <vector>

namespace {

using ps::pooled;

// The id slots of an array, seen as the CF value slots they are.
const void **slots(const id *p) { return static_cast<const void **>(static_cast<void *>(const_cast<id *>(p))); }

// Sizes both vectors to the count before CF fills them, so keys[i] and values[i] belong to the
// same entry.
void keysAndValues(const NSDictionary *d, std::vector<const void *> &keys, std::vector<const void *> &values) {
  CFIndex n = CFDictionaryGetCount(d);
  keys.resize(static_cast<size_t>(n));
  values.resize(static_cast<size_t>(n));
  CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
}

// The array retains each element through kCFTypeArrayCallBacks. An empty vector gives an empty
// array with a count of 0.
NSArray *arrayOf(const std::vector<const void *> &v) {
  return pooled<NSArray>(CFArrayCreate(nullptr, const_cast<const void **>(v.data()), static_cast<CFIndex>(v.size()),
                                       &kCFTypeArrayCallBacks));
}

}  // namespace

// ---- Class-side constructors and initialisers -------------------------------------------------

namespace {

// Allocates from the class passed in, so a call made through a subclass such as
// NSMutableDictionary yields an instance of that subclass.
NSDictionary *blank(const NSClass *cls) { return static_cast<NSDictionary *>(cls->allocInstance()); }

NSDictionary *emptyDictionary(const NSClass *cls) { return pooled<NSDictionary>(blank(cls)->init()); }

NSDictionary *dictionaryWithObjectForKey(const NSClass *cls, const NSObject *obj, const NSObject *key) {
  // The message names the argument that is nil. When both are nil it reports "object".
  if (!obj || !key)
    NSException::raise(NSInvalidArgumentException, "*** +[%s dictionaryWithObject:forKey:]: nil %s", cls->name(),
                       obj ? "key" : "object");
  // One-element buffers, so the single pair goes through the same counted initializer as every
  // other path.
  id o[] = {const_cast<NSObject *>(obj)}, k[] = {const_cast<NSObject *>(key)};
  return pooled<NSDictionary>(blank(cls)->initWithObjects_forKeys_count_(o, k, 1));
}

// object, key, object, key, ... up to a nil object.
void objectsAndKeys(id first, va_list ap, std::vector<id> &objects, std::vector<id> &keys) {
  // Reads object/key pairs until an object is nil. An object followed by a nil key raises, while a
  // nil first argument gives zero pairs.
  for (id o = first; o; o = va_arg(ap, id)) {
    id k = va_arg(ap, id);
    if (!k) NSException::raise(NSInvalidArgumentException, "*** dictionaryWithObjectsAndKeys: nil key");
    objects.push_back(o);
    keys.push_back(k);
  }
}

NSDictionary *initWithObjectsAndKeys(NSDictionary *self, id first, va_list ap) {
  std::vector<id> objects, keys;
  // If collecting the arguments raises, the already-allocated receiver goes to ps::discard before
  // the exception travels on, as no initializer will take it over.
  try {
    objectsAndKeys(first, ap, objects, keys);
  } catch (...) {
    ps::discard(self);
    throw;
  }
  return self->initWithObjects_forKeys_count_(objects.data(), keys.data(), objects.size());
}

NSDictionary *dictionaryWithObjectsAndKeys(const NSClass *cls, id first, va_list ap) {
  std::vector<id> objects, keys;
  // The arguments are collected before `blank` allocates, so a raise here leaves no instance
  // behind.
  objectsAndKeys(first, ap, objects, keys);
  return pooled<NSDictionary>(blank(cls)->initWithObjects_forKeys_count_(objects.data(), keys.data(), objects.size()));
}

}  // namespace

// A direct C++ call fixes the class to NSDictionary; NSMutableDictionary has its own static that
// passes its class to the same helper.
NSDictionary *NSDictionary::dictionary() { return emptyDictionary(class_()); }
PS_METHOD_IMP(NSDictionary, true, "dictionary", &ps::rt::Thunk<&emptyDictionary>::call);

NSDictionary *NSDictionary::dictionaryWithObject_forKey_(const NSObject *obj, const NSObject *key) {
  return dictionaryWithObjectForKey(class_(), obj, key);
}
PS_METHOD_IMP(NSDictionary, true, "dictionaryWithObject_forKey_", &ps::rt::Thunk<&dictionaryWithObjectForKey>::call);
PS_METHOD_IMP(NSDictionary, true, "dictionaryWithObjectsAndKeys_",
              &ps::rt::VaThunk<&dictionaryWithObjectsAndKeys>::call);

NSDictionary *NSDictionary::dictionaryWithObjects_forKeys_(const NSArray *objects, const NSArray *keys) {
  return pooled<NSDictionary>(alloc()->initWithObjects_forKeys_(objects, keys));
}
PS_FACTORY(NSDictionary, dictionaryWithObjects_forKeys_, initWithObjects_forKeys_);

NSDictionary *NSDictionary::dictionaryWithPairs(
    std::initializer_list<std::pair<const NSObject *, const NSObject *>> kv) {
  std::vector<id> k, v;
  for (auto &p : kv) {
    // Every pair is checked before alloc, so a nil in any position raises without making an
    // instance.
    if (!p.first || !p.second)
      NSException::raise(NSInvalidArgumentException, "*** +[NSDictionary dictionaryWithPairs]: nil key or object");
    k.push_back(const_cast<NSObject *>(p.first));
    v.push_back(const_cast<NSObject *>(p.second));
  }
  // Objects come first and keys second in this argument order, the reverse of the pairs.
  return pooled<NSDictionary>(alloc()->initWithObjects_forKeys_count_(v.data(), k.data(), k.size()));
}
PS_CLASS_METHOD(NSDictionary, dictionaryWithPairs);

NSDictionary *NSDictionary::dictionaryWithDictionary_(const NSDictionary *other) {
  return pooled<NSDictionary>(alloc()->initWithDictionary_(other));
}
PS_FACTORY(NSDictionary, dictionaryWithDictionary_, initWithDictionary_);

// A count of zero with null buffers makes an empty dictionary.
NSDictionary *NSDictionary::init() { return initWithObjects_forKeys_count_(nullptr, nullptr, 0); }
PS_METHOD(NSDictionary, init);

NSDictionary *NSDictionary::initWithDictionary_(const NSDictionary *other) {
  // A nil source gives an empty dictionary rather than a failed init.
  if (!other) return init();
  return static_cast<NSDictionary *>(ps::initWith(this, CFDictionaryCreateCopy(nullptr, other)));
}
PS_METHOD(NSDictionary, initWithDictionary_);

NSDictionary *NSDictionary::initWithObjects_forKeys_(const NSArray *objects, const NSArray *keys) {
  // A nil array counts as zero elements, so nil objects with an empty key array is accepted and
  // empty.
  NSUInteger n = objects ? objects->count() : 0;
  if ((keys ? keys->count() : 0) != n)
    ps::refuseInit(this,
                   "*** -[NSDictionary initWithObjects:forKeys:]: count of objects differs from count of keys");
  std::vector<id> k(n), v(n);
  if (n) {
    // Copies the array contents into id buffers, pairing keys and objects by index.
    CFArrayGetValues(keys, CFRangeMake(0, static_cast<CFIndex>(n)), slots(k.data()));
    CFArrayGetValues(objects, CFRangeMake(0, static_cast<CFIndex>(n)), slots(v.data()));
  }
  return initWithObjects_forKeys_count_(v.data(), k.data(), n);
}
PS_METHOD(NSDictionary, initWithObjects_forKeys_);

NSDictionary *NSDictionary::initWithObjects_forKeys_count_(const id *objects, const id *keys, NSUInteger count) {
  // Every index is checked. A null buffer with a nonzero count is reported at index 0. For
  // example, count 2 with keys[1] nil reports "nil key at 1".
  for (NSUInteger i = 0; i < count; ++i)
    if (!objects || !keys || !objects[i] || !keys[i])
      ps::refuseInit(this, "*** -[NSDictionary initWithObjects:forKeys:count:]: nil %s at %lu",
                     objects && objects[i] ? "key" : "object", i);
  // The standard callbacks retain keys and values; keys are not copied here, unlike in
  // setObject_forKey_.
  return static_cast<NSDictionary *>(ps::initWith(
      this, CFDictionaryCreate(nullptr, slots(keys), slots(objects),
                               static_cast<CFIndex>(count), &kCFTypeDictionaryKeyCallBacks,
                               &kCFTypeDictionaryValueCallBacks)));
}
PS_METHOD(NSDictionary, initWithObjects_forKeys_count_);
PS_METHOD_IMP(NSDictionary, false, "initWithObjectsAndKeys_", &ps::rt::VaThunk<&initWithObjectsAndKeys>::call);

NSUInteger NSDictionary::count() const { return static_cast<NSUInteger>(CFDictionaryGetCount(this)); }
PS_METHOD(NSDictionary, count);

id NSDictionary::objectForKey_(const NSObject *key) const {
  // A nil key returns nil instead of raising.
  if (!key) return nullptr;
  return static_cast<id>(const_cast<void *>(CFDictionaryGetValue(this, key)));
}
PS_METHOD(NSDictionary, objectForKey_);

// A plain lookup with the string as key; there is no key-path handling.
id NSDictionary::valueForKey_(const NSString *key) const { return objectForKey_(key); }
PS_METHOD(NSDictionary, valueForKey_);

NSArray *NSDictionary::allKeys() const {
  std::vector<const void *> k, v;
  keysAndValues(this, k, v);
  return arrayOf(k);
}
PS_METHOD(NSDictionary, allKeys);

NSArray *NSDictionary::allValues() const {
  std::vector<const void *> k, v;
  keysAndValues(this, k, v);
  return arrayOf(v);
}
PS_METHOD(NSDictionary, allValues);

NSArray *NSDictionary::allKeysForObject_(const NSObject *obj) const {
  std::vector<const void *> k, v, out;
  keysAndValues(this, k, v);
  // Matches values with CFEqual, so equal values match as well as identical ones. A nil obj
  // matches nothing and gives an empty array.
  for (size_t i = 0; i < k.size(); ++i)
    if (obj && CFEqual(v[i], obj)) out.push_back(k[i]);
  return arrayOf(out);
}
PS_METHOD(NSDictionary, allKeysForObject_);

BOOL NSDictionary::isEqualToDictionary_(const NSDictionary *other) const {
  // A nil argument gives NO; otherwise CFEqual compares the contents.
  return other && CFEqual(this, other) ? YES : NO;
}
PS_METHOD(NSDictionary, isEqualToDictionary_);

NSMutableDictionary *NSMutableDictionary::dictionary() {
  return static_cast<NSMutableDictionary *>(emptyDictionary(class_()));
}

NSMutableDictionary *NSMutableDictionary::dictionaryWithCapacity_(NSUInteger capacity) {
  return pooled<NSMutableDictionary>(alloc()->initWithCapacity_(capacity));
}
PS_FACTORY(NSMutableDictionary, dictionaryWithCapacity_, initWithCapacity_);

NSMutableDictionary *NSMutableDictionary::dictionaryWithDictionary_(const NSDictionary *other) {
  return pooled<NSMutableDictionary>(alloc()->initWithDictionary_(other));
}

// The capacity is not used.
NSMutableDictionary *NSMutableDictionary::initWithCapacity_(NSUInteger) {
  return static_cast<NSMutableDictionary *>(init());
}
PS_METHOD(NSMutableDictionary, initWithCapacity_);

void NSMutableDictionary::setObject_forKey_(const NSObject *obj, const NSObject *key) {
  if (!obj || !key)
    NSException::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary setObject:forKey:]: %s cannot be nil",
                       obj ? "key" : "object");
  // The key is copied and the copy is what gets stored. The entry therefore does not change if the
  // caller later mutates a mutable key. CFRef drops the copy's +1 once the dictionary holds its
  // own reference.
  ps::CFRef<CFTypeRef> k(key->copy());
  CFDictionarySetValue(this, k.get(), obj);
}
PS_METHOD(NSMutableDictionary, setObject_forKey_);

void NSMutableDictionary::setValue_forKey_(const NSObject *obj, const NSString *key) {
  if (!key) NSException::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary setValue:forKey:]: nil key");
  // A nil value removes the key, unlike setObject_forKey_, which raises.
  if (obj)
    setObject_forKey_(obj, key);
  else
    removeObjectForKey_(key);
}
PS_METHOD(NSMutableDictionary, setValue_forKey_);

void NSMutableDictionary::removeObjectForKey_(const NSObject *key) {
  if (!key) NSException::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary removeObjectForKey:]: nil key");
  // Removing a key that is not present does nothing.
  CFDictionaryRemoveValue(this, key);
}
PS_METHOD(NSMutableDictionary, removeObjectForKey_);

void NSMutableDictionary::removeObjectsForKeys_(const NSArray *keys) {
  // A nil array does nothing, and keys that are not present are skipped.
  if (!keys) return;
  for (id k : *keys) CFDictionaryRemoveValue(this, k);
}
PS_METHOD(NSMutableDictionary, removeObjectsForKeys_);

void NSMutableDictionary::removeAllObjects() { CFDictionaryRemoveAllValues(this); }
PS_METHOD(NSMutableDictionary, removeAllObjects);

void NSMutableDictionary::addEntriesFromDictionary_(const NSDictionary *other) {
  if (!other) return;
  std::vector<const void *> k, v;
  // The other dictionary's contents are snapshotted first, so passing the receiver itself is
  // harmless. Keys are stored as they are, without the copy setObject_forKey_ makes, and existing
  // keys are replaced.
  keysAndValues(other, k, v);
  for (size_t i = 0; i < k.size(); ++i) CFDictionarySetValue(this, k[i], v[i]);
}
PS_METHOD(NSMutableDictionary, addEntriesFromDictionary_);

void NSMutableDictionary::setDictionary_(const NSDictionary *other) {
  // Without this check, removeAllObjects would empty the source before it is read.
  if (other == this) return;
  // Holds `other` alive while the receiver is emptied, in case the receiver's own entries were the
  // only references to it.
  ps::CFRef<CFDictionaryRef> keep = ps::CFRef<CFDictionaryRef>::retain(other);
  removeAllObjects();
  addEntriesFromDictionary_(other);
}
PS_METHOD(NSMutableDictionary, setDictionary_);
