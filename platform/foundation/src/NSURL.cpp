// NSURL.cpp: the NSURL methods over CFURL.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <sys/stat.h>

#include <cstring>

namespace {

using ps::pooled;

// Callers get this autoreleased empty string in place of nil when CF finds no last path component
// or no extension.
NSString *emptyString() { return pooled<NSString>(CFStringCreateWithCString(nullptr, "", kCFStringEncodingASCII)); }

// The decoded path of a URL's own path component, without a trailing '/' (except "/").
NSString *decodedPath(CFURLRef url) {
  // A null URL, such as a failed absolute copy in path(), gives nil rather than reaching CF.
  if (!url) return nullptr;
  ps::CFRef<CFStringRef> escaped(CFURLCopyPath(url));
  if (!escaped) return nullptr;
  // An empty set of characters to leave escaped means every percent escape is decoded; a null
  // result from CF is returned as nil.
  ps::CFRef<CFStringRef> decoded(CFURLCreateStringByReplacingPercentEscapes(nullptr, escaped.get(), CFSTR("")));
  if (!decoded) return nullptr;
  CFIndex n = CFStringGetLength(decoded.get());
  // The n > 1 test keeps the root intact: "/tmp/dir/" (n = 9) becomes "/tmp/dir", while "/" (n =
  // 1) stays "/".
  if (n > 1 && CFStringGetCharacterAtIndex(decoded.get(), n - 1) == '/')
    return pooled<NSString>(CFStringCreateWithSubstring(nullptr, decoded.get(), CFRangeMake(0, n - 1)));
  // release() hands the +1 reference to the pool, so the CFRef does not release it a second time.
  return pooled<NSString>(decoded.release());
}

// A new (+1) file URL; raises for a nil path, releasing the blank instance first.
CFURLRef createFileURL(NSURL *blank, const NSString *path, bool decideByFileSystem, bool isDirectory) {
  // A nil path goes to ps::refuseInit with the blank instance before the file system is touched.
  if (!path) ps::refuseInit(blank, "-[NSURL initFileURLWithPath:]: nil string parameter");
  // The caller's flag is overridden here: stat follows links, so a link to a folder counts as a
  // directory, and a path that cannot be converted or does not exist counts as not a directory.
  if (decideByFileSystem) {
    std::optional<std::string> p = ps::fsPath(path);
    struct stat st;
    isDirectory = p && stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // The flag tells CF whether the path names a directory, which hasDirectoryPath later reports.
  return CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, isDirectory);
}

}  // namespace

// Each factory sends alloc and the matching init, then pools the result so the caller does not own
// it.
NSURL *NSURL::URLWithString_(const NSString *string) { return pooled<NSURL>(alloc()->initWithString_(string)); }
PS_FACTORY(NSURL, URLWithString_, initWithString_);

NSURL *NSURL::URLWithString_relativeToURL_(const NSString *string, const NSURL *baseURL) {
  return pooled<NSURL>(alloc()->initWithString_relativeToURL_(string, baseURL));
}
PS_FACTORY(NSURL, URLWithString_relativeToURL_, initWithString_relativeToURL_);

NSURL *NSURL::fileURLWithPath_(const NSString *path) { return pooled<NSURL>(alloc()->initFileURLWithPath_(path)); }
PS_FACTORY(NSURL, fileURLWithPath_, initFileURLWithPath_);

NSURL *NSURL::fileURLWithPath_isDirectory_(const NSString *path, BOOL isDirectory) {
  return pooled<NSURL>(alloc()->initFileURLWithPath_isDirectory_(path, isDirectory));
}
PS_FACTORY(NSURL, fileURLWithPath_isDirectory_, initFileURLWithPath_isDirectory_);

NSURL *NSURL::initWithString_(const NSString *string) { return initWithString_relativeToURL_(string, nullptr); }
PS_METHOD(NSURL, initWithString_);

NSURL *NSURL::initWithString_relativeToURL_(const NSString *string, const NSURL *baseURL) {
  // A nil string skips CF and passes null to ps::initWith; a null baseURL makes the string stand
  // alone.
  return static_cast<NSURL *>(ps::initWith(this, string ? CFURLCreateWithString(nullptr, string, baseURL) : nullptr));
}
PS_METHOD(NSURL, initWithString_relativeToURL_);

NSURL *NSURL::initFileURLWithPath_(const NSString *path) {
  // true asks the file system whether the path is a directory, so the false that follows is only a
  // placeholder.
  return static_cast<NSURL *>(ps::initWith(this, createFileURL(this, path, true, false)));
}
PS_METHOD(NSURL, initFileURLWithPath_);

NSURL *NSURL::initFileURLWithPath_isDirectory_(const NSString *path, BOOL isDirectory) {
  return static_cast<NSURL *>(ps::initWith(this, createFileURL(this, path, false, isDirectory)));
}
PS_METHOD(NSURL, initFileURLWithPath_isDirectory_);

NSString *NSURL::absoluteString() const {
  // The URL is resolved against its base first, so the string is the full one even when the URL
  // was built relative.
  ps::CFRef<CFURLRef> abs(CFURLCopyAbsoluteURL(this));
  if (!abs) return nullptr;
  CFStringRef s = CFURLGetString(abs.get());
  // CFURLGetString does not give ownership, so the string is retained before the pool takes it.
  return s ? pooled<NSString>(CFRetain(s)) : nullptr;
}
PS_METHOD(NSURL, absoluteString);

// Not retained or pooled: the string belongs to the URL and stays valid only while the URL lives.
NSString *NSURL::relativeString() const { return const_cast<NSString *>(CFURLGetString(this)); }
PS_METHOD(NSURL, relativeString);

// Null for a URL made without a base.
NSURL *NSURL::baseURL() const { return const_cast<NSURL *>(CFURLGetBaseURL(this)); }
PS_METHOD(NSURL, baseURL);

NSURL *NSURL::absoluteURL() const { return pooled<NSURL>(CFURLCopyAbsoluteURL(this)); }
PS_METHOD(NSURL, absoluteURL);

NSString *NSURL::scheme() const { return pooled<NSString>(CFURLCopyScheme(this)); }
PS_METHOD(NSURL, scheme);

NSString *NSURL::host() const { return pooled<NSString>(CFURLCopyHostName(this)); }
PS_METHOD(NSURL, host);

NSString *NSURL::query() const { return pooled<NSString>(CFURLCopyQueryString(this, nullptr)); }
PS_METHOD(NSURL, query);

NSString *NSURL::fragment() const { return pooled<NSString>(CFURLCopyFragment(this, nullptr)); }
PS_METHOD(NSURL, fragment);

NSString *NSURL::path() const {
  // Unlike relativePath, the path is taken from the URL resolved against its base.
  ps::CFRef<CFURLRef> abs(CFURLCopyAbsoluteURL(this));
  return decodedPath(abs.get());
}
PS_METHOD(NSURL, path);

NSString *NSURL::relativePath() const { return decodedPath(this); }
PS_METHOD(NSURL, relativePath);

const char *NSURL::fileSystemRepresentation() const {
  // A representation longer than this buffer makes CF fail, and the method returns nil.
  char buf[4096];
  if (!CFURLGetFileSystemRepresentation(this, true, reinterpret_cast<UInt8 *>(buf), sizeof buf)) return nullptr;
  // The copy includes the terminating NUL; the pooled data owns the bytes, so the returned pointer
  // lasts only until that pool drains.
  CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(buf), static_cast<CFIndex>(strlen(buf) + 1));
  if (!d) return nullptr;
  return reinterpret_cast<const char *>(CFDataGetBytePtr(pooled<NSData>(d)));
}
PS_METHOD(NSURL, fileSystemRepresentation);

BOOL NSURL::isFileURL() const {
  ps::CFRef<CFStringRef> s(CFURLCopyScheme(this));
  // The comparison ignores case, so "FILE:" counts; a URL with no scheme gives NO.
  return s && CFStringCompare(s.get(), CFSTR("file"), kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}
PS_METHOD(NSURL, isFileURL);

BOOL NSURL::hasDirectoryPath() const { return CFURLHasDirectoryPath(this); }
PS_METHOD(NSURL, hasDirectoryPath);

NSString *NSURL::lastPathComponent() const {
  CFStringRef s = CFURLCopyLastPathComponent(this);
  return s ? pooled<NSString>(s) : emptyString();
}
PS_METHOD(NSURL, lastPathComponent);

NSString *NSURL::pathExtension() const {
  CFStringRef s = CFURLCopyPathExtension(this);
  return s ? pooled<NSString>(s) : emptyString();
}
PS_METHOD(NSURL, pathExtension);

NSURL *NSURL::URLByAppendingPathComponent_(const NSString *component) const {
  // NO appends the component without a trailing '/'.
  return URLByAppendingPathComponent_isDirectory_(component, NO);
}
PS_METHOD(NSURL, URLByAppendingPathComponent_);

NSURL *NSURL::URLByAppendingPathComponent_isDirectory_(const NSString *component, BOOL isDirectory) const {
  // A nil component raises before CF is called; the extension method does the same.
  if (!component)
    NSException::raise(NSInvalidArgumentException, "-[NSURL URLByAppendingPathComponent:]: nil component");
  return pooled<NSURL>(CFURLCreateCopyAppendingPathComponent(nullptr, this, component, isDirectory));
}
PS_METHOD(NSURL, URLByAppendingPathComponent_isDirectory_);

NSURL *NSURL::URLByDeletingLastPathComponent() const {
  return pooled<NSURL>(CFURLCreateCopyDeletingLastPathComponent(nullptr, this));
}
PS_METHOD(NSURL, URLByDeletingLastPathComponent);

NSURL *NSURL::URLByAppendingPathExtension_(const NSString *extension) const {
  if (!extension)
    NSException::raise(NSInvalidArgumentException, "-[NSURL URLByAppendingPathExtension:]: nil extension");
  return pooled<NSURL>(CFURLCreateCopyAppendingPathExtension(nullptr, this, extension));
}
PS_METHOD(NSURL, URLByAppendingPathExtension_);

NSURL *NSURL::URLByDeletingPathExtension() const {
  return pooled<NSURL>(CFURLCreateCopyDeletingPathExtension(nullptr, this));
}
PS_METHOD(NSURL, URLByDeletingPathExtension);
