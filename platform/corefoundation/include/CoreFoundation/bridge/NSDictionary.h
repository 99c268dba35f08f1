// NSDictionary.h: key-value collections with a stable key order (CFDictionaryRef is const NSDictionary*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

#include <initializer_list>
#include <utility>

class NSArray;

class CF_CLASS_EXPORT NSDictionary : public NSObject {
 public:
  static const NSClass *class_();

  // A blank instance (+1) for an init... method.
  static NSDictionary *alloc() { return static_cast<NSDictionary *>(class_()->allocInstance()); }

  // Class-side constructors (autoreleased). Sent as messages, they make an instance of the
  // class they are sent to; by message, dictionaryWithObjectsAndKeys: takes object, key,
  // object, key, ... up to a nil object as C variable arguments.
  static NSDictionary *dictionary();
  static NSDictionary *dictionaryWithObject_forKey_(const NSObject *obj, const NSObject *key);  // raises for nil
  static NSDictionary *dictionaryWithObjects_forKeys_(const NSArray *objects, const NSArray *keys);
  // {{key, object}, ...}
  static NSDictionary *dictionaryWithPairs(std::initializer_list<std::pair<const NSObject *, const NSObject *>> kv);
  static NSDictionary *dictionaryWithDictionary_(const NSDictionary *other);
  static NSDictionary *dictionaryWithContentsOfFile_(const NSString *path);

  // Initialisers of a blank instance from alloc (+1). A later duplicate key wins; a nil key
  // or object, or counts that differ, raise (after releasing the instance).
  NSDictionary *init();
  NSDictionary *initWithDictionary_(const NSDictionary *other);  // nil other: empty
  // The entries of a property-list file whose root is a dictionary; nil as for
  // NSArray's initWithContentsOfFile:.
  NSDictionary *initWithContentsOfFile_(const NSString *path);
  NSDictionary *initWithObjects_forKeys_(const NSArray *objects, const NSArray *keys);
  NSDictionary *initWithObjects_forKeys_count_(const id *objects, const id *keys, NSUInteger count);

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

  static NSMutableDictionary *alloc() { return static_cast<NSMutableDictionary *>(class_()->allocInstance()); }

  static NSMutableDictionary *dictionary();
  static NSMutableDictionary *dictionaryWithCapacity_(NSUInteger capacity);
  static NSMutableDictionary *dictionaryWithDictionary_(const NSDictionary *other);

  // The capacity is a hint; the dictionary starts empty.
  NSMutableDictionary *initWithCapacity_(NSUInteger capacity);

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
