// NSDictionaryAdditions.cpp: what dictionaries and mutable dictionaries gain: dictionaries
// made from a bundle's resource file or from property-list data, lookups along a key path
// and by number, renaming of keys, take-out, exchange and get-or-insert.
//
// As for arrays, the receiver's primitive steps use the platform's C++ forms, and the steps
// that are operations in their own right go by message (the init... a factory applies, the
// initialiser fed with parsed data, objectForKey: along a key path and by number,
// copyRemoveObjectForKey: in a rename), so that a host subclass's override answers.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSCollectionAdditions.h>

#include "PropertyListInit.hpp"

namespace {

// The key a number stands for: its signed decimal text ("%ld"), -7 giving "-7".
ps::CFRef<CFStringRef> numberKey(int number) {
  return ps::CFRef<CFStringRef>(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), long(number)));
}

}  // namespace

namespace FoundationsAdditions {

// ---- Dictionaries made from files and data ----------------------------------------------------

NSDictionary *initWithResource_ofBundle_(NSDictionary *self, const NSString *name, const NSBundle *bundle) {
  return collections::initWithResource(self, name, bundle);
}

NSDictionary *dictionaryWithResource_ofBundle_(const NSClass *cls, const NSString *name, const NSBundle *bundle) {
  return ps::allocInitPooled<NSDictionary>(cls, "initWithResource:ofBundle:", name, bundle);
}

NSDictionary *initWithXMLData_(NSDictionary *self, const NSData *data) {
  return collections::initWithXMLData<NSDictionary>(self, data, &initWithXMLData_, CFDictionaryGetTypeID(),
                                                    "initWithDictionary:");
}

NSDictionary *dictionaryWithXMLData_(const NSClass *cls, const NSData *data) {
  return ps::allocInitPooled<NSDictionary>(cls, "initWithXMLData:", data);
}

// ---- Lookups ----------------------------------------------------------------------------------

id objectForKeys_(const NSDictionary *self, const id *keys) {
  if (!self || !keys) return nil;
  static const SEL objectForKey = PS_SEL("objectForKey:");
  const NSObject *current = self;
  for (const id *key = keys; *key; ++key) {
    if (!current->respondsToSelector(objectForKey)) return nil;
    current = ps::send<id>(current, objectForKey, *key);
    if (!current) return nil;
  }
  return const_cast<NSObject *>(current);
}

id objectForNumber_(const NSDictionary *self, int number) {
  if (!self) return nil;
  return ps::guardOperation(&objectForNumber_, __LINE__, id(nil), [&] {
    ps::CFRef<CFStringRef> key = numberKey(number);
    return ps::send<id>(self, "objectForKey:", key.get());
  });
}

// ---- Mutable dictionaries ---------------------------------------------------------------------

BOOL changeKey_toKey_replace_(NSMutableDictionary *self, const NSObject *oldKey, const NSObject *newKey,
                              BOOL replace) {
  if (!self || !oldKey || !newKey) return NO;
  if (!replace && self->objectForKey_(newKey)) return NO;
  // An old key without a value hands nil to setObject:forKey:, which raises to the caller
  // with nothing removed.
  ps::CFRef<CFTypeRef> moved(ps::send<id>(self, "copyRemoveObjectForKey:", oldKey));
  self->setObject_forKey_(static_cast<const NSObject *>(moved.get()), newKey);
  return YES;
}

id copyRemoveObjectForKey_(NSMutableDictionary *self, const NSObject *key) {
  if (!self || !key) return nil;
  id value = self->objectForKey_(key);
  if (!value) return nil;
  value->retain();
  self->removeObjectForKey_(key);
  return value;
}

id exchangeObject_forKey_(NSMutableDictionary *self, const NSObject *object, const NSObject *key) {
  if (!self || !key) return nil;
  id previous = self->objectForKey_(key);
  // The pool keeps the previous value alive past its replacement.
  if (previous) previous->retain()->autorelease();
  if (object) self->setObject_forKey_(object, key);
  return previous;
}

id objectForKey_withSpare_(NSMutableDictionary *self, const NSObject *key, const NSObject *spare) {
  if (!self || !key) return nil;
  if (id value = self->objectForKey_(key)) return value;
  if (!spare) return nil;
  self->setObject_forKey_(spare, key);
  return const_cast<NSObject *>(spare);
}

void setObject_forNumber_(NSMutableDictionary *self, const NSObject *object, int number) {
  if (!self || !object) return;
  self->setObject_forKey_(object, numberKey(number).get());
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSDictionary, FoundationsAdditions, "initWithResource:ofBundle:", initWithResource_ofBundle_);
PS_CATEGORY_CLASS_METHOD(NSDictionary, FoundationsAdditions, "dictionaryWithResource:ofBundle:",
                         dictionaryWithResource_ofBundle_);
PS_CATEGORY_METHOD(NSDictionary, FoundationsAdditions, "initWithXMLData:", initWithXMLData_);
PS_CATEGORY_CLASS_METHOD(NSDictionary, FoundationsAdditions, "dictionaryWithXMLData:", dictionaryWithXMLData_);
PS_CATEGORY_METHOD(NSDictionary, FoundationsAdditions, "objectForKeys:", objectForKeys_);
PS_CATEGORY_METHOD(NSDictionary, FoundationsAdditions, "objectForNumber:", objectForNumber_);
PS_CATEGORY_METHOD(NSMutableDictionary, FoundationsAdditions, "changeKey:toKey:replace:", changeKey_toKey_replace_);
PS_CATEGORY_METHOD(NSMutableDictionary, FoundationsAdditions, "copyRemoveObjectForKey:", copyRemoveObjectForKey_);
PS_CATEGORY_METHOD(NSMutableDictionary, FoundationsAdditions, "exchangeObject:forKey:", exchangeObject_forKey_);
PS_CATEGORY_METHOD(NSMutableDictionary, FoundationsAdditions, "objectForKey:withSpare:", objectForKey_withSpare_);
PS_CATEGORY_METHOD(NSMutableDictionary, FoundationsAdditions, "setObject:forNumber:", setObject_forNumber_);
