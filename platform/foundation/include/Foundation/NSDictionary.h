// NSDictionary.h: key-value collections with a stable key order (CFDictionaryRef is const NSDictionary*).
#pragma once

#include <Foundation/NSObject.h>

#include <initializer_list>
#include <utility>

class NSArray;

class CF_CLASS_EXPORT NSDictionary : public NSObject {
 public:
  static const NSClass *class_();

  static NSDictionary *dictionary();
  static NSDictionary *dictionaryWithObject_forKey_(const NSObject *obj, const NSObject *key);  // raises for nil
  static NSDictionary *dictionaryWithObjects_forKeys_(const NSArray *objects, const NSArray *keys);
  // {{key, object}, ...}
  static NSDictionary *dictionaryWithPairs(std::initializer_list<std::pair<const NSObject *, const NSObject *>> kv);
  static NSDictionary *dictionaryWithDictionary_(const NSDictionary *other);

  NSUInteger count() const;
  id objectForKey_(const NSObject *key) const;  // nil when absent or for a nil key
  id valueForKey_(const NSString *key) const;
  NSArray *allKeys() const;
  NSArray *allValues() const;
  NSArray *allKeysForObject_(const NSObject *obj) const;
  BOOL isEqualToDictionary_(const NSDictionary *other) const;

 protected:
  using NSObject::NSObject;
};

class CF_CLASS_EXPORT NSMutableDictionary : public NSDictionary {
 public:
  static const NSClass *class_();

  static NSMutableDictionary *dictionary();
  static NSMutableDictionary *dictionaryWithCapacity_(NSUInteger capacity);
  static NSMutableDictionary *dictionaryWithDictionary_(const NSDictionary *other);

  // The key is copied (copy), the object retained; nil for either raises NSInvalidArgumentException.
  void setObject_forKey_(const NSObject *obj, const NSObject *key);
  // nil removes the key.
  void setValue_forKey_(const NSObject *obj, const NSString *key);
  void removeObjectForKey_(const NSObject *key);
  void removeObjectsForKeys_(const NSArray *keys);
  void removeAllObjects();
  void addEntriesFromDictionary_(const NSDictionary *other);
  void setDictionary_(const NSDictionary *other);

 protected:
  using NSDictionary::NSDictionary;
};
