/* c_header_check.c: the public header compiles as C, as hosts written in C include it, and each
 * function-pointer type is exactly its function's type, so a typedef that drifts from its
 * declaration (a parameter's type or constness, the result) fails the build. */
#include <ProductLedger/ProductLedger.h>

/* Taking sizeof of each public struct needs their complete definitions, so any construct in them
   that C does not accept fails this file's compile. */
size_t ledgerRecordBytesSeenFromC(void) { return sizeof(MCARec) + sizeof(MCAKeyedRec) + sizeof(MCAAppInfo); }

/* __builtin_types_compatible_p, a GCC and Clang builtin, compares the header's function##Fn
   typedef with the type of a pointer to the function. Any difference in parameters, in qualifiers
   on pointed-to types or in the result makes _Static_assert stop the build with a message naming
   the function. */
#define PL_CHECK_FN_TYPE(function) \
  _Static_assert(__builtin_types_compatible_p(function##Fn, __typeof__(&function)), #function "Fn is " #function "'s type")

/* There is one check for each public function; a function added to the header is checked only once
   a line for it is added here. */
PL_CHECK_FN_TYPE(CFStringCreateWithGenericCString);
PL_CHECK_FN_TYPE(CFStringGetGenericCString);
PL_CHECK_FN_TYPE(CFStringGetGenericCStringPtr);
PL_CHECK_FN_TYPE(CFStringCreateWithOSType);
PL_CHECK_FN_TYPE(CFStringGetFSRef);
PL_CHECK_FN_TYPE(CFStringCopyItemInfoRecord);
PL_CHECK_FN_TYPE(CFStringCopyHFSCreator);
PL_CHECK_FN_TYPE(CFStringCreateWithFSSpec);
PL_CHECK_FN_TYPE(CFPropertyListCreateWithFileInURL);
PL_CHECK_FN_TYPE(CFPropertyListSaveToFileInURL);
PL_CHECK_FN_TYPE(CFURLContainerIsExists);
PL_CHECK_FN_TYPE(CFURLCreateFromFindFolder);
PL_CHECK_FN_TYPE(CFURLIsInURL);
PL_CHECK_FN_TYPE(CFURLBundleIdentifierIsEqual);
PL_CHECK_FN_TYPE(MCARecSetValueFromDictionary);
PL_CHECK_FN_TYPE(CFDictionarySetValueFromMCARec);
PL_CHECK_FN_TYPE(MCARecCopy);
PL_CHECK_FN_TYPE(MCARecIsEqualInKey);
PL_CHECK_FN_TYPE(MCANumberGetInteger);
PL_CHECK_FN_TYPE(MCADictionaryIsValid);
PL_CHECK_FN_TYPE(MCADictionaryIsValidAppInfo);
PL_CHECK_FN_TYPE(MCARootCopyFromFile);
PL_CHECK_FN_TYPE(MCARootSaveToFile);
PL_CHECK_FN_TYPE(MCARootGetArrayForName);
PL_CHECK_FN_TYPE(MCADebug);
PL_CHECK_FN_TYPE(MCAAutoDebug);
PL_CHECK_FN_TYPE(MCARecArrayReadCore);
PL_CHECK_FN_TYPE(MCARecRead);
PL_CHECK_FN_TYPE(MCARecReadInstaller);
PL_CHECK_FN_TYPE(MCARecArrayRead);
PL_CHECK_FN_TYPE(MCARecArrayReadInstaller);
PL_CHECK_FN_TYPE(MCARecItemRead);
PL_CHECK_FN_TYPE(MCARecGetCount);
PL_CHECK_FN_TYPE(MCARecGetAllCount);
PL_CHECK_FN_TYPE(MCARecAllRead);
PL_CHECK_FN_TYPE(MCARecReadWithApp);
PL_CHECK_FN_TYPE(MCARootFindMCARecWithKeys);
PL_CHECK_FN_TYPE(MACRecCopyPriorityMember);
PL_CHECK_FN_TYPE(MCARecArrayWriteCore);
PL_CHECK_FN_TYPE(MCARecArrayWrite);
PL_CHECK_FN_TYPE(MCARecWrite);
PL_CHECK_FN_TYPE(MCARecItemWrite);
PL_CHECK_FN_TYPE(MCARecWriteAppInfo);
PL_CHECK_FN_TYPE(MCADictionarySetAppInfo);
PL_CHECK_FN_TYPE(MCAArrayAppendMCARec);
PL_CHECK_FN_TYPE(MCARecArrayDelete);
PL_CHECK_FN_TYPE(MCARecDelete);
PL_CHECK_FN_TYPE(MCARecAllDelete);
PL_CHECK_FN_TYPE(MCARootDeleteArrayForName);
PL_CHECK_FN_TYPE(MCARecIsInstalled);
PL_CHECK_FN_TYPE(CFURLIsSerchingApplication);
PL_CHECK_FN_TYPE(CFURLEnumerateSubpaths);
PL_CHECK_FN_TYPE(MCARecIsEqualToCFURLBundle);
PL_CHECK_FN_TYPE(CFURLBundleGetVersionNumber);
PL_CHECK_FN_TYPE(CFStringGetMajorVersionInteger);
PL_CHECK_FN_TYPE(CFStringCreateWithVersionString);
PL_CHECK_FN_TYPE(MCARecAndKeyIsCoreProduct);
