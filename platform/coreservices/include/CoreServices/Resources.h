/* Resources.h: the Resource Manager: typed, numbered resources kept in a file's resource fork
   in the classic resource-file format, and the version resource record.

   The format (big-endian): a 16-byte header {data offset, map offset, data length, map
   length}, reserved bytes up to the data, the data (each resource a 32-bit length and its
   bytes), then the map: a copy of the header, 8 reserved bytes, the file attributes, the
   offsets of the type list and of the name list; the type list (count - 1, then {type,
   count - 1, offset of its reference list}); the reference lists ({ID, name offset or -1,
   attributes, 24-bit data offset, 4 reserved bytes}); the names (Pascal strings). A fork
   whose offsets, lengths or counts reach outside the fork or the map is refused with
   mapReadErr; an empty fork with eofErr.

   Open resource files form a chain: each file opened goes on top and becomes the current
   file. Get1... calls search the current file only; GetResource searches the current file
   and then every file opened before it. The system resource file (reference number 0,
   kSystemResFile) is at the bottom of the chain and holds no resources; it is current when
   no other file is open.

   Resources are handed out as Memory Manager handles that the Resource Manager owns: the
   same handle for the same resource until it is released, detached or its file is closed.
   A resource's data is written back only after ChangedResource (or for an added resource),
   when the file is updated or closed. ResError() is the result of the last call. */
#ifndef PS_RESOURCES_H
#define PS_RESOURCES_H

#include <CoreServices/Files.h>
#include <CoreServices/Forks.h>
#include <CoreServices/MacMemory.h>

typedef SInt16 ResID;
typedef SInt16 ResAttributes;
typedef SInt16 ResFileAttributes;
typedef SInt16 ResFileRefNum;
typedef SInt16 ResourceCount;
typedef SInt16 ResourceIndex;
typedef SInt16 ResourceTypeCount;
typedef SInt16 ResourceTypeIndex;

enum {
  kResFileNotOpened = -1, /* what a failed open answers */
  kSystemResFile = 0
};

/* Resource attributes (GetResAttrs). */
enum {
  resSysHeap = 64,
  resPurgeable = 32,
  resLocked = 16,
  resProtected = 8, /* RemoveResource refuses it */
  resPreload = 4,
  resChanged = 2    /* the data is written at the next update */
};

/* Resource file attributes (GetResFileAttrs). */
enum {
  mapReadOnly = 128, /* the file is never written */
  mapCompact = 64,
  mapChanged = 32
};

/* Resource Manager result codes. */
enum {
  resourceInMemory = -188,
  writingPastEnd = -189,
  inputOutOfBounds = -190,
  resNotFound = -192,
  resFNotFound = -193,
  addResFailed = -194,
  addRefFailed = -195,
  rmvResFailed = -196,
  rmvRefFailed = -197,
  resAttrErr = -198,
  mapReadErr = -199
};

/* A version number in the form of a 'vers' resource: major revision (BCD), minor and bug-fix
   revision (one BCD digit each), development stage, non-release revision. */
#ifndef PS_HAVE_VERSREC
#define PS_HAVE_VERSREC
#pragma pack(push, 2)
typedef struct NumVersion {
  UInt8 majorRev;
  UInt8 minorAndBugRev;
  UInt8 stage;
  UInt8 nonRelRev;
} NumVersion;

enum {
  developStage = 0x20,
  alphaStage = 0x40,
  betaStage = 0x60,
  finalStage = 0x80
};

/* The contents of a 'vers' resource, laid out for reading: the short version string is a
   full Str255 here, while in the resource the long one (kept in `reserved`) follows the short
   one directly. countryCode is in host byte order. */
typedef struct VersRec {
  NumVersion numericVersion;
  SInt16 countryCode;
  Str255 shortVersion;
  Str255 reserved;
} VersRec;
typedef VersRec *VersRecPtr;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(VersRec) == 518 && offsetof(VersRec, shortVersion) == 6 && offsetof(VersRec, reserved) == 262,
              "VersRec is 518 bytes");
#endif
#endif

CF_EXTERN_C_BEGIN

CF_EXPORT OSErr ResError(void);

/* ---- Resource files. */

/* Opens the item's resource fork as a resource file and makes it current; the reference
   number, or kResFileNotOpened (-1) with ResError set. A file already open in the chain
   answers its reference number and stays where it is. */
CF_EXPORT ResFileRefNum FSOpenResFile(const FSRef *ref, SInt8 permission);
/* The same for any fork (the data fork holds the resources of a flat resource file). */
CF_EXPORT OSErr FSOpenResourceFile(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName,
                                   SInt8 permissions, ResFileRefNum *refNum);
/* Creates a new file in a folder whose resource fork holds an empty resource map. */
CF_EXPORT void FSCreateResFile(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo, FSRef *newRef,
                               FSSpec *newSpec);
/* The same, with the map in the named fork; dupFNErr when the name is taken. */
CF_EXPORT OSErr FSCreateResourceFile(const FSRef *parentRef, UniCharCount nameLength, const UniChar *name,
                                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo *catalogInfo,
                                     UniCharCount forkNameLength, const UniChar *forkName, FSRef *newRef,
                                     FSSpec *newSpec);
/* Writes an empty resource map into an existing file's empty (or absent) fork;
   errFSForkExists when the fork holds bytes. flags must be 0. */
CF_EXPORT OSErr FSCreateResourceFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName,
                                     UInt32 flags);

/* The current resource file (kSystemResFile when no other file is open). */
CF_EXPORT ResFileRefNum CurResFile(void);
/* Makes an open file current; resFNotFound for a number that is not open. */
CF_EXPORT void UseResFile(ResFileRefNum refNum);
/* Writes the file when anything in it changed. */
CF_EXPORT void UpdateResFile(ResFileRefNum refNum);
/* Updates the file, disposes of every resource handle of it that was not detached and takes
   it out of the chain; the file opened before it becomes current when it was. */
CF_EXPORT void CloseResFile(ResFileRefNum refNum);
CF_EXPORT ResFileAttributes GetResFileAttrs(ResFileRefNum refNum);
/* The file that holds a resource; -1 for a handle that is no resource. */
CF_EXPORT ResFileRefNum HomeResFile(Handle theResource);

/* ---- Finding resources. NULL with ResError resNotFound when there is none. */

CF_EXPORT Handle Get1Resource(ResType theType, ResID theID);
CF_EXPORT Handle GetResource(ResType theType, ResID theID);
/* The index-th (from 1) resource of the type in the current file, in map order. */
CF_EXPORT Handle Get1IndResource(ResType theType, ResourceIndex index);
/* Names compare without regard to ASCII case. */
CF_EXPORT Handle Get1NamedResource(ResType theType, ConstStr255Param name);
CF_EXPORT ResourceCount Count1Resources(ResType theType);
CF_EXPORT ResourceTypeCount Count1Types(void);
CF_EXPORT void Get1IndType(ResType *theType, ResourceTypeIndex index);
/* An ID of 128 or more that no resource of the type in the current file has. */
CF_EXPORT ResID Unique1ID(ResType theType);

/* ---- Resource handles. */

/* Any output may be NULL; name gets a Pascal string (empty when the resource has none). */
CF_EXPORT void GetResInfo(Handle theResource, ResID *theID, ResType *theType, Str255 name);
CF_EXPORT ResAttributes GetResAttrs(Handle theResource);
/* The length of the resource's data in the file; for a resource added since the last update,
   the size of its handle. -1 for a handle that is no resource. */
CF_EXPORT long GetResourceSizeOnDisk(Handle theResource);
/* Frees the handle (the resource stays in the file). resAttrErr for a changed resource. */
CF_EXPORT void ReleaseResource(Handle theResource);
/* Gives the handle to the caller, who disposes of it (the resource stays in the file).
   resAttrErr for a changed resource. */
CF_EXPORT void DetachResource(Handle theResource);

/* ---- Changing resource files (wrPermErr when the file was opened read-only). */

/* Adds the data of a handle (not already a resource) to the current file as a new resource
   with an optional name; the handle becomes the resource's. addResFailed when the type and ID
   are taken, the handle is a resource already, or the current file is the system file. */
CF_EXPORT void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
/* Takes the resource out of its file; the handle becomes the caller's. rmvResFailed for a
   protected resource. */
CF_EXPORT void RemoveResource(Handle theResource);
/* Marks the resource's data (its handle's current bytes) for writing. */
CF_EXPORT void ChangedResource(Handle theResource);
/* Writes the resource's file when the resource changed. */
CF_EXPORT void WriteResource(Handle theResource);

CF_EXTERN_C_END

#endif
