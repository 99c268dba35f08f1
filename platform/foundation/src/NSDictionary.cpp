// NSDictionary.cpp: the NSDictionary / NSMutableDictionary methods over CFDictionary.
#include <Foundation/Foundation.h>

#include <vector>

namespace {

template <class T>
T *pooled(CFTypeRef cf) {
  return cf ? static_cast<T *>(ps::obj(cf)->autorelease()) : nullptr;
}

CFMutableDictionaryRef newMutable() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

void keysAndValues(const NSDictionary *d, std::vector<const void *> &keys, std::vector<const void *> &values) {
  CFIndex n = CFDictionaryGetCount(d);
  keys.resize(static_cast<size_t>(n));
  values.resize(static_cast<size_t>(n));
  CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
}

NSArray *arrayOf(const std::vector<const void *> &v) {
  return pooled<NSArray>(CFArrayCreate(nullptr, const_cast<const void **>(v.data()), static_cast<CFIndex>(v.size()),
                                       &kCFTypeArrayCallBacks));
}

}  // namespace

NSDictionary *NSDictionary::dictionary() {
  return pooled<NSDictionary>(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
}
PS_CLASS_METHOD(NSDictionary, dictionary);

NSDictionary *NSDictionary::dictionaryWithObject_forKey_(const NSObject *obj, const NSObject *key) {
  if (!obj || !key)
    NSException::raise(NSInvalidArgumentException, "*** +[NSDictionary dictionaryWithObject:forKey:]: nil %s",
                       obj ? "key" : "object");
  const void *k[] = {key}, *v[] = {obj};
  return pooled<NSDictionary>(
      CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
PS_CLASS_METHOD(NSDictionary, dictionaryWithObject_forKey_);

NSDictionary *NSDictionary::dictionaryWithObjects_forKeys_(const NSArray *objects, const NSArray *keys) {
  NSUInteger n = objects ? objects->count() : 0;
  if ((keys ? keys->count() : 0) != n)
    NSException::raise(NSInvalidArgumentException,
                       "*** -[NSDictionary initWithObjects:forKeys:]: count of objects differs from count of keys");
  std::vector<const void *> k(n), v(n);
  if (n) {
    CFArrayGetValues(keys, CFRangeMake(0, static_cast<CFIndex>(n)), k.data());
    CFArrayGetValues(objects, CFRangeMake(0, static_cast<CFIndex>(n)), v.data());
  }
  return pooled<NSDictionary>(CFDictionaryCreate(nullptr, k.data(), v.data(), static_cast<CFIndex>(n),
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
PS_CLASS_METHOD(NSDictionary, dictionaryWithObjects_forKeys_);

NSDictionary *NSDictionary::dictionaryWithPairs(
    std::initializer_list<std::pair<const NSObject *, const NSObject *>> kv) {
  std::vector<const void *> k, v;
  for (auto &p : kv) {
    if (!p.first || !p.second)
      NSException::raise(NSInvalidArgumentException, "*** +[NSDictionary dictionaryWithPairs]: nil key or object");
    k.push_back(p.first);
    v.push_back(p.second);
  }
  return pooled<NSDictionary>(CFDictionaryCreate(nullptr, k.data(), v.data(), static_cast<CFIndex>(k.size()),
                                                 &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
PS_CLASS_METHOD(NSDictionary, dictionaryWithPairs);

NSDictionary *NSDictionary::dictionaryWithDictionary_(const NSDictionary *other) {
  return other ? pooled<NSDictionary>(CFDictionaryCreateCopy(nullptr, other)) : dictionary();
}
PS_CLASS_METHOD(NSDictionary, dictionaryWithDictionary_);

NSUInteger NSDictionary::count() const { return static_cast<NSUInteger>(CFDictionaryGetCount(this)); }
PS_METHOD(NSDictionary, count);

id NSDictionary::objectForKey_(const NSObject *key) const {
  if (!key) return nullptr;
  return static_cast<id>(const_cast<void *>(CFDictionaryGetValue(this, key)));
}
PS_METHOD(NSDictionary, objectForKey_);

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
  for (size_t i = 0; i < k.size(); ++i)
    if (obj && CFEqual(v[i], obj)) out.push_back(k[i]);
  return arrayOf(out);
}
PS_METHOD(NSDictionary, allKeysForObject_);

BOOL NSDictionary::isEqualToDictionary_(const NSDictionary *other) const {
  return other && CFEqual(this, other) ? YES : NO;
}
PS_METHOD(NSDictionary, isEqualToDictionary_);

NSMutableDictionary *NSMutableDictionary::dictionary() { return pooled<NSMutableDictionary>(newMutable()); }
PS_CLASS_METHOD(NSMutableDictionary, dictionary);

NSMutableDictionary *NSMutableDictionary::dictionaryWithCapacity_(NSUInteger capacity) {
  return pooled<NSMutableDictionary>(CFDictionaryCreateMutable(
      nullptr, static_cast<CFIndex>(capacity), &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}
PS_CLASS_METHOD(NSMutableDictionary, dictionaryWithCapacity_);

NSMutableDictionary *NSMutableDictionary::dictionaryWithDictionary_(const NSDictionary *other) {
  return other ? pooled<NSMutableDictionary>(CFDictionaryCreateMutableCopy(nullptr, 0, other)) : dictionary();
}
PS_CLASS_METHOD(NSMutableDictionary, dictionaryWithDictionary_);

void NSMutableDictionary::setObject_forKey_(const NSObject *obj, const NSObject *key) {
  if (!obj || !key)
    NSException::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary setObject:forKey:]: %s cannot be nil",
                       obj ? "key" : "object");
  ps::CFRef<CFTypeRef> k(key->copy());
  CFDictionarySetValue(this, k.get(), obj);
}
PS_METHOD(NSMutableDictionary, setObject_forKey_);

void NSMutableDictionary::setValue_forKey_(const NSObject *obj, const NSString *key) {
  if (!key) NSException::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary setValue:forKey:]: nil key");
  if (obj)
    setObject_forKey_(obj, key);
  else
    removeObjectForKey_(key);
}
PS_METHOD(NSMutableDictionary, setValue_forKey_);

void NSMutableDictionary::removeObjectForKey_(const NSObject *key) {
  if (!key) NSException::raise(NSInvalidArgumentException, "*** -[NSMutableDictionary removeObjectForKey:]: nil key");
  CFDictionaryRemoveValue(this, key);
}
PS_METHOD(NSMutableDictionary, removeObjectForKey_);

void NSMutableDictionary::removeObjectsForKeys_(const NSArray *keys) {
  if (!keys) return;
  for (id k : *keys) CFDictionaryRemoveValue(this, k);
}
PS_METHOD(NSMutableDictionary, removeObjectsForKeys_);

void NSMutableDictionary::removeAllObjects() { CFDictionaryRemoveAllValues(this); }
PS_METHOD(NSMutableDictionary, removeAllObjects);

void NSMutableDictionary::addEntriesFromDictionary_(const NSDictionary *other) {
  if (!other) return;
  std::vector<const void *> k, v;
  keysAndValues(other, k, v);
  for (size_t i = 0; i < k.size(); ++i) CFDictionarySetValue(this, k[i], v[i]);
}
PS_METHOD(NSMutableDictionary, addEntriesFromDictionary_);

void NSMutableDictionary::setDictionary_(const NSDictionary *other) {
  if (other == this) return;
  ps::CFRef<CFDictionaryRef> keep = ps::CFRef<CFDictionaryRef>::retain(other);
  removeAllObjects();
  addEntriesFromDictionary_(other);
}
PS_METHOD(NSMutableDictionary, setDictionary_);
