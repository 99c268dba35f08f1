// Installed.cpp: installed-product detection: finding a product's application in the products
// folder, bundle version numbers and version texts, and the core-product test.
#include "LedgerInternal.hpp"

#include <sys/stat.h>

#include <climits>
#include <string>

using namespace ledger;

namespace {

constexpr OSType kCreatorDarkroom = 0x5464526D;   // 'TdRm'
constexpr OSType kCreatorLumenfold = 0x54764C66;  // 'TvLf'
constexpr int kLineNullArgument = 973;
constexpr int kLineNoName = 974;

inline bool isDigit(UniChar c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" {

Boolean MCARecIsInstalled(const MCARec *record, const char *productKey) {
  if (!record || !productKey) return false;
  PS_GUARD_BEGIN
  ps::CFRef<CFURLRef> folder(CFURLCreateFromFindFolder(kLocalDomain, kApplicationsFolderType, false,
                                                       CFSTR("Talvo Software"), true));
  if (!folder) return false;
  // A products folder that is not on the disk holds no product: answer at once, without asking
  // Launch Services (whose answer could only lie outside the folder) or walking anything.
  auto folderPath = ps::fsPath(folder.get());
  struct stat st;
  if (!folderPath || folderPath->size() >= PATH_MAX || stat(folderPath->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  MCASearchContext context;
  context.found = false;
  // Any key other than exactly "Talvo Darkroom", including an unknown one, selects the Lumenfold
  // creator.
  context.creator = std::strcmp(productKey, "Talvo Darkroom") == 0 ? kCreatorDarkroom : kCreatorLumenfold;
  context.record = record;

  CFURLRef found = nullptr;
  if (LSFindApplicationForInfo(context.creator, nullptr, nullptr, nullptr, &found) == noErr && found) {
    // Launch Services may report a copy elsewhere on the disk; such a hit leaves found false, so
    // the folder walk still runs.
    if (CFURLIsInURL(found, folder)) context.found = MCARecIsEqualToCFURLBundle(record, found);
  }
  // The URL from LSFindApplicationForInfo belongs to the caller, so it is released whether or not
  // it lay in the folder.
  if (found) CFRelease(found);
  if (!context.found) CFURLEnumerateSubpaths(folder, CFURLIsSerchingApplication, &context);
  return context.found;
  PS_GUARD_END(false)
}

// The walk covers the whole tree below folder, not just its direct children. The result is the
// listing's count when every entry was offered. It is 0 when the callback stopped early, when the
// listing failed, or when the folder is empty, so callers read their answer from context rather
// than from this count. Null entries are skipped but still counted.
SInt32 CFURLEnumerateSubpaths(CFURLRef folder, MCASubpathCallback callback, void *context) {
  if (!folder || !callback) return 0;
  PS_GUARD_BEGIN
  // The listing is an autoreleased object: drain it here, whether or not the host has a pool.
  ScratchScope scope;
  ps::CFRef<CFStringRef> path(CFURLCopyFileSystemPath(folder, kCFURLPOSIXPathStyle));
  if (!path) return 0;
  NSArray *list = NSFileManager::defaultManager()->subpathsAtPath_(path);
  if (!list) return 0;
  const NSUInteger n = list->count();
  for (NSUInteger i = 0; i < n; ++i) {
    auto entry = static_cast<CFStringRef>(list->objectAtIndex_(i));
    if (!entry) continue;
    if (!callback(folder, entry, context)) return 0;
  }
  return static_cast<SInt32>(n);
  PS_GUARD_END(0)
}

// As a callback it returns true to continue and false to stop. Bad arguments or an item URL that
// cannot be built keep the walk going rather than ending it.
Boolean CFURLIsSerchingApplication(CFURLRef folder, CFStringRef subPath, void *context) {
  if (!folder || !subPath || !context) return true;
  PS_GUARD_BEGIN
  auto *search = static_cast<MCASearchContext *>(context);
  ps::CFRef<CFURLRef> item(CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folder, subPath, true));
  if (!item) return true;
  LSItemInfoRecord info;
  // The record is zeroed so releaseItemInfoStrings sees a known state even when
  // LSCopyItemInfoForURL fails.
  std::memset(&info, 0, sizeof info);
  bool hit = false;
  if (LSCopyItemInfoForURL(item, kLSRequestTypeCreator | kLSRequestAllFlags, &info) == noErr) {
    const bool application = (info.flags & kLSItemInfoIsApplication) != 0;
    const bool package = (info.flags & kLSItemInfoIsPackage) != 0;
    hit = application && package && info.creator == search->creator &&
          MCARecIsEqualToCFURLBundle(search->record, item);
  }
  releaseItemInfoStrings(info);
  if (!hit) return true;
  search->found = true;
  return false;
  PS_GUARD_END(true)
}

// Only the upper 16 bits of the bundle number are compared, as uppercase hex without leading
// zeros, against the record's version digits. For example, 0x01230000 gives "123", which matches a
// record version "1.23". The not-found number 0xFFFFFFFF gives "FFFF", which a digits-only text
// can never equal.
Boolean MCARecIsEqualToCFURLBundle(const MCARec *record, CFURLRef bundleURL) {
  PS_GUARD_BEGIN
  bool result = false;
  ps::CFRef<CFStringRef> installed;
  ps::CFRef<CFStringRef> registered;
  if (record && bundleURL) {
    const UInt32 v = CFURLBundleGetVersionNumber(bundleURL);
    installed.reset(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%X"), static_cast<unsigned>(v >> 16)));
    registered.reset(CFStringCreateWithVersionString(record->version));
    result = installed && registered && CFStringCompare(installed, registered, 0) == kCFCompareEqualTo;
  }
  LEDGER_LOG("installed version %@(%@) vs MCA(%@) -> %i", bundleURL, installed.get(), registered.get(),
             static_cast<int>(result));
  return result;
  PS_GUARD_END(false)
}

// CFBundleNumericVersion is used as stored; otherwise the first text key whose text holds a
// parsable version wins. 0xFFFFFFFF means no version was found.
UInt32 CFURLBundleGetVersionNumber(CFURLRef bundleURL) {
  UInt32 result = 0xFFFFFFFFu;
  if (!bundleURL) return result;
  PS_GUARD_BEGIN
  ps::CFRef<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, bundleURL));
  if (!bundle) return result;
  CFDictionaryRef info = CFBundleGetInfoDictionary(bundle);
  if (!info) return result;
  CFTypeRef numeric = CFDictionaryGetValue(info, CFSTR("CFBundleNumericVersion"));
  SInt32 n;
  if (isNumber(numeric) && CFNumberGetValue(static_cast<CFNumberRef>(numeric), kCFNumberSInt32Type, &n))
    return static_cast<UInt32>(n);
  const CFStringRef textKeys[] = {CFSTR("CFBundleVersion"), CFSTR("CFBundleShortVersionString"),
                                  CFSTR("CFBundleLongVersionString")};
  for (CFStringRef key : textKeys) {
    CFTypeRef text = CFDictionaryGetValue(info, key);
    UInt32 v;
    if (isString(text) && CFStringGetMajorVersionInteger(static_cast<CFStringRef>(text), &v)) return v;
  }
  return result;
  PS_GUARD_END(0xFFFFFFFFu)
}

// Trace for "1.2.3": the first dot follows a one-digit major, giving "012.3". The second dot is
// dropped, giving "0123", which is padded to "01230000" and read as 0x01230000. "10.4.1" becomes
// "10410000" with no zero added.
Boolean CFStringGetMajorVersionInteger(CFStringRef version, UInt32 *result) {
  if (!version || !result) return false;
  PS_GUARD_BEGIN
  const CFIndex length = CFStringGetLength(version);
  std::u16string s;
  s.reserve(static_cast<size_t>(length) + 8);
  for (CFIndex i = 0; i < length; ++i) s.push_back(CFStringGetCharacterAtIndex(version, i));

  // Skip to the first digit; a text without one has no version number.
  size_t first = 0;
  while (first < s.size() && !isDigit(s[first])) ++first;
  if (first == s.size()) return false;
  s.erase(0, first);

  // Digits stay; up to two dots are removed (a one-digit major gets a leading zero, so
  // that major and minor keep their places); anything else ends the number.
  size_t index = 0;
  int others = 0;
  while (index < s.size()) {
    if (isDigit(s[index])) {
      ++index;
      continue;
    }
    ++others;
    // A third separator, or any character that is not a dot, cuts the text at that point; "2.0
    // beta" ends as "020".
    if (others > 2 || s[index] != u'.') {
      s.erase(index);
      break;
    }
    s.erase(index, 1);
    // Index is left unchanged after the insert, so the next step rechecks a digit that has already
    // been passed, which is harmless.
    if (others == 1 && index <= 1) s.insert(s.begin(), u'0');
  }
  while (s.size() < 8) s.push_back(u'0');

  // The eight most significant digits read as hexadecimal; further digits are dropped.
  UInt32 value = 0;
  // Each decimal digit becomes one nibble, so "12.34.56789" yields 0x12345678 and the trailing "9"
  // is lost.
  for (size_t i = 0; i < 8; ++i) value = (value << 4) | UInt32(s[i] - u'0');
  *result = value;
  return true;
  PS_GUARD_END(false)
}

// Only the digit characters among the first four bytes are kept, in order. For example, "1.23"
// gives "123"; digits has room for four digits plus the terminator.
CFStringRef CFStringCreateWithVersionString(const char *versionField) {
  if (!versionField) return nullptr;
  char digits[5];
  int n = 0;
  for (int i = 0; i < 4; ++i)
    if (versionField[i] >= '0' && versionField[i] <= '9') digits[n++] = versionField[i];
  digits[n] = 0;
  return CFStringCreateWithGenericCString(digits);
}

// The result is true only when productKey is exactly one of the two product names and the
// dictionary's name string equals that same name. A name value that is not a string returns false
// without logging.
Boolean MCARecAndKeyIsCoreProduct(CFDictionaryRef dict, const char *productKey) {
  if (!dict || !productKey) {
    LEDGER_LOG("%s:goto at line %i.", "MCARecAndKeyIsCoreProduct", kLineNullArgument);
    return false;
  }
  PS_GUARD_BEGIN
  CFTypeRef name = CFDictionaryGetValue(dict, keyName());
  if (!name) {
    LEDGER_LOG("%s:goto at line %i.", "MCARecAndKeyIsCoreProduct", kLineNoName);
    return false;
  }
  if (!isString(name)) return false;
  auto named = [&](const char *product) {
    ps::CFRef<CFStringRef> wanted(CFStringCreateWithGenericCString(product));
    return std::strcmp(productKey, product) == 0 && wanted &&
           CFStringCompare(static_cast<CFStringRef>(name), wanted, 0) == kCFCompareEqualTo;
  };
  return named("Talvo Darkroom") || named("Lumenfold");
  PS_GUARD_END(false)
}

}  // extern "C"
