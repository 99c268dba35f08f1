// NSStringPaths.cpp: strings as handles on file-system items: file references and
// specifications, aliases and the storeable form of a path, catalog information, resource
// forks, special folders, Launch Services, and the one-entry item-kind cache.
#include <AppToolbox/AppToolbox.h>
#include <AppToolbox/NSStringPathAdditions.h>
#include <CoreFoundation/PSUtil.hpp>

#include <cstring>
#include <optional>
#include <string>

extern "C" {
// Address of the string whose record is cached in gLSLatestLSItemInfoRecord. A hit also needs
// latestSelf() to confirm that object is still alive.
const void *gLSLatestLSSelf = nullptr;
// The item-info record for that string. It is overwritten on every cache miss.
LSItemInfoRecord gLSLatestLSItemInfoRecord = {};
}

namespace {

// Output buffer for FSRefMakePath.
constexpr size_t kPathBufferSize = 1025;  // paths of up to 1,024 bytes and their zero

// The string object gLSLatestLSSelf remembers. The weak reference is cleared when that
// object is freed, so a new string at the same address is never answered with its flags.
// Never destroyed: item-kind tests may run while the process exits.
ps::WeakRef &latestSelf() {
  static ps::WeakRef *ref = new ps::WeakRef;
  return *ref;
}

// The UTF-8 bytes of a path; nullopt for text with no UTF-8 form or with a NUL character,
// which would name a different item than the text says.
std::optional<std::string> pathBytes(const NSString *path) {
  // The NUL scan below costs one pass over the characters. For example, "a\0b" has UTF-8 bytes,
  // but the C string would stop at "a".
  std::optional<std::string> bytes = ps::utf8(path);
  if (!bytes) return std::nullopt;
  CFIndex length = CFStringGetLength(path);
  for (CFIndex i = 0; i < length; ++i)
    if (CFStringGetCharacterAtIndex(path, i) == 0) return std::nullopt;
  return bytes;
}

// Owns a Memory Manager handle until it goes out of scope.
struct HandleOwner {
  Handle h = nullptr;
  ~HandleOwner() {
    // A default-constructed owner holds no handle and disposes nothing.
    if (h) DisposeHandle(h);
  }
};

template <class T>
bool isA(const NSObject *obj) {
  // A nil object counts as not of the class.
  return obj && obj->isKindOfClass(T::class_());
}

NSString *releaseAndNil(NSString *self) {
  // Initialiser failure: the receiver is released so that alloc-then-init hands back nil without
  // keeping the allocated object.
  self->release();
  return nil;
}

}  // namespace

namespace FoundationsAdditions {

// ---- File references and specifications -----------------------------------------------------

BOOL getFSRef_(const NSString *self, FSRef *ref) {
  if (!self || !ref) return NO;
  std::optional<std::string> path = pathBytes(self);
  if (!path) return NO;
  // The path is used as given, with no tilde expansion; FSPathMakeRef fails for an item that does
  // not exist, so this answers NO for it.
  return FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->c_str()), ref, nullptr) == noErr ? YES : NO;
}

NSString *initWithFSRef_(NSString *self, const FSRef *ref) {
  if (!self) return nil;
  UInt8 path[kPathBufferSize];
  // path[0] == 0 rejects an empty path even when the call succeeded.
  if (!ref || FSRefMakePath(ref, path, sizeof path) != noErr || path[0] == 0) return releaseAndNil(self);
  // By message, so that a subclass's initialiser runs; it releases the receiver itself when
  // the name on disk is not valid UTF-8.
  return ps::send<NSString *>(self, "initWithUTF8String:", reinterpret_cast<const char *>(path));
}

NSString *stringWithFSRef_(const NSClass *cls, const FSRef *ref) {
  // Allocates from cls and sends the initialiser by message, so a subclass gets its own.
  return ps::allocInitPooled<NSString>(cls, "initWithFSRef:", ref);
}

BOOL getFSSpec_(const NSString *self, FSSpec *spec) {
  if (!self || !spec) return NO;
  FSRef ref;
  if (!getFSRef_(self, &ref)) return NO;
  // No catalog fields are asked for; only the FSSpec is filled.
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) == noErr ? YES : NO;
}

NSString *initWithFSSpec_(NSString *self, const FSSpec *spec) {
  if (!self) return nil;
  FSRef ref;
  // The spec becomes a file reference first, then takes the same path as initWithFSRef:.
  if (!spec || FSpMakeFSRef(spec, &ref) != noErr) return releaseAndNil(self);
  return initWithFSRef_(self, &ref);
}

NSString *stringWithFSSpec_(const NSClass *cls, const FSSpec *spec) {
  return ps::allocInitPooled<NSString>(cls, "initWithFSSpec:", spec);
}

// ---- Catalog information ------------------------------------------------------------------

BOOL getFSCatalogInfo_ofBitmap_(const NSString *self, FSCatalogInfo *info, UInt32 bitmap) {
  if (!self || !info) return NO;
  // Cleared first, so fields outside the bitmap, and all fields after a failed lookup, read as
  // zero.
  memset(info, 0, sizeof *info);
  FSRef ref;
  if (!getFSRef_(self, &ref)) return NO;
  return FSGetCatalogInfo(&ref, bitmap, info, nullptr, nullptr, nullptr) == noErr ? YES : NO;
}

BOOL setFSCatalogInfo_ofBitmap_(const NSString *self, const FSCatalogInfo *info, UInt32 bitmap) {
  if (!self || !info) return NO;
  FSRef ref;
  if (!getFSRef_(self, &ref)) return NO;
  // Only the fields named by the bitmap are written.
  return FSSetCatalogInfo(&ref, bitmap, info) == noErr ? YES : NO;
}

// ---- Aliases ------------------------------------------------------------------------------

AliasHandle aliasHandle(const NSString *self) {
  if (!self) return nullptr;
  FSRef ref;
  // The tilde is expanded here, unlike getFSRef:, so "~/Notes" works. The caller owns the returned
  // handle and must dispose of it.
  if (!getFSRef_(self->stringByExpandingTildeInPath(), &ref)) return nullptr;
  AliasHandle alias = nullptr;
  if (FSNewAlias(nullptr, &ref, &alias) != noErr) {
    // A handle left behind by a failed call is disposed of here so nothing leaks.
    if (alias) DisposeHandle(reinterpret_cast<Handle>(alias));
    return nullptr;
  }
  return alias;
}

NSData *aliasData(const NSString *self) {
  // The owner disposes of the alias on every return below, including after the bytes are copied.
  HandleOwner alias{reinterpret_cast<Handle>(aliasHandle(self))};
  if (!alias.h) return nil;
  Size size = GetHandleSize(alias.h);
  // A size of zero or less, or a Memory Manager error, gives nil rather than empty data.
  if (size <= 0 || MemError() != noErr) return nil;
  // Copies the handle's bytes into the data object before the handle is freed.
  return NSData::dataWithBytes_length_(*alias.h, NSUInteger(size));
}

NSString *initWithAliasData_(NSString *self, const NSData *data) {
  if (!self) return nil;
  if (!data || !data->bytes()) return releaseAndNil(self);
  HandleOwner alias;
  // PtrToHand copies the stored bytes into a new handle that the owner frees on every path.
  if (PtrToHand(data->bytes(), &alias.h, long(data->length())) != noErr || !alias.h || MemError() != noErr)
    return releaseAndNil(self);
  // Mount flags 0: the platform may ask the user; an outdated record is used as it is and
  // the stored bytes are never rewritten.
  FSRef target;
  Boolean changed = false;
  if (FSResolveAliasWithMountFlags(nullptr, reinterpret_cast<AliasHandle>(alias.h), &target, &changed, 0) != noErr)
    return releaseAndNil(self);
  return initWithFSRef_(self, &target);
}

NSString *stringWithAliasData_(const NSClass *cls, const NSData *data) {
  return ps::allocInitPooled<NSString>(cls, "initWithAliasData:", data);
}

NSString *original(const NSString *self) {
  // isAlias goes through the one-entry cache and may replace its entry.
  if (!self || !isAlias(self)) return nil;
  FSRef ref;
  if (!getFSRef_(self, &ref)) return nil;
  Boolean isFolder = false, wasAliased = false;
  // Resolves in place: ref becomes the target, following chains of aliases, without user
  // interaction and trying the file ID before the path.
  if (FSResolveAliasFileWithMountFlags(&ref, true, &isFolder, &wasAliased,
                                       kResolveAliasFileNoUI | kResolveAliasTryFileIDFirst) != noErr)
    return nil;
  return stringWithFSRef_(NSString::class_(), &ref);
}

// ---- The storeable form -------------------------------------------------------------------

NSDictionary *storeableDictionary(const NSString *self) {
  if (!self) return nil;
  // Returns nil when no alias can be made, for example when the item does not exist.
  return ps::guardOperation(&storeableDictionary, __LINE__, (NSDictionary *)nil, [&]() -> NSDictionary * {
    NSData *alias = aliasData(self);
    if (!alias) return nil;
    // Stored with the home folder abbreviated to a tilde, so the path follows a changed home
    // folder when read back.
    NSString *path = self->stringByAbbreviatingWithTildeInPath();
    return NSDictionary::dictionaryWithPairs({{CFSTR("Path"), path}, {CFSTR("Alias"), alias}});
  });
}

NSString *initWithStoreableDictionary_resolveAliasFirst_(NSString *self, const NSDictionary *dict, BOOL aliasFirst) {
  if (!self) return nil;
  if (!dict) return releaseAndNil(self);
  // Values of another type (a hand-edited preferences file) count as missing.
  id storedValue = dict->objectForKey_(CFSTR("Path"));
  id aliasValue = dict->objectForKey_(CFSTR("Alias"));
  // The tilde is expanded back so the existence test below sees a full path.
  NSString *stored = isA<NSString>(storedValue) ? static_cast<NSString *>(storedValue)->stringByExpandingTildeInPath() : nil;
  // Resolved whatever the flag, before the choice.
  NSString *resolved = isA<NSData>(aliasValue) ? stringWithAliasData_(NSString::class_(), static_cast<NSData *>(aliasValue)) : nil;
  // A stored path is used only if an item exists there now.
  if (stored && !exists(stored)) stored = nil;
  // With aliasFirst YES, an alias resolving to /A and a stored /B that exists give /A; with NO
  // they give /B. If /B is gone, both give /A. If neither is usable, the receiver is released.
  NSString *chosen = aliasFirst ? (resolved ? resolved : stored) : (stored ? stored : resolved);
  if (!chosen) return releaseAndNil(self);
  // Sent by message so the receiver's class initialises from the chosen string.
  return ps::send<NSString *>(self, "initWithString:", chosen);
}

NSString *stringWithStoreableDictionary_resolveAliasFirst_(const NSClass *cls, const NSDictionary *dict,
                                                           BOOL aliasFirst) {
  return ps::allocInitPooled<NSString>(cls, "initWithStoreableDictionary:resolveAliasFirst:", dict, aliasFirst);
}

// ---- Resource forks and special folders ---------------------------------------------------

SInt16 openResourceFork_(const NSString *self, BOOL forWriting) {
  if (!self) return -1;
  FSRef ref;
  if (!getFSRef_(self->stringByExpandingTildeInPath(), &ref)) return -1;
  // Returns RFOpen's result; -1 only for the failures before the call.
  return RFOpen(&ref, forWriting ? 1 : 0);
}

NSString *initWithFindFolder_type_createFolder_(NSString *self, SInt16 domain, OSType type, BOOL create) {
  if (!self) return nil;
  FSRef ref;
  // With create set, FSFindFolder is allowed to create the folder when it is missing.
  if (FSFindFolder(domain, type, create ? 1 : 0, &ref) != noErr) return releaseAndNil(self);
  return initWithFSRef_(self, &ref);
}

NSString *stringWithFindFolder_type_createFolder_(const NSClass *cls, SInt16 domain, OSType type, BOOL create) {
  return ps::allocInitPooled<NSString>(cls, "initWithFindFolder:type:createFolder:", domain, type, create);
}

// ---- Launch Services ----------------------------------------------------------------------

NSString *applicationOfRole_(const NSString *self, UInt32 roles) {
  FSRef ref, app;
  // roles selects which role the application must be able to take; nil when none is found or the
  // path does not resolve.
  if (!getFSRef_(self, &ref) || LSGetApplicationForItem(&ref, roles, &app, nullptr) != noErr) return nil;
  return stringWithFSRef_(NSString::class_(), &app);
}

BOOL launchWithLaunchFlags_(const NSString *self, UInt32 flags) {
  FSRef ref;
  if (!getFSRef_(self, &ref)) return NO;
  // Launches the item itself, with no documents, parameters or completion reference; only the
  // flags vary.
  LSLaunchFSRefSpec spec = {&ref, 0, nullptr, nullptr, flags, nullptr};
  return LSOpenFromRefSpec(&spec, nullptr) == noErr ? YES : NO;
}

BOOL getLSItemInfoRecord_whichInfo_(const NSString *self, LSItemInfoRecord *record, UInt32 whichInfo) {
  if (!self || !record) return NO;
  memset(record, 0, sizeof *record);
  // A POSIX-style URL, not marked as a directory.
  ps::CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, self, kCFURLPOSIXPathStyle, false));
  // pathBytes is checked here too, so text with a NUL fails even though a URL could be made from
  // it.
  if (url && pathBytes(self) && LSCopyItemInfoForURL(url.get(), whichInfo, record) == noErr) return YES;
  // The record is packed (the strings are not pointer-aligned): no pointers to its fields.
  if (record->extension) CFRelease(record->extension);
  record->extension = nullptr;
  if (record->iconFileName) CFRelease(record->iconFileName);
  record->iconFileName = nullptr;
  return NO;
}

BOOL isLSItemInfoRecordFlagOn_defaultResult_(const NSString *self, UInt32 mask, BOOL defaultResult) {
  if (!self) return NO;
  // A hit needs the same address and a live weak reference to that object; a freed string's
  // address reused by a new string misses. Hits never refresh, so flags changed on disk stay stale
  // for the same string object.
  if (gLSLatestLSSelf != self || !latestSelf().refersTo(self)) {
    // Both are cleared before fetching, so a failed fetch leaves no entry and the next call tries
    // again.
    gLSLatestLSSelf = nullptr;
    latestSelf().store(nullptr);
    // On failure the caller's default is returned, not the stale or zeroed flags.
    if (!getLSItemInfoRecord_whichInfo_(self, &gLSLatestLSItemInfoRecord, kLSRequestAllFlags)) return defaultResult;
    latestSelf().store(self);
    gLSLatestLSSelf = self;
  }
  // Every bit of the mask must be set. For example, mask 0x3 against flags 0x1 gives NO.
  return (gLSLatestLSItemInfoRecord.flags & mask) == mask ? YES : NO;
}

BOOL isAlias(const NSString *self) { return isLSItemInfoRecordFlagOn_defaultResult_(self, kLSItemInfoIsAliasFile, NO); }
BOOL isApplication(const NSString *self) {
  return isLSItemInfoRecordFlagOn_defaultResult_(self, kLSItemInfoIsApplication, NO);
}
BOOL isContainer(const NSString *self) {
  return isLSItemInfoRecordFlagOn_defaultResult_(self, kLSItemInfoIsContainer, NO);
}
BOOL isInvisible(const NSString *self) {
  return isLSItemInfoRecordFlagOn_defaultResult_(self, kLSItemInfoIsInvisible, NO);
}
BOOL isPackage(const NSString *self) { return isLSItemInfoRecordFlagOn_defaultResult_(self, kLSItemInfoIsPackage, NO); }
BOOL isVolume(const NSString *self) { return isLSItemInfoRecordFlagOn_defaultResult_(self, kLSItemInfoIsVolume, NO); }
// Packages count as directories; after the first test the second is a cache hit on the same
// string.
BOOL isDirectory(const NSString *self) { return isContainer(self) && !isVolume(self) ? YES : NO; }
// An item flagged both container and package is a directory but not a folder.
BOOL isFolder(const NSString *self) { return !isPackage(self) && !isVolume(self) && isContainer(self) ? YES : NO; }

}  // namespace FoundationsAdditions


PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "storeableDictionary", storeableDictionary);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithStoreableDictionary:resolveAliasFirst:",
                   initWithStoreableDictionary_resolveAliasFirst_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithStoreableDictionary:resolveAliasFirst:",
                         stringWithStoreableDictionary_resolveAliasFirst_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "getFSCatalogInfo:ofBitmap:", getFSCatalogInfo_ofBitmap_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "setFSCatalogInfo:ofBitmap:", setFSCatalogInfo_ofBitmap_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "getFSRef:", getFSRef_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithFSRef:", initWithFSRef_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithFSRef:", stringWithFSRef_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "getFSSpec:", getFSSpec_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithFSSpec:", initWithFSSpec_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithFSSpec:", stringWithFSSpec_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "aliasHandle", aliasHandle);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "aliasData", aliasData);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithAliasData:", initWithAliasData_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithAliasData:", stringWithAliasData_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "original", original);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "openResourceFork:", openResourceFork_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "initWithFindFolder:type:createFolder:",
                   initWithFindFolder_type_createFolder_);
PS_CATEGORY_CLASS_METHOD(NSString, FoundationsAdditions, "stringWithFindFolder:type:createFolder:",
                         stringWithFindFolder_type_createFolder_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "applicationOfRole:", applicationOfRole_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "launchWithLaunchFlags:", launchWithLaunchFlags_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "getLSItemInfoRecord:whichInfo:", getLSItemInfoRecord_whichInfo_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isLSItemInfoRecordFlagOn:defaultResult:",
                   isLSItemInfoRecordFlagOn_defaultResult_);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isAlias", isAlias);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isApplication", isApplication);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isContainer", isContainer);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isInvisible", isInvisible);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isPackage", isPackage);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isVolume", isVolume);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isDirectory", isDirectory);
PS_CATEGORY_METHOD(NSString, FoundationsAdditions, "isFolder", isFolder);
