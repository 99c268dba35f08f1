// NSCollectionAdditions.h: what AppToolbox adds to the root object class, arrays and
// dictionaries (category FoundationsAdditions; indexOfStringHasPrefix: in AppAddition).
// See Additions.h for how the operations are reached.
//
// Ownership of results: "owned" results are references the caller releases; "pooled" ones
// live until the current autorelease pool is drained; "borrowed" ones belong to the
// receiver and stay valid while they stay there. The not-found index is NSNotFound
// (0x7FFFFFFF). Operations that catch an exception write through NSLog
//   "<full name> Line:<line> \nSorry, Exception raised. \n\t name:<name> \n\t reason:<reason>"
// and answer their failure value. The collection operations follow the platform's thread
// rules: one writer at a time and no reader during a write.
#pragma once

#include <AppToolbox/Additions.h>

namespace FoundationsAdditions {

// ---- Any object ---------------------------------------------------------------------------

// The receiver's hash as an unsigned 32-bit number object (pooled).
APPTOOLBOX_OPERATION NSNumber *hashNumber(const NSObject *self) APPTOOLBOX_SENDS(NSNumber *, self, "hashNumber")

// A deep copy of a property-list object (owned, nil when the receiver is not a property
// list): option kCFPropertyListImmutable, kCFPropertyListMutableContainers or
// kCFPropertyListMutableContainersAndLeaves.
APPTOOLBOX_OPERATION id propertyListDeepCopy_(const NSObject *self, NSUInteger option)
    APPTOOLBOX_SENDS(id, self, "propertyListDeepCopy:", option)

// propertyListDeepCopy: with kCFPropertyListMutableContainersAndLeaves: every container and
// every string and data leaf of the copy is mutable (owned).
APPTOOLBOX_OPERATION id propertyListMutableCopy(const NSObject *self)
    APPTOOLBOX_SENDS(id, self, "propertyListMutableCopy")

// Hands the caller's reference over to the exit-release list (gExitReleaseArray, released by
// ReleaseExitObjects at normal exit, registered with atexit while the list is absent) and
// answers the receiver, which stays valid until then. The caller must own one reference
// and must not release it afterwards. Not locked: hand over from one thread at a time.
APPTOOLBOX_OPERATION id releaseAtExit(NSObject *self) APPTOOLBOX_SENDS(id, self, "releaseAtExit")

// ---- Arrays -------------------------------------------------------------------------------

// Initialises the receiver from the property-list file (root: an array) of the bundle's
// resource named exactly name, extension included (nil bundle: the main bundle). Owned
// receiver, or nil (the receiver released) for a nil name, a missing resource or an
// unreadable file.
APPTOOLBOX_OPERATION NSArray *initWithResource_ofBundle_(NSArray *self, const NSString *name, const NSBundle *bundle)
    APPTOOLBOX_SENDS(NSArray *, self, "initWithResource:ofBundle:", name, bundle)
// Class side: an instance of the receiving class (a mutable array from NSMutableArray),
// initialised as above, pooled; or nil.
APPTOOLBOX_OPERATION NSArray *arrayWithResource_ofBundle_(const NSClass *cls, const NSString *name,
                                                          const NSBundle *bundle)
    APPTOOLBOX_SENDS(NSArray *, cls, "arrayWithResource:ofBundle:", name, bundle)

// Initialises the receiver with the parsed root of property-list data (owned; any form the
// platform's parser reads, binary included), or releases it and answers nil: nil data
// (nothing logged), data that does not parse (logs
// "-[NSArray(FoundationsAdditions) initWithXMLData:] error:<parser's text>"), a root that is
// not an array (nothing logged), or an exception (reported). Nothing raised inside reaches
// the caller.
APPTOOLBOX_OPERATION NSArray *initWithXMLData_(NSArray *self, const NSData *data)
    APPTOOLBOX_SENDS(NSArray *, self, "initWithXMLData:", data)
// Class side: an instance of the receiving class initialised as above, pooled; or nil.
APPTOOLBOX_OPERATION NSArray *arrayWithXMLData_(const NSClass *cls, const NSData *data)
    APPTOOLBOX_SENDS(NSArray *, cls, "arrayWithXMLData:", data)

// YES when, for some element in index order, [element sel:object] answers NSOrderedSame (sel
// is a comparison such as compare:, not an equality test). NO for a nil object or selector.
// A selector an element does not answer raises NSInvalidArgumentException, which reaches the
// caller.
APPTOOLBOX_OPERATION BOOL containsObject_usingSelector_(const NSArray *self, const NSObject *object, SEL sel)
    APPTOOLBOX_SENDS(BOOL, self, "containsObject:usingSelector:", object, sel)

// ---- Mutable arrays -----------------------------------------------------------------------

// Removes the element at index and answers it, owned by the caller. An index outside the
// array raises NSRangeException, which reaches the caller.
APPTOOLBOX_OPERATION id copyRemoveObjectAtIndex_(NSMutableArray *self, NSUInteger index)
    APPTOOLBOX_SENDS(id, self, "copyRemoveObjectAtIndex:", index)

// Sorted insertion: inserts object in front of the first element i for which
// [object sel:element] is not NSOrderedDescending (nil sel: compare:), or appends it, and
// answers that index. An ascending array stays ascending; equal elements stay behind the
// new one. A nil object: nothing inserted, 0.
APPTOOLBOX_OPERATION NSUInteger insertObject_atIndexUsingSelector_(NSMutableArray *self, const NSObject *object,
                                                                   SEL sel)
    APPTOOLBOX_SENDS(NSUInteger, self, "insertObject:atIndexUsingSelector:", object, sel)

// Inserts the elements of source, in order, as one block starting at index; an index at or
// past the end appends them. A nil or empty source changes nothing. The receiver itself may
// be the source: its elements as they were before the insertion are inserted.
APPTOOLBOX_OPERATION void insertObjectsFromArray_atIndex_(NSMutableArray *self, const NSArray *source,
                                                          NSUInteger index)
    APPTOOLBOX_SENDS(void, self, "insertObjectsFromArray:atIndex:", source, index)

// Inserts object at index and answers YES when index is below the count; otherwise appends
// it and answers NO. A nil object raises NSInvalidArgumentException, which reaches the caller.
APPTOOLBOX_OPERATION BOOL insertOrAddObject_atIndex_(NSMutableArray *self, const NSObject *object, NSUInteger index)
    APPTOOLBOX_SENDS(BOOL, self, "insertOrAddObject:atIndex:", object, index)

// Replaces the element at index and answers YES when index is below the count; otherwise
// appends object and answers NO. A nil object changes nothing and answers NO.
APPTOOLBOX_OPERATION BOOL replaceOrAddObjectAtIndex_withObject_(NSMutableArray *self, NSUInteger index,
                                                                const NSObject *object)
    APPTOOLBOX_SENDS(BOOL, self, "replaceOrAddObjectAtIndex:withObject:", index, object)

// Moves the listed elements as one block, in list order, in front of the element that stood
// at destination (both refer to the array before the move); answers the index where the
// block now starts; a destination past the end appends the block, in list order.
// indexes holds unsigned 32-bit indexes in native byte order, strictly ascending (trailing
// bytes ignored). A nil list, fewer than 4 bytes, indexes out of order or repeated, or an
// index outside the array (reported): the array is unchanged and the answer is NSNotFound.
APPTOOLBOX_OPERATION NSUInteger moveObjects_toIndex_(NSMutableArray *self, const NSData *indexes,
                                                     NSUInteger destination)
    APPTOOLBOX_SENDS(NSUInteger, self, "moveObjects:toIndex:", indexes, destination)

// ---- Dictionaries -------------------------------------------------------------------------

// As the array operations, for property-list files and data whose root is a dictionary
// (logs name "-[NSDictionary(FoundationsAdditions) initWithXMLData:]").
APPTOOLBOX_OPERATION NSDictionary *initWithResource_ofBundle_(NSDictionary *self, const NSString *name,
                                                              const NSBundle *bundle)
    APPTOOLBOX_SENDS(NSDictionary *, self, "initWithResource:ofBundle:", name, bundle)
APPTOOLBOX_OPERATION NSDictionary *dictionaryWithResource_ofBundle_(const NSClass *cls, const NSString *name,
                                                                    const NSBundle *bundle)
    APPTOOLBOX_SENDS(NSDictionary *, cls, "dictionaryWithResource:ofBundle:", name, bundle)
APPTOOLBOX_OPERATION NSDictionary *initWithXMLData_(NSDictionary *self, const NSData *data)
    APPTOOLBOX_SENDS(NSDictionary *, self, "initWithXMLData:", data)
APPTOOLBOX_OPERATION NSDictionary *dictionaryWithXMLData_(const NSClass *cls, const NSData *data)
    APPTOOLBOX_SENDS(NSDictionary *, cls, "dictionaryWithXMLData:", data)

// Nested lookup along a key path, a C array of keys ending with a nil entry (the caller's
// contract): each key is looked up in the value the previous one gave. nil when a value is
// missing or does not answer objectForKey:; an empty path answers the receiver. Borrowed.
APPTOOLBOX_OPERATION id objectForKeys_(const NSDictionary *self, const id *keys)
    APPTOOLBOX_SENDS(id, self, "objectForKeys:", keys)

// The value stored under the number's key, its "%ld" text (-7 is "-7"); borrowed or nil.
// An exception during the lookup is reported and answers nil.
APPTOOLBOX_OPERATION id objectForNumber_(const NSDictionary *self, int number)
    APPTOOLBOX_SENDS(id, self, "objectForNumber:", number)

// ---- Mutable dictionaries -----------------------------------------------------------------

// Moves the value of oldKey to newKey (replacing what stood there) and answers YES. NO for a
// nil key, or when replace is NO and newKey has a value (nothing changes). An oldKey without
// a value raises NSInvalidArgumentException, which reaches the caller; nothing is removed.
APPTOOLBOX_OPERATION BOOL changeKey_toKey_replace_(NSMutableDictionary *self, const NSObject *oldKey,
                                                   const NSObject *newKey, BOOL replace)
    APPTOOLBOX_SENDS(BOOL, self, "changeKey:toKey:replace:", oldKey, newKey, replace)

// Removes the entry of key and answers its value, owned by the caller; nil (nothing
// removed) for a nil key or a key without a value.
APPTOOLBOX_OPERATION id copyRemoveObjectForKey_(NSMutableDictionary *self, const NSObject *key)
    APPTOOLBOX_SENDS(id, self, "copyRemoveObjectForKey:", key)

// Answers the value under key, pooled so that it survives its replacement, and stores object
// there when it is not nil (nil object: only reads). A nil key: nil, nothing changes.
APPTOOLBOX_OPERATION id exchangeObject_forKey_(NSMutableDictionary *self, const NSObject *object,
                                               const NSObject *key)
    APPTOOLBOX_SENDS(id, self, "exchangeObject:forKey:", object, key)

// The value under key (borrowed); when there is none, stores spare there and answers it
// (nil spare: nil). A nil key: nil.
APPTOOLBOX_OPERATION id objectForKey_withSpare_(NSMutableDictionary *self, const NSObject *key,
                                                const NSObject *spare)
    APPTOOLBOX_SENDS(id, self, "objectForKey:withSpare:", key, spare)

// Stores object under the number's "%ld" key, replacing any value; a nil object does nothing.
APPTOOLBOX_OPERATION void setObject_forNumber_(NSMutableDictionary *self, const NSObject *object, int number)
    APPTOOLBOX_SENDS(void, self, "setObject:forNumber:", object, number)

}  // namespace FoundationsAdditions

namespace AppAddition {

// The index of the first element that is a string (of any string class) with the prefix;
// other elements are skipped. NSNotFound for a nil prefix or no match.
APPTOOLBOX_OPERATION NSUInteger indexOfStringHasPrefix_(const NSArray *self, const NSString *prefix)
    APPTOOLBOX_SENDS(NSUInteger, self, "indexOfStringHasPrefix:", prefix)

}  // namespace AppAddition
