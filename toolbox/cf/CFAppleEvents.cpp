// CFAppleEvents.cpp: building, sending and reading Apple events, and installing their
// handlers, over the platform's Apple Event Manager.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>

#include <cstdint>
#include <vector>

extern "C" {
const AEDesc kAEDescNull = {typeNull, nullptr};
}

static_assert(sizeof(AppleEventParam) == 4 + 4 + sizeof(void *) + (sizeof(void *) == 8 ? 8 : 4),
              "key, type, data pointer and size, naturally aligned");

extern "C" {

Boolean AppleEventPutAppleEventParam(AppleEvent *event, const AppleEventParam *param) {
  if (!event || !param || !param->data || param->size <= 0) return 0;
  AEDesc desc = kAEDescNull;
  if (AECreateDesc(param->type, param->data, param->size, &desc) != noErr) return 0;
  OSErr err = AEPutParamDesc(event, param->key, &desc);
  AEDisposeDesc(&desc);
  return err == noErr;
}

Boolean AppleEventSendDataArray(DescType addressType, const void *addressData, Size addressSize,
                                AEEventClass eventClass, AEEventID eventID, AppleEvent *outReply,
                                const AppleEventParam *params, UInt32 count) {
  AEAddressDesc target = kAEDescNull;
  AppleEvent event = kAEDescNull;
  AppleEvent reply = kAEDescNull;
  if (outReply) *outReply = kAEDescNull;
  if (!addressData || addressSize <= 0) return 0;
  Boolean result = 0;
  if (AECreateDesc(addressType, addressData, addressSize, &target) == noErr &&
      AECreateAppleEvent(eventClass, eventID, &target, kAutoGenerateReturnID, kAnyTransactionID, &event) == noErr) {
    if (params)
      for (UInt32 i = 0; i < count; ++i) AppleEventPutAppleEventParam(&event, &params[i]);  // failures skipped
    OSErr err = AESend(&event, &reply, outReply ? kAEQueueReply : kAENoReply, kAENormalPriority, kAEDefaultTimeout,
                       nullptr, nullptr);
    if (err != noErr) {
      CFLogCore(__func__, __LINE__, CFSTR("AESend failed (result=%d)"), int(err));
      // A failed send may still have left a reply (one saying no handler took the event); it
      // is not handed over, so it is disposed of here rather than lost.
      AEDisposeDesc(&reply);
    } else {
      if (outReply) *outReply = reply;
      result = 1;
    }
  }
  AEDisposeDesc(&target);
  AEDisposeDesc(&event);
  if (!outReply) AEDisposeDesc(&reply);
  return result;
}

Boolean AppleEventSendData(DescType addressType, const void *addressData, Size addressSize, AEEventClass eventClass,
                           AEEventID eventID, AppleEvent *outReply, DescType directType, const void *directData,
                           Size directSize) {
  // A size the parameter's 32-bit field cannot hold is no parameter, never a shorter one.
  const SInt32 size = directSize > INT32_MAX ? 0 : SInt32(directSize);
  AppleEventParam direct = {keyDirectObject, directType, directData, size};
  return AppleEventSendDataArray(addressType, addressData, addressSize, eventClass, eventID, outReply, &direct, 1);
}

Boolean AppleEventSend(DescType addressType, const void *addressData, Size addressSize, AEEventClass eventClass,
                       AEEventID eventID, AppleEvent *outReply) {
  return AppleEventSendData(addressType, addressData, addressSize, eventClass, eventID, outReply, 0, nullptr, 0);
}

Boolean AppleEventSendToSystemProcess(AEEventID eventID) {
  ProcessSerialNumber system = {0, kSystemProcess};
  return AppleEventSend(typeProcessSerialNumber, &system, sizeof system, kCoreEventClass, eventID, nullptr);
}

Boolean AppleEventInstallHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerProcPtr handler,
                                 SRefCon refcon) {
  if (!handler) return 0;
  return AEInstallEventHandler(eventClass, eventID, NewAEEventHandlerUPP(handler), refcon, false) == noErr;
}

Boolean AppleEventUninstallHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerProcPtr handler) {
  // The platform call takes NULL for "whatever is installed"; here NULL removes nothing.
  if (!handler) return 0;
  return AERemoveEventHandler(eventClass, eventID, NewAEEventHandlerUPP(handler), false) == noErr;
}

Boolean AppleEventGetParamDescData(const AppleEvent *event, AEKeyword keyword, DescType desiredType, void *buffer,
                                   Size bufferSize) {
  if (!event || !buffer || bufferSize <= 0) return 0;
  AEDesc desc = kAEDescNull;
  Boolean result = 0;
  if (AEGetParamDesc(event, keyword, desiredType, &desc) == noErr && AEGetDescDataSize(&desc) <= bufferSize)
    result = AEGetDescData(&desc, buffer, bufferSize) == noErr;
  AEDisposeDesc(&desc);
  return result;
}

}  // extern "C"

namespace {

// Lists nested deeper than this are not descended into: only descriptors made from raw bytes
// nest so deep, and walking them would cost a stack frame and a copy of the rest per level.
constexpr int kMaxListDepth = 256;

CFIndex copyDataCore(const AEDescList *list, DescType type, CFMutableDataRef data, int depth) {
  long count = 0;
  if (list && depth < kMaxListDepth && AECountItems(list, &count) == noErr) {
    PS_GUARD_BEGIN
    for (long i = 1; i <= count; ++i) {
      AEDesc item = kAEDescNull;
      if (AEGetNthDesc(list, i, typeWildCard, nullptr, &item) != noErr) continue;
      if (item.descriptorType == type) {
        std::vector<UInt8> bytes(size_t(AEGetDescDataSize(&item)), 0);
        if (!bytes.empty() && AEGetDescData(&item, bytes.data(), Size(bytes.size())) == noErr)
          CFDataAppendBytes(data, bytes.data(), CFIndex(bytes.size()));
      } else {
        copyDataCore(&item, type, data, depth + 1);  // a list is walked, anything else adds nothing
      }
      AEDisposeDesc(&item);
    }
    PS_GUARD_END(CFDataGetLength(data))
  }
  return CFDataGetLength(data);
}

}  // namespace

extern "C" {

CFIndex AppleEventCopyDataCore(const AEDescList *list, DescType type, CFMutableDataRef data) {
  if (!data) return 0;
  return copyDataCore(list, type, data, 0);
}

CFMutableDataRef AppleEventCopyData(const AEDescList *list, DescType type) {
  if (!list) return nullptr;
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  if (!data) return nullptr;
  if (AppleEventCopyDataCore(list, type, data) == 0) {
    CFRelease(data);
    return nullptr;
  }
  return data;
}

}  // extern "C"
