// CFFiles.cpp: file references, URLs, paths and names; item kinds with their one-entry cache;
// whole-fork reads and writes, file creation and copying; permissions; resource files and
// the version resource; the cached system version.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <Foundation/Foundation.h>
#include <CoreServices/Forks.h>
#include <CoreServices/Gestalt.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

using ps::CFRef;

extern "C" {
// Holds the address, not the contents, of the FSRef whose Launch Services flags sit in
// gLatestLSItemInfoRecord. Null means the record matches no item. A caller that rewrites an FSRef
// in place at the same address reads the earlier item's flags.
const FSRef *gLatestFSRef = nullptr;
LSItemInfoRecord gLatestLSItemInfoRecord = {};
// -1 means no resource file is recorded; RFClose makes it current again before closing only while
// it holds another value.
SInt16 gAppResRef = -1;
}

namespace {

// 0 until the first successful Gestalt query.
SInt32 systemVersion = 0;

// Room for FSRefMakePath's UTF-8 path and its terminating zero. A path that does not fit makes
// FSRefMakePath fail, and FSAllocPathUTF8String returns NULL.
constexpr size_t kPathBufferSize = 1025;
// Passed to FSMakeFSRefUnicode as its text encoding hint.
constexpr TextEncoding kTextEncodingUnknown = 0xFFFF;

// Catalog information a copy takes over from its template: text encoding, node flags, all
// dates, permissions, Finder information and extended Finder information.
constexpr FSCatalogInfoBitmap kTemplateInfo = 0x1FE3;

}  // namespace

extern "C" {

// ---- Conversions and lookups -------------------------------------------------------------

CFURLRef CFURLCreateWithFindFolder(SInt16 domain, OSType folderType, Boolean createFolder, CFStringRef lastComponent,
                                   Boolean isDirectory) {
  PS_GUARD_BEGIN
  FSRef folder;
  // With createFolder set, the folder may be made here; any failure gives NULL.
  if (FSFindFolder(domain, folderType, createFolder, &folder) != noErr) return nullptr;
  CFURLRef url = CFURLCreateFromFSRef(nullptr, &folder);
  // Without a last component the caller gets the folder URL itself and owns it.
  if (!url || !lastComponent) return url;
  CFURLRef child = CFURLCreateCopyAppendingPathComponent(nullptr, url, lastComponent, isDirectory);
  // The folder URL is released whether or not appending succeeded, so a failed append returns NULL
  // and leaks nothing.
  CFRelease(url);
  return child;
  PS_GUARD_END(nullptr)
}

Boolean CFURLIsExist(CFURLRef url) {
  if (!url) return 0;
  FSRef ref;
  // Existence means the URL resolves to an FSRef; the ref itself is thrown away.
  return CFURLGetFSRef(url, &ref);
}

CFStringRef CFURLCopyPosixPath(CFURLRef url) {
  if (!url) return nullptr;
  PS_GUARD_BEGIN
  FSRef ref;
  if (!CFURLGetFSRef(url, &ref)) return nullptr;
  // Going through the FSRef and back yields the path the file system reports for the item, not the
  // URL's own text. An item that does not exist gives NULL.
  CFRef<CFURLRef> canonical(CFURLCreateFromFSRef(nullptr, &ref));
  return canonical ? CFURLCopyFileSystemPath(canonical, kCFURLPOSIXPathStyle) : nullptr;
  PS_GUARD_END(nullptr)
}

CFURLRef CFURLCreateFromFSSpec(const FSSpec *spec) {
  if (!spec) return nullptr;
  FSRef ref;
  // FSpMakeFSRef needs an existing item, so a spec for a file not yet created gives NULL.
  if (FSpMakeFSRef(spec, &ref) != noErr) return nullptr;
  return CFURLCreateFromFSRef(nullptr, &ref);
}

Boolean CFURLGetFSSpec(CFURLRef url, FSSpec *outSpec) {
  if (!url || !outSpec) return 0;
  FSRef ref;
  if (!CFURLGetFSRef(url, &ref)) return 0;
  // Only the FSSpec is requested; no catalog fields are read.
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, outSpec, nullptr) == noErr;
}

CFStringRef FSCopyNameString(const FSRef *ref) {
  if (!ref) return nullptr;
  HFSUniStr255 name;
  if (FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr) return nullptr;
  // The catalog name is UTF-16, so it is taken as characters with no encoding conversion.
  return CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
}

char *FSAllocNameCString(const FSRef *ref, CFStringEncoding encoding) {
  CFRef<CFStringRef> name(FSCopyNameString(ref));
  return name ? CFStringAllocCString(name, encoding) : nullptr;
}

char *FSAllocPathUTF8String(const FSRef *ref) {
  if (!ref) return nullptr;
  // The buffer is zero-filled by calloc and must be released with free() by the caller.
  auto *path = static_cast<UInt8 *>(calloc(kPathBufferSize, 1));
  if (!path) return nullptr;
  if (FSRefMakePath(ref, path, kPathBufferSize) != noErr) {
    free(path);
    return nullptr;
  }
  return reinterpret_cast<char *>(path);
}

CFStringRef FSCopyPathString(const FSRef *ref) {
  char *path = FSAllocPathUTF8String(ref);
  if (!path) return nullptr;
  CFStringRef s = CFStringCreateWithCString(nullptr, path, kCFStringEncodingUTF8);
  // The UTF-8 buffer is freed whether or not the string was created.
  free(path);
  return s;
}

CFStringRef FSCopyPathStringOfStyle(const FSRef *ref, CFURLPathStyle style) {
  if (!ref) return nullptr;
  CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, ref));
  return url ? CFURLCopyFileSystemPath(url, style) : nullptr;
}

char *FSAllocPathCString(const FSRef *ref, CFStringEncoding encoding) {
  CFRef<CFStringRef> path(FSCopyPathString(ref));
  return path ? CFStringAllocCString(path, encoding) : nullptr;
}

char *FSAllocPathCStringOfStyle(const FSRef *ref, CFURLPathStyle style, CFStringEncoding encoding) {
  CFRef<CFStringRef> path(FSCopyPathStringOfStyle(ref, style));
  return path ? CFStringAllocCString(path, encoding) : nullptr;
}

Boolean FSMakeFromPosixPath(CFStringRef path, FSRef *outRef) {
  if (!path || !outRef) return 0;
  char *c = CFStringAllocCString(path, kCFStringEncodingUTF8);
  if (!c) return 0;
  // FSPathMakeRef resolves only existing items; the temporary C string is freed on both outcomes.
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(c), outRef, nullptr);
  free(c);
  return err == noErr;
}

Boolean FSMakeFromPathString(CFStringRef path, CFURLPathStyle style, Boolean isDirectory, FSRef *outRef) {
  if (!path || !outRef) return 0;
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, style, isDirectory));
  return url && CFURLGetFSRef(url, outRef);
}

Boolean FSGetChild(const FSRef *parent, FSRef *outRef, CFStringRef name) {
  if (!parent || !outRef || !name) return 0;
  HFSUniStr255 unicode;
  if (!CFStringGetHFSUniStr255(name, &unicode)) return 0;
  // Fails when no child of that name exists, which is how FSCopyFile finds a file to replace.
  return FSMakeFSRefUnicode(parent, unicode.length, unicode.unicode, kTextEncodingUnknown, outRef) == noErr;
}

SInt32 GestaltSystemVersion(void) {
  // A failed query leaves 0, so the next call asks Gestalt again rather than caching the failure.
  if (systemVersion == 0 && Gestalt(gestaltSystemVersion, &systemVersion) != noErr) systemVersion = 0;
  return systemVersion;
}

// ---- Item kinds -------------------------------------------------------------------------

Boolean FSIsLSItemInfoRecordFlagOn(const FSRef *ref, LSItemInfoFlags mask, Boolean defaultValue) {
  if (!ref) return defaultValue;
  // A different address forces a fresh lookup. The pointer is cleared first, so a failed lookup
  // leaves no stale match behind.
  if (ref != gLatestFSRef) {
    gLatestFSRef = nullptr;
    if (LSCopyItemInfoForRef(ref, kLSRequestAllFlags, &gLatestLSItemInfoRecord) != noErr) return defaultValue;
    gLatestFSRef = ref;
  }
  // Every bit of the mask must be set: with two bits asked for and one present, the result is
  // false.
  return (gLatestLSItemInfoRecord.flags & mask) == mask;
}

// FSIsDirectory and FSIsFolder call several of these on the same ref; only the first does a lookup
// and the rest read the cached record.
Boolean FSIsInvisible(const FSRef *ref) { return FSIsLSItemInfoRecordFlagOn(ref, kLSItemInfoIsInvisible, 0); }
Boolean FSIsContainer(const FSRef *ref) { return FSIsLSItemInfoRecordFlagOn(ref, kLSItemInfoIsContainer, 0); }
Boolean FSIsPackage(const FSRef *ref) { return FSIsLSItemInfoRecordFlagOn(ref, kLSItemInfoIsPackage, 0); }
Boolean FSIsVolume(const FSRef *ref) { return FSIsLSItemInfoRecordFlagOn(ref, kLSItemInfoIsVolume, 0); }
// Packages count as directories here, but volumes do not.
Boolean FSIsDirectory(const FSRef *ref) { return FSIsContainer(ref) && !FSIsVolume(ref); }
Boolean FSIsFolder(const FSRef *ref) { return !FSIsPackage(ref) && !FSIsVolume(ref) && FSIsContainer(ref); }

Boolean FSIsMachOBinary(const FSRef *ref) {
  if (!ref) return 0;
  HFSUniStr255 dataFork;
  if (FSGetDataForkName(&dataFork) != noErr) return 0;
  // The whole data fork is read just to test its first four bytes.
  CFRef<CFMutableDataRef> data(FSReadFileFork(ref, &dataFork));
  if (!data) return 0;
  CFDataSetLength(data, 4);  // a shorter fork is padded with zero bytes
  static const UInt8 kMagic[4] = {0xFE, 0xED, 0xFA, 0xCE};
  // Any other first four bytes give false, as does a fork shorter than four bytes, whose zero
  // padding cannot match.
  return CFDataGetLength(data) == 4 && memcmp(CFDataGetBytePtr(data), kMagic, 4) == 0;
}

// ---- Forks, copying and file creation ---------------------------------------------------

CFMutableDataRef FSReadFileFork(const FSRef *ref, const HFSUniStr255 *forkName) {
  if (!ref || !forkName) return nullptr;
  PS_GUARD_BEGIN
  FSIORefNum fork;
  if (FSOpenFork(ref, forkName->length, forkName->unicode, fsRdPerm, &fork) != noErr) return nullptr;
  CFMutableDataRef data = nullptr;
  SInt64 size = 0;
  if (FSGetForkSize(fork, &size) == noErr && size >= 0 && (data = CFDataCreateMutable(nullptr, 0))) {
    // Only the low 32 bits are kept for the request. A fork of 0x100000010 bytes yields a count of
    // 16, and the high-half check below then rejects it.
    const ByteCount count = ByteCount(UInt64(size) & 0xFFFFFFFFu);
    CFDataSetLength(data, CFIndex(count));
    // An empty fork returns empty data, not NULL; the caller owns the result.
    if (size > 0) {
      ByteCount actual = 0;
      // The data must have grown to the fork's size before the fork is read into it.
      bool ok = CFDataGetLength(data) == CFIndex(count) && (UInt64(size) >> 32) == 0 &&
                FSReadFork(fork, fsFromStart, 0, count, CFDataGetMutableBytePtr(data), &actual) == noErr &&
                actual == count;
      if (!ok) {
        CFRelease(data);
        data = nullptr;
      }
    }
  }
  // The fork is closed on every path once it was opened.
  FSCloseFork(fork);
  return data;
  PS_GUARD_END(nullptr)
}

Boolean FSWriteFileFork(const FSRef *ref, const HFSUniStr255 *forkName, CFDataRef data) {
  if (!ref || !forkName || !data) return 0;
  // Errors are ignored, since the fork may not exist yet. The old contents are gone even if a
  // later step fails.
  FSDeleteFork(ref, forkName->length, forkName->unicode);
  if (FSCreateFork(ref, forkName->length, forkName->unicode) != noErr) return 0;
  FSIORefNum fork;
  if (FSOpenFork(ref, forkName->length, forkName->unicode, fsWrPerm, &fork) != noErr) return 0;
  CFIndex length = CFDataGetLength(data);
  OSErr err = noErr;
  // Empty data leaves an empty fork.
  if (length > 0) err = FSWriteFork(fork, fsFromStart, 0, ByteCount(length), CFDataGetBytePtr(data), nullptr);
  OSErr closeErr = FSCloseFork(fork);
  // A failed close counts as failure, since it can lose written data.
  return err == noErr && closeErr == noErr;
}

Boolean FSCopyFileFork(const FSRef *source, const FSRef *destination, const HFSUniStr255 *forkName) {
  if (!source || !destination || !forkName) return 0;
  CFRef<CFMutableDataRef> data(FSReadFileFork(source, forkName));
  // If the source fork cannot be read, the destination fork is left untouched.
  return data && FSWriteFileFork(destination, forkName, data);
}

Boolean FSCreateFile(const FSRef *parent, CFStringRef name, const FSRef *templateRef, FSRef *outRef) {
  if (!parent || !name) return 0;
  PS_GUARD_BEGIN
  HFSUniStr255 unicode;
  if (!CFStringGetHFSUniStr255(name, &unicode)) return 0;
  FSCatalogInfo info;
  memset(&info, 0, sizeof info);
  FSCatalogInfoBitmap which = kFSCatInfoNone;
  // All gettable info is fetched, but only the kTemplateInfo fields are applied. Without a
  // template, or when the query fails, the file gets default catalog info.
  if (templateRef && FSGetCatalogInfo(templateRef, kFSCatInfoGettableInfo, &info, nullptr, nullptr, nullptr) == noErr)
    which = kTemplateInfo;
  FSRef created;
  if (FSCreateFileUnicode(parent, unicode.length, unicode.unicode, which, which ? &info : nullptr, &created,
                          nullptr) != noErr)
    return 0;
  if (outRef) *outRef = created;
  // Systems reporting above 0x0FFF keep the Unicode name as created.
  if (GestaltSystemVersion() > 0x0FFF) return 1;

  // Older systems keep names in a Pascal encoding: rename the file to its converted name.
  // The file specification's names are MacRoman, so the rename only goes ahead when the bytes
  // the conversion chose read back in MacRoman as the name (or, cut short, its beginning);
  // bytes of another system encoding (UTF-8 here) would otherwise rename "café" to "cafÃ©".
  FSSpec spec;
  Str255 pascal;
  auto readsAsName = [&]() {
    ps::CFRef<CFStringRef> roman(CFStringCreateWithPascalString(nullptr, pascal, kCFStringEncodingMacRoman));
    return roman && CFStringHasPrefix(name, roman);
  };
  if (FSGetCatalogInfo(&created, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) == noErr &&
      CFStringGetConvertablePascalString(name, pascal, sizeof pascal) && readsAsName() &&
      FSpRename(&spec, pascal) == noErr) {
    memcpy(spec.name, pascal, sizeof spec.name);
    // spec.name holds fewer bytes than a Str255, so a longer name's length byte is cut to the room
    // there. A 70-character name becomes 63.
    if (pascal[0] >= sizeof spec.name) spec.name[0] = sizeof spec.name - 1;
    // If the renamed spec cannot be turned back into a ref, outRef keeps the ref from before the
    // rename.
    if (FSpMakeFSRef(&spec, &created) == noErr && outRef) *outRef = created;
  }
  return 1;
  PS_GUARD_END(0)
}

Boolean FSCopyFile(const FSRef *source, const FSRef *destinationFolder, CFStringRef newName, FSRef *outRef) {
  if (!source || !destinationFolder || !newName) return 0;
  HFSUniStr255 dataFork, resourceFork;
  if (FSGetDataForkName(&dataFork) != noErr || FSGetResourceForkName(&resourceFork) != noErr) return 0;
  FSRef existing;
  // Deletion errors are ignored. An item left in place then makes creation fail with a duplicate
  // name.
  if (FSGetChild(destinationFolder, &existing, newName)) FSDeleteObject(&existing);
  FSRef created;
  if (!FSCreateFile(destinationFolder, newName, source, &created)) return 0;
  // Both forks are copied even when the first copy fails.
  Boolean dataCopied = FSCopyFileFork(source, &created, &dataFork);
  Boolean resourceCopied = FSCopyFileFork(source, &created, &resourceFork);
  // Set whenever the file was created, even if a fork copy failed, so the caller can find and
  // remove a partial copy.
  if (outRef) *outRef = created;
  return dataCopied && resourceCopied;
}

// ---- Permissions and owner --------------------------------------------------------------

static Boolean writeOneProperty(CFURLRef url, CFStringRef key, CFNumberRef value) {
  if (!value) return 0;
  const void *keys[] = {key};
  const void *values[] = {value};
  CFRef<CFDictionaryRef> properties(
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!properties) return 0;
  SInt32 code = 0;
  // Success needs both a true return and a zero error code.
  return CFURLWriteDataAndPropertiesToResource(url, nullptr, properties, &code) && code == 0;
}

Boolean CFURLSetFilePOSIXMode(CFURLRef url, UInt32 mode) {
  if (!url) return 0;
  PS_GUARD_BEGIN
  SInt32 value = SInt32(mode);
  CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
  // A NULL number, from a failed creation, makes writeOneProperty return 0.
  return writeOneProperty(url, kCFURLFilePOSIXMode, number);
  PS_GUARD_END(0)
}

Boolean CFURLSetFileOwnerID(CFURLRef url, UInt32 ownerID) {
  if (!url) return 0;
  PS_GUARD_BEGIN
  SInt64 value = SInt64(ownerID);  // high half 0
  CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
  return writeOneProperty(url, kCFURLFileOwnerID, number);
  PS_GUARD_END(0)
}

// ---- Resource forks ---------------------------------------------------------------------

SInt16 RFOpen(const FSRef *ref, Boolean forWriting) {
  if (!ref) return -1;
  if (gAppResRef != -1) gAppResRef = CurResFile();
  HFSUniStr255 resourceFork;
  if (FSGetResourceForkName(&resourceFork) != noErr) return -1;
  SInt8 permission = fsRdPerm;
  if (forWriting) {
    // An absent or empty fork gets an empty resource map, so that it opens as a resource
    // file; a fork that holds bytes already is left as it is (errFSForkExists, ignored).
    FSCreateResourceFork(ref, resourceFork.length, resourceFork.unicode, 0);
    permission = fsRdWrPerm;
  }
  SInt16 refNum = FSOpenResFile(ref, permission);
  // The new file becomes current, so one-deep calls such as Get1Resource search only this file.
  if (refNum != -1) UseResFile(refNum);
  return refNum;
}

void RFClose(SInt16 *refNum) {
  if (!refNum || *refNum == -1) return;
  if (gAppResRef != -1) UseResFile(gAppResRef);
  CloseResFile(*refNum);
  *refNum = -1;
}

Boolean FSGetVersionResource(const FSRef *ref, VersRec *outVersion) {
  if (!ref || !outVersion) return 0;
  // Zeroed first, so every failure leaves an all-zero record.
  memset(outVersion, 0, sizeof *outVersion);
  SInt16 refNum = RFOpen(ref, 0);
  if (refNum == -1) return 0;
  Boolean found = 0;
  Handle h = nullptr;
  // Only this file is searched, and the lowest ID present wins. A file with no 'vers' resource
  // costs 32766 lookups.
  for (int id = 1; id <= 32766 && !h; ++id) h = Get1Resource(PS_FOURCC('v', 'e', 'r', 's'), ResID(id));
  Size size = h ? GetHandleSize(h) : 0;
  // The six-byte fixed header (numeric version and country code) must be present.
  if (h && size > 5) {
    const UInt8 *p = reinterpret_cast<const UInt8 *>(*h);
    auto *out = reinterpret_cast<UInt8 *>(outVersion);
    // The four numeric-version bytes go raw into the start of the record.
    memcpy(out, p, 4);
    outVersion->countryCode = SInt16((p[4] << 8) | p[5]);  // big-endian in the resource
    // The two version strings, each cut to what the resource really holds: a length byte
    // may claim more characters than follow it.
    Size at = 6;
    for (UInt8 *field : {outVersion->shortVersion, outVersion->reserved}) {
      if (at >= size) break;
      Size length = p[at];
      Size available = size - at - 1;
      // For example, with size 10, at 6 and a length byte of 20, only 3 bytes remain, so the
      // length becomes 3. at then reaches 10, and reserved stays empty.
      if (length > available) length = available;
      // A length byte is at most 255, so it always fits a Str255 field.
      field[0] = UInt8(length);
      memcpy(field + 1, p + at + 1, size_t(length));
      at += 1 + length;
    }
    found = 1;
  }
  // The handle is released before RFClose closes the file it came from.
  if (h) ReleaseResource(h);
  RFClose(&refNum);
  return found;
}

}  // extern "C"
