// NSArrayAdditions.cpp: what arrays and mutable arrays gain: arrays made from a bundle's
// resource file or from property-list data, searches with a caller's comparison or a string
// prefix, sorted insertion, insertion at a position and block moves.
//
// The receiver's own primitive steps (count, element at an index, insert, remove) use the
// platform's C++ forms, which every array, a host subclass's included, is made of. The steps
// that are operations in their own right go by message, so that a host subclass's override
// answers: the init... a factory applies, the initialiser fed with parsed data, the caller's
// comparison selector, hasPrefix: on the elements and insertOrAddObject:atIndex: in a move.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSCollectionAdditions.h>

#include "PropertyListInit.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace FoundationsAdditions {

// ---- Arrays made from files and data --------------------------------------------------------

NSArray *initWithResource_ofBundle_(NSArray *self, const NSString *name, const NSBundle *bundle) {
  return collections::initWithResource(self, name, bundle);
}

NSArray *arrayWithResource_ofBundle_(const NSClass *cls, const NSString *name, const NSBundle *bundle) {
  return ps::allocInitPooled<NSArray>(cls, "initWithResource:ofBundle:", name, bundle);
}

NSArray *initWithXMLData_(NSArray *self, const NSData *data) {
  return collections::initWithXMLData<NSArray>(self, data, &initWithXMLData_, CFArrayGetTypeID(), "initWithArray:");
}

NSArray *arrayWithXMLData_(const NSClass *cls, const NSData *data) {
  return ps::allocInitPooled<NSArray>(cls, "initWithXMLData:", data);
}

// ---- Searches ---------------------------------------------------------------------------------

BOOL containsObject_usingSelector_(const NSArray *self, const NSObject *object, SEL sel) {
  if (!self || !object || !sel) return NO;
  const NSUInteger n = self->count();
  for (NSUInteger i = 0; i < n; ++i)
    if (ps::send<NSComparisonResult>(self->objectAtIndex_(i), sel, object) == NSOrderedSame) return YES;
  return NO;
}

// ---- Mutable arrays ---------------------------------------------------------------------------

id copyRemoveObjectAtIndex_(NSMutableArray *self, NSUInteger index) {
  if (!self) return nil;
  id taken = self->objectAtIndex_(index)->retain();  // raises for an index outside the array
  self->removeObjectAtIndex_(index);
  return taken;
}

NSUInteger insertObject_atIndexUsingSelector_(NSMutableArray *self, const NSObject *object, SEL sel) {
  if (!self || !object) return 0;
  if (!sel) sel = PS_SEL("compare:");
  const NSUInteger n = self->count();
  NSUInteger i = 0;
  // The new object receives the comparison: it goes in front of the first element it does
  // not compare greater than.
  while (i < n && ps::send<NSComparisonResult>(object, sel, self->objectAtIndex_(i)) == NSOrderedDescending) ++i;
  if (i < n)
    self->insertObject_atIndex_(object, i);
  else
    self->addObject_(object);
  return i;
}

void insertObjectsFromArray_atIndex_(NSMutableArray *self, const NSArray *source, NSUInteger index) {
  if (!self || !source) return;
  // Inserting an array into itself reads from a snapshot: the source must not change while
  // its elements are read.
  ps::CFRef<CFArrayRef> snapshot(source == self ? CFArrayCreateCopy(nullptr, source) : nullptr);
  if (snapshot) source = snapshot.get();
  const NSUInteger n = source->count();
  if (n == 0) return;
  if (index >= self->count()) {
    self->addObjectsFromArray_(source);
    return;
  }
  // Each element goes in front of the one inserted before it, so the block keeps its order.
  for (NSUInteger j = n; j-- > 0;) self->insertObject_atIndex_(source->objectAtIndex_(j), index);
}

BOOL insertOrAddObject_atIndex_(NSMutableArray *self, const NSObject *object, NSUInteger index) {
  if (!self) return NO;
  if (index < self->count()) {
    self->insertObject_atIndex_(object, index);  // raises for a nil object
    return YES;
  }
  self->addObject_(object);  // raises for a nil object
  return NO;
}

BOOL replaceOrAddObjectAtIndex_withObject_(NSMutableArray *self, NSUInteger index, const NSObject *object) {
  if (!self || !object) return NO;
  if (index < self->count()) {
    self->replaceObjectAtIndex_withObject_(index, object);
    return YES;
  }
  self->addObject_(object);
  return NO;
}

NSUInteger moveObjects_toIndex_(NSMutableArray *self, const NSData *indexes, NSUInteger destination) {
  if (!self) return NSNotFound;
  ps::CFRef<CFMutableArrayRef> working(NSMutableArray::alloc()->initWithCapacity_(0));
  NSMutableArray *moving = working.get();
  return ps::guardOperation(&moveObjects_toIndex_, __LINE__, NSUInteger(NSNotFound), [&]() -> NSUInteger {
    const void *bytes = indexes ? indexes->bytes() : nullptr;
    if (!indexes || indexes->length() <= 3 || !moving || !bytes) return NSNotFound;
    std::vector<uint32_t> list(indexes->length() / 4);  // trailing bytes are ignored
    memcpy(list.data(), bytes, list.size() * sizeof(uint32_t));

    // Collect. Removing from the highest listed index down is only right for strictly
    // ascending indexes; a list out of order or with a repeat gives up with the array
    // unchanged, as does an index outside the array (objectAtIndex: raises).
    for (size_t k = 0; k < list.size(); ++k) {
      if (k > 0 && list[k] <= list[k - 1]) return NSNotFound;
      moving->addObject_(self->objectAtIndex_(list[k]));
    }
    // Remove, turning the destination (in front of which the block lands, counted before
    // the move) into the matching index after the removal.
    for (size_t k = list.size(); k-- > 0;) {
      self->removeObjectAtIndex_(list[k]);
      if (list[k] < destination && destination != 0) --destination;
    }
    // A destination past the end lands the block at the end, still in list order.
    if (destination > self->count()) destination = self->count();
    for (NSUInteger j = moving->count(); j-- > 0;)
      ps::send<BOOL>(self, "insertOrAddObject:atIndex:", moving->objectAtIndex_(j), destination);
    return destination;
  });
}

}  // namespace FoundationsAdditions

namespace AppAddition {

NSUInteger indexOfStringHasPrefix_(const NSArray *self, const NSString *prefix) {
  if (!self || !prefix) return NSNotFound;
  const NSClass *stringClass = NSString::class_();
  const NSUInteger n = self->count();
  for (NSUInteger i = 0; i < n; ++i) {
    id element = self->objectAtIndex_(i);
    if (element->isKindOfClass(stringClass) && ps::send<BOOL>(element, "hasPrefix:", prefix)) return i;
  }
  return NSNotFound;
}

}  // namespace AppAddition

PS_CATEGORY_METHOD(NSArray, FoundationsAdditions, "initWithResource:ofBundle:", initWithResource_ofBundle_);
PS_CATEGORY_CLASS_METHOD(NSArray, FoundationsAdditions, "arrayWithResource:ofBundle:", arrayWithResource_ofBundle_);
PS_CATEGORY_METHOD(NSArray, FoundationsAdditions, "initWithXMLData:", initWithXMLData_);
PS_CATEGORY_CLASS_METHOD(NSArray, FoundationsAdditions, "arrayWithXMLData:", arrayWithXMLData_);
PS_CATEGORY_METHOD(NSArray, FoundationsAdditions, "containsObject:usingSelector:", containsObject_usingSelector_);
PS_CATEGORY_METHOD(NSArray, AppAddition, "indexOfStringHasPrefix:", indexOfStringHasPrefix_);
PS_CATEGORY_METHOD(NSMutableArray, FoundationsAdditions, "copyRemoveObjectAtIndex:", copyRemoveObjectAtIndex_);
PS_CATEGORY_METHOD(NSMutableArray, FoundationsAdditions, "insertObject:atIndexUsingSelector:",
                   insertObject_atIndexUsingSelector_);
PS_CATEGORY_METHOD(NSMutableArray, FoundationsAdditions, "insertObjectsFromArray:atIndex:",
                   insertObjectsFromArray_atIndex_);
PS_CATEGORY_METHOD(NSMutableArray, FoundationsAdditions, "insertOrAddObject:atIndex:", insertOrAddObject_atIndex_);
PS_CATEGORY_METHOD(NSMutableArray, FoundationsAdditions, "replaceOrAddObjectAtIndex:withObject:",
                   replaceOrAddObjectAtIndex_withObject_);
PS_CATEGORY_METHOD(NSMutableArray, FoundationsAdditions, "moveObjects:toIndex:", moveObjects_toIndex_);
