// NSBundle.cpp: the NSBundle methods over CFBundle.
#include <Foundation/Foundation.h>

namespace {

using ps::pooled;

// The POSIX path of a new (+1) URL, autoreleased; the URL is released.
NSString *pathOf(CFURLRef url) {
  // A null URL from the CF copy call gives nil.
  if (!url) return nullptr;
  // Takes over the +1 URL so it is released on every return path, after the path string has been
  // copied out.
  ps::CFRef<CFURLRef> held(url);
  return pooled<NSString>(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
}

}  // namespace

// Returned without a pooled wrap, because a CF Get call does not give the caller ownership.
NSBundle *NSBundle::mainBundle() { return CFBundleGetMainBundle(); }
PS_CLASS_METHOD(NSBundle, mainBundle);

NSBundle *NSBundle::bundleWithPath_(const NSString *path) { return pooled<NSBundle>(alloc()->initWithPath_(path)); }
PS_FACTORY(NSBundle, bundleWithPath_, initWithPath_);

NSBundle *NSBundle::initWithPath_(const NSString *path) {
  // The receiver from alloc() is released first on every path. Callers must use only the returned
  // value: a +1 CFBundle from CFBundleCreate, or nil for a nil path or a URL that cannot be made.
  release();  // the blank stand-in; the folder's bundle takes its place
  if (!path) return nullptr;
  // true marks the path as a directory.
  ps::CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true));
  return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
}
PS_METHOD(NSBundle, initWithPath_);

NSBundle *NSBundle::bundleWithIdentifier_(const NSString *identifier) {
  // Follows the Get rule: the result is neither owned nor pooled, and is nil when no bundle has
  // that identifier.
  return CFBundleGetBundleWithIdentifier(identifier);
}
PS_CLASS_METHOD(NSBundle, bundleWithIdentifier_);

// The +1 URL from the Copy call goes to pathOf, which releases it.
NSString *NSBundle::bundlePath() const { return pathOf(CFBundleCopyBundleURL(const_cast<NSBundle *>(this))); }
PS_METHOD(NSBundle, bundlePath);

NSURL *NSBundle::bundleURL() const { return pooled<NSURL>(CFBundleCopyBundleURL(const_cast<NSBundle *>(this))); }
PS_METHOD(NSBundle, bundleURL);

NSString *NSBundle::bundleIdentifier() const {
  // A Get-rule result; only const is cast away, and nothing is retained.
  return const_cast<NSString *>(CFBundleGetIdentifier(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, bundleIdentifier);

NSDictionary *NSBundle::infoDictionary() const {
  return const_cast<NSDictionary *>(CFBundleGetInfoDictionary(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, infoDictionary);

NSDictionary *NSBundle::localizedInfoDictionary() const {
  return const_cast<NSDictionary *>(CFBundleGetLocalInfoDictionary(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, localizedInfoDictionary);

id NSBundle::objectForInfoDictionaryKey_(const NSString *key) const {
  // The value may be any property-list type, so it comes back as id.
  return const_cast<NSObject *>(static_cast<const NSObject *>(
      CFBundleGetValueForInfoDictionaryKey(const_cast<NSBundle *>(this), key)));
}
PS_METHOD(NSBundle, objectForInfoDictionaryKey_);

NSString *NSBundle::executablePath() const { return pathOf(CFBundleCopyExecutableURL(const_cast<NSBundle *>(this))); }
PS_METHOD(NSBundle, executablePath);

NSString *NSBundle::resourcePath() const {
  return pathOf(CFBundleCopyResourcesDirectoryURL(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, resourcePath);

NSString *NSBundle::builtInPlugInsPath() const {
  return pathOf(CFBundleCopyBuiltInPlugInsURL(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, builtInPlugInsPath);

NSString *NSBundle::developmentLocalization() const {
  return const_cast<NSString *>(CFBundleGetDevelopmentRegion(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, developmentLocalization);

NSArray *NSBundle::localizations() const {
  return pooled<NSArray>(CFBundleCopyBundleLocalizations(const_cast<NSBundle *>(this)));
}
PS_METHOD(NSBundle, localizations);

NSString *NSBundle::pathForResource_ofType_(const NSString *name, const NSString *type) const {
  // A nil subpath searches without naming a subdirectory.
  return pathForResource_ofType_inDirectory_(name, type, nullptr);
}
PS_METHOD(NSBundle, pathForResource_ofType_);

NSString *NSBundle::pathForResource_ofType_inDirectory_(const NSString *name, const NSString *type,
                                                        const NSString *subpath) const {
  return pathOf(CFBundleCopyResourceURL(const_cast<NSBundle *>(this), name, type, subpath));
}
PS_METHOD(NSBundle, pathForResource_ofType_inDirectory_);

NSString *NSBundle::pathForResource_ofType_inDirectory_forLocalization_(const NSString *name, const NSString *type,
                                                                        const NSString *subpath,
                                                                        const NSString *localization) const {
  return pathOf(CFBundleCopyResourceURLForLocalization(const_cast<NSBundle *>(this), name, type, subpath, localization));
}
PS_METHOD(NSBundle, pathForResource_ofType_inDirectory_forLocalization_);

NSArray *NSBundle::pathsForResourcesOfType_inDirectory_(const NSString *type, const NSString *subpath) const {
  ps::CFRef<CFArrayRef> urls(CFBundleCopyResourceURLsOfType(const_cast<NSBundle *>(this), type, subpath));
  // Starts from an empty array, so a failed lookup yields an empty array rather than nil.
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFIndex n = urls ? CFArrayGetCount(urls.get()) : 0;
  for (CFIndex i = 0; i < n; ++i) {
    // paths retains each path string and p releases the local reference; a URL that gives no path
    // is skipped.
    ps::CFRef<CFStringRef> p(
        CFURLCopyFileSystemPath(static_cast<CFURLRef>(CFArrayGetValueAtIndex(urls.get(), i)), kCFURLPOSIXPathStyle));
    if (p) CFArrayAppendValue(paths, p.get());
  }
  // The new +1 array is handed to pooled.
  return pooled<NSArray>(paths);
}
PS_METHOD(NSBundle, pathsForResourcesOfType_inDirectory_);

NSURL *NSBundle::URLForResource_withExtension_(const NSString *name, const NSString *extension) const {
  // Returns the resource URL itself instead of a path; the result is nil when no resource is
  // found.
  return pooled<NSURL>(CFBundleCopyResourceURL(const_cast<NSBundle *>(this), name, extension, nullptr));
}
PS_METHOD(NSBundle, URLForResource_withExtension_);

NSString *NSBundle::localizedStringForKey_value_table_(const NSString *key, const NSString *value,
                                                       const NSString *table) const {
  return pooled<NSString>(CFBundleCopyLocalizedString(const_cast<NSBundle *>(this), key, value, table));
}
PS_METHOD(NSBundle, localizedStringForKey_value_table_);

// The CF Boolean result is returned as BOOL.
BOOL NSBundle::load() { return CFBundleLoadExecutable(this); }
PS_METHOD(NSBundle, load);

BOOL NSBundle::isLoaded() const { return CFBundleIsExecutableLoaded(const_cast<NSBundle *>(this)); }
PS_METHOD(NSBundle, isLoaded);
