/* ProductLedger.h: the C interface of the ProductLedger bundle, the machine-wide product registry.
 *
 * A host loads ProductLedger.bundle/Contents/MacOS/ProductLedger with dlopen (or through
 * CFBundleGetFunctionPointerForName) and looks these names up; it never links the bundle. The
 * registry is one XML property list, "com.talvo.MCA.plist", in the local domain's preferences
 * folder: a root dictionary of product keys, each an array of record dictionaries ("name",
 * "region", "language", "version", "information", optional "appinfo" {"path", "creator"}).
 *
 * Every operation loads the whole file, works on the loaded tree, saves the whole tree when it
 * changes it, and releases the tree before it returns. Operations that save hold an exclusive
 * lock on "com.talvo.MCA.plist.lock" beside the file from their load to the end of their save,
 * reads hold a shared lock while they load, and saves replace the file atomically, so callers in
 * any number of threads and processes never lose a record and never see a torn file.
 *
 * Every pointer argument may be NULL: the function then does nothing and returns its failure
 * value. Every record buffer belongs to the caller; nothing is kept after a call returns.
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

/* Diagnostics switch: while nonzero the library prints its diagnostics with NSLog. Starts 0;
 * MCADebug and MCAAutoDebug set it to 1; nothing in the library sets it back. */
PL_EXPORT Boolean gEnableLog;
/* Product keys and record names searched, pairwise, for the priority record:
 * {"Lumenfold", "Talvo Darkroom"}. */
PL_EXPORT const char *const kReadPriorityProducts[2];
PL_EXPORT const char *const kReadPriorityNames[2];

/* ---- Platform utilities ----------------------------------------------------------------- */
/* Text is converted by trying the system encoding, UTF-8, UTF-16 (256), then every encoding
 * of CFStringGetListOfAvailableEncodings in list order; the first that succeeds wins. */

PL_EXPORT CFStringRef CFStringCreateWithGenericCString(const char *cString);
PL_EXPORT Boolean CFStringGetGenericCString(CFStringRef string, char *buffer, CFIndex bufferSize);
PL_EXPORT const char *CFStringGetGenericCStringPtr(CFStringRef string);
/* "TvLf" for 'TvLf'; a zero byte inside the code ends the text early. */
PL_EXPORT CFStringRef CFStringCreateWithOSType(OSType code);
/* True when an FSRef could be made for the POSIX path (the item exists). */
PL_EXPORT Boolean CFStringGetFSRef(CFStringRef path, FSRef *ref);
PL_EXPORT Boolean CFStringCopyItemInfoRecord(CFStringRef path, UInt32 whichInfo, LSItemInfoRecord *info);
PL_EXPORT CFStringRef CFStringCopyHFSCreator(CFStringRef path);
PL_EXPORT CFStringRef CFStringCreateWithFSSpec(const FSSpec *spec);
PL_EXPORT CFPropertyListRef CFPropertyListCreateWithFileInURL(CFURLRef folder, CFStringRef fileName, Boolean mutableTree);
PL_EXPORT Boolean CFPropertyListSaveToFileInURL(CFPropertyListRef plist, CFURLRef folder, CFStringRef fileName);
/* kCFBooleanTrue, kCFBooleanFalse (both borrowed) or NULL when the URL cannot be built. */
PL_EXPORT CFBooleanRef CFURLContainerIsExists(CFURLRef folder, CFStringRef itemName, Boolean isDirectory);
PL_EXPORT CFURLRef CFURLCreateFromFindFolder(SInt16 domain, OSType folderType, Boolean createFolder,
                                             CFStringRef subPath, Boolean subPathIsDirectory);
/* A plain text prefix test of the two POSIX paths. */
PL_EXPORT Boolean CFURLIsInURL(CFURLRef item, CFURLRef container);
PL_EXPORT Boolean CFURLBundleIdentifierIsEqual(CFURLRef bundleURL, CFStringRef identifier);

/* ---- Record model, loading and saving, diagnostics ------------------------------------- */

PL_EXPORT Boolean MCARecSetValueFromDictionary(MCARec *record, CFDictionaryRef dict);
PL_EXPORT Boolean CFDictionarySetValueFromMCARec(CFMutableDictionaryRef dict, const MCARec *record);
/* Copies all 56 bytes from source to destination; returns the destination. */
PL_EXPORT MCARec *MCARecCopy(const MCARec *source, MCARec *destination);
PL_EXPORT Boolean MCARecIsEqualInKey(const MCARec *record, CFDictionaryRef dict, CFStringRef key);
PL_EXPORT UInt32 MCANumberGetInteger(CFNumberRef number);
PL_EXPORT Boolean MCADictionaryIsValid(CFDictionaryRef dict);
PL_EXPORT Boolean MCADictionaryIsValidAppInfo(CFDictionaryRef dict, Boolean *hasAppInfo);
PL_EXPORT CFMutableDictionaryRef MCARootCopyFromFile(Boolean mutableTree, Boolean *fileExists);
PL_EXPORT Boolean MCARootSaveToFile(CFDictionaryRef root);
PL_EXPORT CFArrayRef MCARootGetArrayForName(CFDictionaryRef root, const char *productKey, Boolean create,
                                            Boolean *containsKey);
PL_EXPORT void MCADebug(void);
PL_EXPORT void MCAAutoDebug(void);

/* ---- Reading ---------------------------------------------------------------------------- */

/* The read engine: slots filled (0..count) or -1. matchKey NULL lists, otherwise each slot's
 * name selects its record. */
PL_EXPORT SInt32 MCARecArrayReadCore(const char *productKey, SInt32 count, MCARec *records, CFStringRef matchKey,
                                     SInt32 usePriority, SInt32 checkApplication, SInt32 ignored,
                                     SInt32 missingIsError, Boolean validate);
PL_EXPORT SInt32 MCARecRead(const char *productKey, MCARec *record);
PL_EXPORT SInt32 MCARecReadInstaller(const char *productKey, MCARec *record);
PL_EXPORT SInt32 MCARecArrayRead(const char *productKey, SInt32 count, MCARec *records);
PL_EXPORT SInt32 MCARecArrayReadInstaller(const char *productKey, SInt32 count, MCARec *records);
PL_EXPORT SInt32 MCARecItemRead(const char *productKey, const char *name, UInt32 item, void *value);
PL_EXPORT SInt32 MCARecGetCount(const char *productKey);
PL_EXPORT SInt32 MCARecGetAllCount(void);
/* Reads every record of every product key from one load of the file into at most maxCount
 * entries. Returns the number read, 0, or -1; -1 also when the records do not fit. */
PL_EXPORT SInt32 MCARecAllRead(SInt32 maxCount, MCAKeyedRec *entries);
/* Fills the entry with the product key and the record named name, read as MCARecRead reads
 * it; 1 when it filled the entry, 0 otherwise (the entry is then untouched). */
PL_EXPORT SInt32 MCARecReadWithApp(const char *productKey, const char *name, MCAKeyedRec *entry);
PL_EXPORT Boolean MCARootFindMCARecWithKeys(CFDictionaryRef root, const char *productKey, const char *name,
                                            MCARec *record);
/* Copies region and language of the priority record into the record. */
PL_EXPORT void MACRecCopyPriorityMember(MCARec *record, const MCARec *priority);

/* ---- Writing and deleting --------------------------------------------------------------- */

PL_EXPORT SInt32 MCARecArrayWriteCore(const char *productKey, SInt32 count, const MCARec *records, SInt32 create);
PL_EXPORT SInt32 MCARecArrayWrite(const char *productKey, SInt32 count, const MCARec *records);
PL_EXPORT SInt32 MCARecWrite(const char *productKey, const MCARec *record);
PL_EXPORT SInt32 MCARecItemWrite(const char *productKey, const char *name, UInt32 item, const void *value);
PL_EXPORT SInt32 MCARecWriteAppInfo(const char *productKey, const char *name, const MCAAppInfo *block);
PL_EXPORT Boolean MCADictionarySetAppInfo(CFMutableDictionaryRef dict, const MCAAppInfo *block);
PL_EXPORT Boolean MCAArrayAppendMCARec(CFMutableArrayRef array, const MCARec *record);
PL_EXPORT SInt32 MCARecArrayDelete(const char *productKey, SInt32 count, const MCARec *records);
PL_EXPORT SInt32 MCARecDelete(const char *productKey, const MCARec *record);
PL_EXPORT SInt32 MCARecAllDelete(const char *productKey);
PL_EXPORT SInt32 MCARootDeleteArrayForName(CFMutableDictionaryRef root, const char *productKey);

/* ---- Installed products and versions ---------------------------------------------------- */

PL_EXPORT Boolean MCARecIsInstalled(const MCARec *record, const char *productKey);
PL_EXPORT Boolean CFURLIsSerchingApplication(CFURLRef folder, CFStringRef subPath, void *context);
/* Calls the callback for every item below the folder; the number of items, or 0 when the
 * callback stopped the walk or the folder has no listing. */
PL_EXPORT SInt32 CFURLEnumerateSubpaths(CFURLRef folder, MCASubpathCallback callback, void *context);
PL_EXPORT Boolean MCARecIsEqualToCFURLBundle(const MCARec *record, CFURLRef bundleURL);
/* 0xFFFFFFFF when the bundle has no usable version. */
PL_EXPORT UInt32 CFURLBundleGetVersionNumber(CFURLRef bundleURL);
/* "4.2.1" gives 0x04210000. False for a string without digits; past eight digits the
 * surplus (least significant) digits are dropped. */
PL_EXPORT Boolean CFStringGetMajorVersionInteger(CFStringRef version, UInt32 *result);
/* The digit characters of a 4-byte version field: '4',0,'2','0' gives "420". */
PL_EXPORT CFStringRef CFStringCreateWithVersionString(const char *versionField);
PL_EXPORT Boolean MCARecAndKeyIsCoreProduct(CFDictionaryRef dict, const char *productKey);

PL_EXTERN_C_END

#endif
