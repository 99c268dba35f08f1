/* MacMemory.h: the Memory Manager: relocatable blocks (handles) and nonrelocatable blocks
   (pointers), as the toolbox calls that hand data around in them expect.

   A Handle points at a master pointer that points at the block's bytes. The Memory Manager
   knows every handle it made: a call given a handle it did not make (or one already
   disposed of) does nothing and sets MemError() to nilHandleErr or memWZErr instead of
   touching memory it does not own. MemError() is the result of the calling thread's last
   Memory Manager call. */
#ifndef PS_MACMEMORY_H
#define PS_MACMEMORY_H

#include <CoreServices/MacErrors.h>
#include <CoreServices/MacTypes.h>

/* Memory Manager result codes besides memFullErr. */
enum {
  nilHandleErr = -109,  /* a NULL handle, or a handle whose block was emptied */
  memWZErr = -111,      /* a handle or pointer the Memory Manager did not make */
  memPurErr = -112,     /* the block is locked and cannot be purged */
  memAdrErr = -110,     /* an address out of range */
  memLockedErr = -117,  /* a locked block would have to move */
  memSCErr = -116       /* a size that is negative or too large */
};

/* Handle state bits (HGetState / HSetState). */
enum {
  kHandleIsResourceBit = 5,
  kHandlePurgeableBit = 6,
  kHandleLockedBit = 7,
  kHandleIsResourceMask = 0x20,
  kHandlePurgeableMask = 0x40,
  kHandleLockedMask = 0x80
};

CF_EXTERN_C_BEGIN

/* The result of the calling thread's last Memory Manager call (noErr on success). */
CF_EXPORT OSErr MemError(void);

/* A new relocatable block of byteCount bytes (NULL and memFullErr / memSCErr on failure).
   NewHandle leaves the bytes undefined, NewHandleClear zeroes them. A block of 0 bytes is a
   valid handle. */
CF_EXPORT Handle NewHandle(Size byteCount);
CF_EXPORT Handle NewHandleClear(Size byteCount);
/* An empty handle: its master pointer is NULL (size 0) until SetHandleSize gives it bytes. */
CF_EXPORT Handle NewEmptyHandle(void);
CF_EXPORT void DisposeHandle(Handle h);
/* The block's size in bytes; 0 (and nilHandleErr / memWZErr) for a bad handle. */
CF_EXPORT Size GetHandleSize(Handle h);
/* Grows or shrinks the block, keeping its first bytes; new bytes are undefined. The block of
   a locked handle never moves: growing it past what it holds fails with memLockedErr. */
CF_EXPORT void SetHandleSize(Handle h, Size newSize);
/* Empties a handle (master pointer NULL) without disposing of it. */
CF_EXPORT void EmptyHandle(Handle h);

CF_EXPORT void HLock(Handle h);
CF_EXPORT void HUnlock(Handle h);
CF_EXPORT void HPurge(Handle h);
CF_EXPORT void HNoPurge(Handle h);
CF_EXPORT SInt8 HGetState(Handle h);
CF_EXPORT void HSetState(Handle h, SInt8 flags);

/* *dstHndl becomes a new handle holding a copy of size bytes at srcPtr. */
CF_EXPORT OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, long size);
/* *theHndl becomes a new handle holding a copy of the block it named. */
CF_EXPORT OSErr HandToHand(Handle *theHndl);
/* Appends size bytes at ptr1 to the block of hand2. */
CF_EXPORT OSErr PtrAndHand(const void *ptr1, Handle hand2, long size);
/* Appends the block of hand1 to the block of hand2. */
CF_EXPORT OSErr HandAndHand(Handle hand1, Handle hand2);

/* Nonrelocatable blocks. */
CF_EXPORT Ptr NewPtr(Size byteCount);
CF_EXPORT Ptr NewPtrClear(Size byteCount);
CF_EXPORT void DisposePtr(Ptr p);
CF_EXPORT Size GetPtrSize(Ptr p);

/* Copies byteCount bytes; the areas may overlap. */
CF_EXPORT void BlockMove(const void *srcPtr, void *destPtr, Size byteCount);
CF_EXPORT void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount);
CF_EXPORT void BlockZero(void *destPtr, Size byteCount);

CF_EXTERN_C_END

#endif
