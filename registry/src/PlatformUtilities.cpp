// PlatformUtilities.cpp: the registry's thin wrappers over strings, folders, property-list
// files, file references and Launch Services, exported for hosts too.
#include "LedgerInternal.hpp"

namespace {

// Calls attempt(encoding) for the system encoding, UTF-8, UTF-16 and then every available
// encoding in list order, until one attempt succeeds. Returns whether one did.
template <class Attempt>
bool tryEncodingOrder(Attempt attempt) {
  // The first encoding that succeeds wins, so text the system encoding accepts is never tried as
  // UTF-8 or UTF-16, even when those would also accept it.
  if (attempt(CFStringGetSystemEncoding())) return true;
  if (attempt(kCFStringEncodingUTF8)) return true;
  if (attempt(kCFStringEncodingUnicode)) return true;
  // The available-encodings list may be NULL, and it ends at kCFStringEncodingInvalidId rather
  // than carrying a count.
  const CFStringEncoding *list = CFStringGetListOfAvailableEncodings();
  if (!list) return false;
  for (; *list != kCFStringEncodingInvalidId; ++list)
    if (attempt(*list)) return true;
  return false;
}

// The item's URL inside a folder, +1.
CFURLRef copyChildURL(CFURLRef folder, CFStringRef name, bool isDirectory) {
  return CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folder, name, isDirectory);
}

}  // namespace

extern "C" {

// Returns a +1 string, or NULL for a NULL pointer or when no encoding accepts the bytes.
CFStringRef CFStringCreateWithGenericCString(const char *cString) {
  if (!cString) return nullptr;
  PS_GUARD_BEGIN
  CFStringRef result = nullptr;
  // A failed attempt leaves result NULL, so no string made along the way is dropped unreleased.
  tryEncodingOrder([&](CFStringEncoding enc) {
    result = CFStringCreateWithCString(kCFAllocatorDefault, cString, enc);
    return result != nullptr;
  });
  return result;
  PS_GUARD_END(nullptr)
}

// Succeeds when some encoding fits the whole text plus its terminating zero within bufferSize
// bytes; a size of zero or less fails at once.
Boolean CFStringGetGenericCString(CFStringRef string, char *buffer, CFIndex bufferSize) {
  if (!string || !buffer || bufferSize <= 0) return false;
  PS_GUARD_BEGIN
  return tryEncodingOrder([&](CFStringEncoding enc) { return CFStringGetCString(string, buffer, bufferSize, enc) != 0; });
  PS_GUARD_END(false)
}

// The pointer is borrowed from the string's own storage and lives only as long as the string; NULL
// when no encoding offers direct access.
const char *CFStringGetGenericCStringPtr(CFStringRef string) {
  if (!string) return nullptr;
  PS_GUARD_BEGIN
  const char *result = nullptr;
  tryEncodingOrder([&](CFStringEncoding enc) {
    result = CFStringGetCStringPtr(string, enc);
    return result != nullptr;
  });
  return result;
  PS_GUARD_END(nullptr)
}

// The code's bytes go most significant first, so the four characters read in the order they are
// written. A zero byte ends the text early, and a code of 0 gives an empty string.
CFStringRef CFStringCreateWithOSType(OSType code) {
  const char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                        static_cast<char>(code), 0};
  return CFStringCreateWithGenericCString(text);
}

Boolean CFStringGetFSRef(CFStringRef path, FSRef *ref) {
  if (!path || !ref) return false;
  PS_GUARD_BEGIN
  const char *bytes = CFStringGetCStringPtr(path, kCFStringEncodingUTF8);
  if (!bytes) bytes = CFStringGetGenericCStringPtr(path);
  if (bytes) return FSPathMakeRef(reinterpret_cast<const UInt8 *>(bytes), ref, nullptr) == noErr;
  // A path whose text is not stored in a directly readable form (non-ASCII names, for one)
  // still names an item: convert it to the file system's UTF-8 bytes.
  auto fs = ps::fsPath(path);
  return fs && FSPathMakeRef(reinterpret_cast<const UInt8 *>(fs->c_str()), ref, nullptr) == noErr;
  PS_GUARD_END(false)
}

Boolean CFStringCopyItemInfoRecord(CFStringRef path, UInt32 whichInfo, LSItemInfoRecord *info) {
  if (!path || !info) return false;
  PS_GUARD_BEGIN
  FSRef ref;
  // An FSRef names only an existing item, so a missing path fails here before Launch Services is
  // asked.
  if (!CFStringGetFSRef(path, &ref)) return false;
  return LSCopyItemInfoForRef(&ref, whichInfo, info) == noErr;
  PS_GUARD_END(false)
}

CFStringRef CFStringCopyHFSCreator(CFStringRef path) {
  if (!path) return nullptr;
  PS_GUARD_BEGIN
  LSItemInfoRecord info;
  // Zeroing the record first lets releaseItemInfoStrings skip pointers that Launch Services did
  // not fill.
  std::memset(&info, 0, sizeof info);
  if (!CFStringCopyItemInfoRecord(path, kLSRequestTypeCreator, &info)) return nullptr;
  // The creator is a plain 32-bit code, so the strings can be released before it is turned into
  // text.
  ledger::releaseItemInfoStrings(info);
  return CFStringCreateWithOSType(info.creator);
  PS_GUARD_END(nullptr)
}

CFStringRef CFStringCreateWithFSSpec(const FSSpec *spec) {
  if (!spec) return nullptr;
  PS_GUARD_BEGIN
  FSRef ref;
  // Fails for a spec whose item does not exist, because an FSRef can only name an existing item.
  if (FSpMakeFSRef(spec, &ref) != noErr) return nullptr;
  ps::CFRef<CFURLRef> url(CFURLCreateFromFSRef(kCFAllocatorDefault, &ref));
  if (!url) return nullptr;
  return CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  PS_GUARD_END(nullptr)
}

// Returns a +1 tree or NULL. mutableTree asks for mutable containers and leaves, which the
// header's mutableDictionary and mutableArray casts depend on. Parse errors are discarded, so
// every failure looks the same.
CFPropertyListRef CFPropertyListCreateWithFileInURL(CFURLRef folder, CFStringRef fileName, Boolean mutableTree) {
  if (!folder || !fileName) return nullptr;
  PS_GUARD_BEGIN
  ps::CFRef<CFURLRef> url(copyChildURL(folder, fileName, false));
  if (!url) return nullptr;
  CFDataRef data = nullptr;
  SInt32 error = 0;
  Boolean read = CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url, &data, nullptr, nullptr, &error);
  ps::CFRef<CFDataRef> held(data);
  // held releases the data on every return, including the early ones.
  if (!read || !data || error != 0) return nullptr;
  CFStringRef errorString = nullptr;
  CFPropertyListRef plist = CFPropertyListCreateFromXMLData(
      kCFAllocatorDefault, data,
      mutableTree ? kCFPropertyListMutableContainersAndLeaves : kCFPropertyListImmutable, &errorString);
  if (errorString) CFRelease(errorString);
  return plist;
  PS_GUARD_END(nullptr)
}

Boolean CFPropertyListSaveToFileInURL(CFPropertyListRef plist, CFURLRef folder, CFStringRef fileName) {
  if (!plist || !folder || !fileName) return false;
  PS_GUARD_BEGIN
  ps::CFRef<CFURLRef> url(copyChildURL(folder, fileName, false));
  if (!url) return false;
  // The tree is always written in XML form, whatever form the file had before.
  ps::CFRef<CFDataRef> xml(CFPropertyListCreateXMLData(kCFAllocatorDefault, plist));
  if (!xml) return false;
  SInt32 error = 0;
  // Both the success flag and a zero error code are needed for the save to count.
  return CFURLWriteDataAndPropertiesToResource(url, xml, nullptr, &error) && error == 0;
  PS_GUARD_END(false)
}

// Three outcomes: NULL for bad arguments, otherwise the shared kCFBooleanTrue or kCFBooleanFalse,
// which the caller must not release.
CFBooleanRef CFURLContainerIsExists(CFURLRef folder, CFStringRef itemName, Boolean isDirectory) {
  if (!folder || !itemName) return nullptr;
  PS_GUARD_BEGIN
  ps::CFRef<CFURLRef> url(copyChildURL(folder, itemName, isDirectory));
  if (!url) return nullptr;
  FSRef ref;
  return CFURLGetFSRef(url, &ref) ? kCFBooleanTrue : kCFBooleanFalse;
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateFromFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, CFStringRef subPath,
                                   Boolean subPathIsDirectory) {
  PS_GUARD_BEGIN
  FSRef ref;
  if (FSFindFolder(domain, folderType, createFolder, &ref) != noErr) return nullptr;
  CFURLRef folder = CFURLCreateFromFSRef(kCFAllocatorDefault, &ref);
  // With no subPath, the located folder itself is returned (+1).
  if (!folder || !subPath) return folder;
  CFURLRef child = copyChildURL(folder, subPath, subPathIsDirectory);
  // When the child URL cannot be built, the folder is returned instead, so the result may lack
  // subPath.
  if (!child) return folder;
  CFRelease(folder);
  return child;
  PS_GUARD_END(nullptr)
}

Boolean CFURLIsInURL(CFURLRef item, CFURLRef container) {
  if (!item || !container) return false;
  PS_GUARD_BEGIN
  ps::CFRef<CFStringRef> itemPath(CFURLCopyFileSystemPath(item, kCFURLPOSIXPathStyle));
  ps::CFRef<CFStringRef> containerPath(CFURLCopyFileSystemPath(container, kCFURLPOSIXPathStyle));
  if (!itemPath || !containerPath) return false;
  // The test is a plain text prefix: "/a/bc" counts as inside "/a/b", and any path counts as
  // inside itself.
  return CFStringHasPrefix(itemPath, containerPath);
  PS_GUARD_END(false)
}

Boolean CFURLBundleIdentifierIsEqual(CFURLRef bundleURL, CFStringRef identifier) {
  if (!bundleURL || !identifier) return false;
  PS_GUARD_BEGIN
  ps::CFRef<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, bundleURL));
  if (!bundle) return false;
  CFStringRef own = CFBundleGetIdentifier(bundle);
  // Options of 0 make the comparison exact and case-sensitive. A bundle without an identifier
  // never matches.
  return own && CFStringCompare(own, identifier, 0) == kCFCompareEqualTo;
  PS_GUARD_END(false)
}

}  // extern "C"
