// NSBundle.cpp: the NSBundle methods over CFBundle.
#include <Foundation/Foundation.h>

namespace {

template <class T>
T *pooled(CFTypeRef cf) {
  return cf ? static_cast<T *>(ps::obj(cf)->autorelease()) : nullptr;
}

// The POSIX path of a new (+1) URL, autoreleased; the URL is released.
NSString *pathOf(CFURLRef url) {
  if (!url) return nullptr;
  ps::CFRef<CFURLRef> held(url);
  return pooled<NSString>(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
}

}  // namespace

NSBundle *NSBundle::mainBundle() { return CFBundleGetMainBundle(); }

NSBundle *NSBundle::bundleWithPath_(const NSString *path) { return pooled<NSBundle>(initWithPath_(path)); }

NSBundle *NSBundle::initWithPath_(const NSString *path) {
  if (!path) return nullptr;
  ps::CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true));
  return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
}

NSBundle *NSBundle::bundleWithIdentifier_(const NSString *identifier) {
  return CFBundleGetBundleWithIdentifier(identifier);
}

NSString *NSBundle::bundlePath() const { return pathOf(CFBundleCopyBundleURL(const_cast<NSBundle *>(this))); }

NSURL *NSBundle::bundleURL() const { return pooled<NSURL>(CFBundleCopyBundleURL(const_cast<NSBundle *>(this))); }

NSString *NSBundle::bundleIdentifier() const {
  return const_cast<NSString *>(CFBundleGetIdentifier(const_cast<NSBundle *>(this)));
}

NSDictionary *NSBundle::infoDictionary() const {
  return const_cast<NSDictionary *>(CFBundleGetInfoDictionary(const_cast<NSBundle *>(this)));
}

NSDictionary *NSBundle::localizedInfoDictionary() const {
  return const_cast<NSDictionary *>(CFBundleGetLocalInfoDictionary(const_cast<NSBundle *>(this)));
}

id NSBundle::objectForInfoDictionaryKey_(const NSString *key) const {
  return const_cast<NSObject *>(static_cast<const NSObject *>(
      CFBundleGetValueForInfoDictionaryKey(const_cast<NSBundle *>(this), key)));
}

NSString *NSBundle::executablePath() const { return pathOf(CFBundleCopyExecutableURL(const_cast<NSBundle *>(this))); }

NSString *NSBundle::resourcePath() const {
  return pathOf(CFBundleCopyResourcesDirectoryURL(const_cast<NSBundle *>(this)));
}

NSString *NSBundle::builtInPlugInsPath() const {
  return pathOf(CFBundleCopyBuiltInPlugInsURL(const_cast<NSBundle *>(this)));
}

NSString *NSBundle::developmentLocalization() const {
  return const_cast<NSString *>(CFBundleGetDevelopmentRegion(const_cast<NSBundle *>(this)));
}

NSArray *NSBundle::localizations() const {
  return pooled<NSArray>(CFBundleCopyBundleLocalizations(const_cast<NSBundle *>(this)));
}

NSString *NSBundle::pathForResource_ofType_(const NSString *name, const NSString *type) const {
  return pathForResource_ofType_inDirectory_(name, type, nullptr);
}

NSString *NSBundle::pathForResource_ofType_inDirectory_(const NSString *name, const NSString *type,
                                                        const NSString *subpath) const {
  return pathOf(CFBundleCopyResourceURL(const_cast<NSBundle *>(this), name, type, subpath));
}

NSString *NSBundle::pathForResource_ofType_inDirectory_forLocalization_(const NSString *name, const NSString *type,
                                                                        const NSString *subpath,
                                                                        const NSString *localization) const {
  return pathOf(CFBundleCopyResourceURLForLocalization(const_cast<NSBundle *>(this), name, type, subpath, localization));
}

NSArray *NSBundle::pathsForResourcesOfType_inDirectory_(const NSString *type, const NSString *subpath) const {
  ps::CFRef<CFArrayRef> urls(CFBundleCopyResourceURLsOfType(const_cast<NSBundle *>(this), type, subpath));
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFIndex n = urls ? CFArrayGetCount(urls.get()) : 0;
  for (CFIndex i = 0; i < n; ++i) {
    ps::CFRef<CFStringRef> p(
        CFURLCopyFileSystemPath(static_cast<CFURLRef>(CFArrayGetValueAtIndex(urls.get(), i)), kCFURLPOSIXPathStyle));
    if (p) CFArrayAppendValue(paths, p.get());
  }
  return pooled<NSArray>(paths);
}

NSURL *NSBundle::URLForResource_withExtension_(const NSString *name, const NSString *extension) const {
  return pooled<NSURL>(CFBundleCopyResourceURL(const_cast<NSBundle *>(this), name, extension, nullptr));
}

NSString *NSBundle::localizedStringForKey_value_table_(const NSString *key, const NSString *value,
                                                       const NSString *table) const {
  return pooled<NSString>(CFBundleCopyLocalizedString(const_cast<NSBundle *>(this), key, value, table));
}

BOOL NSBundle::load() { return CFBundleLoadExecutable(this); }

BOOL NSBundle::isLoaded() const { return CFBundleIsExecutableLoaded(const_cast<NSBundle *>(this)); }
