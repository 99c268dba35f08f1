/* ProductLedger.h: the C interface of the ProductLedger bundle, the machine-wide product registry.
 *
 * A host loads ProductLedger.bundle/Contents/MacOS/ProductLedger with dlopen (or through
 * CFBundleGetFunctionPointerForName) and looks these names up; it never links the bundle. The
 * function-pointer types at the end of this file (<Function>Fn) are the types to cast the
 * looked-up addresses to. The registry is one XML property list, "com.talvo.MCA.plist", in the
 * local domain's preferences folder ($PLATFORM_LOCAL_DOMAIN/Library/Preferences): a root
 * dictionary of product keys, each an array of record dictionaries ("name", "region",
 * "language", "version", "information", optional "appinfo" {"path", "creator"}).
 *
 * Every operation loads the whole file, works on the loaded tree and saves the whole tree when
 * it changes it. One tree is kept between calls: the last one loaded for reading, handed out
 * again by the next read while the file's identity (device, inode, size, modification and
 * change times, as fstat gives them for the opened file) is unchanged, so that a count and a
 * read that follows it cost one parse. Any change of the file (a save by any process, an edit
 * in place), and every write of this process, is seen by the next call. The tree is released
 * after 2 s without use ($PLATFORM_REGISTRY_CACHE_IDLE_MS milliseconds; 0 keeps none) and
 * when the bundle is unloaded.
 *
 * Reads take no lock: a save replaces the file atomically (a crash leaves the old or the new
 * file), so one read is one snapshot and no writer can stop a reader. Operations that save
 * hold an exclusive lock on "com.talvo.MCA.plist.lock" beside the file from their load to the
 * end of their save; a writer waits for it at most $PLATFORM_REGISTRY_LOCK_TIMEOUT seconds
 * (default 30) and, when it cannot take it, saves nothing and returns its failure value. A
 * save refuses, writing nothing, a tree whose file changed (was replaced, created, removed or
 * modified) since the tree was loaded, and a tree whose load lost entries (duplicate keys,
 * integers out of range), so a writer never drops another writer's records or what it could
 * not read.
 *
 * Loading a registry that is absent creates nothing (no file, no folder): reads see no
 * records, and loads for writing start from an empty tree. An operation that saves makes the
 * missing folders (0755) when it takes the lock, and its save creates the file (0644). A
 * registry file larger than $PLATFORM_REGISTRY_MAX_SIZE bytes (default 256 MiB), a link or any
 * other non-regular file at its name, a file with a second name, and a folder on the way that
 * is a link or that other users may change are refused: such a registry does not load, no
 * operation replaces it, and reads and writes alike return their failure values.
 *
 * Every pointer argument may be NULL: the function then does nothing and returns its failure
 * value, unless its description says otherwise. Product keys and record names are C strings
 * converted in the encoding order below; records are matched by their "name" alone, exactly
 * (case-sensitive), and a record name must end within the 32-byte name field. Every record
 * buffer belongs to the caller; nothing is kept after a call returns. Results named "+1" are
 * new references the caller releases (CFRelease); "borrowed" ones it must not release. No C++
 * exception leaves an export: an internal failure gives the failure value.
 */
#ifndef PRODUCTLEDGER_PRODUCTLEDGER_H
#define PRODUCTLEDGER_PRODUCTLEDGER_H

#include <ProductSuiteVersion.h>

/* The version of this header and of the bundle built with it. */
#define PRODUCTLEDGER_VERSION PRODUCTSUITE_VERSION

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#endif

#if defined(__cplusplus)
#define PL_EXTERN_C_BEGIN extern "C" {
#define PL_EXTERN_C_END }
#else
#define PL_EXTERN_C_BEGIN
#define PL_EXTERN_C_END
#endif

#if defined(PL_BUILDING_PRODUCTLEDGER)
#define PL_EXPORT extern __attribute__((visibility("default")))
#else
#define PL_EXPORT extern
#endif

#if defined(__cplusplus)
#define PL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Records ---------------------------------------------------------------------------- */

/* One registry record as callers exchange it (56 bytes, no gaps).
 * In the file, region, language and version are each one 32-bit integer whose bytes, most
 * significant first, are the field's bytes in memory order ('4','2','0',0 is 0x34323000), and
 * information is stored as its value. */
typedef struct MCARec {
  char name[32];      /* zero-terminated, at most 31 bytes */
  char region[4];     /* region code characters, zero-padded */
  char language[4];   /* language code characters, zero-padded */
  char version[4];    /* major, minor, fix digit characters, then one more character or 0 */
  UInt32 information; /* flag word: bits 31, 30, 29 through the item selectors 3, 4, 5 */
  UInt8 reserved[8];  /* never read or written except by whole-record copies */
} MCARec;

/* One entry of MCARecAllRead and MCARecReadWithApp (88 bytes): the product key, then the record. */
typedef struct MCAKeyedRec {
  char key[32]; /* zero-terminated product key */
  MCARec rec;
} MCAKeyedRec;

/* The app-information block handed to MCARecWriteAppInfo (74 bytes, packed to 2 bytes):
 * the application's creator code as its four bytes, most significant first (so 'TvLf' is
 * 'T','v','L','f' in memory on every host), then the application's 70-byte FSSpec. */
#pragma pack(push, 2)
typedef struct MCAAppInfo {
  UInt8 creator[4];
  FSSpec application;
} MCAAppInfo;
#pragma pack(pop)

/* The search context that MCARecIsInstalled hands through CFURLEnumerateSubpaths to
 * CFURLIsSerchingApplication. */
typedef struct MCASearchContext {
  Boolean found;        /* starts false; set when a matching application is found */
  OSType creator;       /* creator code searched for */
  const MCARec *record; /* record whose version must match */
} MCASearchContext;

/* The shape of CFURLIsSerchingApplication: true to go on, false to stop. */
typedef Boolean (*MCASubpathCallback)(CFURLRef folder, CFStringRef subpath, void *context);

PL_STATIC_ASSERT(sizeof(FSSpec) == 70, "FSSpec is 70 bytes");
PL_STATIC_ASSERT(sizeof(MCARec) == 56, "MCARec is 56 bytes");
PL_STATIC_ASSERT(offsetof(MCARec, name) == 0, "MCARec.name at 0");
PL_STATIC_ASSERT(offsetof(MCARec, region) == 32, "MCARec.region at 32");
PL_STATIC_ASSERT(offsetof(MCARec, language) == 36, "MCARec.language at 36");
PL_STATIC_ASSERT(offsetof(MCARec, version) == 40, "MCARec.version at 40");
PL_STATIC_ASSERT(offsetof(MCARec, information) == 44, "MCARec.information at 44");
PL_STATIC_ASSERT(offsetof(MCARec, reserved) == 48, "MCARec.reserved at 48");
PL_STATIC_ASSERT(sizeof(MCAKeyedRec) == 88, "the all-read entry is 88 bytes");
PL_STATIC_ASSERT(offsetof(MCAKeyedRec, key) == 0, "entry key at 0");
PL_STATIC_ASSERT(offsetof(MCAKeyedRec, rec) == 32, "entry record at 32");
PL_STATIC_ASSERT(sizeof(MCAAppInfo) == 74, "the app-information block is 74 bytes");
PL_STATIC_ASSERT(offsetof(MCAAppInfo, creator) == 0, "creator at 0");
PL_STATIC_ASSERT(offsetof(MCAAppInfo, application) == 4, "application at 4");

/* Item selectors of MCARecItemRead and MCARecItemWrite. */
enum {
  kMCAItemRegion = 0,
  kMCAItemLanguage = 1,
  kMCAItemVersion = 2,
  kMCAItemBit31 = 3,
  kMCAItemBit30 = 4,
  kMCAItemBit29 = 5
};

PL_EXTERN_C_BEGIN

/* ---- Exported data ---------------------------------------------------------------------- */
/* Looked up with dlsym like the functions: (Boolean *)dlsym(handle, "gEnableLog"),
 * (const char *const *)dlsym(handle, "kReadPriorityProducts"). */

/* Diagnostics switch: while nonzero the library prints its diagnostics with NSLog. Starts 0;
 * MCADebug and MCAAutoDebug set it to 1 and nothing in the library sets it back; a host may
 * write it directly. */
PL_EXPORT Boolean gEnableLog;
/* The priority record's product keys and record names, tried pairwise in order:
 * {"Lumenfold", "Talvo Darkroom"} each. Read-only. */
PL_EXPORT const char *const kReadPriorityProducts[2];
PL_EXPORT const char *const kReadPriorityNames[2];

/* ---- Platform utilities ----------------------------------------------------------------- */
/* Thin wrappers for the registry's own use, exported for hosts too. Text is converted by
 * trying the system encoding, UTF-8, UTF-16 (256), then every encoding of
 * CFStringGetListOfAvailableEncodings in list order; the first that succeeds wins. None of
 * them takes the registry's lock or logs anything. */

/* The C string as a new string in the first encoding that accepts its bytes: +1, or NULL when
 * none does. */
PL_EXPORT CFStringRef CFStringCreateWithGenericCString(const char *cString);
/* Writes the string, zero-terminated, into buffer in the first encoding that fits it into
 * bufferSize bytes: true, or false (bufferSize <= 0, or no encoding fits it). */
PL_EXPORT Boolean CFStringGetGenericCString(CFStringRef string, char *buffer, CFIndex bufferSize);
/* The first direct C-string pointer the string offers in the encoding order: borrowed, valid
 * while the string lives unchanged; NULL when no encoding hands one out without copying. */
PL_EXPORT const char *CFStringGetGenericCStringPtr(CFStringRef string);
/* The code's four bytes, most significant first, as text: "TvLf" for 'TvLf'; a zero byte
 * ends the text early (0 gives ""). +1, or NULL when no encoding accepts the bytes. */
PL_EXPORT CFStringRef CFStringCreateWithOSType(OSType code);
/* Fills *ref for the item at the POSIX path (a non-ASCII path is converted to the file
 * system's UTF-8 bytes): true when the item exists, else false. */
PL_EXPORT Boolean CFStringGetFSRef(CFStringRef path, FSRef *ref);
/* Launch Services' information (whichInfo: kLSRequest... bits) on the item at the POSIX path:
 * true when the item exists and the information was read. The strings placed in *info
 * (extension, iconFileName) are +1 and belong to the caller. */
PL_EXPORT Boolean CFStringCopyItemInfoRecord(CFStringRef path, UInt32 whichInfo, LSItemInfoRecord *info);
/* The creator code of the item at the POSIX path as four-character text (as
 * CFStringCreateWithOSType makes it): +1, or NULL when the item's information cannot be read. */
PL_EXPORT CFStringRef CFStringCopyHFSCreator(CFStringRef path);
/* The POSIX path of the item the 70-byte FSSpec names: +1, or NULL when it names no existing
 * item. */
PL_EXPORT CFStringRef CFStringCreateWithFSSpec(const FSSpec *spec);
/* Reads and parses the XML property list fileName in folder, with mutable containers and
 * leaves when mutableTree: +1 (any property-list type), or NULL when the file cannot be read
 * or parsed. No size, link or lock checks: the registry itself is loaded with
 * MCARootCopyFromFile. */
PL_EXPORT CFPropertyListRef CFPropertyListCreateWithFileInURL(CFURLRef folder, CFStringRef fileName, Boolean mutableTree);
/* Replaces fileName in folder atomically with the XML form of plist: true when written. No
 * lock and no check of what the file holds: the registry itself is saved with
 * MCARootSaveToFile. */
PL_EXPORT Boolean CFPropertyListSaveToFileInURL(CFPropertyListRef plist, CFURLRef folder, CFStringRef fileName);
/* Whether itemName exists in folder: kCFBooleanTrue or kCFBooleanFalse (both borrowed), NULL
 * when the item's URL cannot be built. */
PL_EXPORT CFBooleanRef CFURLContainerIsExists(CFURLRef folder, CFStringRef itemName, Boolean isDirectory);
/* The folder FSFindFolder finds for domain and folderType (made when createFolder), with
 * subPath appended when given (it need not exist; if appending fails, the folder itself): +1,
 * or NULL when the folder is not found. subPath may be NULL. */
PL_EXPORT CFURLRef CFURLCreateFromFindFolder(SInt16 domain, OSType folderType, Boolean createFolder,
                                             CFStringRef subPath, Boolean subPathIsDirectory);
/* True when item's POSIX path begins with container's: a plain text prefix test, so
 * ".../X2/a" counts as inside ".../X". */
PL_EXPORT Boolean CFURLIsInURL(CFURLRef item, CFURLRef container);
/* True when the bundle at bundleURL has an identifier exactly equal (case-sensitive) to
 * identifier; false also when there is no bundle or no identifier. */
PL_EXPORT Boolean CFURLBundleIdentifierIsEqual(CFURLRef bundleURL, CFStringRef identifier);

/* ---- Record model, loading and saving, diagnostics ------------------------------------- */

/* Fills name, region, language, version and information of *record from a record dictionary
 * (reserved is not touched). Every field is attempted; one whose key is missing or mistyped
 * (a name not a string or over 31 bytes, a field not a number readable as 32 bits) keeps its
 * previous content. True only when all five were filled. */
PL_EXPORT Boolean MCARecSetValueFromDictionary(MCARec *record, CFDictionaryRef dict);
/* Sets "name", "region", "language", "version" and "information" of dict from *record; other
 * keys ("appinfo" included) are kept. A name that does not end within its field or that no
 * encoding accepts is left unset. True only when all five were set. */
PL_EXPORT Boolean CFDictionarySetValueFromMCARec(CFMutableDictionaryRef dict, const MCARec *record);
/* Copies all 56 bytes from source to destination (they may overlap); returns destination. Does
 * nothing when either is NULL (then returns destination, possibly NULL). */
PL_EXPORT MCARec *MCARecCopy(const MCARec *source, MCARec *destination);
/* True when key is "name", dict has a value for it, and that value equals the record's name
 * exactly (case-sensitive; the name must end within its field). Any other key gives false. */
PL_EXPORT Boolean MCARecIsEqualInKey(const MCARec *record, CFDictionaryRef dict, CFStringRef key);
/* A packed field's four bytes, most significant first, read as a decimal number after each
 * byte that is not '0'..'9' became '0': '4','2','0',0 gives 4200. 0xFFFFFFFF for NULL or a
 * number not readable as 32 bits. */
PL_EXPORT UInt32 MCANumberGetInteger(CFNumberRef number);
/* Whether reads may see the record: false only for a record named exactly "Talvo Darkroom"
 * whose "version" is a number reading (MCANumberGetInteger) below 4200; true for every other
 * record and for NULL. */
PL_EXPORT Boolean MCADictionaryIsValid(CFDictionaryRef dict);
/* Whether the record's recorded application still stands. No "appinfo" dictionary: true, with
 * *hasAppInfo = false. Otherwise *hasAppInfo = true, and true only when "path" and "creator"
 * are strings, an item exists at path and its creator code equals creator exactly. NULL dict
 * gives true and *hasAppInfo unwritten; hasAppInfo may be NULL. */
PL_EXPORT Boolean MCADictionaryIsValidAppInfo(CFDictionaryRef dict, Boolean *hasAppInfo);
/* Loads the registry: the root dictionary, +1 (CFRelease it), with mutable containers and
 * leaves when mutableTree (an immutable root is returned under the mutable type: never change
 * it; while the file is unchanged, later immutable loads return the same root, retained
 * again). Each mutable load makes a new tree. *fileExists is set true first, then false when
 * there is no registry file (or no folder); the load then creates nothing and returns a new
 * empty mutable root when mutableTree, NULL otherwise. NULL also for a registry that is refused (see above), unreadable, not a
 * property list or whose root is not a dictionary (*fileExists stays true). Takes no lock: the
 * library's writers hold it from this load to their save; a host that loads, changes and saves
 * a tree itself is guarded by MCARootSaveToFile's change check instead (load again and retry
 * when the save is refused). fileExists may be NULL. */
PL_EXPORT CFMutableDictionaryRef MCARootCopyFromFile(Boolean mutableTree, Boolean *fileExists);
/* Saves root over the registry file atomically (making missing folders; a new file is 0644,
 * an existing one keeps its mode), under the writers' lock, taken here when the calling thread
 * does not already hold it. True when written; the root then counts as loaded from the new
 * file, so it may be saved again. False, writing nothing, when the lock is not taken in time,
 * the folder is refused, the root came from MCARootCopyFromFile and the file changed since or
 * its load lost entries, the XML would exceed the size limit, or the write fails (a file the
 * caller may not write, a link at its name). A root not made by MCARootCopyFromFile is saved
 * without the change check. */
PL_EXPORT Boolean MCARootSaveToFile(CFDictionaryRef root);
/* The array under productKey in root: borrowed (it lives as long as root; mutable when root
 * was loaded mutable), or NULL when the key is absent, its value is not an array (left as it
 * is) or the key cannot be converted. With create, an absent key first gets a new empty array
 * (root must then be mutable). *containsKey is set true first, then whether root had the key;
 * it may be NULL. */
PL_EXPORT CFArrayRef MCARootGetArrayForName(CFDictionaryRef root, const char *productKey, Boolean create,
                                            Boolean *containsKey);
/* Sets gEnableLog to 1. */
PL_EXPORT void MCADebug(void);
/* Sets gEnableLog to 1 when it is 0 and the main bundle's Info.plist has "MCADebug" true (the
 * boolean kCFBooleanTrue); otherwise changes nothing. The public reads, writes and deletes
 * run it first (not the two cores, nor MCARecWriteAppInfo). */
PL_EXPORT void MCAAutoDebug(void);

/* ---- Reading ---------------------------------------------------------------------------- */
/* Reads take no lock and see one snapshot of the file. A read skips array elements that are
 * not dictionaries; the public reads also skip records MCADictionaryIsValid refuses and records
 * whose "appinfo" MCADictionaryIsValidAppInfo refuses ("hidden" records). */

/* The read engine, on one load: slots filled (0..count), or -1.
 * matchKey NULL (listing): fills slots in array order with the records that pass, at most
 * count. Otherwise (matching; only "name" ever matches) each slot's name selects the first
 * passing record of that name; a slot nothing matches keeps its content and is not counted.
 * usePriority: every record read takes region and language from the priority record (the
 * first of kReadPriorityProducts/Names found), when there is one. checkApplication and
 * validate: skip records MCADictionaryIsValidAppInfo or MCADictionaryIsValid refuse. ignored is
 * not used. -1 when productKey or records is NULL, count <= 0, the registry does not load (a
 * missing file included), the key has no array and missingIsError is set (0 when clear),
 * listing an empty array, or a selected record does not decode (earlier slots keep what was
 * read, the failing slot may be partly written). */
PL_EXPORT SInt32 MCARecArrayReadCore(const char *productKey, SInt32 count, MCARec *records, CFStringRef matchKey,
                                     SInt32 usePriority, SInt32 checkApplication, SInt32 ignored,
                                     SInt32 missingIsError, Boolean validate);
/* Reads the record named record->name under productKey into *record (all but reserved): 1
 * when the first such record that is not hidden was read, else 0 (none, no registry, or it does
 * not decode: then *record may be partly written). No lock. */
PL_EXPORT SInt32 MCARecRead(const char *productKey, MCARec *record);
/* The same operation as MCARecRead. */
PL_EXPORT SInt32 MCARecReadInstaller(const char *productKey, MCARec *record);
/* Reads, in array order, at most count records of productKey that are not hidden into
 * records: the number read, 0 when none passed, or -1 when the key is absent or its array
 * empty, the registry does not load (a missing file included), count <= 0, or a record does
 * not decode. No lock. */
PL_EXPORT SInt32 MCARecArrayRead(const char *productKey, SInt32 count, MCARec *records);
/* The same operation as MCARecArrayRead. */
PL_EXPORT SInt32 MCARecArrayReadInstaller(const char *productKey, SInt32 count, MCARec *records);
/* One field of the record named name, read as MCARecRead reads it, into the 4 bytes at value:
 * item kMCAItemRegion, kMCAItemLanguage, kMCAItemVersion copy the field; kMCAItemBit31, 30, 29
 * store that bit of information as a UInt32 0 or 1. 1 when written; 0 (value untouched) when
 * the record is not read, name does not fit 31 bytes (then nothing is loaded), or item > 5. */
PL_EXPORT SInt32 MCARecItemRead(const char *productKey, const char *name, UInt32 item, void *value);
/* The number of records under productKey that MCADictionaryIsValid accepts ("appinfo" is not
 * looked at, so hidden-application records count); 0 for NULL, no registry or no array. Never
 * negative. No lock. */
PL_EXPORT SInt32 MCARecGetCount(const char *productKey);
/* MCARecGetCount summed over every product key, from one load of the file; keys with no
 * direct C string or of 32 bytes or more are left out. 0 when there is no registry. */
PL_EXPORT SInt32 MCARecGetAllCount(void);
/* Reads every record of every product key that is not hidden, from one load of the file,
 * into entries (key zero-terminated, then the record), in the root dictionary's key order,
 * each key's records in array order; keys are left out as MCARecGetAllCount leaves them out.
 * Returns the number read (0 for an empty registry or one that does not load), or -1 when
 * maxCount <= 0, there is no registry file, a record does not decode, or the records do not fit
 * maxCount (entries are never written past maxCount; those written stay). No lock. */
PL_EXPORT SInt32 MCARecAllRead(SInt32 maxCount, MCAKeyedRec *entries);
/* Fills *entry with the product key (zero-padded) and the record named name, read as
 * MCARecRead reads it: 1 when it filled the entry, 0 otherwise (the entry is then untouched;
 * also when productKey or name does not fit 31 bytes). No lock. */
PL_EXPORT SInt32 MCARecReadWithApp(const char *productKey, const char *name, MCAKeyedRec *entry);
/* On a loaded root: decodes the first record named name under productKey into *record
 * (fields that do not decode keep their content; nothing is filtered): true when one was
 * found, else false. */
PL_EXPORT Boolean MCARootFindMCARecWithKeys(CFDictionaryRef root, const char *productKey, const char *name,
                                            MCARec *record);
/* Copies region and language of *priority into *record; nothing else changes. */
PL_EXPORT void MACRecCopyPriorityMember(MCARec *record, const MCARec *priority);

/* ---- Writing and deleting --------------------------------------------------------------- */
/* The operations that save hold the writers' lock from their load to the end of their save;
 * the lock not taken in time, a refused save (see MCARootSaveToFile) or a registry that does
 * not load gives the failure value, with nothing written. Product keys of 32 bytes or more are
 * not written. */

/* The write engine: for each record in order, updates the first record dictionary of the same
 * name under productKey (its five keys; "appinfo" stays) or appends a new one (so a name given
 * twice is appended, then updated). create: make the key's array when it is missing. Returns
 * the number written or updated (a record whose name does not end within its field or cannot
 * be converted is skipped and not counted); 0 when productKey or records is NULL, count <= 0,
 * the key does not fit 31 bytes, no record has a usable name, the key has no array and create
 * is 0 (nothing saved), or the load or the save fails. The tree is saved even when nothing
 * changed. */
PL_EXPORT SInt32 MCARecArrayWriteCore(const char *productKey, SInt32 count, const MCARec *records, SInt32 create);
/* MCARecArrayWriteCore with create set. */
PL_EXPORT SInt32 MCARecArrayWrite(const char *productKey, SInt32 count, const MCARec *records);
/* Writes one record (adds it, creating the key's array, or updates the record of its name,
 * keeping its "appinfo"): 1 when written, else 0. */
PL_EXPORT SInt32 MCARecWrite(const char *productKey, const MCARec *record);
/* Sets one field (items as MCARecItemRead; for the bits, the UInt32 at value nonzero sets the
 * bit, zero clears it) of the record named name, read and written under one hold of the lock.
 * The record is found also when reads hide it; when it is not found (or does not decode) a
 * record of that name with "    " in region, language and version and information 0 gets the
 * field and is appended, or replaces the undecodable one. 1 when written; 0 when item > 5, name
 * or productKey does not fit 31 bytes, productKey has no array yet (it is not created), or the
 * write fails. */
PL_EXPORT SInt32 MCARecItemWrite(const char *productKey, const char *name, UInt32 item, const void *value);
/* Records the application in *block (MCADictionarySetAppInfo) on the first record named name
 * under productKey: 1 when that record exists, took the block and the tree was saved; else 0
 * (also when productKey or name does not fit 31 bytes, or the key has no array, in which case
 * nothing is saved). The tree is saved even when no record matched. */
PL_EXPORT SInt32 MCARecWriteAppInfo(const char *productKey, const char *name, const MCAAppInfo *block);
/* On a loaded record dictionary: sets "appinfo" to {"path": the POSIX path of the block's
 * FSSpec, "creator": the block's creator as four characters}, replacing any earlier one. True
 * when set; false (dict unchanged) when the FSSpec names no existing item or a string cannot be
 * made. */
PL_EXPORT Boolean MCADictionarySetAppInfo(CFMutableDictionaryRef dict, const MCAAppInfo *block);
/* Appends a new record dictionary made from *record to array: true when appended; false
 * (array unchanged) when any of the five keys cannot be set. */
PL_EXPORT Boolean MCAArrayAppendMCARec(CFMutableArrayRef array, const MCARec *record);
/* Removes every record dictionary under productKey whose name matches one of the records'
 * names (only the names are used), then the key itself when its array is left empty: the
 * number removed, or 0 when the key is absent (nothing saved) or nothing matched (the tree is
 * still saved). -1 when productKey or records is NULL, count <= 0, the key cannot be converted
 * or its value is not an array, or the load or the save fails. A call where no name is usable removes nothing and
 * saves nothing (0, or -1 when the registry does not load or the value is not an array). */
PL_EXPORT SInt32 MCARecArrayDelete(const char *productKey, SInt32 count, const MCARec *records);
/* Removes every record named record->name under productKey: 1 when at least one was removed,
 * else 0 (failures included). */
PL_EXPORT SInt32 MCARecDelete(const char *productKey, const MCARec *record);
/* Removes productKey and all its records: the number of elements its array held (0 when the
 * key was absent or not an array), or -1 when productKey is NULL or cannot be converted, or
 * the load or the save fails. Always saves, so a missing registry is created with an empty
 * root. */
PL_EXPORT SInt32 MCARecAllDelete(const char *productKey);
/* On a loaded mutable root (nothing is saved, no lock): removes productKey; the number of
 * elements its array held (0 when absent or not an array), or -1 when the key cannot be
 * converted. */
PL_EXPORT SInt32 MCARootDeleteArrayForName(CFMutableDictionaryRef root, const char *productKey);

/* ---- Installed products and versions ---------------------------------------------------- */
/* These look at applications on disk, not at the registry file: no lock. */

/* Whether the product's application with the record's version is installed in the local
 * "Talvo Software" applications folder (not created; absent gives false at once). The creator
 * searched for is 'TdRm' for the key "Talvo Darkroom", 'TvLf' for any other key. Launch
 * Services' application for that creator counts when it lies in the folder (a text prefix
 * test) and MCARecIsEqualToCFURLBundle accepts it; otherwise the folder is walked with
 * CFURLEnumerateSubpaths and CFURLIsSerchingApplication. */
PL_EXPORT Boolean MCARecIsInstalled(const MCARec *record, const char *productKey);
/* MCASubpathCallback of that walk; context is an MCASearchContext. An item (subPath appended
 * to folder) that is an application package with the context's creator and
 * MCARecIsEqualToCFURLBundle's version sets context->found and returns false (stop); any other
 * item, or a NULL argument, returns true (go on). */
PL_EXPORT Boolean CFURLIsSerchingApplication(CFURLRef folder, CFStringRef subPath, void *context);
/* Calls the callback for every item below the folder, at any depth (paths relative to the
 * folder), in listing order: the number of items, or 0 when the callback stopped the walk, the
 * folder has no listing, or folder or callback is NULL. */
PL_EXPORT SInt32 CFURLEnumerateSubpaths(CFURLRef folder, MCASubpathCallback callback, void *context);
/* True when the upper 16 bits of CFURLBundleGetVersionNumber(bundleURL), as upper-case
 * hexadecimal without leading zeros, equal the digits of record->version ("421" for 4.2.1). A
 * bundle without a version (FFFF) never matches. */
PL_EXPORT Boolean MCARecIsEqualToCFURLBundle(const MCARec *record, CFURLRef bundleURL);
/* The bundle's version number from the first of CFBundleNumericVersion (a 32-bit number),
 * CFBundleVersion, CFBundleShortVersionString, CFBundleLongVersionString (through
 * CFStringGetMajorVersionInteger) that gives one; 0xFFFFFFFF when none does or there is no
 * bundle. */
PL_EXPORT UInt32 CFURLBundleGetVersionNumber(CFURLRef bundleURL);
/* The version text's digits from its first digit, up to two dots dropped (a one-digit major
 * gets a leading 0), read as eight hexadecimal digits zero-filled on the right: "4.2.1" gives
 * 0x04210000, "10.1" 0x10100000. Past eight digits the surplus (least significant) ones are
 * dropped. True with *result written; false (*result untouched) for a string without digits. */
PL_EXPORT Boolean CFStringGetMajorVersionInteger(CFStringRef version, UInt32 *result);
/* The digit characters of a 4-byte version field, in order, zero bytes skipped ('4',0,'2','0'
 * gives "420"): +1, the empty string when there are none, NULL for NULL. */
PL_EXPORT CFStringRef CFStringCreateWithVersionString(const char *versionField);
/* True when productKey is exactly "Talvo Darkroom" or "Lumenfold" and the record dictionary's
 * "name" is the same string exactly; false otherwise (no name, a name not a string). */
PL_EXPORT Boolean MCARecAndKeyIsCoreProduct(CFDictionaryRef dict, const char *productKey);

/* ---- Function-pointer types for dlsym ---------------------------------------------------- */
/* One per exported function, <Function>Fn, with the function's exact type: cast the looked-up
 * address to it, e.g. MCARecWriteFn write = (MCARecWriteFn)dlsym(handle, "MCARecWrite"); */

typedef CFStringRef (*CFStringCreateWithGenericCStringFn)(const char *cString);
typedef Boolean (*CFStringGetGenericCStringFn)(CFStringRef string, char *buffer, CFIndex bufferSize);
typedef const char *(*CFStringGetGenericCStringPtrFn)(CFStringRef string);
typedef CFStringRef (*CFStringCreateWithOSTypeFn)(OSType code);
typedef Boolean (*CFStringGetFSRefFn)(CFStringRef path, FSRef *ref);
typedef Boolean (*CFStringCopyItemInfoRecordFn)(CFStringRef path, UInt32 whichInfo, LSItemInfoRecord *info);
typedef CFStringRef (*CFStringCopyHFSCreatorFn)(CFStringRef path);
typedef CFStringRef (*CFStringCreateWithFSSpecFn)(const FSSpec *spec);
typedef CFPropertyListRef (*CFPropertyListCreateWithFileInURLFn)(CFURLRef folder, CFStringRef fileName,
                                                                 Boolean mutableTree);
typedef Boolean (*CFPropertyListSaveToFileInURLFn)(CFPropertyListRef plist, CFURLRef folder, CFStringRef fileName);
typedef CFBooleanRef (*CFURLContainerIsExistsFn)(CFURLRef folder, CFStringRef itemName, Boolean isDirectory);
typedef CFURLRef (*CFURLCreateFromFindFolderFn)(SInt16 domain, OSType folderType, Boolean createFolder,
                                                CFStringRef subPath, Boolean subPathIsDirectory);
typedef Boolean (*CFURLIsInURLFn)(CFURLRef item, CFURLRef container);
typedef Boolean (*CFURLBundleIdentifierIsEqualFn)(CFURLRef bundleURL, CFStringRef identifier);
typedef Boolean (*MCARecSetValueFromDictionaryFn)(MCARec *record, CFDictionaryRef dict);
typedef Boolean (*CFDictionarySetValueFromMCARecFn)(CFMutableDictionaryRef dict, const MCARec *record);
typedef MCARec *(*MCARecCopyFn)(const MCARec *source, MCARec *destination);
typedef Boolean (*MCARecIsEqualInKeyFn)(const MCARec *record, CFDictionaryRef dict, CFStringRef key);
typedef UInt32 (*MCANumberGetIntegerFn)(CFNumberRef number);
typedef Boolean (*MCADictionaryIsValidFn)(CFDictionaryRef dict);
typedef Boolean (*MCADictionaryIsValidAppInfoFn)(CFDictionaryRef dict, Boolean *hasAppInfo);
typedef CFMutableDictionaryRef (*MCARootCopyFromFileFn)(Boolean mutableTree, Boolean *fileExists);
typedef Boolean (*MCARootSaveToFileFn)(CFDictionaryRef root);
typedef CFArrayRef (*MCARootGetArrayForNameFn)(CFDictionaryRef root, const char *productKey, Boolean create,
                                               Boolean *containsKey);
typedef void (*MCADebugFn)(void);
typedef void (*MCAAutoDebugFn)(void);
typedef SInt32 (*MCARecArrayReadCoreFn)(const char *productKey, SInt32 count, MCARec *records, CFStringRef matchKey,
                                        SInt32 usePriority, SInt32 checkApplication, SInt32 ignored,
                                        SInt32 missingIsError, Boolean validate);
typedef SInt32 (*MCARecReadFn)(const char *productKey, MCARec *record);
typedef SInt32 (*MCARecReadInstallerFn)(const char *productKey, MCARec *record);
typedef SInt32 (*MCARecArrayReadFn)(const char *productKey, SInt32 count, MCARec *records);
typedef SInt32 (*MCARecArrayReadInstallerFn)(const char *productKey, SInt32 count, MCARec *records);
typedef SInt32 (*MCARecItemReadFn)(const char *productKey, const char *name, UInt32 item, void *value);
typedef SInt32 (*MCARecGetCountFn)(const char *productKey);
typedef SInt32 (*MCARecGetAllCountFn)(void);
typedef SInt32 (*MCARecAllReadFn)(SInt32 maxCount, MCAKeyedRec *entries);
typedef SInt32 (*MCARecReadWithAppFn)(const char *productKey, const char *name, MCAKeyedRec *entry);
typedef Boolean (*MCARootFindMCARecWithKeysFn)(CFDictionaryRef root, const char *productKey, const char *name,
                                               MCARec *record);
typedef void (*MACRecCopyPriorityMemberFn)(MCARec *record, const MCARec *priority);
typedef SInt32 (*MCARecArrayWriteCoreFn)(const char *productKey, SInt32 count, const MCARec *records, SInt32 create);
typedef SInt32 (*MCARecArrayWriteFn)(const char *productKey, SInt32 count, const MCARec *records);
typedef SInt32 (*MCARecWriteFn)(const char *productKey, const MCARec *record);
typedef SInt32 (*MCARecItemWriteFn)(const char *productKey, const char *name, UInt32 item, const void *value);
typedef SInt32 (*MCARecWriteAppInfoFn)(const char *productKey, const char *name, const MCAAppInfo *block);
typedef Boolean (*MCADictionarySetAppInfoFn)(CFMutableDictionaryRef dict, const MCAAppInfo *block);
typedef Boolean (*MCAArrayAppendMCARecFn)(CFMutableArrayRef array, const MCARec *record);
typedef SInt32 (*MCARecArrayDeleteFn)(const char *productKey, SInt32 count, const MCARec *records);
typedef SInt32 (*MCARecDeleteFn)(const char *productKey, const MCARec *record);
typedef SInt32 (*MCARecAllDeleteFn)(const char *productKey);
typedef SInt32 (*MCARootDeleteArrayForNameFn)(CFMutableDictionaryRef root, const char *productKey);
typedef Boolean (*MCARecIsInstalledFn)(const MCARec *record, const char *productKey);
typedef Boolean (*CFURLIsSerchingApplicationFn)(CFURLRef folder, CFStringRef subPath, void *context);
typedef SInt32 (*CFURLEnumerateSubpathsFn)(CFURLRef folder, MCASubpathCallback callback, void *context);
typedef Boolean (*MCARecIsEqualToCFURLBundleFn)(const MCARec *record, CFURLRef bundleURL);
typedef UInt32 (*CFURLBundleGetVersionNumberFn)(CFURLRef bundleURL);
typedef Boolean (*CFStringGetMajorVersionIntegerFn)(CFStringRef version, UInt32 *result);
typedef CFStringRef (*CFStringCreateWithVersionStringFn)(const char *versionField);
typedef Boolean (*MCARecAndKeyIsCoreProductFn)(CFDictionaryRef dict, const char *productKey);

PL_EXTERN_C_END

#endif
