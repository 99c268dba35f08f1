// CGInternal.hpp: the objects behind Core Graphics' references, shared by its sources.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreGraphics/CoreGraphics.h>

#include <cstddef>
#include <string>

// A run of bytes that never changes once made. Exactly one of the owners below holds them.
struct CGDataProvider final : public NSObject {
 public:
  static const NSClass *cls();

  // Keeps an immutable data object (retained).
  explicit CGDataProvider(CFDataRef data);
  // Keeps a file's contents.
  explicit CGDataProvider(std::string &&contents);
  // Uses the caller's bytes; releaseData runs in the destructor.
  CGDataProvider(void *info, const void *bytes, size_t size, CGDataProviderReleaseDataCallback releaseData);
  // Takes over a malloc'd block (decoded pixels), freed in the destructor.
  CGDataProvider(unsigned char *pixels, size_t size);
  ~CGDataProvider() override;

  const unsigned char *bytes() const { return bytes_; }
  size_t size() const { return size_; }
  // A new (+1) data object with the bytes (the kept object itself when there is one).
  CFDataRef copyData() const;

 private:
  const unsigned char *bytes_ = nullptr;
  size_t size_ = 0;
  CFDataRef data_ = nullptr;
  std::string contents_;
  void *info_ = nullptr;
  CGDataProviderReleaseDataCallback releaseData_ = nullptr;
  unsigned char *owned_ = nullptr;
};

namespace ps::cg {

// The cap on decoded pixels and on files read into providers: $PLATFORM_IMAGE_MAX_BYTES when
// it holds a positive decimal number, else PS_IMAGE_DEFAULT_MAX_BYTES.
size_t imageMaxBytes();

// The shared device colour spaces (immortal; no reference is handed over).
CGColorSpaceRef deviceRGB();
CGColorSpaceRef deviceGray();

// The object as a provider, or nullptr when it is NULL or of another kind.
inline const CGDataProvider *provider(CGDataProviderRef p) {
  return ps::isType(p, kPSTypeIDDataProvider) ? p : nullptr;
}

}  // namespace ps::cg
