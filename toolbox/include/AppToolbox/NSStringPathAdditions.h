// NSStringPathAdditions.h: strings that hold a POSIX path and act on the item it names
// (category FoundationsAdditions on NSString). See Additions.h for how the operations are
// reached.
//
// The receiver is the path. Object results are pooled; the alias handle of aliasHandle and
// the strings getLSItemInfoRecord:whichInfo: leaves in the caller's record are the caller's.
// Initialisers answer the receiver, or release it and answer nil; the class factories
// (stringWith...) allocate an instance of the class they are sent to and answer it pooled.
//
// Tilde: aliasHandle (and aliasData, storeableDictionary), openResourceFork:, the existence
// and permission tests, open, show, remove and createEmptyFile expand a leading "~" first;
// createDirectories and createCopyOfPath: expand it in every step; all other operations
// take the path as it is, so pass them absolute paths.
//
// Item kinds come from Launch Services through a one-entry cache keyed by the string object
// (gLSLatestLSSelf in AppToolbox.h): repeated tests on one object cost one query and are not
// refreshed until another object has been asked; an object freed and a new one at the same
// address never share an answer. The cache is not locked: use the item-kind tests (and
// original, subfilepaths, logicalSize) from one thread at a time.
#pragma once

#include <AppToolbox/Additions.h>
#include <CoreServices/Aliases.h>
#include <CoreServices/CoreServices.h>

namespace FoundationsAdditions {

// ---- Storeable form -----------------------------------------------------------------------

// {"Path": the path with the home folder abbreviated to "~", "Alias": the bytes of an alias
// record of the item}, a dictionary a host can keep in a property list; nil when no alias can
// be made (the item does not exist). Reported.
APPTOOLBOX_OPERATION NSDictionary *storeableDictionary(const NSString *self)
    APPTOOLBOX_SENDS(NSDictionary *, self, "storeableDictionary")

// Reads a storeable dictionary back. The alias is always resolved; the stored "Path" (tilde
// expanded for the reader) counts only when an item exists there. Alias first: the alias's
// item, else the stored path; path first: the stored path, else the alias's item. Neither
// (or a nil dictionary): the receiver is released and the answer is nil.
APPTOOLBOX_OPERATION NSString *initWithStoreableDictionary_resolveAliasFirst_(NSString *self, const NSDictionary *dict,
                                                                              BOOL aliasFirst)
    APPTOOLBOX_SENDS(NSString *, self, "initWithStoreableDictionary:resolveAliasFirst:", dict, aliasFirst)
APPTOOLBOX_OPERATION NSString *stringWithStoreableDictionary_resolveAliasFirst_(const NSClass *cls,
                                                                                const NSDictionary *dict,
                                                                                BOOL aliasFirst)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithStoreableDictionary:resolveAliasFirst:", dict, aliasFirst)

// ---- Catalog information ------------------------------------------------------------------

// Clears the record, then fills the fields the bitmap selects. NO for NULL or no item.
APPTOOLBOX_OPERATION BOOL getFSCatalogInfo_ofBitmap_(const NSString *self, FSCatalogInfo *info, UInt32 bitmap)
    APPTOOLBOX_SENDS(BOOL, self, "getFSCatalogInfo:ofBitmap:", info, bitmap)
// Sets the settable fields the bitmap selects. NO for NULL or no item.
APPTOOLBOX_OPERATION BOOL setFSCatalogInfo_ofBitmap_(const NSString *self, const FSCatalogInfo *info, UInt32 bitmap)
    APPTOOLBOX_SENDS(BOOL, self, "setFSCatalogInfo:ofBitmap:", info, bitmap)

// ---- File references, specifications and aliases ------------------------------------------

// The reference of the existing item at the path. NO for NULL or no item.
APPTOOLBOX_OPERATION BOOL getFSRef_(const NSString *self, FSRef *ref) APPTOOLBOX_SENDS(BOOL, self, "getFSRef:", ref)
// The path of a reference (up to 1,024 bytes); nil for NULL or a reference that names nothing.
APPTOOLBOX_OPERATION NSString *initWithFSRef_(NSString *self, const FSRef *ref)
    APPTOOLBOX_SENDS(NSString *, self, "initWithFSRef:", ref)
APPTOOLBOX_OPERATION NSString *stringWithFSRef_(const NSClass *cls, const FSRef *ref)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithFSRef:", ref)

// The item's file specification. NO for NULL or no item.
APPTOOLBOX_OPERATION BOOL getFSSpec_(const NSString *self, FSSpec *spec) APPTOOLBOX_SENDS(BOOL, self, "getFSSpec:", spec)
APPTOOLBOX_OPERATION NSString *initWithFSSpec_(NSString *self, const FSSpec *spec)
    APPTOOLBOX_SENDS(NSString *, self, "initWithFSSpec:", spec)
APPTOOLBOX_OPERATION NSString *stringWithFSSpec_(const NSClass *cls, const FSSpec *spec)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithFSSpec:", spec)

// A new alias of the item (the caller disposes of it with DisposeHandle); NULL when there is
// no item.
APPTOOLBOX_OPERATION AliasHandle aliasHandle(const NSString *self) APPTOOLBOX_SENDS(AliasHandle, self, "aliasHandle")
// The bytes of that alias, or nil.
APPTOOLBOX_OPERATION NSData *aliasData(const NSString *self) APPTOOLBOX_SENDS(NSData *, self, "aliasData")
// The path of the item that alias bytes find (renamed or moved since, it is still found);
// nil for nil, bytes that are not an alias record, or an item that cannot be found.
APPTOOLBOX_OPERATION NSString *initWithAliasData_(NSString *self, const NSData *data)
    APPTOOLBOX_SENDS(NSString *, self, "initWithAliasData:", data)
APPTOOLBOX_OPERATION NSString *stringWithAliasData_(const NSClass *cls, const NSData *data)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithAliasData:", data)

// The final target of the alias file (symbolic link or Finder alias file, chains followed)
// the receiver names; nil when it is no alias file or its target cannot be found.
APPTOOLBOX_OPERATION NSString *original(const NSString *self) APPTOOLBOX_SENDS(NSString *, self, "original")

// Opens the item's resource fork as the current resource file (writing: created when
// missing, read and write); its reference number, or -1.
APPTOOLBOX_OPERATION SInt16 openResourceFork_(const NSString *self, BOOL forWriting)
    APPTOOLBOX_SENDS(SInt16, self, "openResourceFork:", forWriting)

// ---- Special folders ----------------------------------------------------------------------

// The path of the folder FSFindFolder finds (created when asked and missing), or nil.
APPTOOLBOX_OPERATION NSString *initWithFindFolder_type_createFolder_(NSString *self, SInt16 domain, ::OSType type,
                                                                     BOOL create)
    APPTOOLBOX_SENDS(NSString *, self, "initWithFindFolder:type:createFolder:", domain, type, create)
APPTOOLBOX_OPERATION NSString *stringWithFindFolder_type_createFolder_(const NSClass *cls, SInt16 domain,
                                                                       ::OSType type, BOOL create)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithFindFolder:type:createFolder:", domain, type, create)

// ---- Launch Services ----------------------------------------------------------------------

// The path of the application that opens the item in the roles (kLSRolesViewer, ...), or nil.
APPTOOLBOX_OPERATION NSString *applicationOfRole_(const NSString *self, UInt32 roles)
    APPTOOLBOX_SENDS(NSString *, self, "applicationOfRole:", roles)
// Launches the application at the path (or opens the item in its application) with the
// launch flags; YES when that succeeded.
APPTOOLBOX_OPERATION BOOL launchWithLaunchFlags_(const NSString *self, UInt32 flags)
    APPTOOLBOX_SENDS(BOOL, self, "launchWithLaunchFlags:", flags)
// Clears the record and fills what whichInfo requests; strings left in it are the caller's.
// NO for NULL or no item (the record then holds no strings).
APPTOOLBOX_OPERATION BOOL getLSItemInfoRecord_whichInfo_(const NSString *self, LSItemInfoRecord *record,
                                                         UInt32 whichInfo)
    APPTOOLBOX_SENDS(BOOL, self, "getLSItemInfoRecord:whichInfo:", record, whichInfo)
// YES when every bit of mask is set in the item's flags (mask 0: YES); the default when the
// flags cannot be fetched.
APPTOOLBOX_OPERATION BOOL isLSItemInfoRecordFlagOn_defaultResult_(const NSString *self, UInt32 mask,
                                                                  BOOL defaultResult)
    APPTOOLBOX_SENDS(BOOL, self, "isLSItemInfoRecordFlagOn:defaultResult:", mask, defaultResult)

// Item kinds; NO for a missing item.
APPTOOLBOX_OPERATION BOOL isAlias(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isAlias")
APPTOOLBOX_OPERATION BOOL isApplication(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isApplication")
// Folders, packages and volumes.
APPTOOLBOX_OPERATION BOOL isContainer(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isContainer")
APPTOOLBOX_OPERATION BOOL isInvisible(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isInvisible")
APPTOOLBOX_OPERATION BOOL isPackage(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isPackage")
APPTOOLBOX_OPERATION BOOL isVolume(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isVolume")
// Folders and packages, not volumes.
APPTOOLBOX_OPERATION BOOL isDirectory(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isDirectory")
// Plain folders only.
APPTOOLBOX_OPERATION BOOL isFolder(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isFolder")

// ---- Path text ----------------------------------------------------------------------------

// Orders paths by depth, then by text (compare:): -1, 0 or 1; 2147483647 against nil.
APPTOOLBOX_OPERATION int compareAsPath_(const NSString *self, const NSString *other)
    APPTOOLBOX_SENDS(int, self, "compareAsPath:", other)
// The name the user sees for the item.
APPTOOLBOX_OPERATION NSString *displayName(const NSString *self) APPTOOLBOX_SENDS(NSString *, self, "displayName")
// The colon-separated path with the volume's name first, or nil.
APPTOOLBOX_OPERATION NSString *HFSPath(const NSString *self) APPTOOLBOX_SENDS(NSString *, self, "HFSPath")
// The number of path elements, the root of an absolute path counting as one ("/a/b": 3).
APPTOOLBOX_OPERATION UInt32 pathComponentsCount(const NSString *self)
    APPTOOLBOX_SENDS(UInt32, self, "pathComponentsCount")

// ---- Tests (tilde expanded) ---------------------------------------------------------------

APPTOOLBOX_OPERATION BOOL exists(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "exists")
// YES only for an existing directory.
APPTOOLBOX_OPERATION BOOL existsDirectory(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "existsDirectory")
APPTOOLBOX_OPERATION BOOL isReadableFile(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isReadableFile")
APPTOOLBOX_OPERATION BOOL isWritableFile(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isWritableFile")
APPTOOLBOX_OPERATION BOOL isExecutableFile(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isExecutableFile")
APPTOOLBOX_OPERATION BOOL isDeletableFile(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "isDeletableFile")

// ---- Acting on the item -------------------------------------------------------------------

// Opens the item in the application assigned to it; an application is launched.
APPTOOLBOX_OPERATION BOOL open(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "open")
// Reveals the item in the desktop's file viewer.
APPTOOLBOX_OPERATION BOOL show(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "show")
// Removes the item, a folder with everything in it (a symbolic link itself, never what it
// points at). Never removes "/", the home folder or a folder that holds it, however the path
// reaches them.
APPTOOLBOX_OPERATION BOOL remove(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "remove")
// Creates this one directory (its parent must exist); YES when a directory is already there,
// NO when something else is.
APPTOOLBOX_OPERATION BOOL createDirectory(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "createDirectory")
// Creates every missing directory along the path; YES for "". Directories made before a
// failure stay. Reported.
APPTOOLBOX_OPERATION BOOL createDirectories(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "createDirectories")
// Copies the item (a folder with everything in it) to destination, creating its parent
// folders and replacing what is there. The copy is made beside the destination and then
// put in its place, so a failed copy leaves the destination as it was. Refuses the
// destinations remove refuses.
APPTOOLBOX_OPERATION BOOL createCopyOfPath_(const NSString *self, const NSString *destination)
    APPTOOLBOX_SENDS(BOOL, self, "createCopyOfPath:", destination)
// Creates an empty file, or empties an existing one.
APPTOOLBOX_OPERATION BOOL createEmptyFile(const NSString *self) APPTOOLBOX_SENDS(BOOL, self, "createEmptyFile")
// The visible files below the folder, relative to it, in listing order: files, alias files
// and packages (each one entry, without its contents); plain folders left out, their files
// listed. Empty when nothing can be listed.
APPTOOLBOX_OPERATION NSMutableArray *subfilepaths(const NSString *self)
    APPTOOLBOX_SENDS(NSMutableArray *, self, "subfilepaths")

// ---- Size and the temporary folder --------------------------------------------------------

// Data plus resource fork bytes of the item, or of everything inside a container (invisible
// items and package contents included); 0 when unreadable.
APPTOOLBOX_OPERATION UInt64 logicalSize(const NSString *self) APPTOOLBOX_SENDS(UInt64, self, "logicalSize")
APPTOOLBOX_OPERATION NSNumber *logicalSizeNumber(const NSString *self)
    APPTOOLBOX_SENDS(NSNumber *, self, "logicalSizeNumber")
// The application's own folder in the user's temporary folder (named after the main bundle's
// identifier, else its executable), created when missing; nil when it cannot be made.
// Always an immutable string. Reported.
APPTOOLBOX_OPERATION NSString *stringWithApplicationTemporary(const NSClass *cls)
    APPTOOLBOX_SENDS(NSString *, cls, "stringWithApplicationTemporary")

}  // namespace FoundationsAdditions
