// NSFoundationAdditions.h: what AppToolbox adds to bundles, data, the file manager, threads
// and user defaults (category FoundationsAdditions). See Additions.h for how the operations
// are reached, and NSCollectionAdditions.h for the ownership words (owned, pooled, borrowed).
#pragma once

#include <AppToolbox/Additions.h>

namespace FoundationsAdditions {

// A callback of enumerateSubpathsAtPath:withFunction:userdata:: the base path as given, one
// path below it (relative to it) and the caller's pointer; nonzero goes on, zero stops.
typedef SInt32 (*SubpathFunction)(NSString *basePath, NSString *subpath, void *userdata);

// ---- Bundles ------------------------------------------------------------------------------

// The folder that holds the bundle (pooled).
APPTOOLBOX_OPERATION NSString *directoryPath(const NSBundle *self) APPTOOLBOX_SENDS(NSString *, self, "directoryPath")
// The path of the item called name beside the bundle (pooled); nil for a nil name.
APPTOOLBOX_OPERATION NSString *neighborPath_(const NSBundle *self, const NSString *name)
    APPTOOLBOX_SENDS(NSString *, self, "neighborPath:", name)
// The bundle's identifier, else its folder's name without the extension ("X" for X.bundle).
APPTOOLBOX_OPERATION NSString *identifiedName(const NSBundle *self) APPTOOLBOX_SENDS(NSString *, self, "identifiedName")

// ---- Data ---------------------------------------------------------------------------------

// The XML property-list text of plist (owned); nil for nil or what is not a property list.
APPTOOLBOX_OPERATION NSData *initWithPropertyList_(NSData *self, const NSObject *plist)
    APPTOOLBOX_SENDS(NSData *, self, "initWithPropertyList:", plist)
// The same, pooled, of the receiving class (mutable from NSMutableData).
APPTOOLBOX_OPERATION NSData *dataWithPropertyList_(const NSClass *cls, const NSObject *plist)
    APPTOOLBOX_SENDS(NSData *, cls, "dataWithPropertyList:", plist)
// Removes the first count bytes (all of them when count reaches the length).
APPTOOLBOX_OPERATION void deleteHead_(NSMutableData *self, NSUInteger count)
    APPTOOLBOX_SENDS(void, self, "deleteHead:", count)

// ---- File manager -------------------------------------------------------------------------

// Calls fn for every path below basePath, listed once before the first call (the shared file
// manager's subpathsAtPath:, whatever the receiver), until fn answers 0. Nothing for a nil
// path or function or a path that cannot be listed.
APPTOOLBOX_OPERATION void enumerateSubpathsAtPath_withFunction_userdata_(const NSFileManager *self,
                                                                         const NSString *basePath,
                                                                         SubpathFunction fn, void *userdata)
    APPTOOLBOX_SENDS(void, self, "enumerateSubpathsAtPath:withFunction:userdata:", basePath, fn, userdata)

// ---- Threads (class side) -----------------------------------------------------------------

// Blocks the calling thread for interval seconds (sleepUntilDate: of that moment).
APPTOOLBOX_OPERATION void sleepForTimeInterval_(const NSClass *cls, double interval)
    APPTOOLBOX_SENDS(void, cls, "sleepForTimeInterval:", interval)

// ---- User defaults ------------------------------------------------------------------------

// 1 (on) when boolForKey: is true, else 0 (off), also for a missing key.
APPTOOLBOX_OPERATION int cellStateForBoolKey_(const NSUserDefaults *self, const NSString *key)
    APPTOOLBOX_SENDS(int, self, "cellStateForBoolKey:", key)
// A deep mutable copy of the array (or dictionary) under key, pooled; an empty one when
// there is none. Changing it changes nothing stored until it is stored back.
APPTOOLBOX_OPERATION NSMutableArray *mutableArrayForKey_(const NSUserDefaults *self, const NSString *key)
    APPTOOLBOX_SENDS(NSMutableArray *, self, "mutableArrayForKey:", key)
APPTOOLBOX_OPERATION NSMutableDictionary *mutableDictionaryForKey_(const NSUserDefaults *self, const NSString *key)
    APPTOOLBOX_SENDS(NSMutableDictionary *, self, "mutableDictionaryForKey:", key)
// Removes every key the defaults show, then synchronizes (also when there was none).
APPTOOLBOX_OPERATION void removeAllObject(NSUserDefaults *self) APPTOOLBOX_SENDS(void, self, "removeAllObject")

}  // namespace FoundationsAdditions
