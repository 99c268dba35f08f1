/* LaunchServices.h: what kind of item a file-system item is, which application has a
   creator code, bundle identifier or name, which application opens an item, and opening
   items and applications. */
#ifndef PS_LAUNCHSERVICES_H
#define PS_LAUNCHSERVICES_H

#include <CoreServices/AEDataModel.h>
#include <CoreServices/Files.h>

typedef OptionBits LSRequestedInfo;
typedef OptionBits LSRolesMask;
typedef OptionBits LSLaunchFlags;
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

/* The roles an application claims a kind of document in (CFBundleTypeRole of an entry of
   CFBundleDocumentTypes or CFBundleURLTypes: "None", "Viewer", "Editor", "Shell"; an entry
   without one is an editor's). */
enum {
  kLSRolesNone = 0x00000001,
  kLSRolesViewer = 0x00000002,
  kLSRolesEditor = 0x00000004,
  kLSRolesShell = 0x00000008,
  kLSRolesAll = (LSRolesMask)0xFFFFFFFF
};

/* Launch flags (LSLaunchFlags). Every flag below is accepted; a bit not listed here makes the
   call fail with paramErr. Applications are started detached from the caller.
   kLSLaunchNewInstance starts another instance even when the application runs already;
   without it an application that runs (one of the user's processes whose bundle location,
   see Processes.h, is the application) and is given no documents is brought to the front
   instead of being started again (documents always go to a newly started instance: a running
   one cannot receive them here). kLSLaunchDontSwitch leaves the front process as it is; without
   it the application started or found becomes the front process (SetFrontProcess).
   kLSLaunchAsync returns as soon as the application's process exists, without waiting for it
   to start its program: a failed start then goes unreported. kLSLaunchNoParams starts the
   application without the documents as arguments. There is no window system to hide
   applications in, no Classic environment, no printing, no recent-items list and no error
   dialog: kLSLaunchAndHide, kLSLaunchAndHideOthers, kLSLaunchStartClassic,
   kLSLaunchInClassic, kLSLaunchAndPrint, kLSLaunchDontAddToRecents, kLSLaunchAndDisplayErrors
   and kLSLaunchInhibitBGOnly are ignored. */
enum {
  kLSLaunchDefaults = 0x00000001,
  kLSLaunchAndPrint = 0x00000002,
  kLSLaunchAndDisplayErrors = 0x00000040,
  kLSLaunchInhibitBGOnly = 0x00000080,
  kLSLaunchDontAddToRecents = 0x00000100,
  kLSLaunchDontSwitch = 0x00000200,
  kLSLaunchNoParams = 0x00000800,
  kLSLaunchAsync = 0x00010000,
  kLSLaunchStartClassic = 0x00020000,
  kLSLaunchInClassic = 0x00040000,
  kLSLaunchNewInstance = 0x00080000,
  kLSLaunchAndHide = 0x00100000,
  kLSLaunchAndHideOthers = 0x00200000
};

/* What to open: an application (optional) and documents. passThruParams and asyncRefCon are
   not used here. */
typedef struct LSLaunchFSRefSpec {
  const FSRef *appRef;
  UInt32 numDocs;
  const FSRef *itemRefs;
  const AEDesc *passThruParams;
  LSLaunchFlags launchFlags;
  void *asyncRefCon;
} LSLaunchFSRefSpec;

typedef struct LSLaunchURLSpec {
  CFURLRef appURL;
  CFArrayRef itemURLs;
  const AEDesc *passThruParams;
  LSLaunchFlags launchFlags;
  void *asyncRefCon;
} LSLaunchURLSpec;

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
   without regard to case), searching the Applications folders of the user domain, then the
   local domain, then the system domain at any depth, in name order. Answers an FSRef and/or a URL (the caller's);
   kLSApplicationNotFoundErr when nothing matches. */
CF_EXPORT OSStatus LSFindApplicationForInfo(OSType inCreator, CFStringRef inBundleID, CFStringRef inName,
                                            FSRef *outAppRef, CFURLRef *outAppURL);

/* The application that opens an item, from the CFBundleDocumentTypes of the applications
   (.app bundles) in the Applications folders of the user, the local and the system domain.
   An entry claims the item by its extension (CFBundleTypeExtensions, compared without regard
   to case) or its file type (CFBundleTypeOSTypes, from the Finder information or the bundle);
   "*" and "****" claim every plain file but no folder. Only entries whose role is in
   inRoleMask count. Order: a claim by extension or type wins over a wildcard claim; among
   equals the user domain's applications come first, then the local, then the system
   domain's, each folder searched depth first in name order (as LSFindApplicationForInfo).
   An application answers as its own application. A symbolic link is followed.
   outAppRef and/or outAppURL (the caller's to release) receive the application; paramErr for
   a NULL item or when both are NULL; kLSApplicationNotFoundErr when nothing claims the item. */
CF_EXPORT OSStatus LSGetApplicationForItem(const FSRef *inItemRef, LSRolesMask inRoleMask, FSRef *outAppRef,
                                           CFURLRef *outAppURL);
/* As LSGetApplicationForItem for a file URL; any other URL is claimed by its scheme
   (CFBundleURLSchemes of an entry of CFBundleURLTypes, without regard to case). */
CF_EXPORT OSStatus LSGetApplicationForURL(CFURLRef inURL, LSRolesMask inRoleMask, FSRef *outAppRef,
                                          CFURLRef *outAppURL);

/* Opens documents and applications.
   With an application (appRef / appURL): starts its executable (Contents/MacOS/<CFBundleExecutable>,
   or the file itself for a plain application file) with the documents as arguments (POSIX
   paths of file documents, the text of other URLs), detached from the caller: a new session,
   standard streams on /dev/null, no other descriptor of the caller, reaped by the system.
   Without one: each document opens in the application LSGetApplicationForItem answers for it
   (kLSRolesAll; the documents of one application are given to one launch, in order); an
   application among the documents is started by itself; a document nothing claims goes to
   the desktop's opener ($PLATFORM_OPEN_COMMAND when set, a program given the document as its
   one argument and not run through a shell; else xdg-open from $PATH), one run per document,
   waited for up to 10 seconds: an exit status other than 0 fails, one still running then is
   left to run and counts as opened.
   Errors: paramErr for a NULL spec, nothing to open, NULL references or unknown launch flags;
   fnfErr for a missing document; kLSApplicationNotFoundErr for a missing application or
   when nothing can open a document (no claim and no opener, or the opener failed);
   kLSNotAnApplicationErr when the application given is none; kLSNoExecutableErr when its
   executable is missing or cannot be run (the failed exec is reported back). With several
   documents all are tried and the first error is answered.
   outLaunchedRef / outLaunchedURL (the caller's) receive the first application started;
   outLaunchedURL is NULL when only the opener ran or the call failed. */
CF_EXPORT OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec *inLaunchSpec, FSRef *outLaunchedRef);
CF_EXPORT OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec *inLaunchSpec, CFURLRef *outLaunchedURL);
/* One item, as LSOpenFromRefSpec / LSOpenFromURLSpec without an application. */
CF_EXPORT OSStatus LSOpenFSRef(const FSRef *inRef, FSRef *outLaunchedRef);
CF_EXPORT OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef *outLaunchedURL);

CF_EXTERN_C_END

#endif
