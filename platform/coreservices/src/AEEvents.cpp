// AEEvents.cpp: the handler tables, AESend, and the calls that run the event loop.
#include "AEFlatten.hpp"
#include "AETransport.hpp"

#include <CoreFoundation/CFRuntime.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace cs::ae {

namespace {

// A registered handler and the refcon that dispatch passes back to it as its third argument.
struct Entry {
  AEEventHandlerUPP handler;
  SRefCon refcon;
};
using Table = std::map<std::pair<AEEventClass, AEEventID>, Entry>;

// One mutex guards both tables. lookup copies an Entry out before the handler runs, so the lock is
// not held during the call and a handler can install or remove handlers itself.
struct Handlers {
  std::mutex lock;
  Table application;
  Table system;
};

Handlers &handlers() {
  static Handlers *h = new Handlers();  // never destroyed: events may arrive during exit
  return *h;
}

// The most specific handler for the class and ID: exact, any ID, any class, both wildcards;
// the application's table before the system's.
std::optional<Entry> lookup(AEEventClass cls, AEEventID id) {
  Handlers &h = handlers();
  std::lock_guard<std::mutex> g(h.lock);
  // The application table is searched completely before the system table. An application entry for
  // (cls, typeWildCard) therefore wins over a system entry for exactly (cls, id).
  for (const Table *t : {&h.application, &h.system}) {
    for (auto key : {std::pair{cls, id}, std::pair{cls, AEEventID(typeWildCard)}, std::pair{AEEventClass(typeWildCard), id},
                     std::pair{AEEventClass(typeWildCard), AEEventID(typeWildCard)}}) {
      auto it = t->find(key);
      if (it != t->end()) return it->second;
    }
  }
  return std::nullopt;
}

// Gives 0 when the attribute is absent or cannot be read as typeType; lookup then runs with that 0
// as the class or ID.
OSType codeAttribute(const AppleEvent *event, AEKeyword key) {
  OSType code = 0;
  if (AEGetAttributePtr(event, key, typeType, nullptr, &code, sizeof code, nullptr) != noErr) return 0;
  return code;
}

}  // namespace

// The answer has no target address. Its return ID and transaction ID are copied from the event so
// that the reply matches it. If either get fails, that value stays 0.
OSErr makeReply(const AppleEvent *event, AppleEvent *reply) {
  AEReturnID returnID = 0;
  AETransactionID transactionID = 0;
  AEGetAttributePtr(event, keyReturnIDAttr, typeSInt16, nullptr, &returnID, sizeof returnID, nullptr);
  AEGetAttributePtr(event, keyTransactionIDAttr, typeSInt32, nullptr, &transactionID, sizeof transactionID, nullptr);
  return AECreateAppleEvent(kCoreEventClass, kAEAnswer, nullptr, returnID, transactionID, reply);
}

// With no handler the result is errAEEventNotHandled; otherwise it is whatever the handler
// returned.
OSErr dispatch(const AppleEvent *event, AppleEvent *reply) {
  std::optional<Entry> e = lookup(codeAttribute(event, keyEventClassAttr), codeAttribute(event, keyEventIDAttr));
  OSErr err = errAEEventNotHandled;
  if (e) {
    try {
      err = e->handler(event, reply, e->refcon);
    } catch (...) {
      err = errAEEventNotHandled;  // a handler that throws has not handled the event
    }
  }
  // On failure the error is recorded in the reply. With kAENoReply the reply is still the null
  // descriptor, and the type test skips it.
  if (err != noErr && reply && reply->descriptorType == typeAppleEvent) {
    Size size;
    // AESizeOfParam only tests whether keyErrorNumber is present. An error number the handler put
    // itself is kept.
    if (AESizeOfParam(reply, keyErrorNumber, nullptr, &size) != noErr) {
      SInt32 number = err;
      AEPutParamPtr(reply, keyErrorNumber, typeSInt32, &number, sizeof number);
    }
  }
  return err;
}

}  // namespace cs::ae

using namespace cs::ae;

extern "C" {

// A UPP here is the plain function pointer, so disposing it has nothing to free.
AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine) { return userRoutine; }
void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}

OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                            SRefCon handlerRefcon, Boolean isSysHandler) {
  if (!handler) return paramErr;
  PS_GUARD_BEGIN
  {
    Handlers &h = handlers();
    std::lock_guard<std::mutex> g(h.lock);
    (isSysHandler ? h.system : h.application)[{theAEEventClass, theAEEventID}] = Entry{handler, handlerRefcon};
  }
  // The process starts accepting events from other processes once it has any handler, system ones
  // included. This runs after the handlers lock is released.
  startListening();
  return noErr;
  PS_GUARD_END(memFullErr)
}

OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler) {
  Handlers &h = handlers();
  std::lock_guard<std::mutex> g(h.lock);
  Table &t = isSysHandler ? h.system : h.application;
  auto it = t.find({theAEEventClass, theAEEventID});
  // Only the exact key is removed; wildcards are not expanded. A null handler removes whatever
  // entry is there, and a non-null one must match it.
  if (it == t.end() || (handler && it->second.handler != handler)) return errAEHandlerNotFound;
  t.erase(it);
  return noErr;
}

OSErr AEGetEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID, AEEventHandlerUPP *handler,
                        SRefCon *handlerRefcon, Boolean isSysHandler) {
  Handlers &h = handlers();
  std::lock_guard<std::mutex> g(h.lock);
  Table &t = isSysHandler ? h.system : h.application;
  // Exact-key lookup only, unlike the wildcard search that dispatch uses.
  auto it = t.find({theAEEventClass, theAEEventID});
  if (it == t.end()) return errAEHandlerNotFound;
  if (handler) *handler = it->second.handler;
  if (handlerRefcon) *handlerRefcon = it->second.refcon;
  return noErr;
}

OSErr AESend(const AppleEvent *theAppleEvent, AppleEvent *reply, AESendMode sendMode, AESendPriority,
             SInt32 timeOutInTicks, AEIdleUPP, AEFilterUPP) {
  // The reply is initialized before any check, so the caller can dispose it on every return path.
  if (reply) AEInitializeDesc(reply);
  if (!theAppleEvent) return paramErr;
  if (theAppleEvent->descriptorType != typeAppleEvent) return errAENotAppleEvent;
  // Only the low two bits of sendMode choose the reply mode, and a value of 0 is rejected.
  // kAEQueueReply also counts as wanting a reply, so it needs a reply pointer.
  int mode = sendMode & 3;
  if (mode == 0) return errAEUnknownSendMode;
  bool wantsReply = mode != kAENoReply;
  if (wantsReply && !reply) return paramErr;
  PS_GUARD_BEGIN
  Item address;
  {
    AEDesc addr;
    OSErr err = AEGetAttributeDesc(theAppleEvent, keyAddressAttr, typeWildCard, &addr);
    if (err != noErr) return err;
    address.type = addr.descriptorType;
    // If the address data cannot be read, empty bytes are used; resolveTarget then rejects them
    // because of their size.
    address.data = dataOf(addr).value_or(std::string());
    AEDisposeDesc(&addr);
  }
  Target target;
  OSErr err = resolveTarget(address.type, address.data, &target);
  if (err != noErr) return err;

  // An event sent to this process is dispatched at once on this thread, with no flattening. Even
  // with kAEQueueReply the answer comes back directly in *reply.
  if (target.kind == Target::Self) {
    AppleEvent answer;
    AEInitializeDesc(&answer);
    if (wantsReply && (err = makeReply(theAppleEvent, &answer)) != noErr) return err;
    err = dispatch(theAppleEvent, &answer);
    if (wantsReply)
      *reply = answer;
    else
      AEDisposeDesc(&answer);
    // Only errAEEventNotHandled reaches the caller. Other handler errors show up only as
    // keyErrorNumber in the reply.
    return err == errAEEventNotHandled ? err : OSErr(noErr);
  }

  std::optional<std::string> event = dataOf(*theAppleEvent);
  if (!event) return errAENotAEDesc;
  // Oversized events are caught here so the caller gets memFullErr; flatten would return nullopt
  // for both size and shape, and that becomes errAECorruptData.
  if (event->size() > size_t(kAEMaxFlattenedSize) - kFlatHeaderSize) return memFullErr;
  std::optional<std::string> flat = flatten(typeAppleEvent, *event);
  if (!flat) return errAECorruptData;
  std::string answer;
  OSErr status = noErr;
  err = sendRemote(target, *flat, mode, timeOutInTicks, &answer, &status);
  // With kAENoReply or kAEQueueReply, sendRemote returns once the event is written, and there is
  // no answer to read here.
  if (err != noErr || mode != kAEWaitReply) return err;
  std::optional<Item> it = unflatten(reinterpret_cast<const uint8_t *>(answer.data()), answer.size());
  if (!it || it->type != typeAppleEvent) return errAECorruptData;
  err = makeDesc(it->type, it->data, reply);
  if (err != noErr) return err;
  // status is the dispatch result reported by the receiving process, filtered the same way as for
  // this process.
  return status == errAEEventNotHandled ? status : OSErr(noErr);
  PS_GUARD_END(memFullErr)
}

// Handles at most one ready connection or queued reply without waiting; the EventRecord is
// ignored. It reports errAENotAppleEvent when nothing was ready.
OSErr AEProcessAppleEvent(const struct EventRecord *) {
  PS_GUARD_BEGIN
  return processOne(0) ? OSErr(noErr) : OSErr(errAENotAppleEvent);
  PS_GUARD_END(memFullErr)
}

OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
  PS_GUARD_BEGIN
  using Clock = std::chrono::steady_clock;
  // A negative timeout runs the loop forever, so this call never returns.
  if (inTimeout < 0) {
    for (;;) processOne(-1);
  }
  const auto deadline = Clock::now() + std::chrono::duration<double>(inTimeout);
  for (;;) {
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) {
      // What is waiting now, but no more than a full queue: a flood cannot keep the loop.
      for (int i = 0; i < kAEMaxPendingEvents && processOne(0); ++i) {
      }
      break;
    }
    // Each pass waits at most the time left and handles at most one event. With inTimeout 0 the
    // deadline has already passed, so the call only drains the events that are ready.
    processOne(left);
  }
  // The break is the only way out of the loop, so every return from it is a timeout.
  return eventLoopTimedOutErr;
  PS_GUARD_END(eventLoopTimedOutErr)
}

}  // extern "C"
