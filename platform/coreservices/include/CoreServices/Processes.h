/* Processes.h: the Process Manager: the running processes of the calling user, the front
   process, and what each process was started from.

   A process is named by a ProcessSerialNumber: the high word is the process's start time in
   clock ticks since boot (the 22nd field of /proc/PID/stat, its low 32 bits), the low word is
   its process ID. A number therefore never names a later process that reuses the ID: a
   lookup whose process has ended or whose start time differs answers procNotFound.

   The processes are those of the calling user (every process for root): a process belongs to
   the user when the real user ID of /proc/PID/status (else the owner of /proc/PID) is the
   caller's real user ID. Kernel threads and zombies are left out; the order is ascending
   process ID. Entries of /proc that vanish or cannot be read while they are looked at count
   as processes that have ended.

   Three fixed numbers are accepted wherever a number is: kNoProcess {0, 0} (no process: it
   starts an enumeration, and names nothing elsewhere), kSystemProcess {0, 1} (process 1)
   and kCurrentProcess {0, 2} (the calling process). */
#ifndef PS_PROCESSES_H
#define PS_PROCESSES_H

#include <CoreServices/Files.h>
#include <sys/types.h>

typedef struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
} ProcessSerialNumber;
typedef ProcessSerialNumber *ProcessSerialNumberPtr;

/* The low words of the fixed numbers (their high word is 0). */
enum {
  kNoProcess = 0,
  kSystemProcess = 1,
  kCurrentProcess = 2
};

#pragma pack(push, 2)
/* What GetProcessInformation fills. The caller sets processInfoLength to
   sizeof(ProcessInfoRec) and processName / processAppRef to its own storage (or NULL).
   Filled here: processName (the name CopyProcessName gives, as a Pascal string of at most 31
   bytes in Mac OS Roman, characters it lacks as '?'), processNumber, processType ('APPL'),
   processSignature (CFBundleSignature of the process's bundle, else '????'), processLauncher
   (the parent process when it is one of the caller's, else {0, 0}), processLaunchDate (the
   start time in clock ticks since boot, low 32 bits), processAppRef (the bundle location, as
   GetProcessBundleLocation). processMode, processLocation, processSize, processFreeMem and
   processActiveTime have no meaning here and are 0. */
typedef struct ProcessInfoRec {
  UInt32 processInfoLength;
  StringPtr processName;      /* a Str31, or NULL */
  ProcessSerialNumber processNumber;
  UInt32 processType;
  OSType processSignature;
  UInt32 processMode;
  Ptr processLocation;
  UInt32 processSize;
  UInt32 processFreeMem;
  ProcessSerialNumber processLauncher;
  UInt32 processLaunchDate;
  UInt32 processActiveTime;
  FSRefPtr processAppRef;     /* an FSRef, or NULL */
} ProcessInfoRec;
typedef ProcessInfoRec *ProcessInfoRecPtr;
#pragma pack(pop)

CF_EXTERN_C_BEGIN

/* The process after *PSN in the order of the enumeration, into *PSN: kNoProcess gives the
   first; a number whose process has ended still continues from its process ID.
   procNotFound after the last; paramErr for NULL. */
CF_EXPORT OSErr GetNextProcess(ProcessSerialNumber *PSN);
/* The calling process's own number (never the constant kCurrentProcess). */
CF_EXPORT OSErr GetCurrentProcess(ProcessSerialNumber *PSN);
/* The front process: the one SetFrontProcess last recorded for this user, or the calling
   process when nothing is recorded, the record cannot be read or its process has ended.
   The record lives in $XDG_RUNTIME_DIR, else in a folder "ps-runtime-<uid>" under $TMPDIR
   (else /tmp) that this call makes with mode 0700; either folder is refused when it is a
   link, not a folder, or another user's, and a record that is a link or another user's file
   is not read. */
CF_EXPORT OSErr GetFrontProcess(ProcessSerialNumber *PSN);
/* Records the process as the user's front process (the record replaced atomically).
   procNotFound for a number that names no running process of the user, paramErr for NULL,
   permErr (or the file system's error) when the record cannot be written or its folder is
   refused. */
CF_EXPORT OSErr SetFrontProcess(const ProcessSerialNumber *PSN);
/* *result = whether the two numbers name one process (the fixed numbers resolved first);
   procNotFound when either names no running process, paramErr for NULL. */
CF_EXPORT OSErr SameProcess(const ProcessSerialNumber *PSN1, const ProcessSerialNumber *PSN2, Boolean *result);
/* The process ID of a running process. */
CF_EXPORT OSStatus GetProcessPID(const ProcessSerialNumber *psn, pid_t *pid);
/* The number of the running process with this ID (one of the caller's). */
CF_EXPORT OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber *psn);
/* What the process was started from: the nearest folder with the extension ".app" that
   encloses its executable (/proc/PID/exe) inside its Contents/MacOS folder, else the
   executable itself. procNotFound when the process is not running (or its /proc entry
   cannot be read); fnfErr when its executable cannot be read or is no longer the file at its
   path (deleted or replaced since the start). */
CF_EXPORT OSStatus GetProcessBundleLocation(const ProcessSerialNumber *psn, FSRef *location);
/* The process's name, for the caller to release: CFBundleName of its bundle (as
   GetProcessBundleLocation finds it), else the executable's file name. Errors as
   GetProcessBundleLocation; *name is NULL then. */
CF_EXPORT OSStatus CopyProcessName(const ProcessSerialNumber *psn, CFStringRef *name);
/* Fills the record (see ProcessInfoRec). paramErr for NULL or a processInfoLength other than
   sizeof(ProcessInfoRec); procNotFound when the process is not running. */
CF_EXPORT OSErr GetProcessInformation(const ProcessSerialNumber *PSN, ProcessInfoRec *info);

CF_EXTERN_C_END

#endif
