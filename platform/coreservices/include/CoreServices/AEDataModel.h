/* AEDataModel.h: Apple event descriptors: a type code and the data of that type; lists,
   records and Apple events built of them; coercion between the common types; the flattened
   form of a descriptor.

   A descriptor owns its data: AECreateDesc copies the caller's bytes into new storage,
   AEDuplicateDesc copies them again, and AEDisposeDesc frees them and leaves the null
   descriptor {typeNull, NULL} behind. The null descriptor has no data (size 0); every other
   descriptor has storage, even for 0 bytes. Lists, records and Apple events are descriptors
   too (AEDescList, AERecord, AppleEvent); their data is kept in the same storage, in the
   item layout described in docs/apple-events.md, and every call that reads it checks it
   (errAECorruptData for data that is not a well-formed list, record or event).

   Lists count their items from 1. A record is a list whose items have keywords; an Apple
   event is a record of parameters with a second record of attributes (class, ID, target
   address, return ID, transaction ID). Items are copied in and out: a list may be put into
   itself, which stores a copy of what it held before. */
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

/* Keywords of Apple event attributes and of the parameters every event may carry. */
enum {
  keyDirectObject = PS_FOURCC('-', '-', '-', '-'),
  keyErrorNumber = PS_FOURCC('e', 'r', 'r', 'n'),
  keyErrorString = PS_FOURCC('e', 'r', 'r', 's'),
  keyEventClassAttr = PS_FOURCC('e', 'v', 'c', 'l'),
  keyEventIDAttr = PS_FOURCC('e', 'v', 'i', 'd'),
  keyAddressAttr = PS_FOURCC('a', 'd', 'd', 'r'),
  keyReturnIDAttr = PS_FOURCC('r', 't', 'i', 'd'),
  keyTransactionIDAttr = PS_FOURCC('t', 'r', 'a', 'n'),
  keyAEResult = PS_FOURCC('-', '-', '-', '-')
};

/* Return and transaction IDs of AECreateAppleEvent. */
enum {
  kAutoGenerateReturnID = -1, /* the Apple Event Manager picks a return ID unique in the process */
  kAnyTransactionID = 0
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
  errAEIllegalIndex = -1719,
  errAEBufferTooSmall = -1741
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

/* ---- Coercion ------------------------------------------------------------------------
   Between the text types ('TEXT' in the system encoding, 'utf8', 'utxt' as UTF-16 in host
   order), the numbers ('shor', 'long', 'comp', 'magn', 'sing', 'doub'; a value that does
   not fit, or a real with a fraction made an integer, fails), numbers and text (decimal),
   the Booleans ('bool' one byte 0 or 1, 'true', 'fals', and the integers 0 and 1), the
   four-character codes ('enum', 'type', 'keyw', and text of four characters), 'psn ' to
   'kpid', files ('fsrf' and 'furl', a file URL's text in UTF-8), any descriptor to a list of
   that one item and a list of one item to what its item coerces to. Coercing to the type a
   descriptor has, or to typeWildCard, copies it. Anything else: errAECoercionFail. */
CF_EXPORT OSErr AECoerceDesc(const AEDesc *theAEDesc, DescType toType, AEDesc *result);
CF_EXPORT OSErr AECoercePtr(DescType typeCode, const void *dataPtr, Size dataSize, DescType toType, AEDesc *result);

/* ---- Lists and records ---------------------------------------------------------------- */

/* A new empty list, or record when isRecord. Factoring is not used: factoringPtr and
   factoredSize must be NULL and 0 (paramErr otherwise). */
CF_EXPORT OSErr AECreateList(const void *factoringPtr, Size factoredSize, Boolean isRecord, AEDescList *resultList);
/* The number of items of a list or record (of parameters for an Apple event). */
CF_EXPORT OSErr AECountItems(const AEDescList *theAEDescList, long *theCount);
/* Puts an item at index (1 to the count replaces, 0 or count + 1 appends) of a list. A
   record's items are put by keyword (AEPutKeyDesc): errAEWrongDataType here. */
CF_EXPORT OSErr AEPutPtr(AEDescList *theAEDescList, long index, DescType typeCode, const void *dataPtr, Size dataSize);
CF_EXPORT OSErr AEPutDesc(AEDescList *theAEDescList, long index, const AEDesc *theAEDesc);
/* The item at index (1 to the count, else errAEIllegalIndex), coerced to desiredType
   (typeWildCard: as it is), with its keyword (0 in a list) when theAEKeyword is not NULL.
   AEGetNthPtr copies at most maximumSize bytes and reports the item's full size. */
CF_EXPORT OSErr AEGetNthPtr(const AEDescList *theAEDescList, long index, DescType desiredType,
                            AEKeyword *theAEKeyword, DescType *typeCode, void *dataPtr, Size maximumSize,
                            Size *actualSize);
CF_EXPORT OSErr AEGetNthDesc(const AEDescList *theAEDescList, long index, DescType desiredType,
                             AEKeyword *theAEKeyword, AEDesc *result);
CF_EXPORT OSErr AESizeOfNthItem(const AEDescList *theAEDescList, long index, DescType *typeCode, Size *dataSize);
CF_EXPORT OSErr AEDeleteItem(AEDescList *theAEDescList, long index);

/* Items of records (and parameters of Apple events) by keyword; putting replaces an item of
   the same keyword. A missing keyword: errAEDescNotFound. */
CF_EXPORT OSErr AEPutKeyPtr(AERecord *theAERecord, AEKeyword theAEKeyword, DescType typeCode, const void *dataPtr,
                            Size dataSize);
CF_EXPORT OSErr AEPutKeyDesc(AERecord *theAERecord, AEKeyword theAEKeyword, const AEDesc *theAEDesc);
CF_EXPORT OSErr AEGetKeyPtr(const AERecord *theAERecord, AEKeyword theAEKeyword, DescType desiredType,
                            DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize);
CF_EXPORT OSErr AEGetKeyDesc(const AERecord *theAERecord, AEKeyword theAEKeyword, DescType desiredType,
                             AEDesc *result);
CF_EXPORT OSErr AESizeOfKeyDesc(const AERecord *theAERecord, AEKeyword theAEKeyword, DescType *typeCode,
                                Size *dataSize);
CF_EXPORT OSErr AEDeleteKeyDesc(AERecord *theAERecord, AEKeyword theAEKeyword);
/* True for a record or an Apple event. */
CF_EXPORT Boolean AECheckIsRecord(const AEDesc *theDesc);

/* ---- Apple events ----------------------------------------------------------------------
   Parameters are the event's record items; attributes are kept apart and read with
   AEGetAttributePtr / AEGetAttributeDesc: keyEventClassAttr and keyEventIDAttr (typeType),
   keyAddressAttr (the target as given), keyReturnIDAttr (typeSInt16), keyTransactionIDAttr
   (typeSInt32). */

/* A new event. target may be NULL (no address); returnID kAutoGenerateReturnID picks one. */
CF_EXPORT OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                   const AEAddressDesc *target, AEReturnID returnID,
                                   AETransactionID transactionID, AppleEvent *result);
CF_EXPORT OSErr AEPutParamPtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode,
                              const void *dataPtr, Size dataSize);
CF_EXPORT OSErr AEPutParamDesc(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, const AEDesc *theAEDesc);
CF_EXPORT OSErr AEGetParamPtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                              DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize);
CF_EXPORT OSErr AEGetParamDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                               AEDesc *result);
CF_EXPORT OSErr AESizeOfParam(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType *typeCode,
                              Size *dataSize);
CF_EXPORT OSErr AEDeleteParam(AppleEvent *theAppleEvent, AEKeyword theAEKeyword);
CF_EXPORT OSErr AEPutAttributePtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode,
                                  const void *dataPtr, Size dataSize);
CF_EXPORT OSErr AEPutAttributeDesc(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, const AEDesc *theAEDesc);
CF_EXPORT OSErr AEGetAttributePtr(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                                  DescType *typeCode, void *dataPtr, Size maximumSize, Size *actualSize);
CF_EXPORT OSErr AEGetAttributeDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                                   AEDesc *result);
CF_EXPORT OSErr AESizeOfAttribute(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType *typeCode,
                                  Size *dataSize);

/* ---- Flattening ------------------------------------------------------------------------
   A descriptor as one self-contained block of bytes (the format of docs/apple-events.md:
   versioned, big-endian, at most kAEMaxFlattenedSize bytes and kAEMaxFlattenedDepth levels
   of nesting), the form in which events travel between processes. */
enum {
  kAEMaxFlattenedSize = 64 * 1024 * 1024,
  kAEMaxFlattenedDepth = 32
};
/* The number of bytes AEFlattenDesc writes; 0 when the descriptor cannot be flattened (NULL,
   malformed, too large or too deep). */
CF_EXPORT Size AESizeOfFlattenedDesc(const AEDesc *theAEDesc);
/* Writes the flattened form into buffer and its size into *actualSize (when not NULL);
   errAEBufferTooSmall when it does not fit (nothing written), errAECorruptData when the
   descriptor is malformed, too large or too deep. */
CF_EXPORT OSStatus AEFlattenDesc(const AEDesc *theAEDesc, Ptr buffer, Size bufferSize, Size *actualSize);
/* Reads a flattened descriptor of exactly bufferSize bytes into *result (a new descriptor).
   Anything else (short, long, another version, a bad item, nesting too deep) gives
   errAECorruptData and the null descriptor. The platform's AEUnflattenDesc reads without
   knowing the buffer's size; this one is given it, so that no input makes it read past it. */
CF_EXPORT OSStatus AEUnflattenDescFromBuffer(const void *buffer, Size bufferSize, AEDesc *result);

CF_EXTERN_C_END

#endif
