/* Finder.h: the Finder information records kept with every file and folder, and their flags. */
#ifndef PS_FINDER_H
#define PS_FINDER_H

#include <CoreServices/MacTypes.h>

#pragma pack(push, 2)

/* Finder information of a file (16 bytes). In catalog information the fields are in host
   order; on disk (the AppleDouble sidecar) they are big-endian. */
typedef struct FileInfo {
  OSType fileType;      /* the file's type code */
  OSType fileCreator;   /* the creator code of the application that owns it */
  UInt16 finderFlags;   /* kIsInvisible, kIsAlias, ... */
  Point location;       /* position of the icon in its window */
  UInt16 reservedField;
} FileInfo;

/* Finder information of a folder (16 bytes). */
typedef struct FolderInfo {
  Rect windowBounds;    /* the folder's window */
  UInt16 finderFlags;
  Point location;
  UInt16 reservedField;
} FolderInfo;

/* Extended Finder information of a file (16 bytes). */
typedef struct ExtendedFileInfo {
  SInt16 reserved1[4];
  UInt16 extendedFinderFlags;
  SInt16 reserved2;
  SInt32 putAwayFolderID;
} ExtendedFileInfo;

/* Extended Finder information of a folder (16 bytes). */
typedef struct ExtendedFolderInfo {
  Point scrollPosition;
  SInt32 reserved1;
  UInt16 extendedFinderFlags;
  SInt16 reserved2;
  SInt32 putAwayFolderID;
} ExtendedFolderInfo;

#pragma pack(pop)

/* Finder flags (finderFlags of FileInfo and FolderInfo). */
enum {
  kIsOnDesk = 0x0001,
  kColor = 0x000E,
  kIsShared = 0x0040,
  kHasNoINITs = 0x0080,
  kHasBeenInited = 0x0100,
  kHasCustomIcon = 0x0400,
  kIsStationery = 0x0800,
  kNameLocked = 0x1000,
  kHasBundle = 0x2000,
  kIsInvisible = 0x4000,
  kIsAlias = 0x8000
};

/* Extended Finder flags (extendedFinderFlags). */
enum {
  kExtendedFlagsAreInvalid = 0x8000,
  kExtendedFlagHasCustomBadge = 0x0100,
  kExtendedFlagObjectIsBusy = 0x0080,
  kExtendedFlagHasRoutingInfo = 0x0004
};

#ifdef __cplusplus
static_assert(sizeof(FileInfo) == 16 && sizeof(FolderInfo) == 16, "Finder information is 16 bytes");
static_assert(sizeof(ExtendedFileInfo) == 16 && sizeof(ExtendedFolderInfo) == 16,
              "extended Finder information is 16 bytes");
#endif

#endif
