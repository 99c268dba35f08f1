/* LaunchServices.h: what kind of item a file-system item is, and which application has a
   creator code, bundle identifier or name. */
#ifndef PS_LAUNCHSERVICES_H
#define PS_LAUNCHSERVICES_H

#include <CoreServices/Files.h>

typedef OptionBits LSRequestedInfo;
typedef OptionBits LSItemInfoFlags;
typedef UInt32 LSKindID;

enum {
  kLSUnknownType = 0,
  kLSUnknownCreator = 0,
  kLSUnknownKindID = 0
};

/* Information requests (LSRequestedInfo). */
enum {
  kLSRequestExtension = 0x00000001,        /* the name's extension, a string for the caller */
  kLSRequestTypeCreator = 0x00000002,      /* file type and creator codes */
  kLSRequestBasicFlagsOnly = 0x00000004,   /* kind flags, without the application and extension flags */
  kLSRequestAppTypeFlags = 0x00000008,     /* the application flags */
  kLSRequestAllFlags = 0x00000010,         /* every flag */
  kLSRequestIconAndKind = 0x00000020,      /* icon file name (a string for the caller) and kind */
  kLSRequestExtensionFlagsOnly = 0x00000040, /* only kLSItemInfoExtensionIsHidden */
  kLSRequestAllInfo = (LSRequestedInfo)0xFFFFFFFF
};

/* Item flags (LSItemInfoFlags). */
enum {
  kLSItemInfoIsPlainFile = 0x00000001,
  kLSItemInfoIsPackage = 0x00000002,
  kLSItemInfoIsApplication = 0x00000004,
  kLSItemInfoIsContainer = 0x00000008,
  kLSItemInfoIsAliasFile = 0x00000010,
  kLSItemInfoIsSymlink = 0x00000020,
  kLSItemInfoIsInvisible = 0x00000040,
  kLSItemInfoIsNativeApp = 0x00000080,
  kLSItemInfoIsClassicApp = 0x00000100,
  kLSItemInfoAppPrefersNative = 0x00000200,
  kLSItemInfoAppPrefersClassic = 0x00000400,
  kLSItemInfoAppIsScriptable = 0x00000800,
  kLSItemInfoIsVolume = 0x00001000,
  kLSItemInfoExtensionIsHidden = 0x00100000
};

#pragma pack(push, 2)
/* What LSCopyItemInfoForRef answers. The strings are the caller's to release. */
typedef struct LSItemInfoRecord {
  LSItemInfoFlags flags;
  OSType filetype;
  OSType creator;
  CFStringRef extension;     /* without the dot; NULL when the name has none */
  CFStringRef iconFileName;  /* an application's icon file, NULL when none */
  LSKindID kindID;
} LSItemInfoRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(LSItemInfoRecord, extension) == 12 && offsetof(LSItemInfoRecord, kindID) == 12 + 2 * sizeof(void *),
              "LSItemInfoRecord has the platform's 2-byte packed layout");
#endif

CF_EXTERN_C_BEGIN

/* The requested information about an item into outItemInfo, which is cleared first.
   Flags: container for a folder; package for a folder with a bundle extension, the bundle
   Finder flag or Contents/Info.plist; application for a .app package or a file of type 'APPL';
   invisible for a name with a leading dot or the invisible Finder flag; alias file for a
   symbolic link or the alias Finder flag; volume for the root of a mounted file system.
   Type and creator of a package come from its Info.plist (CFBundlePackageType,
   CFBundleSignature) or Contents/PkgInfo, of a file from its Finder information. */
CF_EXPORT OSStatus LSCopyItemInfoForRef(const FSRef *inItemRef, LSRequestedInfo inWhichInfo,
                                        LSItemInfoRecord *outItemInfo);
CF_EXPORT OSStatus LSCopyItemInfoForURL(CFURLRef inURL, LSRequestedInfo inWhichInfo, LSItemInfoRecord *outItemInfo);

/* The kind of an item as the user sees it ("Folder", "Application", ...), for the caller. */
CF_EXPORT OSStatus LSCopyKindStringForRef(const FSRef *inFSRef, CFStringRef *outKindString);
CF_EXPORT OSStatus LSCopyKindStringForURL(CFURLRef inURL, CFStringRef *outKindString);

/* Finds an application by creator code, bundle identifier and/or name (each criterion
   optional, all given ones must match; the name with or without ".app", both compared
   without regard to case), searching the Applications folders of the user domain and then the
   local domain at any depth, in name order. Answers an FSRef and/or a URL (the caller's);
   kLSApplicationNotFoundErr when nothing matches. */
CF_EXPORT OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName,
                                            FSRef *outAppRef, CFURLRef *outAppURL);

CF_EXTERN_C_END

#endif
