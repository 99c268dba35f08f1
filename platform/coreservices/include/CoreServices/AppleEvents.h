/* AppleEvents.h: the Apple Event Manager's handlers and sending: a per-process table of
   event handlers, AESend to the calling process or to another process of the same user, and
   the small event loop that delivers events sent to this process.

   Delivery. An event addressed to the calling process (typeKernelProcessID with its own
   process ID, typeProcessSerialNumber with kCurrentProcess or its own serial number) is
   handed to the installed handler at once, inside AESend. An event for another process goes
   over a Unix-domain socket: a process listens once it has installed a handler, on a socket
   named by its process ID in the per-user runtime folder ($XDG_RUNTIME_DIR, else a private
   folder of mode 0700 under $TMPDIR), accepts connections of its own user only, and handles
   what arrived when it runs AEProcessAppleEvent or RunCurrentEventLoop. Replies come back on
   the same connection. A receiver keeps at most kAEMaxPendingEvents deliveries waiting; a
   sender finding the queue full gets memFullErr instead.

   Results of AESend: procNotFound (no such process, and the system process {0, 1} while
   nothing listens for it), connectionInvalid (the process exists but does not listen, or
   went away before replying), errAETimeout (no reply within the time-out),
   errAEEventNotHandled (no handler took the event; reported for events handled in the
   calling process and for events sent with kAEWaitReply). A handler's own error is put into
   the reply as keyErrorNumber; AESend itself then succeeds. */
#ifndef PS_APPLEEVENTS_H
#define PS_APPLEEVENTS_H

#include <CoreServices/AEDataModel.h>
#include <CoreServices/Processes.h>


#ifndef PS_HAVE_SREFCON
#define PS_HAVE_SREFCON
typedef void *SRefCon;
#endif

/* Send modes (the low two bits) and priority. The other mode bits (interaction, recording)
   are accepted and have no effect here. */
typedef SInt32 AESendMode;
typedef SInt16 AESendPriority;
enum {
  kAENoReply = 0x00000001,
  kAEQueueReply = 0x00000002,
  kAEWaitReply = 0x00000003,
  kAENeverInteract = 0x00000010,
  kAECanInteract = 0x00000020,
  kAEAlwaysInteract = 0x00000030,
  kAEDontRecord = 0x00001000,
  kAENormalPriority = 0x00000000,
  kAEHighPriority = 0x00000001
};

/* Time-outs of AESend in ticks (1/60 second). */
enum {
  kAEDefaultTimeout = -1, /* 60 seconds */
  kNoTimeOut = -2         /* wait as long as it takes */
};

/* The class and ID under which a reply sent with kAEQueueReply arrives at the sender. */
enum {
  kCoreEventClass = PS_FOURCC('a', 'e', 'v', 't'),
  kAEAnswer = PS_FOURCC('a', 'n', 's', 'r'),
  kAEQuitApplication = PS_FOURCC('q', 'u', 'i', 't'),
  kAEOpenApplication = PS_FOURCC('o', 'a', 'p', 'p'),
  kAEShutDown = PS_FOURCC('s', 'h', 'u', 't'),
  kAERestart = PS_FOURCC('r', 'e', 's', 't'),
  kAEReallyLogOut = PS_FOURCC('r', 'l', 'g', 'o')
};

/* Waiting deliveries a receiver holds before senders are refused (memFullErr). */
enum { kAEMaxPendingEvents = 16 };

/* A handler: the event, the reply to fill (the null descriptor when the sender wants none)
   and the reference constant it was installed with. Its result goes into the reply. */
typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent *theAppleEvent, AppleEvent *reply, SRefCon handlerRefcon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;

/* Idle and filter procedures of AESend: accepted and not called (the wait is not
   interrupted). */
struct EventRecord;
typedef Boolean (*AEIdleProcPtr)(struct EventRecord *theEvent, SInt32 *sleepTime, void **mouseRgn);
typedef AEIdleProcPtr AEIdleUPP;
typedef Boolean (*AEFilterProcPtr)(struct EventRecord *theEvent, SInt32 returnID, SInt32 transactionID,
                                   const AEAddressDesc *sender);
typedef AEFilterProcPtr AEFilterUPP;

/* Event loop time-outs, in seconds, and the result of a loop that ran its full time. */
#ifndef PS_HAVE_EVENT_TIMEOUT
#define PS_HAVE_EVENT_TIMEOUT
typedef double EventTimeout;
#define kEventDurationForever (-1.0)
#define kEventDurationNoWait (0.0)
enum { eventLoopTimedOutErr = -9875 };
#endif

CF_EXTERN_C_BEGIN

/* The handler pointer itself; Dispose does nothing. */
CF_EXPORT AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine);
CF_EXPORT void DisposeAEEventHandlerUPP(AEEventHandlerUPP userUPP);

/* Installs (or replaces) the handler of an event class and ID in the application table, or in
   the separate system table when isSysHandler. typeWildCard ('****') for either matches any;
   an event goes to the most specific handler: exact, then any ID, then any class, then both
   wildcards, application table before system table. The first installation makes the
   process listen for events from other processes. NULL handler: paramErr. */
CF_EXPORT OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                      AEEventHandlerUPP handler, SRefCon handlerRefcon, Boolean isSysHandler);
/* Removes the handler installed under exactly this class and ID when it is handler (any
   handler when NULL); errAEHandlerNotFound otherwise. */
CF_EXPORT OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                     AEEventHandlerUPP handler, Boolean isSysHandler);
/* The handler installed under exactly this class and ID; errAEHandlerNotFound. */
CF_EXPORT OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                  AEEventHandlerUPP *handler, SRefCon *handlerRefcon, Boolean isSysHandler);

/* Sends the event to the process of its keyAddressAttr (see above). reply is set to the null
   descriptor first; with kAEWaitReply it receives the reply event (the caller disposes of
   it, also when the result is errAEEventNotHandled: the reply then says so in
   keyErrorNumber), as it does with kAEQueueReply for an event handled in the calling
   process. With
   kAEQueueReply to another process the reply arrives later as an event kCoreEventClass /
   kAEAnswer handled by the sender's event loop. timeOutInTicks: kAEDefaultTimeout,
   kNoTimeOut, or ticks. reply may be NULL with kAENoReply. */
CF_EXPORT OSErr AESend(const AppleEvent *theAppleEvent, AppleEvent *reply, AESendMode sendMode,
                       AESendPriority sendPriority, SInt32 timeOutInTicks, AEIdleUPP idleProc,
                       AEFilterUPP filterProc);

/* Handles one event that arrived from another process (or one queued reply), if any is
   waiting, without waiting for one: noErr when one was handled, errAENotAppleEvent when none
   was waiting. theEventRecord is not used and may be NULL. */
CF_EXPORT OSErr AEProcessAppleEvent(const struct EventRecord *theEventRecord);

/* Handles arriving events for inTimeout seconds (kEventDurationForever: until the process
   ends; kEventDurationNoWait: what is waiting now) and returns eventLoopTimedOutErr. */
CF_EXPORT OSStatus RunCurrentEventLoop(EventTimeout inTimeout);

CF_EXTERN_C_END

#endif
