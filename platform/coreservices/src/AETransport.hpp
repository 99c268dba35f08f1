// AETransport.hpp: delivery of Apple events between processes over Unix-domain sockets
// (private to the library; see AppleEvents.h for the behaviour and docs/apple-events.md for
// the messages).
#pragma once

#include <CoreServices/AppleEvents.h>

#include <sys/types.h>

#include <optional>
#include <string>

namespace cs::ae {

// Where an event is addressed.
struct Target {
  enum Kind { Self, Process, System } kind = Self;
  pid_t pid = 0;
};

// The target of an address descriptor's type and data: procNotFound for a process that does
// not exist, errAEUnknownAddressType for address types other than 'kpid' and 'psn ',
// errAEWrongDataType for data of the wrong size.
OSErr resolveTarget(DescType type, const std::string &data, Target *out);

// The process ID of a serial number of a running process; nullopt when it names none.
std::optional<pid_t> psnToPid(const ProcessSerialNumber &psn);

// Starts listening for events from other processes (once per process; failures are silent:
// senders then get connectionInvalid).
void startListening();

// Sends a flattened event to another process. With a reply wanted (kAEWaitReply) *reply
// receives the flattened reply and *replyStatus the handler's outcome the receiver reported.
// kAEQueueReply keeps the connection for the event loop, which hands the reply to the
// kCoreEventClass / kAEAnswer handler.
OSErr sendRemote(const Target &target, const std::string &flatEvent, int mode, SInt32 timeOutInTicks,
                 std::string *reply, OSErr *replyStatus);

// Hands an event to the handler installed for its class and ID (see AEInstallEventHandler).
// reply is the reply event, or the null descriptor when the sender wants none; a handler's
// error is put into the reply as keyErrorNumber. errAEEventNotHandled when no handler is
// installed; otherwise the handler's result.
OSErr dispatch(const AppleEvent *event, AppleEvent *reply);
// A new reply event for an event: kCoreEventClass / kAEAnswer with its return and
// transaction IDs.
OSErr makeReply(const AppleEvent *event, AppleEvent *reply);

// Handles at most one waiting delivery or queued reply, waiting up to timeoutSeconds for one
// (0: no wait, negative: forever). True when one was handled.
bool processOne(double timeoutSeconds);

}  // namespace cs::ae
