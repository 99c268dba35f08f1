/* AEDataModel.h: Apple event descriptors: a type code and the data of that type.

   A descriptor owns its data: AECreateDesc copies the caller's bytes into new storage,
   AEDuplicateDesc copies them again, and AEDisposeDesc frees them and leaves the null
   descriptor {typeNull, NULL} behind. The null descriptor has no data (size 0); every other
   descriptor has storage, even for 0 bytes. Lists, records and Apple events are descriptors
   too (AEDescList, AERecord, AppleEvent); their data is kept in the same storage. */
#ifndef PS_AEDATAMODEL_H
#define PS_AEDATAMODEL_H

#include <CoreServices/MacErrors.h>
#include <CoreServices/MacTypes.h>

typedef ResType DescType;
typedef FourCharCode AEKeyword;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt8 AEArrayType;

/* The descriptor's data. Opaque: read it with AEGetDescDataSize and AEGetDescData. */
typedef struct OpaqueAEDataStorageType *AEDataStorageType;
typedef AEDataStorageType *AEDataStorage;

/* Naturally aligned, so the storage pointer can be used in place (on the original 32-bit
   platform the record was 8 bytes either way). */
typedef struct AEDesc {
  DescType descriptorType;
  AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc *AEDescPtr;
typedef AEDesc AEAddressDesc;
typedef AEDesc AEDescList;
typedef AEDescList AERecord;
typedef AERecord AppleEvent;
typedef AppleEvent *AppleEventPtr;

/* Descriptor types. */
enum {
  typeNull = PS_FOURCC('n', 'u', 'l', 'l'),
  typeWildCard = PS_FOURCC('*', '*', '*', '*'),
  typeBoolean = PS_FOURCC('b', 'o', 'o', 'l'),
  typeTrue = PS_FOURCC('t', 'r', 'u', 'e'),
  typeFalse = PS_FOURCC('f', 'a', 'l', 's'),
  typeChar = PS_FOURCC('T', 'E', 'X', 'T'),
  typeUTF8Text = PS_FOURCC('u', 't', 'f', '8'),
  typeUnicodeText = PS_FOURCC('u', 't', 'x', 't'),
  typeUTF16ExternalRepresentation = PS_FOURCC('u', 't', '1', '6'),
  typeStyledText = PS_FOURCC('S', 'T', 'X', 'T'),
  typeSInt16 = PS_FOURCC('s', 'h', 'o', 'r'),
  typeSInt32 = PS_FOURCC('l', 'o', 'n', 'g'),
  typeUInt32 = PS_FOURCC('m', 'a', 'g', 'n'),
  typeSInt64 = PS_FOURCC('c', 'o', 'm', 'p'),
  typeIEEE32BitFloatingPoint = PS_FOURCC('s', 'i', 'n', 'g'),
  typeIEEE64BitFloatingPoint = PS_FOURCC('d', 'o', 'u', 'b'),
  typeType = PS_FOURCC('t', 'y', 'p', 'e'),
  typeEnumerated = PS_FOURCC('e', 'n', 'u', 'm'),
  typeKeyword = PS_FOURCC('k', 'e', 'y', 'w'),
  typeAEList = PS_FOURCC('l', 'i', 's', 't'),
  typeAERecord = PS_FOURCC('r', 'e', 'c', 'o'),
  typeAppleEvent = PS_FOURCC('a', 'e', 'v', 't'),
  typeFSS = PS_FOURCC('f', 's', 's', ' '),
  typeFSRef = PS_FOURCC('f', 's', 'r', 'f'),
  typeFileURL = PS_FOURCC('f', 'u', 'r', 'l'),
  typeAlias = PS_FOURCC('a', 'l', 'i', 's'),
  typeApplSignature = PS_FOURCC('s', 'i', 'g', 'n'),
  typeProcessSerialNumber = PS_FOURCC('p', 's', 'n', ' '),
  typeKernelProcessID = PS_FOURCC('k', 'p', 'i', 'd'),
  typeApplicationBundleID = PS_FOURCC('b', 'u', 'n', 'd'),
  typeData = PS_FOURCC('t', 'd', 't', 'a')
};

/* Apple Event Manager result codes. */
enum {
  errAECoercionFail = -1700,
  errAEDescNotFound = -1701,
  errAECorruptData = -1702,
  errAEWrongDataType = -1703,
  errAENotAEDesc = -1704,
  errAEBadListItem = -1705,
  errAENewerVersion = -1706,
  errAENotAppleEvent = -1707,
  errAEEventNotHandled = -1708,
  errAEReplyNotValid = -1709,
  errAEUnknownSendMode = -1710,
  errAEWaitCanceled = -1711,
  errAETimeout = -1712,
  errAENoUserInteraction = -1713,
  errAENotASpecialFunction = -1714,
  errAEParamMissed = -1715,
  errAEUnknownAddressType = -1716,
  errAEHandlerNotFound = -1717,
  errAEReplyNotArrived = -1718,
  errAEIllegalIndex = -1719
};

CF_EXTERN_C_BEGIN

/* Sets *desc to the null descriptor without freeing anything. */
CF_EXPORT void AEInitializeDesc(AEDesc *desc);
/* A new descriptor of the type holding a copy of dataSize bytes (NULL data only with size 0).
   typeNull makes the null descriptor whatever the data. On failure *result is the null
   descriptor. */
CF_EXPORT OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result);
/* Frees the data and leaves the null descriptor; the null descriptor is left as it is. */
CF_EXPORT OSErr AEDisposeDesc(AEDesc *theAEDesc);
/* A copy with its own data. */
CF_EXPORT OSErr AEDuplicateDesc(const AEDesc *theAEDesc, AEDesc *result);
/* The number of bytes of data (0 for the null descriptor and for NULL). */
CF_EXPORT Size AEGetDescDataSize(const AEDesc *theAEDesc);
/* Copies min(maximumSize, data size) bytes of the data into dataPtr. */
CF_EXPORT OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize);
/* Replaces the descriptor's type and data (the old data is freed). */
CF_EXPORT OSErr AEReplaceDescData(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *theAEDesc);

CF_EXTERN_C_END

#endif
