// image_fuzz.hpp: the body png_decode_fuzz and jpeg_decode_fuzz share: any bytes through a
// data provider into one of the image decoders, through the public calls only.
//
// Besides memory safety, checks that an image decoded from the bytes is one of the three
// documented layouts (RGBA, RGBX with an opaque fourth byte, gray), that its pixel provider
// holds exactly height x bytes-per-row bytes, that a second decode of the same bytes gives the
// same pixels (an unwritten byte of the pixel memory would differ), and that the caller's
// release callback runs once, when the provider's last reference goes, never earlier.
//
// The memory cap is lowered to 16 MiB so that headers claiming large images are refused
// early and the fuzzer spends its time on the decoders.
#pragma once

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace imagefuzz {

[[noreturn]] inline void broken(const char *target, const char *what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

inline void lowerTheCap() { setenv("PLATFORM_IMAGE_MAX_BYTES", "16777216", 1); }

struct Releases {
  int runs = 0;
  static void callback(void *info, const void *, size_t) { ++static_cast<Releases *>(info)->runs; }
};

using Create = CGImageRef (*)(CGDataProviderRef, const CGFloat *, bool, CGColorRenderingIntent);

// The image's pixels, checked against its layout; NULL data when there is no image.
inline CFDataRef checkedPixels(const char *target, CGImageRef image, bool alphaPossible) {
  if (!image) return nullptr;
  const size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
  const size_t bpp = CGImageGetBitsPerPixel(image), row = CGImageGetBytesPerRow(image);
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
  const size_t components = CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image));
  if (w == 0 || h == 0 || CGImageGetBitsPerComponent(image) != 8) broken(target, "an empty or odd image");
  const bool rgba = bpp == 32 && alpha == kCGImageAlphaLast && components == 3 && alphaPossible;
  const bool rgbx = bpp == 32 && alpha == kCGImageAlphaNoneSkipLast && components == 3;
  const bool gray = bpp == 8 && alpha == kCGImageAlphaNone && components == 1;
  if (!rgba && !rgbx && !gray) broken(target, "a layout the decoders never make");
  if (row != w * (bpp / 8)) broken(target, "rows are not packed");
  CFDataRef pixels = CGDataProviderCopyData(CGImageGetDataProvider(image));
  if (!pixels || static_cast<size_t>(CFDataGetLength(pixels)) != row * h) broken(target, "pixels of the wrong size");
  if (row * h > 16777216) broken(target, "pixels past the cap");
  if (rgbx) {
    const UInt8 *p = CFDataGetBytePtr(pixels);
    for (size_t i = 3; i < row * h; i += 4)
      if (p[i] != 0xFF) broken(target, "an RGBX filler byte that is not opaque");
  }
  return pixels;
}

inline void run(const char *target, Create create, bool alphaPossible, const uint8_t *data, size_t size) {
  static const uint8_t kNothing = 0;
  if (!data) data = &kNothing;  // an empty input may come without a buffer
  Releases releases;
  CGDataProviderRef provider = CGDataProviderCreateWithData(&releases, data, size, Releases::callback);
  if (!provider) broken(target, "no provider for the bytes");
  const CGFloat decode[6] = {1, 0, 1, 0, 1, 0};
  CGImageRef first = create(provider, decode, true, kCGRenderingIntentPerceptual);
  CGImageRef second = create(provider, nullptr, false, kCGRenderingIntentDefault);
  if (bool(first) != bool(second)) broken(target, "the same bytes decoded once and refused once");
  CGDataProviderRelease(provider);
  if (releases.runs != 1) broken(target, "the release callback did not run exactly once");

  CFDataRef a = checkedPixels(target, first, alphaPossible);
  CFDataRef b = checkedPixels(target, second, alphaPossible);
  if (a) {
    if (CFDataGetLength(a) != CFDataGetLength(b) ||
        std::memcmp(CFDataGetBytePtr(a), CFDataGetBytePtr(b), static_cast<size_t>(CFDataGetLength(a))) != 0)
      broken(target, "two decodes of the same bytes differ");
    const CGFloat *kept = CGImageGetDecode(first);
    if (!kept || kept[0] != 1 || kept[1] != 0 || CGImageGetDecode(second)) broken(target, "the decode array was lost");
    if (!CGImageGetShouldInterpolate(first) || CGImageGetRenderingIntent(first) != kCGRenderingIntentPerceptual)
      broken(target, "the hints were lost");
    CFRelease(a);
    CFRelease(b);
  }
  CGImageRelease(first);
  CGImageRelease(second);
}

}  // namespace imagefuzz
