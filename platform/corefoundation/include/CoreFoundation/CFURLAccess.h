/* CFURLAccess.h: whole-file reads and atomic whole-file writes of file URLs, their
   properties, and the fault seam of the atomic write.

   The atomic write. CFURLWriteDataAndPropertiesToResource (and every whole-file write built
   on it, such as NSData's atomic writes and PSAtomicWriteFile) never writes into the file it
   replaces:
     1. a temporary file is created in the destination's folder, with an unpredictable name
        (".<name>.<random>.tmp") and open(O_CREAT | O_EXCL | O_NOFOLLOW), mode 0600, so that
        nothing planted there beforehand (a file or a symbolic link) is ever opened;
     2. the data is written (in pieces of at most 64 KiB), the final mode is set (the
        kCFURLFilePOSIXMode property, else the mode of the file being replaced, else 0666
        less the umask) and, when asked, the owner (kCFURLFileOwnerID);
     3. the temporary is flushed (fsync), renamed over the destination, and the folder is
        flushed.
   A crash at any moment leaves either the old file or the new one, complete; it may leave a
   stray temporary (a hidden ".<name>.*.tmp" file) behind. A failure before the rename
   removes the temporary and leaves the old file byte for byte as it was. A failure of the
   folder flush comes after the rename: the destination then already holds the new bytes,
   but the write still reports the failure, since the rename may not survive a power loss.
   The write refuses (kCFURLResourceAccessViolationError) a destination that is a symbolic
   link, which it neither writes through nor replaces, and an existing file that this process
   may not write (a read-only file keeps its protection, as with an in-place write).

   Error codes (the errorCode out-parameters, 0 on success): a missing file or folder gives
   kCFURLResourceNotFoundError, a permission or read-only failure (or a symbolic link in the
   destination's place) kCFURLResourceAccessViolationError, a URL that is not a local file URL
   kCFURLUnknownSchemeError, bad arguments kCFURLImproperArgumentsError, anything else
   kCFURLUnknownError. */
#ifndef PS_CFURLACCESS_H
#define PS_CFURLACCESS_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFURL.h>

typedef enum {
  kCFURLUnknownError = -10,
  kCFURLUnknownSchemeError = -11,
  kCFURLResourceNotFoundError = -12,
  kCFURLResourceAccessViolationError = -13,
  kCFURLRemoteHostUnavailableError = -14,
  kCFURLImproperArgumentsError = -15,
  kCFURLUnknownPropertyKeyError = -16,
  kCFURLPropertyKeyUnavailableError = -17,
  kCFURLTimeoutError = -18
} CFURLError;

CF_EXTERN_C_BEGIN

/* Property keys. Reading answers kCFURLFileExists (Boolean, always given when asked),
   kCFURLFileLength (number of bytes), kCFURLFilePOSIXMode (permission bits and the file
   type bits, as stat gives them), kCFURLFileOwnerID (user ID), kCFURLFileLastModificationTime
   (date) and, for a folder, kCFURLFileDirectoryContents (array of URLs, sorted by name).
   Writing honours kCFURLFilePOSIXMode (permission bits) and kCFURLFileOwnerID and ignores
   every other key. The HTTP keys exist for source compatibility; no URL here answers them. */
CF_EXPORT const CFStringRef kCFURLFileExists;
CF_EXPORT const CFStringRef kCFURLFileDirectoryContents;
CF_EXPORT const CFStringRef kCFURLFileLength;
CF_EXPORT const CFStringRef kCFURLFileLastModificationTime;
CF_EXPORT const CFStringRef kCFURLFilePOSIXMode;
CF_EXPORT const CFStringRef kCFURLFileOwnerID;
CF_EXPORT const CFStringRef kCFURLHTTPStatusCode;
CF_EXPORT const CFStringRef kCFURLHTTPStatusLine;

/* Reads the whole file into *resourceData (+1) and / or the desired properties into
   *properties (+1 dictionary; desiredProperties NULL asks for all of them). True on success;
   on failure the out-parameters are set to NULL and *errorCode to the code. A missing file
   fails with kCFURLResourceNotFoundError when its data is asked for; a request for
   properties alone succeeds and answers kCFURLFileExists false. */
CF_EXPORT Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef alloc, CFURLRef url,
                                                           CFDataRef *resourceData, CFDictionaryRef *properties,
                                                           CFArrayRef desiredProperties, SInt32 *errorCode);

/* Writes dataToWrite over the file atomically (see above) and applies propertiesToWrite.
   With dataToWrite NULL, a directory URL creates the folder (one level) and a file URL
   only applies the properties to the existing item. */
CF_EXPORT Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef dataToWrite,
                                                        CFDictionaryRef propertiesToWrite, SInt32 *errorCode);

/* Removes the file, or the folder when it is empty. */
CF_EXPORT Boolean CFURLDestroyResource(CFURLRef url, SInt32 *errorCode);

CF_EXPORT CFTypeRef CFURLCreatePropertyFromResource(CFAllocatorRef alloc, CFURLRef url, CFStringRef property,
                                                    SInt32 *errorCode);

/* The atomic write for a POSIX path: 0 on success, else the errno of the step that failed.
   mode is the permission bits of the new file, or -1 to keep those of the file being
   replaced (0666 less the umask for a new file). */
CF_EXPORT int PSAtomicWriteFile(const char *path, const void *bytes, size_t length, int mode);

/* ---- Fault seam of the atomic write (for tests) -------------------------------------

   The steps of one atomic write, in order. */
typedef enum {
  kPSAtomicWriteStepCreateTemporary = 0, /* before the temporary is opened (path: its name) */
  kPSAtomicWriteStepTemporaryCreated = 1, /* the temporary exists and is open */
  kPSAtomicWriteStepWrite = 2,           /* before each write() call of the data */
  kPSAtomicWriteStepFlushFile = 3,       /* before the temporary is flushed */
  kPSAtomicWriteStepRename = 4,          /* before the rename over the destination */
  kPSAtomicWriteStepFlushFolder = 5      /* after the rename, before the folder is flushed */
} PSAtomicWriteStep;

/* The hook is called at every step with the temporary's path. Returning 0 lets the step go
   on; returning an errno value makes the step fail with it (the write then removes the
   temporary, unless the rename already happened, and reports the failure). The hook may
   also end the process to simulate a crash. NULL removes the hook. One hook per process;
   it may be called from any thread that writes. */
typedef int (*PSAtomicWriteFaultHook)(int step, const char *temporaryPath, void *context);
CF_EXPORT void PSAtomicWriteSetFaultHook(PSAtomicWriteFaultHook hook, void *context);

/* The same seam for child processes, read from the environment at every step:

     PLATFORM_FAULT_ATOMIC_WRITE=<step>[:<errno>|:kill][@<nth>]

   <step>  create | created | write | flush | rename | dirflush, or the step's number 0-5
   <errno> a decimal errno value or one of EIO ENOSPC EDQUOT EACCES EPERM EROFS EEXIST
           ENOENT EINTR EFBIG; default EIO
   kill    the process ends itself with SIGKILL at that step instead of failing it
   <nth>   the fault fires on the nth time the process reaches that step (counted from 1 since
           the variable last changed its value); default 1; "*" fires every time

   Examples: "write:ENOSPC" fails the first write call with ENOSPC; "rename:kill@2" kills
   the process at its second rename; "dirflush:5" fails the first folder flush with EIO (5).
   A value that does not parse is ignored, with one warning on standard error. */

CF_EXTERN_C_END

#endif
