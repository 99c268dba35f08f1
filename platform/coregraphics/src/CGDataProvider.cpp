// CGDataProvider.cpp: data providers over a file, a CFData, the caller's bytes or decoded
// pixels; and the image memory cap they share with the decoders.
#include "CGInternal.hpp"

#include <CoreFoundation/PSUtil.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>

// ---- The memory cap ---------------------------------------------------------------------

size_t ps::cg::imageMaxBytes() {
  const char *env = getenv("PLATFORM_IMAGE_MAX_BYTES");
  if (env && *env >= '0' && *env <= '9') {
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(env, &end, 10);
    if (errno == 0 && end && *end == '\0' && v > 0 && v <= SIZE_MAX) return static_cast<size_t>(v);
  }
  return PS_IMAGE_DEFAULT_MAX_BYTES;
}

// ---- The object -------------------------------------------------------------------------

const NSClass *CGDataProvider::cls() {
  static const NSClass *c = new NSClass("CGDataProvider", NSObject::class_(), kPSTypeIDDataProvider);
  return c;
}

CGDataProvider::CGDataProvider(CFDataRef data) : NSObject(cls()), data_(data) {
  CFRetain(data_);
  bytes_ = CFDataGetBytePtr(data_);
  size_ = static_cast<size_t>(CFDataGetLength(data_));
}

CGDataProvider::CGDataProvider(std::string &&contents) : NSObject(cls()), contents_(std::move(contents)) {
  bytes_ = reinterpret_cast<const unsigned char *>(contents_.data());
  size_ = contents_.size();
}

CGDataProvider::CGDataProvider(void *info, const void *bytes, size_t size,
                               CGDataProviderReleaseDataCallback releaseData)
    : NSObject(cls()),
      bytes_(static_cast<const unsigned char *>(bytes)),
      size_(size),
      info_(info),
      releaseData_(releaseData) {}

CGDataProvider::CGDataProvider(unsigned char *pixels, size_t size)
    : NSObject(cls()), bytes_(pixels), size_(size), owned_(pixels) {}

CGDataProvider::~CGDataProvider() {
  if (releaseData_) releaseData_(info_, bytes_, size_);
  if (data_) CFRelease(data_);
  free(owned_);
}

CFDataRef CGDataProvider::copyData() const {
  if (data_) return static_cast<CFDataRef>(CFRetain(data_));
  if (size_ > static_cast<size_t>(LONG_MAX)) return nullptr;
  return CFDataCreate(nullptr, bytes_, static_cast<CFIndex>(size_));
}

// ---- The C interface --------------------------------------------------------------------

extern "C" CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url) {
  PS_GUARD_BEGIN
  if (!ps::isType(url, kPSTypeIDURL)) return nullptr;
  std::optional<std::string> path = ps::fsPath(url);
  if (!path) return nullptr;
  // Only a regular file up to the cap; O_NONBLOCK so that a FIFO cannot hold the open.
  std::string contents;
  if (ps::readFile(*path, contents, ps::cg::imageMaxBytes(), O_NONBLOCK) != 0) return nullptr;
  return new (std::nothrow) CGDataProvider(std::move(contents));
  PS_GUARD_END(nullptr)
}

extern "C" CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  PS_GUARD_BEGIN
  if (!ps::isType(data, kPSTypeIDData)) return nullptr;
  // An immutable data object is kept as it is; a mutable one is copied, since the caller may
  // change it (and move its bytes) later.
  ps::CFRef<CFDataRef> kept(CFDataCreateCopy(nullptr, data));
  if (!kept) return nullptr;
  return new (std::nothrow) CGDataProvider(kept.get());
  PS_GUARD_END(nullptr)
}

extern "C" CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                                         CGDataProviderReleaseDataCallback releaseData) {
  PS_GUARD_BEGIN
  if (!data) return nullptr;
  return new (std::nothrow) CGDataProvider(info, data, size, releaseData);
  PS_GUARD_END(nullptr)
}

extern "C" CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  if (provider) CFRetain(provider);
  return provider;
}

extern "C" void CGDataProviderRelease(CGDataProviderRef provider) {
  if (provider) CFRelease(provider);
}

extern "C" CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
  PS_GUARD_BEGIN
  const CGDataProvider *p = ps::cg::provider(provider);
  return p ? p->copyData() : nullptr;
  PS_GUARD_END(nullptr)
}
