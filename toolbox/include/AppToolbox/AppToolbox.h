/* AppToolbox.h: the C functions and globals AppToolbox exports to its host applications.

   Conventions shared by every function here:
   - every pointer or object argument may be NULL; the function then does nothing and
     returns its failure value (0, NULL or -1);
   - Boolean results are 1 for success and 0 for failure;
   - "Copy" and "Create" results are new references the caller releases (CFRelease),
     "Alloc" results are blocks from calloc the caller frees (free), "Get" functions fill
     storage the caller provides;
   - conversions to bytes try the system encoding first, then every encoding of
     CFStringGetListOfAvailableEncodings in list order, and the first that succeeds wins.

   The process-wide values (the debug switch, the log text, the item-kind cache, the current
   resource file) are not locked: use the toolkit from one thread at a time. */
#ifndef APPTOOLBOX_H
#define APPTOOLBOX_H

#include <ProductSuiteVersion.h>

/* The version of this header and of the bundle built with it. */
#define APPTOOLBOX_VERSION PRODUCTSUITE_VERSION

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <CoreServices/AEDataModel.h>
#include <CoreServices/Resources.h>
#include <CoreGraphics/CoreGraphics.h>
#include <OpenScripting/OSA.h>

#ifdef __cplusplus
class NSAutoreleasePool;
#endif

CF_EXTERN_C_BEGIN

/* ==== Diagnostic log, debug switch and framework set-up ================================= */

/* The debug switch: nonzero turns on the toolkit's "Undesirable goto" traces. A host may set
   it to 1 before the first FoundationDebug call to force debugging on. */
CF_EXPORT Boolean gFoundationDebug;

/* The autorelease pool made by CocoaInitilize, or NULL. */
#ifdef __cplusplus
CF_EXPORT NSAutoreleasePool *gAutoreleasePool;
#else
CF_EXPORT void *gAutoreleasePool;
#endif

/* Emits one log line "name(line) message" ("(NULL)" for a NULL name or message). On systems
   of version 10.0 and later (Gestalt 'sysv') the line goes to standard error; on older ones,
   or when the version is unknown, it is added to the process's log text, and the whole text
   replaces "CFLog.txt" on the user's Desktop. A file-mode failure shows
   "N CFLogString: Sorry, I couldn't write to file." through DebugStr, N being the stage that
   failed (0 log text, 1 Desktop location, 2 conversion to bytes, 3 writing). */
CF_EXPORT void CFLogStringCore(const char *name, unsigned long line, CFStringRef message);
/* The same with a message formatted from format and the arguments ("%@" for objects). A NULL
   format logs "(NULL)". Callers pass their own function name and source line:
     CFLogCore(__func__, __LINE__, CFSTR("opened %@"), url); */
CF_EXPORT void CFLogCore(const char *name, unsigned long line, CFStringRef format, ...);
CF_EXPORT void CFLogvCore(const char *name, unsigned long line, CFStringRef format, va_list arguments);

/* The debug switch, decided at the first call of the process: on when an item named ".debug"
   (a file or a folder) is on the user's Desktop, or when the main bundle's information
   dictionary has the string "1" under "__DEBUG__". Once on it stays on. */
CF_EXPORT Boolean FoundationDebug(void);

/* Performs no dump: logs "Sorry, I failed." and returns 0. */
CF_EXPORT Boolean WindowDumpControlHierarchy(void);

/* Releases any pool still held, makes a new autorelease pool (gAutoreleasePool) and loads the
   application framework (NSApplicationLoad). Pair every call with one CocoaFinalize. */
CF_EXPORT Boolean CocoaInitilize(void);
/* Releases the pool in gAutoreleasePool, if any, and sets it to NULL. */
CF_EXPORT void CocoaFinalize(void);

/* ==== Ranges ============================================================================
   Each changes the range in place and returns the same pointer (NULL gives NULL). "end" is
   location + length. */

/* location += delta, not below 0. */
CF_EXPORT CFRange *CFRangeMove(CFRange *range, CFIndex delta);
/* location = newLocation when it is not negative. */
CF_EXPORT CFRange *CFRangeMoveLeftTo(CFRange *range, CFIndex newLocation);
/* Moves the range so that it ends at newEnd (location not below 0). */
CF_EXPORT CFRange *CFRangeMoveRightTo(CFRange *range, CFIndex newEnd);
/* Moves the left edge by delta, the end fixed: a positive delta grows the range leftwards
   (at most to location 0), a negative one shrinks it (at most to length 0). */
CF_EXPORT CFRange *CFRangeResizeLeft(CFRange *range, CFIndex delta);
/* Moves the left edge to newLocation, kept within 0 and the end; the end stays fixed. */
CF_EXPORT CFRange *CFRangeResizeLeftTo(CFRange *range, CFIndex newLocation);
/* length += delta (not below 0); then, with a limit of 0 or more, the end is cut back to the
   limit (not below the location). */
CF_EXPORT CFRange *CFRangeResizeRight(CFRange *range, CFIndex delta, CFIndex limit);
/* length = newEnd - location, or 0 when newEnd is below the location. */
CF_EXPORT CFRange *CFRangeResizeRightTo(CFRange *range, CFIndex newEnd);

/* ==== Objects =========================================================================== */

/* CFRetain for a non-NULL object; returns it. */
CF_EXPORT CFTypeRef CFTypeRetain(CFTypeRef object);
/* 1 when both are non-NULL and CFEqual. */
CF_EXPORT Boolean CFTypeIsEqualTo(CFTypeRef a, CFTypeRef b);

/* ==== Strings =========================================================================== */

/* A zeroed block of 2 x length + 1 bytes holding the string in the encoding; NULL when it
   does not convert or does not fit. */
CF_EXPORT char *CFStringAllocCString(CFStringRef string, CFStringEncoding encoding);
/* The same in the first encoding (system, then available list) that converts the string. */
CF_EXPORT char *CFStringAllocConvertableCString(CFStringRef string);
/* The string's bytes: lossless in the system encoding, else in the first available encoding
   that holds it, else in the system encoding with 0xFF for every character it lacks. */
CF_EXPORT CFDataRef CFStringCreateConvertableExternalRepresentation(CFStringRef string);
/* The text of a 'TEXT' descriptor in the encoding, up to its first zero byte. */
CF_EXPORT CFStringRef CFStringCreateWithAEDesc(const AEDesc *desc, CFStringEncoding encoding);
/* Copies the ASCII characters of the string (others are dropped) into the buffer, at most
   size - 1 of them, always zero-terminated; returns the number copied. */
CF_EXPORT CFIndex CFStringGetASCIICString(CFStringRef string, char *buffer, CFIndex size);
/* CFStringGetCString / CFStringGetPascalString in the first encoding that succeeds. */
CF_EXPORT Boolean CFStringGetConvertableCString(CFStringRef string, char *buffer, CFIndex size);
CF_EXPORT Boolean CFStringGetConvertablePascalString(CFStringRef string, StringPtr buffer, CFIndex size);
/* The string as a long Unicode name (1 to 255 UTF-16 units); all 512 bytes are zeroed first. */
CF_EXPORT Boolean CFStringGetHFSUniStr255(CFStringRef string, HFSUniStr255 *outName);
/* 1 for NULL, for an object that is not a string, and for the empty string. */
CF_EXPORT Boolean CFStringIsVoid(CFTypeRef object);
/* Runs the command with system(); its status, or -1 when it cannot be converted. */
CF_EXPORT int CFString_system(CFStringRef command);
/* Runs "before operand after" (each part optional, one space between them, no quoting). */
CF_EXPORT int CFStringApplySystemCommand(CFStringRef operand, CFStringRef before, CFStringRef after);
/* The number of bytes before the terminating zero; 0 for NULL. */
CF_EXPORT CFIndex UTF8StringGetLength(const char *string);

/* ==== Files and forks ==================================================================== */

/* The item-kind cache: the address of the file reference last asked about (NULL when none)
   and the item information fetched for it. Keyed on the address, not on the contents. */
CF_EXPORT const FSRef *gLatestFSRef;
CF_EXPORT LSItemInfoRecord gLatestLSItemInfoRecord;
/* The item-kind cache of the string operations (NSStringPathAdditions.h): the string object
   last asked about (NULL when none or after a failed query) and its item information. Keyed
   on the object, not on its text; separate from the cache above. */
CF_EXPORT const void *gLSLatestLSSelf;
CF_EXPORT LSItemInfoRecord gLSLatestLSItemInfoRecord;
/* The resource file to make current again after RFOpen / RFClose; -1 (none) until a host
   sets it. */
CF_EXPORT SInt16 gAppResRef;

/* The URL of a special folder (FSFindFolder), with an optional last component. */
CF_EXPORT CFURLRef CFURLCreateWithFindFolder(SInt16 domain, OSType folderType, Boolean createFolder,
                                            CFStringRef lastComponent, Boolean isDirectory);
/* 1 when a file, folder or volume exists at the URL. */
CF_EXPORT Boolean CFURLIsExist(CFURLRef url);
/* The POSIX path of an existing item, as the file system spells it. */
CF_EXPORT CFStringRef CFURLCopyPosixPath(CFURLRef url);
CF_EXPORT CFURLRef CFURLCreateFromFSSpec(const FSSpec *spec);
CF_EXPORT Boolean CFURLGetFSSpec(CFURLRef url, FSSpec *outSpec);

CF_EXPORT CFStringRef FSCopyNameString(const FSRef *ref);
CF_EXPORT char *FSAllocNameCString(const FSRef *ref, CFStringEncoding encoding);
/* The POSIX path in UTF-8 in a block of 1025 bytes; paths that do not fit give NULL. */
CF_EXPORT char *FSAllocPathUTF8String(const FSRef *ref);
CF_EXPORT CFStringRef FSCopyPathString(const FSRef *ref);
CF_EXPORT CFStringRef FSCopyPathStringOfStyle(const FSRef *ref, CFURLPathStyle style);
CF_EXPORT char *FSAllocPathCString(const FSRef *ref, CFStringEncoding encoding);
CF_EXPORT char *FSAllocPathCStringOfStyle(const FSRef *ref, CFURLPathStyle style, CFStringEncoding encoding);
/* The reference of the item at a POSIX path (converted through a 2 x length + 1 byte buffer). */
CF_EXPORT Boolean FSMakeFromPosixPath(CFStringRef path, FSRef *outRef);
CF_EXPORT Boolean FSMakeFromPathString(CFStringRef path, CFURLPathStyle style, Boolean isDirectory, FSRef *outRef);
/* The reference of an existing child (name of 1 to 255 UTF-16 units) of a folder. */
CF_EXPORT Boolean FSGetChild(const FSRef *parent, FSRef *outRef, CFStringRef name);
/* The BCD system version (0x1049 for 10.4.9), asked once; 0 while the query fails. */
CF_EXPORT SInt32 GestaltSystemVersion(void);

/* Item kinds, from Launch Services' flags (cached, see gLatestFSRef). */
CF_EXPORT Boolean FSIsLSItemInfoRecordFlagOn(const FSRef *ref, LSItemInfoFlags mask, Boolean defaultValue);
CF_EXPORT Boolean FSIsInvisible(const FSRef *ref);
CF_EXPORT Boolean FSIsContainer(const FSRef *ref);
CF_EXPORT Boolean FSIsPackage(const FSRef *ref);
CF_EXPORT Boolean FSIsVolume(const FSRef *ref);
/* A container that is not a volume. */
CF_EXPORT Boolean FSIsDirectory(const FSRef *ref);
/* A container that is neither a package nor a volume. */
CF_EXPORT Boolean FSIsFolder(const FSRef *ref);
/* 1 when the data fork begins with FE ED FA CE (32-bit big-endian Mach-O). */
CF_EXPORT Boolean FSIsMachOBinary(const FSRef *ref);

/* The whole named fork as new mutable data (empty for an empty fork). */
CF_EXPORT CFMutableDataRef FSReadFileFork(const FSRef *ref, const HFSUniStr255 *forkName);
/* Replaces the named fork with the data. */
CF_EXPORT Boolean FSWriteFileFork(const FSRef *ref, const HFSUniStr255 *forkName, CFDataRef data);
CF_EXPORT Boolean FSCopyFileFork(const FSRef *source, const FSRef *destination, const HFSUniStr255 *forkName);
/* Creates an empty file, with the dates, flags, permissions and Finder information of the
   template when one is given. */
CF_EXPORT Boolean FSCreateFile(const FSRef *parent, CFStringRef name, const FSRef *templateRef, FSRef *outRef);
/* Copies a file into a folder under a new name, replacing an item of that name, fork by fork
   with the source's catalog information. outRef names the new file even when a fork copy
   failed (the result is then 0). */
CF_EXPORT Boolean FSCopyFile(const FSRef *source, const FSRef *destinationFolder, CFStringRef newName, FSRef *outRef);

CF_EXPORT Boolean CFURLSetFilePOSIXMode(CFURLRef url, UInt32 mode);
CF_EXPORT Boolean CFURLSetFileOwnerID(CFURLRef url, UInt32 ownerID);

/* Opens the item's resource fork as the current resource file; its number or -1. */
CF_EXPORT SInt16 RFOpen(const FSRef *ref, Boolean forWriting);
/* Closes it, makes gAppResRef current again (when set) and sets *refNum to -1. */
CF_EXPORT void RFClose(SInt16 *refNum);
/* The first 'vers' resource (IDs 1 to 32766) of the item's resource fork, into a zeroed
   record; 0 when there is none. */
CF_EXPORT Boolean FSGetVersionResource(const FSRef *ref, VersRec *outVersion);

/* ==== Text and collection additions ======================================================
   The operations AppToolbox adds to the platform's classes are declared, for C++ hosts, in
   <AppToolbox/NSStringAdditions.h> and <AppToolbox/NSCollectionAdditions.h>; C hosts send
   them through the runtime's C face. These are their C companions. */

/* 1 when the string is NULL or equal to "" (a single space is not void), else 0. */
CF_EXPORT int NSStringIsVoid(CFStringRef string);
/* 1 when both strings are non-NULL and have the same UTF-16 contents, else 0 (two NULLs
   give 0). */
CF_EXPORT int NSStringIsEqual(CFStringRef a, CFStringRef b);
/* The marker of a key missing from every strings table of a localization chain:
   "-N-O- -S-U-C-H- -S-T-R-I-N-G- -O-F- -K-E-Y-!-". A translation with this text counts as
   missing. */
CF_EXPORT const CFStringRef NO_SUCH_STRING_OF_KEY;

/* The exit-release list: one reference to each object handed over by releaseAtExit, in
   hand-over order; NULL until the first hand-over and after ReleaseExitObjects. */
CF_EXPORT CFMutableArrayRef gExitReleaseArray;
/* Releases the exit-release list (and so one reference per entry) and sets it to NULL;
   nothing when it is NULL. Registered with atexit by releaseAtExit; a host may call it. Not
   locked: call it from the thread that hands objects over. */
CF_EXPORT void ReleaseExitObjects(void);

/* ==== Property-list files, bundles and bundle resources ================================= */

/* A NULL bundle is the main bundle, except for CFBundleGetResourceFSRef; "Copy" and "Create"
   results are the caller's. */

/* The dictionary of a property-list file (any format the platform reads), mutable through
   and through; NULL for a missing or unreadable file or a root that is not a dictionary. A
   parse failure also logs "CFPropertyListCreateFromXMLData:<parser message>" through
   CFLogCore. */
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableWithContentsOfURL(CFURLRef url);
/* Writes any property list as XML, atomically; 1 on success. */
CF_EXPORT Boolean CFDictionaryWriteToURL(CFPropertyListRef plist, CFURLRef url);

/* The folder that holds the bundle. */
CF_EXPORT CFURLRef CFBundleCopyDirectoryURL(CFBundleRef bundle);
/* That folder, the folder of the bundle's executable, or its resources folder, with a
   component appended when one is given. */
CF_EXPORT CFURLRef CFBundleCopyDirectoryURLAppendingPathComponent(CFBundleRef bundle, CFStringRef component,
                                                                  Boolean isDirectory);
CF_EXPORT CFURLRef CFBundleCopyExecutableDirectoryURLAppendingPathComponent(CFBundleRef bundle,
                                                                            CFStringRef component,
                                                                            Boolean isDirectory);
CF_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURLAppendingPathComponent(CFBundleRef bundle,
                                                                           CFStringRef component,
                                                                           Boolean isDirectory);
/* The strings table <table>.strings of the localization (a NULL table is passed on as it
   is), as the file parses: normally a dictionary, but the type is not checked. NULL when
   there is no such table or it does not parse. */
CF_EXPORT CFDictionaryRef CFBundleCopyStringsDictionaryForLocalization(CFBundleRef bundle, CFStringRef table,
                                                                       CFStringRef localization);
/* The table's value for key (whatever its type), else defaultValue ("" for NULL). A NULL key
   answers defaultValue itself (NULL for NULL). */
CF_EXPORT CFStringRef CFBundleCopyStringForLocalization(CFBundleRef bundle, CFStringRef key,
                                                        CFStringRef defaultValue, CFStringRef table,
                                                        CFStringRef localization);
CF_EXPORT CFBundleRef CFBundleCreateFromFSRef(const FSRef *ref);
/* The bundle named component in a special folder (not created). */
CF_EXPORT CFBundleRef CFBundleCreateWithFindFolder(SInt16 domain, OSType folderType, CFStringRef component);
CF_EXPORT Boolean CFBundleGetExecutableFSRef(CFBundleRef bundle, FSRef *outRef);
CF_EXPORT Boolean FSBundleGetExecutableFSRef(const FSRef *bundleRef, FSRef *outRef);
/* A NULL bundle gives 0 here: no main-bundle default. */
CF_EXPORT Boolean CFBundleGetResourceFSRef(CFBundleRef bundle, CFStringRef name, CFStringRef type,
                                          CFStringRef subfolder, FSRef *outRef);
CF_EXPORT CGDataProviderRef CGDataProviderCreateWithBundleResource(CFStringRef name, CFStringRef type,
                                                                   CFBundleRef bundle);
/* Decoded as PNG when type is "png" in any case, else as JPEG. */
CF_EXPORT CGImageRef CGImageCreateWithBundleResource(CFStringRef name, CFStringRef type, CFBundleRef bundle);

/* 1 when a file or folder exists at the POSIX path. */
CF_EXPORT Boolean CFStringIsExist(CFStringRef path);

/* ==== Processes, launching and users ====================================================
   A process is named by the platform's ProcessSerialNumber (CoreServices/Processes.h), an
   application by the file reference or URL of its bundle: a process belongs to an
   application when the reference of its bundle location (GetProcessBundleLocation) names the
   same item. Every enumeration starts from kPSNNull and follows GetNextProcess's order
   (ascending process ID); a process whose bundle location cannot be obtained takes part in
   no search and no list. The answers are snapshots taken at the call. */

/* {0, 0}: no process. The functions below store it into an out number before they search. */
CF_EXPORT const ProcessSerialNumber kPSNNull;

/* The callback of EnumerateAllProcess: nonzero to go on, 0 to stop. */
typedef Boolean (*ProcessEnumerationProcPtr)(const ProcessSerialNumber *psn, void *userData);

/* What FSGetProcessSerialNumber hands FSGetProcessSerialNumberEnumeration, in this order. */
typedef struct FSProcessSearchContext {
  const FSRef *ref;          /* the bundle searched for */
  Boolean found;             /* 0 until a process matches */
  ProcessSerialNumber *psn;  /* receives the first match */
} FSProcessSearchContext;

/* Calls the callback with each running process and userData, from kPSNNull on, until it
   returns 0 (then 0 is returned) or the list is exhausted (then 1). 0 for a NULL callback and
   when the enumeration fails with an error other than the end of the list. */
CF_EXPORT Boolean EnumerateAllProcess(ProcessEnumerationProcPtr callback, void *userData);
/* The callback of FSCopyAllProcess: appends the process's 80-byte bundle location to the
   CFMutableDataRef in userData when both are given and the location is obtained; always 1. */
CF_EXPORT Boolean FSCopyAllProcessEnumeration(const ProcessSerialNumber *psn, void *userData);
/* A new mutable data object holding the 80-byte FSRef of the bundle location of every running
   process, in enumeration order (its length a multiple of 80); NULL when the enumeration did
   not run to its end. */
CF_EXPORT CFMutableDataRef FSCopyAllProcess(void);
/* The callback of FSGetProcessSerialNumber, userData an FSProcessSearchContext: on the first
   process whose bundle location is the context's item, copies its number to the context's
   psn and sets found. Returns !found, so the enumeration stops at the first match. */
CF_EXPORT Boolean FSGetProcessSerialNumberEnumeration(const ProcessSerialNumber *psn, void *userData);
/* Whether a process of the application bundle runs; *outPSN (set to kPSNNull first) receives
   the first in enumeration order. 0 when either argument is NULL. */
CF_EXPORT Boolean FSGetProcessSerialNumber(const FSRef *ref, ProcessSerialNumber *outPSN);
/* The same for a URL. 0, with *outPSN untouched, when url is not a URL object or outPSN is
   NULL; otherwise *outPSN is kPSNNull until a process is found. */
CF_EXPORT Boolean CFURLGetProcessSerialNumber(CFURLRef url, ProcessSerialNumber *outPSN);
/* Whether the item is the bundle location of a running process (FSCopyAllProcess, first
   match). The URL form answers 0 for an object that is not a URL. */
CF_EXPORT Boolean FSIsRunningProcess(const FSRef *ref);
CF_EXPORT Boolean CFURLIsRunningProcess(CFURLRef url);
/* The bundle location of the calling process / the front process into *outRef. */
CF_EXPORT Boolean FSGetCurrentProcess(FSRef *outRef);
CF_EXPORT Boolean FSGetFrontProcess(FSRef *outRef);
/* The URL of the calling process's bundle location, for the caller; NULL when unknown. */
CF_EXPORT CFURLRef CFURLCopyCurrentProcess(void);
/* Whether the item is the front process's bundle location. */
CF_EXPORT Boolean FSIsFrontProcess(const FSRef *ref);
/* Makes the first process of the application bundle the front process. */
CF_EXPORT Boolean FSSetFrontProcess(const FSRef *ref);
/* Makes the calling process the front process. */
CF_EXPORT Boolean ProcessActivate(void);
/* The name (CopyProcessName) of the calling process / the front process, for the caller;
   NULL on failure. */
CF_EXPORT CFStringRef CFStringCopyCurrentProcessName(void);
CF_EXPORT CFStringRef CFStringCopyFrontProcessName(void);
/* Opens the item with its default application (LSOpenFromURLSpec with the item as the one
   document, no application, and the launch flags as given). 0 when url is not a URL object
   or the open fails. */
CF_EXPORT Boolean CFURLOpenWithLSLaunchFlags(CFURLRef url, LSLaunchFlags flags);
/* Launches the application at the URL (LSOpenFromURLSpec with it as the application, no
   documents, the launch flags as given). 0 for NULL or a failed launch. */
CF_EXPORT Boolean LSLaunchURLWithLaunchFlags(CFURLRef url, LSLaunchFlags flags);
/* Whether the effective user is root (geteuid() == 0). */
CF_EXPORT Boolean UserIsRoot(void);
/* Whether the login name (getlogin) is on the member list of the named group (getgrnam),
   compared exactly. Membership through the primary group alone does not count. 0 for NULL,
   an unknown group, and when the login name cannot be had (getlogin fails in services and
   containers without a login record). */
CF_EXPORT Boolean UserIsBelongToGroup(const char *groupName);

/* ==== Apple events =======================================================================
   Events are built and sent through the platform's Apple Event Manager (AppleEvents.h).
   Descriptors these functions make start as kAEDescNull and are disposed of (and so reset to
   it) on every path, except a reply handed to the caller, who disposes of it. */

/* The null descriptor: type 'null', no data. */
CF_EXPORT const AEDesc kAEDescNull;

/* One parameter to put into an event: keyword, descriptor type, the bytes and their number.
   NULL data or a size of 0 or less means no parameter. Natural alignment (24 bytes on a
   64-bit host). */
typedef struct AppleEventParam {
  AEKeyword key;
  DescType type;
  const void *data;
  SInt32 size;
} AppleEventParam;

/* Sends an event of the class and ID to the address (type, bytes, size; e.g. 'psn ' with a
   ProcessSerialNumber or 'kpid' with a process ID), with the parameters in array order (one
   that cannot be put is skipped). Without outReply the event is sent with kAENoReply; with
   it, with kAEQueueReply, and *outReply receives what AESend left in the reply (the reply
   event for the calling process, else the null descriptor: the reply arrives later as a
   kCoreEventClass / kAEAnswer event). *outReply is kAEDescNull on failure. A failed AESend
   logs "AESend failed (result=<code>)" through CFLogCore. NULL or empty address: 0. */
CF_EXPORT Boolean AppleEventSendDataArray(DescType addressType, const void *addressData, Size addressSize,
                                          AEEventClass eventClass, AEEventID eventID, AppleEvent *outReply,
                                          const AppleEventParam *params, UInt32 count);
/* The same with one direct-object parameter ('----'); a size of 0 sends no direct object. */
CF_EXPORT Boolean AppleEventSendData(DescType addressType, const void *addressData, Size addressSize,
                                     AEEventClass eventClass, AEEventID eventID, AppleEvent *outReply,
                                     DescType directType, const void *directData, Size directSize);
/* The same with no parameter. */
CF_EXPORT Boolean AppleEventSend(DescType addressType, const void *addressData, Size addressSize,
                                 AEEventClass eventClass, AEEventID eventID, AppleEvent *outReply);
/* An event kCoreEventClass / eventID to the system process {0, kSystemProcess}, no reply.
   Nothing listens for it by default: the send fails (and is logged). */
CF_EXPORT Boolean AppleEventSendToSystemProcess(AEEventID eventID);
/* Puts the parameter into the event (AEPutParamDesc); 0 for NULL arguments, NULL data or a
   size of 0 or less. */
CF_EXPORT Boolean AppleEventPutAppleEventParam(AppleEvent *event, const AppleEventParam *param);

/* Installs an application handler for the class and ID ('****' matches any); NULL handler: 0.
   The process then takes events from other processes when it runs its event loop
   (RunCurrentEventLoop). */
CF_EXPORT Boolean AppleEventInstallHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerProcPtr handler,
                                           SRefCon refcon);
/* Removes the handler installed for exactly this class and ID when it is handler; NULL: 0. */
CF_EXPORT Boolean AppleEventUninstallHandler(AEEventClass eventClass, AEEventID eventID,
                                             AEEventHandlerProcPtr handler);
/* Copies the parameter, coerced to desiredType, into the buffer: 0 when it is missing, does
   not coerce, or holds more bytes than bufferSize (nothing is copied then). The number of
   bytes copied is not reported. */
CF_EXPORT Boolean AppleEventGetParamDescData(const AppleEvent *event, AEKeyword keyword, DescType desiredType,
                                             void *buffer, Size bufferSize);
/* The bytes of every item of the type in the list and the lists inside it, depth first in
   list order, back to back, as new mutable data; NULL when there are none. */
CF_EXPORT CFMutableDataRef AppleEventCopyData(const AEDescList *list, DescType type);
/* Appends those bytes to data; returns data's length afterwards (0 for NULL data). */
CF_EXPORT CFIndex AppleEventCopyDataCore(const AEDescList *list, DescType type, CFMutableDataRef data);

/* ==== Scripts ===========================================================================
   Scripts are compiled, loaded and run through the script component (OpenScripting/OSA.h).
   A run's outcome comes back as one text: the result as displayed for people, the error
   message of a script error, or "Unknown error (<code>)" for any other failure; a run that
   gives no value gives no text (NULL). The Boolean is 1 whenever the script was compiled or
   loaded and run, whatever its outcome. An out text is a new string the caller releases; a
   NULL out pointer has it released inside. Every descriptor, script ID and component
   instance is disposed of on every path. */

/* The script stored in the file (its bytes as 'scpt', OSALoad) as a script ID of the
   component, which the caller disposes of (OSADispose); 0 when either is NULL, the file cannot
   be read or is empty, or does not load. */
CF_EXPORT OSAID OSALoadFileFromURL(ComponentInstance component, CFURLRef url);
CF_EXPORT OSAID OSALoadFileFromRef(ComponentInstance component, const FSRef *ref);
/* Compiles and runs the source. 0 with *outText NULL when there is no source, no component, or
   the source is empty or has no C-string form. */
CF_EXPORT Boolean CFStringExecuteAppleScript(CFStringRef source, CFStringRef *outText);
/* Loads the compiled script at url and lets it handle the event (OSAExecuteEvent), or runs its
   run handler when event is NULL. 0 with *outText NULL when the script cannot be loaded. */
CF_EXPORT Boolean CFURLExecuteHandler(CFURLRef url, const AppleEvent *event, CFStringRef *outText);
CF_EXPORT Boolean CFURLExecuteRun(CFURLRef url, CFStringRef *outText);
/* The same for a file reference; a NULL reference gives 0 and leaves *outText as it was. */
CF_EXPORT Boolean FSExecuteHandler(const FSRef *ref, const AppleEvent *event, CFStringRef *outText);
CF_EXPORT Boolean FSExecuteRun(const FSRef *ref, CFStringRef *outText);

CF_EXTERN_C_END

#endif
