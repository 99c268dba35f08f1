/* Aliases.h: the Alias Manager: records that find a file or folder again after it was renamed or
   moved, and alias files (symbolic links and Finder alias files) resolved to what they name.

   An alias record lives in a Memory Manager handle: (Handle)alias works with GetHandleSize,
   HandToHand and DisposeHandle, and the caller disposes of what FSNewAlias makes. The record is
   this system's own versioned format (docs/aliases.md): big-endian throughout, the 6-byte
   AliasRecord header included, so read the header through GetAliasSize and GetAliasUserType
   rather than through the structure's fields. It holds the item's path, device, inode, birth
   time, kind and name, its parent folder's path and identity, and its volume's mount point and
   name. A record that is truncated, whose lengths disagree with its handle's size, of an
   unknown version, or holding relative paths or NUL characters is refused with paramErr.

   Resolution (FSResolveAliasWithMountFlags) finds, in this order:
     1. the item at the recorded path, when it has the recorded device, inode and kind (and
        birth time when both are known): *wasChanged = false;
     2. an item of that identity inside the folder at the recorded parent path (a rename);
     3. an item of that identity in a bounded search of the parent's parent folder, then of
        the volume's mount point: at most 10,000 directory entries read in each, 8 levels deep,
        on the recorded device only, never through a symbolic link, unreadable folders skipped
        (a move);
     4. whatever stands at the recorded path now (the item was replaced);
   else fnfErr. In cases 2 to 4 *wasChanged is true. kResolveAliasTryFileIDFirst runs the
   identity lookups 2 and 3 before 1 and 4; the item found by identity is the same either way
   and *wasChanged is false only when it still stands at its recorded path.
   kResolveAliasFileNoUI is accepted (resolution never asks anything); other mount flags are
   ignored. Resolution never changes the record. */
#ifndef PS_ALIASES_H
#define PS_ALIASES_H

#include <CoreServices/Files.h>
#include <CoreServices/MacMemory.h>

#pragma pack(push, 2)

/* The start of every alias record; the rest is private to the Alias Manager. Both fields are
   stored big-endian: read them with GetAliasUserType and GetAliasSize. */
typedef struct AliasRecord {
  OSType userType;             /* free for the caller (SetAliasUserType); 0 in a new record */
  unsigned short aliasSize;    /* the whole record's length, equal to its handle's size */
} AliasRecord;
typedef AliasRecord *AliasPtr;
typedef AliasPtr *AliasHandle;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(AliasRecord) == 6, "the alias record's header is 6 bytes");
#endif

/* Mount flags of the resolving calls. */
enum {
  kResolveAliasFileNoUI = 0x00000001,       /* never interact (resolution never does) */
  kResolveAliasTryFileIDFirst = 0x00000002  /* look for the item's identity before its path */
};

CF_EXTERN_C_BEGIN

/* A new alias record of target in *inAlias (a handle the caller disposes of). fromFile, an
   item the alias would be relative to, may be NULL; a non-NULL one is accepted and ignored
   (records hold absolute paths only). paramErr for a NULL target or inAlias, the error of the
   reference for one that names nothing, pathTooLongErr for a path of PATH_MAX bytes or more,
   memFullErr when no handle can be made. *inAlias is NULL after a failure. */
CF_EXPORT OSErr FSNewAlias(const FSRef *fromFile, const FSRef *target, AliasHandle *inAlias);

/* Finds the item an alias record names (see above) and puts its reference in *target.
   wasChanged may be NULL. fromFile is accepted and ignored. paramErr for a NULL alias or
   target, a handle the Memory Manager did not make, or a malformed record; fnfErr when
   nothing is found (*target is then left as it was). */
CF_EXPORT OSErr FSResolveAliasWithMountFlags(const FSRef *fromFile, AliasHandle inAlias, FSRef *target,
                                             Boolean *wasChanged, unsigned long mountFlags);
/* FSResolveAliasWithMountFlags with no mount flags. */
CF_EXPORT OSErr FSResolveAlias(const FSRef *fromFile, AliasHandle alias, FSRef *target, Boolean *wasChanged);

/* Resolves an alias file in place: theRef, when it names a symbolic link (an FSRef made with
   kFSPathMakeRefDoNotFollowLeafSymlink) or a plain file whose Finder flags have kIsAlias and
   whose resource fork holds an alias record as resource 'alis' ID 0, is replaced by the
   reference of the item the alias names. With resolveAliasChains, an alias file found at the
   end is resolved in turn, at most 16 times; without, one step is taken. For any other item
   theRef is left as it is and *wasAliased is false. targetIsFolder and wasAliased (each may be
   NULL) tell whether the item theRef finally names is a folder and whether any step was
   taken; they are set on success only. Errors (theRef and the outputs are then left as they
   were): paramErr for a NULL theRef, or for a chain that comes back to an alias file already
   passed or is longer than 16 steps; fnfErr for a symbolic link whose target does not exist
   or an alias file whose record is missing, malformed or finds nothing. mountFlags as for
   FSResolveAliasWithMountFlags. */
CF_EXPORT OSErr FSResolveAliasFileWithMountFlags(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder,
                                                 Boolean *wasAliased, unsigned long mountFlags);
/* FSResolveAliasFileWithMountFlags with no mount flags. */
CF_EXPORT OSErr FSResolveAliasFile(FSRef *theRef, Boolean resolveAliasChains, Boolean *targetIsFolder,
                                   Boolean *wasAliased);

/* Whether the item is an alias file: a symbolic link, or a plain file with kIsAlias in its
   Finder flags (as Launch Services' kLSItemInfoIsAliasFile). folderFlag (may be NULL) tells
   whether the item itself is a folder. paramErr for a NULL fileRef or aliasFileFlag. */
CF_EXPORT OSErr FSIsAliasFile(const FSRef *fileRef, Boolean *aliasFileFlag, Boolean *folderFlag);

/* The record's header: its length (0 for a handle that holds no record header) and the
   caller's type (0 for such a handle). SetAliasUserType changes the type and nothing else. */
CF_EXPORT Size GetAliasSize(AliasHandle alias);
CF_EXPORT OSType GetAliasUserType(AliasHandle alias);
CF_EXPORT void SetAliasUserType(AliasHandle alias, OSType userType);

CF_EXTERN_C_END

#endif
