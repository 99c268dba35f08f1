// CGImage.cpp: images decoded once, when made, from PNG or JPEG bytes (CGDecode*.c), with
// their drawing hints kept as given.
#include "CGDecode.h"
#include "CGInternal.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

// The fields are public because the C getters below read them directly.
struct CGImage final : public NSObject {
 public:
  static const NSClass *cls() {
    static const NSClass *c = new NSClass("CGImage", NSObject::class_(), kPSTypeIDImage);
    return c;
  }

  // Takes over the decoded pixels (wrapped in a provider) and copies decode, which holds 2
  // values per component of the colour space.
  CGImage(const PSDecodedImage &d, CGDataProviderRef pixels, const CGFloat *decode, bool interpolate,
          CGColorRenderingIntent intent)
      : NSObject(cls()),
        width_(d.width),
        height_(d.height),
        bitsPerPixel_(d.bytesPerPixel * 8),
        bytesPerRow_(d.bytesPerRow),
        alpha_(d.bytesPerPixel == 1 ? kCGImageAlphaNone
               : d.hasAlpha         ? kCGImageAlphaLast
                                    : kCGImageAlphaNoneSkipLast),
        interpolate_(interpolate),
        intent_(intent),
        space_(d.bytesPerPixel == 1 ? ps::cg::deviceGray() : ps::cg::deviceRGB()),
        pixels_(pixels) {
    // The number of values copied follows the colour space. RGB has 3 components, so 6 values fill
    // decode_; gray has 1, so 2 values are copied and the other four stay 0. decode_ is sized for
    // the larger case.
    if (decode) {
      hasDecode_ = true;
      std::copy_n(decode, 2 * CGColorSpaceGetNumberOfComponents(space_), decode_);
    }
  }
  // The image holds the provider's single initial reference, passed over by createImage. Releasing
  // it here frees the pixel buffer through the provider's destructor, which calls free on the
  // buffer it owns.
  ~CGImage() override { CFRelease(pixels_); }

  CFStringRef copyDescription() const override {
    // Three size_t values of at most 20 digits each, a pointer and the fixed text fit well within
    // 128 bytes. snprintf would truncate rather than overrun.
    char buf[128];
    snprintf(buf, sizeof buf, "<CGImage %p> (%zu x %zu, %zu bits per pixel)", static_cast<const void *>(this), width_,
             height_, bitsPerPixel_);
    return CFStringCreateWithCString(nullptr, buf, kCFStringEncodingASCII);
  }

  size_t width_, height_, bitsPerPixel_, bytesPerRow_;
  CGImageAlphaInfo alpha_;
  bool interpolate_;
  CGColorRenderingIntent intent_;
  // The colour space is borrowed and never released, since both device spaces are immortal.
  CGColorSpaceRef space_;
  CGDataProviderRef pixels_;
  bool hasDecode_ = false;
  CGFloat decode_[6] = {};
};

namespace {

using Decoder = int (*)(const unsigned char *, size_t, size_t, PSDecodedImage *);

// The steps are: check the provider, decode its bytes under the cap, wrap the pixels in a new
// provider, then build the image. On success the result carries one reference for the caller.
CGImageRef createImage(Decoder decoder, CGDataProviderRef source, const CGFloat decode[], bool interpolate,
                       CGColorRenderingIntent intent) {
  const CGDataProvider *p = ps::cg::provider(source);
  if (!p) return nullptr;
  PSDecodedImage d;
  // The cap is read at each call. For example, a 10000 x 10000 RGBA image needs 400,000,000 bytes,
  // which exceeds the default 268,435,456, so the decoder refuses it from the header and the call
  // answers NULL.
  if (!decoder(p->bytes(), p->size(), ps::cg::imageMaxBytes(), &d)) return nullptr;
  // The provider takes the pixels over at once, so every later failure frees them through it.
  CGDataProvider *pixels = new (std::nothrow) CGDataProvider(d.pixels, d.size);
  if (!pixels) {
    free(d.pixels);
    return nullptr;
  }
  CGImage *image = new (std::nothrow) CGImage(d, pixels, decode, interpolate, intent);
  // Releasing the provider frees the decoded pixels it took over, so nothing leaks when the image
  // cannot be allocated.
  if (!image) CFRelease(pixels);
  return image;
}

// The object as an image, or nullptr when it is NULL or of another kind.
const CGImage *image(CGImageRef i) { return ps::isType(i, kPSTypeIDImage) ? i : nullptr; }

}  // namespace

extern "C" CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat decode[],
                                                       bool shouldInterpolate, CGColorRenderingIntent intent) {
  PS_GUARD_BEGIN
  return createImage(psDecodePNG, source, decode, shouldInterpolate, intent);
  PS_GUARD_END(nullptr)
}

extern "C" CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat decode[],
                                                        bool shouldInterpolate, CGColorRenderingIntent intent) {
  PS_GUARD_BEGIN
  return createImage(psDecodeJPEG, source, decode, shouldInterpolate, intent);
  PS_GUARD_END(nullptr)
}

// Each getter passes through image() first, so NULL or an object of another kind answers 0, false
// or nullptr.
extern "C" size_t CGImageGetWidth(CGImageRef i) { return image(i) ? i->width_ : 0; }
extern "C" size_t CGImageGetHeight(CGImageRef i) { return image(i) ? i->height_ : 0; }
// This answers a constant because both decoders always produce 8-bit components.
extern "C" size_t CGImageGetBitsPerComponent(CGImageRef i) { return image(i) ? 8 : 0; }
extern "C" size_t CGImageGetBitsPerPixel(CGImageRef i) { return image(i) ? i->bitsPerPixel_ : 0; }
extern "C" size_t CGImageGetBytesPerRow(CGImageRef i) { return image(i) ? i->bytesPerRow_ : 0; }
extern "C" CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef i) { return image(i) ? i->alpha_ : CGImageAlphaInfo(kCGImageAlphaNone); }
extern "C" bool CGImageGetShouldInterpolate(CGImageRef i) { return image(i) && i->interpolate_; }
extern "C" CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef i) {
  return image(i) ? i->intent_ : CGColorRenderingIntent(kCGRenderingIntentDefault);
}
// The pointer is into the image's own array, so it stays valid only while the image lives.
extern "C" const CGFloat *CGImageGetDecode(CGImageRef i) { return image(i) && i->hasDecode_ ? i->decode_ : nullptr; }
// The provider is answered borrowed, without a retain; a caller that keeps it past the image must
// retain it.
extern "C" CGDataProviderRef CGImageGetDataProvider(CGImageRef i) { return image(i) ? i->pixels_ : nullptr; }
extern "C" CGColorSpaceRef CGImageGetColorSpace(CGImageRef i) { return image(i) ? i->space_ : nullptr; }

extern "C" CGImageRef CGImageRetain(CGImageRef i) {
  if (i) CFRetain(i);
  return i;
}

extern "C" void CGImageRelease(CGImageRef i) {
  if (i) CFRelease(i);
}
