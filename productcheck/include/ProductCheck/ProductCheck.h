/* ProductCheck.h: the C interface of the ProductCheck bundle, an installer's questions about
 * the product it is about to install.
 *
 * A host loads ProductCheck.bundle/Contents/MacOS/ProductCheck with dlopen (or through
 * CFBundleGetFunctionPointerForName) and looks these names up; it never links the bundle. The
 * function-pointer types at the end of this file (<Function>Fn) are the types to cast the
 * looked-up addresses to.
 *
 * ProductCheck keeps no registry of its own: it binds the ProductLedger bundle at run time,
 * from "ProductLedger.bundle" in the folder that holds the host's executable (the main
 * bundle's executable folder: X.app/Contents/MacOS for a host inside X.app, else the folder of
 * the program itself), never from beside ProductCheck. Until that folder holds the bundle
 * every export fails; once found, the bundle stays bound for the life of the process.
 *
 * Every pointer argument may be NULL (the minimum version of ChkVersionProduct is optional);
 * the export then does nothing and returns 0. A product key or record name that does not fit
 * its 32-byte field together with its terminator is refused with 0. Out-parameters are written
 * only as each export's description says, so a host can preset them and tell "not written"
 * from any value.
 *
 * Example: may "Lumenfold" 4.2.1 for the USA in English be installed?
 *
 *     product_info target = {0};
 *     strcpy(target.key, "Lumenfold");
 *     strcpy(target.name, "Lumenfold");
 *     memcpy(target.region, "USA", 4);
 *     memcpy(target.language, "en", 3);
 *     memcpy(target.version, "421", 4);
 *     product_info installed;
 *     SInt32 code;
 *     if (!ChkVersionProduct(&target, "400", &installed, &code)) ... explain code ...
 */
#ifndef PRODUCTCHECK_PRODUCTCHECK_H
#define PRODUCTCHECK_PRODUCTCHECK_H

#include <ProductSuiteVersion.h>

/* The version of this header and of the bundle built with it. */
#define PRODUCTCHECK_VERSION PRODUCTSUITE_VERSION

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#endif

#if defined(__cplusplus)
#define PC_EXTERN_C_BEGIN extern "C" {
#define PC_EXTERN_C_END }
#define PC_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PC_EXTERN_C_BEGIN
#define PC_EXTERN_C_END
#define PC_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(PC_BUILDING_PRODUCTCHECK)
#define PC_EXPORT extern __attribute__((visibility("default")))
#else
#define PC_EXPORT extern
#endif

/* ProductLedger's 56-byte registry record (ProductLedger/ProductLedger.h) and the platform's
 * 70-byte file specification (CoreServices/Files.h); only pointers to them appear here. */
struct MCARec;
struct FSSpec;

/* ---- The product description ------------------------------------------------------------ */

/* A product as an installer describes it (88 bytes, no gaps). */
typedef struct product_info {
  char key[32];      /* product key (the registry's root key), zero-terminated */
  char name[32];     /* record name, zero-terminated */
  char region[4];    /* region characters; the checks compare the first three */
  char language[4];  /* language characters; the checks compare the first two */
  char version[4];   /* major, minor, fix (each compared as a signed byte), then one more */
  UInt32 flags;      /* the record's information word; bits 31, 27, 26 steer the language check */
  UInt8 reserved[8]; /* never written by the conversions; callers fill it with zeros */
} product_info;

PC_STATIC_ASSERT(sizeof(product_info) == 88, "product_info is 88 bytes");
PC_STATIC_ASSERT(offsetof(product_info, key) == 0, "product_info.key at 0");
PC_STATIC_ASSERT(offsetof(product_info, name) == 32, "product_info.name at 32");
PC_STATIC_ASSERT(offsetof(product_info, region) == 64, "product_info.region at 64");
PC_STATIC_ASSERT(offsetof(product_info, language) == 68, "product_info.language at 68");
PC_STATIC_ASSERT(offsetof(product_info, version) == 72, "product_info.version at 72");
PC_STATIC_ASSERT(offsetof(product_info, flags) == 76, "product_info.flags at 76");
PC_STATIC_ASSERT(offsetof(product_info, reserved) == 80, "product_info.reserved at 80");

/* Flag bits of product_info.flags that the language check looks at. */
#define kProductFlagNoCrossNameCheck 0x80000000u /* bit 31: two differently named records that both carry it are not compared */
#define kProductFlagSkipRegion 0x08000000u       /* bit 27: differently named records skip the region comparison */
#define kProductFlagSkipLanguage 0x04000000u     /* bit 26: differently named records skip the language comparison */

/* ---- Result codes ----------------------------------------------------------------------- */

/* Version codes (Core_ChkVersionProduct and the version checks). */
enum {
  kProductVersionNotRegistered = 0,  /* no record has the target's key and name */
  kProductVersionSame = 1,           /* major, minor and fix all equal */
  kProductVersionOlderMajor = 256,   /* the registered major is newer */
  kProductVersionOlderMinor = 512,   /* majors equal, the registered minor is newer */
  kProductVersionOlderFix = 1024,    /* majors and minors equal, the registered fix is newer */
  kProductVersionNewerMajor = 4096,  /* the target's major is newer */
  kProductVersionNewerMinor = 8192,  /* majors equal, the target's minor is newer */
  kProductVersionNewerFix = 16384,   /* majors and minors equal, the target's fix is newer */
  kProductVersionDowngradeMask = 1792 /* any of these bits: installing would go back */
};

/* Language codes (Core_ChkLanguageProduct and the language checks). */
enum {
  kProductLanguageNone = 0,            /* no conflict (the last entry was not compared) */
  kProductLanguageCompared = 2,        /* no conflict (the last entry was compared) */
  kProductLanguageRegionDiffers = 16,  /* the first three region bytes differ */
  kProductLanguageLanguageDiffers = 32, /* the first two language bytes differ */
  kProductLanguageBothDiffer = 48
};

PC_EXTERN_C_BEGIN

/* ---- Checks ----------------------------------------------------------------------------- */

/* Is the target's own record registered, and with which version? Reads the record named
 * target->name under target->key. Stores 0 in *code first. Not registered (or hidden from
 * reads): returns 1, *installed untouched. Registered: *installed receives the record,
 * *code its version code; returns 0 when the registered version is newer, or when minimum
 * is given and the registered version, compared as text over at most 4 bytes, is below it. */
PC_EXPORT SInt32 ChkVersionProduct(const product_info *target, const char *minimum, product_info *installed,
                                   SInt32 *code);
/* The same comparison over every record of the target's key, all of which must be readable:
 * none registered stores 0 and returns 1; a read that returns fewer records than the count
 * returns 0 with *code unwritten. */
PC_EXPORT SInt32 ChkVersionRelatedProduct(const product_info *target, product_info *installed, SInt32 *code);
/* Over every record of every key (only the target's key and name can match); stores 0 in
 * *code first. */
PC_EXPORT SInt32 ChkVersionOtherProduct(const product_info *target, product_info *installed, SInt32 *code);
/* Region and language against the records of the target's key: 1 for the codes 0 and 2,
 * 0 for 16, 32 and 48 (with *conflict holding the clashing record). */
PC_EXPORT SInt32 ChkLanguageRelatedProduct(const product_info *target, product_info *conflict, SInt32 *code);
/* The same against the records of every key. */
PC_EXPORT SInt32 ChkLanguageOtherProduct(const product_info *target, product_info *conflict, SInt32 *code);

/* ---- The product's registry entry ------------------------------------------------------- */

/* Reads the record named name under key, as the registry's own record read sees it, into
 * *info (the key field set to key). The bound reader's result (1), or 0; *info is written only
 * on success. */
PC_EXPORT SInt32 ReadProductInfo(const char *key, const char *name, product_info *info);
/* Registers *info (adds it, or updates the record of the same name, keeping its recorded
 * application). *previous receives the record registered before, when there was one. The
 * registry's write result: 1 when the record was written. */
PC_EXPORT SInt32 WriteProductInfo(const product_info *info, product_info *previous);
/* Removes every record named name under key: 1 when at least one was removed. */
PC_EXPORT SInt32 DeleteProductInfo(const char *key, const char *name);
/* Records the product's installed application (its file specification) and its creator code
 * on the record named name under key. *creator is the code as a number ('TvLf'); the registry
 * stores it as those four characters. 1 on success, else 0. */
PC_EXPORT SInt32 WriteProductPath(const char *key, const char *name, const struct FSSpec *application,
                                  const OSType *creator);

/* ---- The comparison engines ------------------------------------------------------------- */

/* The version code of the target against the first entry of list with the target's key and
 * name (copied whole to *out); 0 with *out untouched when none matches or count <= 0. The mode
 * is not used. */
PC_EXPORT SInt32 Core_ChkVersionProduct(const product_info *target, const product_info *list, SInt32 count,
                                        UInt8 mode, product_info *out);
/* The language code of the target against list: mode 0 compares the entries of the target's
 * key only, any other mode every entry. The first conflicting entry is copied to *out and its
 * code (16, 32 or 48) returned; otherwise 2 when the last entry was compared, else 0. */
PC_EXPORT SInt32 Core_ChkLanguageProduct(const product_info *target, const product_info *list, SInt32 count,
                                         UInt8 mode, product_info *out);

/* ---- Conversion and binding ------------------------------------------------------------- */

/* Fills key, name, region, language, version and flags of *info from key and *record;
 * region, language and version are copied up to their first zero byte and zero-filled after
 * it; the reserved bytes are not touched. Does nothing when key or the record's name does not
 * fit 32 bytes with its terminator. */
PC_EXPORT void MCARecToProductInfo(const char *key, const struct MCARec *record, product_info *info);
/* Fills name, region, language, version and information of *record from *info (the same
 * copies); the record's reserved bytes are not touched. Does nothing when the name does not
 * fit. */
PC_EXPORT void ProductInfoToMCARec(const product_info *info, struct MCARec *record);
/* The bound ProductLedger bundle, binding it on first success; NULL while the host's
 * executable folder holds no "ProductLedger.bundle". Borrowed: it is never released. */
PC_EXPORT CFBundleRef GetProductLedger(void);
/* The bundle's function of that exact (ASCII) name, loading its code on first use; NULL when
 * there is none. */
PC_EXPORT void *GetProcAddress(CFBundleRef bundle, const char *name);
/* Does nothing: the bound bundle stays loaded for the rest of the process. */
PC_EXPORT void FreeLibrary(CFBundleRef bundle);

/* ---- Function-pointer types for dlsym ---------------------------------------------------- */
/* One per exported function, <Function>Fn, with the function's exact type: cast the looked-up
 * address to it, e.g.
 *     ChkVersionProductFn check = (ChkVersionProductFn)dlsym(handle, "ChkVersionProduct"); */

typedef SInt32 (*ChkVersionProductFn)(const product_info *target, const char *minimum, product_info *installed,
                                      SInt32 *code);
typedef SInt32 (*ChkVersionRelatedProductFn)(const product_info *target, product_info *installed, SInt32 *code);
typedef SInt32 (*ChkVersionOtherProductFn)(const product_info *target, product_info *installed, SInt32 *code);
typedef SInt32 (*ChkLanguageRelatedProductFn)(const product_info *target, product_info *conflict, SInt32 *code);
typedef SInt32 (*ChkLanguageOtherProductFn)(const product_info *target, product_info *conflict, SInt32 *code);
typedef SInt32 (*ReadProductInfoFn)(const char *key, const char *name, product_info *info);
typedef SInt32 (*WriteProductInfoFn)(const product_info *info, product_info *previous);
typedef SInt32 (*DeleteProductInfoFn)(const char *key, const char *name);
typedef SInt32 (*WriteProductPathFn)(const char *key, const char *name, const struct FSSpec *application,
                                     const OSType *creator);
typedef SInt32 (*Core_ChkVersionProductFn)(const product_info *target, const product_info *list, SInt32 count,
                                           UInt8 mode, product_info *out);
typedef SInt32 (*Core_ChkLanguageProductFn)(const product_info *target, const product_info *list, SInt32 count,
                                            UInt8 mode, product_info *out);
typedef void (*MCARecToProductInfoFn)(const char *key, const struct MCARec *record, product_info *info);
typedef void (*ProductInfoToMCARecFn)(const product_info *info, struct MCARec *record);
typedef CFBundleRef (*GetProductLedgerFn)(void);
typedef void *(*GetProcAddressFn)(CFBundleRef bundle, const char *name);
typedef void (*FreeLibraryFn)(CFBundleRef bundle);

PC_EXTERN_C_END

#endif
