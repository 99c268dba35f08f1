// AEDataModel.cpp: creating, copying, reading and disposing of Apple event descriptors.
#include "AEDataModelInternal.hpp"

#include <cstring>

namespace cs::ae {

AEDataStorage newStorage(const void *bytes, Size size) {
  Handle h = NewHandle(size);
  if (!h) return nullptr;
  if (size > 0) memcpy(*h, bytes, size_t(size));
  return storageOf(h);
}

}  // namespace cs::ae

using namespace cs::ae;

extern "C" {

void AEInitializeDesc(AEDesc *desc) {
  if (!desc) return;
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result) {
  if (!result) return paramErr;
  AEInitializeDesc(result);
  if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
  if (typeCode == typeNull) return noErr;
  AEDataStorage s = newStorage(dataPtr, dataSize);
  if (!s) return memFullErr;
  result->descriptorType = typeCode;
  result->dataHandle = s;
  return noErr;
}

OSErr AEDisposeDesc(AEDesc *theAEDesc) {
  if (!theAEDesc) return paramErr;
  if (theAEDesc->dataHandle) DisposeHandle(handleOf(theAEDesc->dataHandle));
  AEInitializeDesc(theAEDesc);
  return noErr;
}

Size AEGetDescDataSize(const AEDesc *theAEDesc) {
  if (!theAEDesc || !theAEDesc->dataHandle) return 0;
  return GetHandleSize(handleOf(theAEDesc->dataHandle));
}

OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize) {
  if (!theAEDesc || !dataPtr || maximumSize < 0) return paramErr;
  if (!theAEDesc->dataHandle) return noErr;
  Handle h = handleOf(theAEDesc->dataHandle);
  Size size = GetHandleSize(h);
  if (MemError() != noErr) return errAENotAEDesc;
  Size n = size < maximumSize ? size : maximumSize;
  if (n > 0) memcpy(dataPtr, *h, size_t(n));
  return noErr;
}

OSErr AEDuplicateDesc(const AEDesc *theAEDesc, AEDesc *result) {
  if (!theAEDesc || !result) return paramErr;
  if (!theAEDesc->dataHandle) {
    DescType t = theAEDesc->descriptorType;
    AEInitializeDesc(result);
    result->descriptorType = t;
    return noErr;
  }
  Handle h = handleOf(theAEDesc->dataHandle);
  Size size = GetHandleSize(h);
  if (MemError() != noErr) {
    AEInitializeDesc(result);
    return errAENotAEDesc;
  }
  DescType type = theAEDesc->descriptorType;
  AEDataStorage s = newStorage(*h, size);
  if (!s) {
    AEInitializeDesc(result);
    return memFullErr;
  }
  result->descriptorType = type;
  result->dataHandle = s;
  return noErr;
}

OSErr AEReplaceDescData(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *theAEDesc) {
  if (!theAEDesc) return paramErr;
  if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
  AEDesc fresh;
  OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &fresh);
  if (err != noErr) return err;
  AEDisposeDesc(theAEDesc);
  *theAEDesc = fresh;
  return noErr;
}

}  // extern "C"
