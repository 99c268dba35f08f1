/* Forks.h: reading and writing the forks of a file, and renaming through an FSSpec.

   A file has two forks. The data fork is the file's own bytes. The resource fork is kept in
   the item's AppleDouble sidecar ("._name", its resource-fork entry), so it moves between
   this system and Macs; a file may have a resource fork while its data fork is empty. Fork
   names are those of FSGetDataForkName ("") and FSGetResourceForkName ("RESOURCE_FORK");
   other names answer errFSForkNotFound. Folders have no forks (notAFileErr).

   A fork that holds no bytes counts as absent: FSCreateFork succeeds on it (and fails with
   errFSForkExists on a fork that holds bytes), FSDeleteFork empties a fork (a resource fork
   leaves the sidecar, which goes when nothing else is kept in it). Every file's forks can be
   opened for reading, an absent one reading as empty.

   An open fork has a reference number (FSIORefNum, from 1) and a mark, the position the
   next read or write starts at when asked (fsAtMark). Several opens of one fork see one
   another's writes. Only one open may write unless every writer asks for fsRdWrShPerm
   (opWrErr otherwise). A resource fork's writes reach the sidecar when the fork is flushed
   or closed. */
#ifndef PS_FORKS_H
#define PS_FORKS_H

#include <CoreServices/Files.h>

typedef SInt16 FSIORefNum;

/* Permissions (the permissions argument of FSOpenFork and FSOpenResFile). */
enum {
  fsCurPerm = 0x00,    /* read and write when the file allows it, else read */
  fsRdPerm = 0x01,
  fsWrPerm = 0x02,
  fsRdWrPerm = 0x03,
  fsRdWrShPerm = 0x04, /* read and write, shared with other writers */
  fsRdDenyPerm = 0x10, /* accepted, not enforced */
  fsWrDenyPerm = 0x20  /* accepted, not enforced */
};

/* Position modes (the low two bits of positionMode; the cache hints above them are
   ignored). */
enum {
  fsAtMark = 0,
  fsFromStart = 1,
  fsFromLEOF = 2,
  fsFromMark = 3,
  pleaseCacheMask = 0x0010,
  noCacheMask = 0x0020
};

CF_EXTERN_C_BEGIN

/* Opens a fork. errFSForkNotFound for an unknown fork name, notAFileErr for a folder,
   opWrErr when another open already writes the fork, permErr / wrPermErr when the file
   system refuses the access, tmfoErr when too many forks are open. */
CF_EXPORT OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName,
                           SInt8 permissions, FSIORefNum *forkRefNum);
/* Flushes and closes. rfNumErr for a number that names no open fork. */
CF_EXPORT OSErr FSCloseFork(FSIORefNum forkRefNum);
CF_EXPORT OSErr FSFlushFork(FSIORefNum forkRefNum);
CF_EXPORT OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize);
/* Sets the fork's length (the end of file) at a position; the mark is moved back to the new
   end when it lay beyond it. posErr for a negative position, wrPermErr without write access. */
CF_EXPORT OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
CF_EXPORT OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64 *position);
/* Moves the mark; posErr before the start, eofErr past the end. */
CF_EXPORT OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset);
/* Reads up to requestCount bytes from the position into buffer; *actualCount (optional) gets
   the number read. eofErr when fewer bytes than asked were there; the mark ends after the
   last byte read. */
CF_EXPORT OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                           void *buffer, ByteCount *actualCount);
/* Writes requestCount bytes at the position, growing the fork as needed. */
CF_EXPORT OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                            ByteCount requestCount, const void *buffer, ByteCount *actualCount);
/* Creates an empty fork (see above for which forks exist). */
CF_EXPORT OSErr FSCreateFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName);
/* Empties a fork; errFSForkNotFound when it is already absent, fBsyErr while it is open. */
CF_EXPORT OSErr FSDeleteFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName);

/* Renames the item an FSSpec names in its folder; newName is a Pascal string in MacRoman of
   1 to 255 bytes (bdNamErr otherwise). The item keeps its forks and Finder information. */
CF_EXPORT OSErr FSpRename(const FSSpec *spec, ConstStr255Param newName);

CF_EXTERN_C_END

#endif
