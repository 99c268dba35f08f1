// CFPropertyListFiles.cpp: property-list files, folders and resources of bundles, localized
// strings tables, bundles and images made from resources, and the existence of a path.
//
// Every pointer argument may be NULL (the failure value then), a NULL bundle is the main
// bundle except for CFBundleGetResourceFSRef, and everything made on the way is released
// before returning.
#include <AppToolbox/AppToolbox.h>
#include <CoreFoundation/CFRuntime.hpp>

using ps::CFRef;

namespace {

// A NULL bundle stands for the main bundle. The result is not retained.
CFBundleRef bundleOrMain(CFBundleRef bundle) { return bundle ? bundle : CFBundleGetMainBundle(); }

// The whole file at url; NULL unless the read succeeded with no error and gave data.
CFDataRef copyFileData(CFURLRef url) {
  // The read must return true, report error code 0 and give data. Any data from a partial read is
  // released.
  CFDataRef data = nullptr;
  SInt32 error = 0;
  Boolean ok = CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, &error);
  if (ok && error == 0 && data) return data;
  if (data) CFRelease(data);
  return nullptr;
}

// folder (+1), with component appended when there is one.
CFURLRef appendingComponent(CFURLRef folder, CFStringRef component, Boolean isDirectory) {
  if (!folder) return nullptr;
  // The folder passed in is a +1 reference that this function consumes. owned releases it on
  // return, and the extra retain below keeps it alive when it is handed back unchanged.
  CFRef<CFURLRef> owned(folder);
  if (!component) return static_cast<CFURLRef>(CFRetain(folder));
  return CFURLCreateCopyAppendingPathComponent(nullptr, folder, component, isDirectory);
}

// The folder that holds an item URL (+1), or NULL.
CFURLRef parentOf(CFURLRef item) {
  // Consumes item the same way. For a URL ending in Tool.app, the answer is the folder that holds
  // Tool.app.
  if (!item) return nullptr;
  CFRef<CFURLRef> owned(item);
  return CFURLCreateCopyDeletingLastPathComponent(nullptr, item);
}

}  // namespace

extern "C" {

// ---- Dictionaries on disk -------------------------------------------------------------------

CFMutableDictionaryRef CFDictionaryCreateMutableWithContentsOfURL(CFURLRef url) {
  // The file is parsed with mutable containers and leaves, so every nested array, dictionary and
  // string in the answer can be edited.
  if (!url) return nullptr;
  PS_GUARD_BEGIN
  CFRef<CFDataRef> data(copyFileData(url));
  if (!data) return nullptr;
  CFStringRef error = nullptr;
  CFRef<CFPropertyListRef> parsed(
      CFPropertyListCreateFromXMLData(nullptr, data.get(), kCFPropertyListMutableContainersAndLeaves, &error));
  // errorText owns the parser's error string, so it is released on every path.
  CFRef<CFStringRef> errorText(error);
  // A parse error is logged and gives NULL, even if something was parsed.
  if (errorText) {
    CFLogCore(__func__, __LINE__, CFSTR("CFPropertyListCreateFromXMLData:%@"), errorText.get());
    return nullptr;
  }
  // A top level that is not a dictionary, such as an array, is turned away.
  if (!parsed || CFGetTypeID(parsed.get()) != CFDictionaryGetTypeID()) return nullptr;
  // The extra retain hands the caller its own reference, because parsed releases its reference on
  // return.
  return static_cast<CFMutableDictionaryRef>(const_cast<void *>(CFRetain(parsed.get())));
  PS_GUARD_END(nullptr)
}

// Any property list is written, not only dictionaries. Its XML form replaces the file at url, and
// success needs error code 0.
Boolean CFDictionaryWriteToURL(CFPropertyListRef plist, CFURLRef url) {
  if (!plist || !url) return 0;
  PS_GUARD_BEGIN
  CFRef<CFDataRef> xml(CFPropertyListCreateXMLData(nullptr, plist));
  if (!xml) return 0;
  SInt32 error = 0;
  return CFURLWriteDataAndPropertiesToResource(url, xml.get(), nullptr, &error) && error == 0 ? 1 : 0;
  PS_GUARD_END(0)
}

// ---- Bundles ------------------------------------------------------------------------------

CFURLRef CFBundleCopyDirectoryURL(CFBundleRef bundle) {
  // The answer is the folder that contains the bundle, not the bundle itself.
  bundle = bundleOrMain(bundle);
  if (!bundle) return nullptr;
  PS_GUARD_BEGIN
  return parentOf(CFBundleCopyBundleURL(bundle));
  PS_GUARD_END(nullptr)
}

// With a NULL component, the answer is that folder itself.
CFURLRef CFBundleCopyDirectoryURLAppendingPathComponent(CFBundleRef bundle, CFStringRef component,
                                                        Boolean isDirectory) {
  PS_GUARD_BEGIN
  return appendingComponent(CFBundleCopyDirectoryURL(bundle), component, isDirectory);
  PS_GUARD_END(nullptr)
}

// The folder that holds the bundle's executable, with component appended when there is one.
CFURLRef CFBundleCopyExecutableDirectoryURLAppendingPathComponent(CFBundleRef bundle, CFStringRef component,
                                                                  Boolean isDirectory) {
  bundle = bundleOrMain(bundle);
  if (!bundle) return nullptr;
  PS_GUARD_BEGIN
  return appendingComponent(parentOf(CFBundleCopyExecutableURL(bundle)), component, isDirectory);
  PS_GUARD_END(nullptr)
}

// The bundle's resources folder, with component appended when there is one.
CFURLRef CFBundleCopyResourcesDirectoryURLAppendingPathComponent(CFBundleRef bundle, CFStringRef component,
                                                                 Boolean isDirectory) {
  bundle = bundleOrMain(bundle);
  if (!bundle) return nullptr;
  PS_GUARD_BEGIN
  return appendingComponent(CFBundleCopyResourcesDirectoryURL(bundle), component, isDirectory);
  PS_GUARD_END(nullptr)
}

// Looks up the table with the extension "strings" for the given localization. The answer is +1, or
// NULL when the file is missing, unreadable or does not parse.
CFDictionaryRef CFBundleCopyStringsDictionaryForLocalization(CFBundleRef bundle, CFStringRef table,
                                                              CFStringRef localization) {
  bundle = bundleOrMain(bundle);
  if (!bundle) return nullptr;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFBundleCopyResourceURLForLocalization(bundle, table, CFSTR("strings"), nullptr, localization));
  if (!url) return nullptr;
  CFDataRef bytes = nullptr;
  SInt32 error = 0;
  if (!CFURLCreateDataAndPropertiesFromResource(nullptr, url.get(), &bytes, nullptr, nullptr, &error)) return nullptr;
  // data takes over the bytes that were read, so they are released on return.
  CFRef<CFDataRef> data(bytes);
  if (!data) return nullptr;
  // Whatever the file holds, as it was parsed: callers check the type.
  return static_cast<CFDictionaryRef>(
      CFPropertyListCreateFromXMLData(nullptr, data.get(), kCFPropertyListImmutable, nullptr));
  PS_GUARD_END(nullptr)
}

CFStringRef CFBundleCopyStringForLocalization(CFBundleRef bundle, CFStringRef key, CFStringRef defaultValue,
                                              CFStringRef table, CFStringRef localization) {
  // A NULL key skips the table. The answer is the retained default, or NULL when there is no
  // default.
  if (!key) return defaultValue ? static_cast<CFStringRef>(CFRetain(defaultValue)) : nullptr;
  // From here on defaultValue is never NULL, so every path returns a retained object. A missing
  // key with no default gives an empty string.
  if (!defaultValue) defaultValue = CFSTR("");
  PS_GUARD_BEGIN
  CFRef<CFDictionaryRef> strings(CFBundleCopyStringsDictionaryForLocalization(bundle, table, localization));
  CFTypeRef value = nullptr;
  // The table is used only when it really is a dictionary; anything else has no keys.
  if (strings && CFGetTypeID(strings.get()) == CFDictionaryGetTypeID())
    value = CFDictionaryGetValue(strings.get(), key);
  // The value is answered whatever its type, as the table holds it.
  return static_cast<CFStringRef>(CFTypeRetain(value ? value : defaultValue));
  PS_GUARD_END(static_cast<CFStringRef>(CFRetain(defaultValue)))
}

// Makes a URL from the reference, then a +1 bundle at it. NULL when either step fails.
CFBundleRef CFBundleCreateFromFSRef(const FSRef *ref) {
  if (!ref) return nullptr;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, ref));
  return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
  PS_GUARD_END(nullptr)
}

// Finds the folder of the given type in the domain, joins component to it, and makes a +1 bundle
// there. NULL when any step fails.
CFBundleRef CFBundleCreateWithFindFolder(SInt16 domain, OSType folderType, CFStringRef component) {
  if (!component) return nullptr;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFURLCreateWithFindFolder(domain, folderType, 0, component, 1));
  return url ? CFBundleCreate(nullptr, url.get()) : nullptr;
  PS_GUARD_END(nullptr)
}

// A NULL bundle uses the main bundle. outRef is written only when the executable URL exists and
// resolves to a file reference.
Boolean CFBundleGetExecutableFSRef(CFBundleRef bundle, FSRef *outRef) {
  if (!outRef) return 0;
  bundle = bundleOrMain(bundle);
  if (!bundle) return 0;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFBundleCopyExecutableURL(bundle));
  return url && CFURLGetFSRef(url.get(), outRef) ? 1 : 0;
  PS_GUARD_END(0)
}

// The temporary bundle is released once the lookup is done.
Boolean FSBundleGetExecutableFSRef(const FSRef *bundleRef, FSRef *outRef) {
  if (!bundleRef || !outRef) return 0;
  PS_GUARD_BEGIN
  CFRef<CFBundleRef> bundle(CFBundleCreateFromFSRef(bundleRef));
  return bundle && CFBundleGetExecutableFSRef(bundle.get(), outRef) ? 1 : 0;
  PS_GUARD_END(0)
}

// Unlike the rest of this file, a NULL bundle fails here instead of meaning the main bundle. Only
// the given subfolder is searched.
Boolean CFBundleGetResourceFSRef(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subfolder,
                                 FSRef *outRef) {
  if (!bundle || !outRef) return 0;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFBundleCopyResourceURL(bundle, name, type, subfolder));
  return url && CFURLGetFSRef(url.get(), outRef) ? 1 : 0;
  PS_GUARD_END(0)
}

// Searches the resources without a subfolder. The provider reads the file at the resource URL.
CGDataProviderRef CGDataProviderCreateWithBundleResource(CFStringRef name, CFStringRef type, CFBundleRef bundle) {
  if (!name || !type) return nullptr;
  bundle = bundleOrMain(bundle);
  if (!bundle) return nullptr;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFBundleCopyResourceURL(bundle, name, type, nullptr));
  return url ? CGDataProviderCreateWithURL(url.get()) : nullptr;
  PS_GUARD_END(nullptr)
}

// "png" in any case, such as "PNG", selects the PNG decoder. Any other type, such as "jpg" or
// "tiff", goes to the JPEG decoder.
CGImageRef CGImageCreateWithBundleResource(CFStringRef name, CFStringRef type, CFBundleRef bundle) {
  if (!name || !type) return nullptr;
  PS_GUARD_BEGIN
  CGDataProviderRef provider = CGDataProviderCreateWithBundleResource(name, type, bundle);
  if (!provider) return nullptr;
  bool png = CFStringCompare(type, CFSTR("png"), kCFCompareCaseInsensitive) == kCFCompareEqualTo;
  CGImageRef image = png ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault)
                         : CGImageCreateWithJPEGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
  // The image holds its own reference to the provider, so this one is released here.
  CGDataProviderRelease(provider);
  return image;
  PS_GUARD_END(nullptr)
}

// ---- Paths --------------------------------------------------------------------------------

Boolean CFStringIsExist(CFStringRef path) {
  // The path is taken as a POSIX path to a file, not a directory. A relative path is resolved
  // against the current working directory.
  if (!path) return 0;
  PS_GUARD_BEGIN
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false));
  return url && CFURLIsExist(url.get()) ? 1 : 0;
  PS_GUARD_END(0)
}

}  // extern "C"
