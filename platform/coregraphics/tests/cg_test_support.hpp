// cg_test_support.hpp: decoding helpers shared by the Core Graphics tests.
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/cf.h"

namespace cgtest {

enum class Format { PNG, JPEG };

inline const char *nameOf(Format f) { return f == Format::PNG ? "PNG" : "JPEG"; }

using ImageRef = ps::CFRef<CGImageRef>;
using ProviderRef = ps::CFRef<CGDataProviderRef>;

// Decodes bytes as the format through a CFData provider, with the given hints.
inline ImageRef decode(Format f, const std::string &bytes, const CGFloat *decodeArray = nullptr,
                       bool interpolate = false, CGColorRenderingIntent intent = kCGRenderingIntentDefault) {
  ProviderRef provider(CGDataProviderCreateWithCFData(testsupport::cfData(bytes)));
  if (!provider) return ImageRef();
  return ImageRef(f == Format::PNG
                      ? CGImageCreateWithPNGDataProvider(provider, decodeArray, interpolate, intent)
                      : CGImageCreateWithJPEGDataProvider(provider, decodeArray, interpolate, intent));
}

// The image's decoded pixels, through its provider.
inline std::vector<uint8_t> pixelsOf(CGImageRef image) {
  ps::CFRef<CFDataRef> data(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  if (!data) return {};
  const UInt8 *p = CFDataGetBytePtr(data);
  return std::vector<uint8_t>(p, p + CFDataGetLength(data));
}

// What an image says of its layout, in one value for table comparisons.
struct Layout {
  size_t width = 0, height = 0, bitsPerComponent = 0, bitsPerPixel = 0, bytesPerRow = 0;
  CGImageAlphaInfo alpha = 0;
  size_t components = 0;
  bool operator==(const Layout &) const = default;
};

inline Layout layoutOf(CGImageRef image) {
  return Layout{CGImageGetWidth(image),        CGImageGetHeight(image),
                CGImageGetBitsPerComponent(image), CGImageGetBitsPerPixel(image),
                CGImageGetBytesPerRow(image),  CGImageGetAlphaInfo(image),
                CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image))};
}

inline std::ostream &operator<<(std::ostream &os, const Layout &l) {
  return os << l.width << "x" << l.height << " bpc " << l.bitsPerComponent << " bpp " << l.bitsPerPixel << " row "
            << l.bytesPerRow << " alpha " << l.alpha << " components " << l.components;
}

// RGBA (alpha last), RGBX (alpha skipped) and gray layouts of a w x h image.
inline Layout rgbaLayout(size_t w, size_t h) { return Layout{w, h, 8, 32, w * 4, kCGImageAlphaLast, 3}; }
inline Layout rgbxLayout(size_t w, size_t h) { return Layout{w, h, 8, 32, w * 4, kCGImageAlphaNoneSkipLast, 3}; }
inline Layout grayLayout(size_t w, size_t h) { return Layout{w, h, 8, 8, w, kCGImageAlphaNone, 1}; }

}  // namespace cgtest
