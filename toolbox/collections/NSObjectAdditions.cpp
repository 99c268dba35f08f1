// NSObjectAdditions.cpp: what every object gains: a hash number, property-list deep copies
// and the exit-release list.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSCollectionAdditions.h>

#include <cstdlib>

CFMutableArrayRef gExitReleaseArray = nullptr;

void ReleaseExitObjects(void) {
  if (!gExitReleaseArray) return;
  NSMutableArray *list = gExitReleaseArray;
  gExitReleaseArray = nullptr;  // cleared first: a dealloc that hands over starts a new list
  list->release();
}

namespace FoundationsAdditions {

NSNumber *hashNumber(const NSObject *self) {
  if (!self) return nil;
  // CFHash asks a host class's own hash by message.
  return NSNumber::numberWithUnsignedInt_(static_cast<unsigned int>(CFHash(self)));
}

id propertyListDeepCopy_(const NSObject *self, NSUInteger option) {
  return const_cast<NSObject *>(
      static_cast<const NSObject *>(CFPropertyListCreateDeepCopy(nullptr, self, CFOptionFlags(option))));
}

id propertyListMutableCopy(const NSObject *self) {
  return propertyListDeepCopy_(self, kCFPropertyListMutableContainersAndLeaves);
}

id releaseAtExit(NSObject *self) {
  if (!self) return nil;
  if (!gExitReleaseArray) {
    if (atexit(ReleaseExitObjects) != 0) {
      NSLog(CFSTR("Sorry, ReleaseExitObjects wasn't registered."));
      NSLog(CFSTR("\t\t @ %s (Line:%i)\n "), ps::operationName(&releaseAtExit), __LINE__);
    }
    gExitReleaseArray = NSMutableArray::alloc()->initWithCapacity_(0);
    if (!gExitReleaseArray) {
      NSLog(CFSTR("Sorry, gExitReleaseArray wasn't allocated."));
      NSLog(CFSTR("\t\t @ %s (Line:%i)\n "), ps::operationName(&releaseAtExit), __LINE__);
      // The caller's reference stays with the object, which then simply lives on.
      return self;
    }
  }
  gExitReleaseArray->addObject_(self);
  self->release();
  return self;
}

}  // namespace FoundationsAdditions

PS_CATEGORY_METHOD(NSObject, FoundationsAdditions, "hashNumber", hashNumber);
PS_CATEGORY_METHOD(NSObject, FoundationsAdditions, "propertyListDeepCopy:", propertyListDeepCopy_);
PS_CATEGORY_METHOD(NSObject, FoundationsAdditions, "propertyListMutableCopy", propertyListMutableCopy);
PS_CATEGORY_METHOD(NSObject, FoundationsAdditions, "releaseAtExit", releaseAtExit);
