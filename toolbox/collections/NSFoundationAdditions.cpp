// NSFoundationAdditions.cpp: paths beside a bundle and its name, data made of a property
// list and dropping a data's head, the subpath walk with a C callback, sleeping, and the
// user-defaults forms a host changes or shows in a check box.
#include <AppToolbox/NSFoundationAdditions.h>

#include <cstring>

namespace {

// A deep copy of a property list with mutable containers and leaves (pooled), or nil.
template <class T>
T *mutableDeepCopy(const NSObject *plist) {
  // A nil property list answers nil at once, without calling into CoreFoundation.
  if (!plist) return nil;
  // kCFPropertyListMutableContainersAndLeaves makes the nested arrays, dictionaries and leaves
  // mutable as well, so a caller can edit any level of the copy. A failed copy answers nil, and
  // the callers below then fall back to an empty collection.
  CFPropertyListRef copy = CFPropertyListCreateDeepCopy(nullptr, plist, kCFPropertyListMutableContainersAndLeaves);
  return copy ? ps::pooled<T>(copy) : nil;
}

}  // namespace

namespace FoundationsAdditions {

// ---- Bundles ------------------------------------------------------------------------------

NSString *directoryPath(const NSBundle *self) {
  // Gives the folder that holds the bundle itself: a bundle at Apps/Tool.app gives Apps. A nil
  // bundle or a missing path answers nil.
  NSString *path = self ? self->bundlePath() : nil;
  return path ? path->stringByDeletingLastPathComponent() : nil;
}

NSString *neighborPath_(const NSBundle *self, const NSString *name) {
  // Joins name onto that folder, so the result names a sibling of the bundle. It is nil when
  // either part is missing.
  NSString *folder = directoryPath(self);
  return folder && name ? folder->stringByAppendingPathComponent_(name) : nil;
}

NSString *identifiedName(const NSBundle *self) {
  if (!self) return nil;
  // The identifier wins. Without one, the bundle's file name stripped of its extension stands in,
  // so Tool.app gives Tool.
  NSString *identifier = self->bundleIdentifier();
  if (identifier) return identifier;
  NSString *path = self->bundlePath();
  return path ? path->lastPathComponent()->stringByDeletingPathExtension() : nil;
}

// ---- Data ---------------------------------------------------------------------------------

NSData *initWithPropertyList_(NSData *self, const NSObject *plist) {
  if (!self) return nil;
  // A nil plist or a failed conversion leaves xml null.
  CFDataRef xml = plist ? ps::quietOperation((CFDataRef) nullptr, [&] { return CFPropertyListCreateXMLData(nullptr, plist); })
                        : nullptr;
  // This follows the init convention: a failing initialiser releases the receiver and answers nil,
  // so the caller's alloc does not leak.
  if (!xml) {
    self->release();
    return nil;
  }
  // owned balances the Create call and releases the XML data when the function returns.
  ps::CFRef<CFDataRef> owned(xml);
  // By message, so that a subclass's initialiser runs; it releases the receiver on failure.
  return ps::send<NSData *>(self, "initWithData:", owned.get());
}

NSData *dataWithPropertyList_(const NSClass *cls, const NSObject *plist) {
  return ps::allocInitPooled<NSData>(cls, "initWithPropertyList:", plist);
}

void deleteHead_(NSMutableData *self, NSUInteger count) {
  if (!self) return;
  auto *bytes = static_cast<unsigned char *>(self->mutableBytes());
  if (!bytes) return;
  NSUInteger length = self->length();
  // Dropping as many bytes as the data holds, or more, empties it: length 10 with count 12 gives
  // length 0.
  if (count >= length) {
    self->setLength_(0);
    return;
  }
  // The ranges overlap, so memmove is needed. Length 10 with count 3 moves bytes 3..9 to 0..6 and
  // leaves length 7.
  memmove(bytes, bytes + count, length - count);
  self->setLength_(length - count);
}

// ---- File manager -------------------------------------------------------------------------

void enumerateSubpathsAtPath_withFunction_userdata_(const NSFileManager *, const NSString *basePath,
                                                    SubpathFunction fn, void *userdata) {
  if (!basePath || !fn) return;
  // The receiver is not used. The walk always lists through the default manager's subpathsAtPath:,
  // which names every item below basePath relative to it.
  NSArray *below = NSFileManager::defaultManager()->subpathsAtPath_(basePath);
  if (!below) return;
  // The list is held for the whole walk: what the callback changes on disk does not change it.
  ps::CFRef<NSArray *> listing = ps::CFRef<NSArray *>::retain(below);
  // The callback gets the base path, one relative subpath and userdata. It returns 0 to stop the
  // walk; any other value goes on.
  for (id subpath : *listing)
    if (fn(const_cast<NSString *>(basePath), static_cast<NSString *>(subpath), userdata) == 0) return;
}

// ---- Threads ------------------------------------------------------------------------------

void sleepForTimeInterval_(const NSClass *, double interval) {
  // Blocks the calling thread until interval seconds from now. A zero or negative interval names a
  // date already past.
  NSThread::sleepUntilDate_(NSDate::dateWithTimeIntervalSinceNow_(interval));
}

// ---- User defaults ------------------------------------------------------------------------

int cellStateForBoolKey_(const NSUserDefaults *self, const NSString *key) {
  // Answers 1 for on and 0 for off, matching a check box's states. A nil receiver or key reads as
  // off.
  return self && key && self->boolForKey_(key) ? 1 : 0;
}

NSMutableArray *mutableArrayForKey_(const NSUserDefaults *self, const NSString *key) {
  // The deep copy keeps edits to the result and its nested containers away from the stored
  // defaults. A missing or non-array value gives a new empty array, never nil.
  NSMutableArray *copy = self && key ? mutableDeepCopy<NSMutableArray>(self->arrayForKey_(key)) : nil;
  return copy ? copy : NSMutableArray::arrayWithCapacity_(0);
}

NSMutableDictionary *mutableDictionaryForKey_(const NSUserDefaults *self, const NSString *key) {
  // The same applies to dictionaries: a missing or non-dictionary value gives a new empty mutable
  // dictionary.
  NSMutableDictionary *copy = self && key ? mutableDeepCopy<NSMutableDictionary>(self->dictionaryForKey_(key)) : nil;
  return copy ? copy : NSMutableDictionary::dictionaryWithCapacity_(0);
}

void removeAllObject(NSUserDefaults *self) {
  if (!self) return;
  NSDictionary *shown = self->dictionaryRepresentation();
  // The key list is taken once, before any removal, so the removals do not disturb the loop.
  NSArray *keys = shown ? shown->allKeys() : nil;
  if (keys)
    for (id key : *keys) self->removeObjectForKey_(static_cast<NSString *>(key));
  // Writes the removals out before returning.
  self->synchronize();
}

}  // namespace FoundationsAdditions

// Each registration binds a selector to the function above, with the receiver arriving as self.
// Class-method registrations receive the class as their first argument.
PS_CATEGORY_METHOD(NSBundle, FoundationsAdditions, "directoryPath", directoryPath);
PS_CATEGORY_METHOD(NSBundle, FoundationsAdditions, "neighborPath:", neighborPath_);
PS_CATEGORY_METHOD(NSBundle, FoundationsAdditions, "identifiedName", identifiedName);
PS_CATEGORY_METHOD(NSData, FoundationsAdditions, "initWithPropertyList:", initWithPropertyList_);
PS_CATEGORY_CLASS_METHOD(NSData, FoundationsAdditions, "dataWithPropertyList:", dataWithPropertyList_);
PS_CATEGORY_METHOD(NSMutableData, FoundationsAdditions, "deleteHead:", deleteHead_);
PS_CATEGORY_METHOD(NSFileManager, FoundationsAdditions, "enumerateSubpathsAtPath:withFunction:userdata:",
                   enumerateSubpathsAtPath_withFunction_userdata_);
PS_CATEGORY_CLASS_METHOD(NSThread, FoundationsAdditions, "sleepForTimeInterval:", sleepForTimeInterval_);
PS_CATEGORY_METHOD(NSUserDefaults, FoundationsAdditions, "cellStateForBoolKey:", cellStateForBoolKey_);
PS_CATEGORY_METHOD(NSUserDefaults, FoundationsAdditions, "mutableArrayForKey:", mutableArrayForKey_);
PS_CATEGORY_METHOD(NSUserDefaults, FoundationsAdditions, "mutableDictionaryForKey:", mutableDictionaryForKey_);
PS_CATEGORY_METHOD(NSUserDefaults, FoundationsAdditions, "removeAllObject", removeAllObject);
