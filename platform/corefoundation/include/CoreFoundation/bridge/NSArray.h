// NSArray.h: ordered collections of objects (CFArrayRef is const NSArray*).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>

#include <initializer_list>

class NSArray;

// Index iterator over an array's objects, for range-for loops.
class NSArrayIterator {
 public:
  NSArrayIterator(const NSArray *a, NSUInteger i) : a_(a), i_(i) {}
  id operator*() const;
  NSArrayIterator &operator++() {
    ++i_;
    return *this;
  }
  bool operator!=(const NSArrayIterator &o) const { return i_ != o.i_; }

 private:
  const NSArray *a_;
  NSUInteger i_;
};

typedef NSComparisonResult (*NSArraySortFunction)(id a, id b, void *context);

class CF_CLASS_EXPORT NSArray : public NSObject {
 public:
  static const NSClass *class_();

  // A blank instance (+1) for an init... method.
  static NSArray *alloc() { return static_cast<NSArray *>(class_()->allocInstance()); }

  // Class-side constructors (autoreleased). Sent as messages, they make an instance of the
  // class they are sent to ([NSMutableArray arrayWithArray:] is mutable); by message,
  // arrayWithObjects: takes objects up to nil as C variable arguments.
  static NSArray *array();
  static NSArray *arrayWithObject_(const NSObject *obj);  // raises for nil
  static NSArray *arrayWithObjects_(std::initializer_list<const NSObject *> objs);  // up to the first nil
  static NSArray *arrayWithObjects_count_(const id *objs, NSUInteger count);       // raises for a nil object
  static NSArray *arrayWithArray_(const NSArray *other);
  static NSArray *arrayWithContentsOfFile_(const NSString *path);

  // Initialisers of a blank instance from alloc (+1): they fill it in place and answer it.
  NSArray *init();
  NSArray *initWithArray_(const NSArray *other);  // nil other: empty
  // The elements of a property-list file (XML, binary or old-style text) whose root is an
  // array; nil (the instance released) for a nil path, an unreadable file, malformed
  // contents or another root. The elements are the parsed, immutable objects.
  NSArray *initWithContentsOfFile_(const NSString *path);
  NSArray *initWithObjects_count_(const id *objs, NSUInteger count);  // raises for a nil object

  NSUInteger count() const;
  id objectAtIndex_(NSUInteger index) const;  // raises NSRangeException
  id firstObject() const;
  id lastObject() const;
  BOOL containsObject_(const NSObject *obj) const;
  NSUInteger indexOfObject_(const NSObject *obj) const;  // NSNotFound when absent
  NSUInteger indexOfObject_inRange_(const NSObject *obj, NSRange range) const;
  NSUInteger indexOfObjectIdenticalTo_(const NSObject *obj) const;
  BOOL isEqualToArray_(const NSArray *other) const;
  NSArray *arrayByAddingObject_(const NSObject *obj) const;
  NSArray *arrayByAddingObjectsFromArray_(const NSArray *other) const;
  NSArray *subarrayWithRange_(NSRange range) const;  // raises NSRangeException
  NSArray *sortedArrayUsingSelector_(SEL comparator) const;
  NSArray *sortedArrayUsingFunction_context_(NSArraySortFunction f, void *context) const;
  NSString *componentsJoinedByString_(const NSString *separator) const;
  void makeObjectsPerformSelector_(SEL sel) const;
  void makeObjectsPerformSelector_withObject_(SEL sel, const NSObject *arg) const;
  id firstObjectCommonWithArray_(const NSArray *other) const;

  NSArrayIterator begin() const { return NSArrayIterator(this, 0); }
  NSArrayIterator end() const { return NSArrayIterator(this, count()); }

 protected:
  using NSObject::NSObject;
};

inline id NSArrayIterator::operator*() const { return a_->objectAtIndex_(i_); }

class CF_CLASS_EXPORT NSMutableArray : public NSArray {
 public:
  static const NSClass *class_();

  static NSMutableArray *alloc() { return static_cast<NSMutableArray *>(class_()->allocInstance()); }

  // Class-side constructors return mutable arrays.
  static NSMutableArray *array();
  static NSMutableArray *arrayWithCapacity_(NSUInteger capacity);
  static NSMutableArray *arrayWithArray_(const NSArray *other);
  static NSMutableArray *arrayWithObjects_(std::initializer_list<const NSObject *> objs);

  // The capacity is a hint; the array starts empty.
  NSMutableArray *initWithCapacity_(NSUInteger capacity);

  void addObject_(const NSObject *obj);                                     // raises for nil
  void insertObject_atIndex_(const NSObject *obj, NSUInteger index);        // raises
  void removeObjectAtIndex_(NSUInteger index);                              // raises
  void replaceObjectAtIndex_withObject_(NSUInteger index, const NSObject *obj);  // raises
  void removeLastObject();                                                  // raises when empty
  void removeObject_(const NSObject *obj);
  void removeObjectIdenticalTo_(const NSObject *obj);
  void removeAllObjects();
  void removeObjectsInRange_(NSRange range);  // raises NSRangeException
  void addObjectsFromArray_(const NSArray *other);
  void exchangeObjectAtIndex_withObjectAtIndex_(NSUInteger a, NSUInteger b);  // raises
  void setArray_(const NSArray *other);
  void sortUsingSelector_(SEL comparator);
  void sortUsingFunction_context_(NSArraySortFunction f, void *context);

 protected:
  using NSArray::NSArray;
};
