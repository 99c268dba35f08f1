/* Files.h: the File Manager: file references, file specifications, catalog information,
   creating, renaming, moving and deleting items, and the bridge to file URLs.

   Items are named by FSRef (an opaque 80-byte reference that stays valid while the item it
   names exists) or by the older FSSpec (volume, parent directory, Pascal name). Every call
   accepts NULL for its pointer arguments and answers paramErr for a required one. */
#ifndef PS_FILES_H
#define PS_FILES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/Finder.h>
#include <CoreServices/MacErrors.h>
#include <CoreServices/MacTypes.h>

#pragma pack(push, 2)

typedef SInt16 FSVolumeRefNum;
typedef UInt32 FSCatalogInfoBitmap;

/* An opaque reference to an existing file, folder or volume. A reference whose item has been
   removed or replaced fails with fnfErr; one that never named anything with errFSBadFSRef. */
typedef struct FSRef {
  UInt8 hidden[80];
} FSRef;
typedef FSRef *FSRefPtr;

/* The older file specification: volume reference number, parent directory ID and the item's
   name as a Pascal string in MacRoman (70 bytes). */
typedef struct FSSpec {
  SInt16 vRefNum;
  SInt32 parID;
  Str63 name;
} FSSpec;
typedef FSSpec *FSSpecPtr;

/* A long Unicode name: UTF-16 code units, no terminator. */
typedef struct HFSUniStr255 {
  UInt16 length;
  UniChar unicode[255];
} HFSUniStr255;
typedef const HFSUniStr255 *ConstHFSUniStr255Param;

/* A time as seconds since 1904-01-01 00:00:00 UTC (48 bits) and a fraction in 1/65536 s. */
typedef struct UTCDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
} UTCDateTime;
typedef UTCDateTime *UTCDateTimePtr;

/* How the permissions field of FSCatalogInfo is laid out. */
typedef struct FSPermissionInfo {
  UInt32 userID;
  UInt32 groupID;
  UInt8 reserved1;
  UInt8 userAccess;  /* kioACAccess... bits for the calling user */
  UInt16 mode;       /* POSIX mode: file type and permission bits */
  UInt32 reserved2;
} FSPermissionInfo;

/* Catalog information: the fields a whichInfo bitmap (kFSCatInfo...) selects. Only the
   selected fields are read or written; the others are left as they are. */
typedef struct FSCatalogInfo {
  UInt16 nodeFlags;               /* kFSNodeIsDirectoryMask, kFSNodeLockedMask */
  FSVolumeRefNum volume;
  UInt32 parentDirID;
  UInt32 nodeID;
  UInt8 sharingFlags;
  UInt8 userPrivileges;           /* kioACUser... bits */
  UInt8 reserved1;
  UInt8 reserved2;
  UTCDateTime createDate;
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  UTCDateTime backupDate;
  UInt32 permissions[4];          /* an FSPermissionInfo */
  UInt8 finderInfo[16];           /* FileInfo or FolderInfo, host order */
  UInt8 extFinderInfo[16];        /* ExtendedFileInfo or ExtendedFolderInfo, host order */
  UInt64 dataLogicalSize;
  UInt64 dataPhysicalSize;
  UInt64 rsrcLogicalSize;
  UInt64 rsrcPhysicalSize;
  UInt32 valence;                 /* number of items in a folder */
  TextEncoding textEncodingHint;
} FSCatalogInfo;
typedef FSCatalogInfo *FSCatalogInfoPtr;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FSRef) == 80, "FSRef is 80 bytes");
static_assert(sizeof(FSSpec) == 70 && offsetof(FSSpec, parID) == 2 && offsetof(FSSpec, name) == 6,
              "FSSpec has the platform's 2-byte packed layout");
static_assert(sizeof(HFSUniStr255) == 512, "HFSUniStr255 is 512 bytes");
static_assert(sizeof(UTCDateTime) == 8 && offsetof(UTCDateTime, lowSeconds) == 2, "UTCDateTime is packed");
static_assert(sizeof(FSPermissionInfo) == 16, "FSPermissionInfo is 16 bytes");
static_assert(sizeof(FSCatalogInfo) == 144 && offsetof(FSCatalogInfo, createDate) == 16 &&
                  offsetof(FSCatalogInfo, permissions) == 56 && offsetof(FSCatalogInfo, finderInfo) == 72 &&
                  offsetof(FSCatalogInfo, dataLogicalSize) == 104 && offsetof(FSCatalogInfo, valence) == 136,
              "FSCatalogInfo has the platform's layout");
#endif

/* Root directory IDs of every volume. */
enum {
  fsRtParID = 1, /* the parent of a volume's root */
  fsRtDirID = 2  /* a volume's root */
};

/* Catalog-information bitmap (FSCatalogInfoBitmap). */
enum {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoCreateDate = 0x00000020,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoAttrMod = 0x00000080,
  kFSCatInfoAccessDate = 0x00000100,
  kFSCatInfoBackupDate = 0x00000200,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoFinderXInfo = 0x00001000,
  kFSCatInfoValence = 0x00002000,
  kFSCatInfoDataSizes = 0x00004000,
  kFSCatInfoRsrcSizes = 0x00008000,
  kFSCatInfoSharingFlags = 0x00010000,
  kFSCatInfoUserPrivs = 0x00020000,
  kFSCatInfoUserAccess = 0x00080000,
  kFSCatInfoAllDates = 0x000003E0,
  kFSCatInfoGettableInfo = 0x0003FFFF,
  kFSCatInfoSettableInfo = 0x00001FE3,
  kFSCatInfoReserved = (FSCatalogInfoBitmap)0xFFFC0000
};

/* Node flags (nodeFlags). */
enum {
  kFSNodeLockedBit = 0,
  kFSNodeLockedMask = 0x0001,
  kFSNodeResOpenBit = 2,
  kFSNodeResOpenMask = 0x0004,
  kFSNodeDataOpenBit = 3,
  kFSNodeDataOpenMask = 0x0008,
  kFSNodeIsDirectoryBit = 4,
  kFSNodeIsDirectoryMask = 0x0010,
  kFSNodeCopyProtectBit = 6,
  kFSNodeCopyProtectMask = 0x0040,
  kFSNodeForkOpenBit = 7,
  kFSNodeForkOpenMask = 0x0080,
  kFSNodeHardLinkBit = 8,
  kFSNodeHardLinkMask = 0x0100
};

/* What the calling user may do with a folder (userPrivileges). */
enum {
  kioACUserNoSeeFolderMask = 0x01,
  kioACUserNoSeeFilesMask = 0x02,
  kioACUserNoMakeChangesMask = 0x04,
  kioACUserNotOwnerMask = 0x80
};

/* What the calling user may do with an item (FSPermissionInfo.userAccess). */
enum {
  kioACAccessOwnerMask = 0x80,
  kioACAccessBlankAccessMask = 0x10,
  kioACAccessUserWriteMask = 0x04,
  kioACAccessUserReadMask = 0x02,
  kioACAccessUserSearchMask = 0x01
};

/* FSPathMakeRefWithOptions options. */
enum {
  kFSPathMakeRefDefaultOptions = 0,
  kFSPathMakeRefDoNotFollowLeafSymlink = 0x01
};

CF_EXTERN_C_BEGIN

/* The reference of the item at a POSIX path (UTF-8). A symbolic link at the end of the path is
   followed. isDirectory, when given, tells whether the item is a folder. */
CF_EXPORT OSErr FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);
/* The same, with kFSPathMakeRefDoNotFollowLeafSymlink to name a symbolic link itself. */
CF_EXPORT OSStatus FSPathMakeRefWithOptions(const UInt8 *path, OptionBits options, FSRef *ref,
                                            Boolean *isDirectory);
/* The item's absolute POSIX path (UTF-8, zero-terminated) into a buffer of maxPathSize bytes;
   pathTooLongErr when it does not fit (the buffer is then left untouched). */
CF_EXPORT OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);
/* noErr when both references name the same item, errFSRefsDifferent when they do not,
   diffVolErr when the items are on different volumes. */
CF_EXPORT OSErr FSCompareFSRefs(const FSRef *ref1, const FSRef *ref2);

/* The selected catalog information, the item's Unicode name, its FSSpec and the reference of
   its parent folder; each output is optional. */
CF_EXPORT OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo,
                                 HFSUniStr255 *outName, FSSpec *fsSpec, FSRef *parentRef);
/* Sets the settable fields selected by whichInfo (kFSCatInfoSettableInfo): dates, permissions,
   Finder information and extended Finder information. */
CF_EXPORT OSErr FSSetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo);

/* The reference of the item an FSSpec names; an empty name names the directory parID. */
CF_EXPORT OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef);
/* The reference of the item of the given Unicode name inside a folder. */
CF_EXPORT OSErr FSMakeFSRefUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                                   TextEncoding textEncodingHint, FSRef *newRef);

/* The names of the data fork ("") and of the resource fork ("RESOURCE_FORK"). */
CF_EXPORT OSErr FSGetDataForkName(HFSUniStr255 *dataForkName);
CF_EXPORT OSErr FSGetResourceForkName(HFSUniStr255 *resourceForkName);

/* Creates an empty file or a folder inside a folder, then applies the settable catalog
   information selected by whichInfo. dupFNErr when the name is taken. */
CF_EXPORT OSErr FSCreateFileUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                                    FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                                    FSRef *newRef, FSSpec *newSpec);
CF_EXPORT OSErr FSCreateDirectoryUnicode(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                                         FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                                         FSRef *newRef, FSSpec *newSpec, UInt32 *newDirID);
/* Deletes a file or an empty folder (fBsyErr when the folder is not empty), with its Finder
   information and resource fork. */
CF_EXPORT OSErr FSDeleteObject(const FSRef *ref);
/* Renames an item in place, or moves it into another folder of the same volume; its Finder
   information and resource fork go with it. newRef, when given, names the item afterwards. */
CF_EXPORT OSErr FSRenameUnicode(const FSRef *ref, UniCharCount nameLength, const UniChar *name,
                                TextEncoding textEncodingHint, FSRef *newRef);
CF_EXPORT OSErr FSMoveObject(const FSRef *ref, const FSRef *destDirectory, FSRef *newRef);

/* File URLs and references. CFURLGetFSRef names the item at the URL itself (a symbolic link is
   not followed) and is false when nothing is there. */
CF_EXPORT Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef);
CF_EXPORT CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *fsRef);

CF_EXTERN_C_END

#endif
