/* CGImage.h: bitmap images decoded from PNG and JPEG data.

   An image is decoded once, when it is made, into 8 bits per component, rows packed with no
   padding (bytes per row = width x bytes per pixel), top row first:
   - a source with alpha (a PNG with an alpha channel or a tRNS chunk, gray with alpha
     included) gives RGBA, 32 bits per pixel, kCGImageAlphaLast: alpha not premultiplied;
   - a colour source without alpha (RGB and palette PNGs, colour JPEGs) gives RGBX, 32 bits
     per pixel, kCGImageAlphaNoneSkipLast, the fourth byte 0xFF;
   - a gray source without alpha (gray PNGs, grayscale JPEGs) gives gray, 8 bits per pixel,
     kCGImageAlphaNone.
   The colour space is device RGB for the first two and device gray for the last.
   CGImageGetDataProvider answers a provider of exactly these pixels.

   PNG: 16-bit samples are scaled to 8 bits (v * 255 / 65535, rounded); palette and 1, 2 and
   4-bit samples are expanded; interlaced images are read whole; tRNS becomes alpha. Gamma,
   colour profiles and significant-bit chunks are not applied: the samples are kept as stored.
   The whole file must be there, up to its end chunk.

   JPEG: grayscale gives gray; YCbCr and RGB give RGBX; CMYK and YCCK are converted to RGBX
   as R = (255 - C) x (255 - K) / 255 (and so on for G from M, B from Y). A file with an Adobe
   marker (APP14), as Adobe's programs write CMYK, stores the inks inverted (0 is full ink),
   so there R = C x K / 255. EXIF orientation is not applied: pixels are as stored. A file that
   ends early, or whose coded data ends before the image does or holds invalid codes, gives
   NULL rather than a partly gray image; other warnings of the decoder are ignored. At most
   1,000 scans are read (a progressive file has ten or so), so a small file cannot keep the
   decoder busy without end.

   Memory cap: an image whose decoded pixels would take more than the cap gives NULL, decided
   from the header before any pixel memory is allocated. The cap is 256 MiB (268,435,456
   bytes), or the number of bytes in $PLATFORM_IMAGE_MAX_BYTES (decimal, read at every call;
   a value that is not a positive number is ignored). The JPEG decoder's working memory
   (progressive files keep every coefficient) is held to twice the cap. Sides are bounded by
   the formats' readers as well: 1,000,000 pixels for PNG, 65,500 for JPEG.

   The decode array, interpolation flag and rendering intent are kept and answered back; they
   do not change the pixels. decode holds 2 values per colour component of the image's colour
   space (6 for RGB, 2 for gray; alpha has none) and is copied.

   Bad input (truncated, corrupt, the wrong format, too large) gives NULL: nothing is printed
   and nothing crashes. Images are Core Foundation objects (CFRetain, CFRelease, CFGetTypeID
   answering kPSTypeIDImage). Every function takes NULL (and an object of another kind) and
   answers NULL, 0 or false. */
#ifndef PS_CGIMAGE_H
#define PS_CGIMAGE_H

#include <CoreGraphics/CGBase.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>

typedef struct CGImage *CGImageRef;

typedef int32_t CGColorRenderingIntent;
enum {
  kCGRenderingIntentDefault = 0,
  kCGRenderingIntentAbsoluteColorimetric,
  kCGRenderingIntentRelativeColorimetric,
  kCGRenderingIntentPerceptual,
  kCGRenderingIntentSaturation
};

typedef uint32_t CGImageAlphaInfo;
enum {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast,
  kCGImageAlphaPremultipliedFirst,
  kCGImageAlphaLast,
  kCGImageAlphaFirst,
  kCGImageAlphaNoneSkipLast,
  kCGImageAlphaNoneSkipFirst,
  kCGImageAlphaOnly
};

/* The default memory cap on decoded pixels and on files read by CGDataProviderCreateWithURL. */
#define PS_IMAGE_DEFAULT_MAX_BYTES ((size_t)256 * 1024 * 1024)

CF_EXTERN_C_BEGIN

/* Decodes the provider's bytes as PNG (or JPEG). decode may be NULL; intent is kept as given. */
CF_EXPORT CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, const CGFloat decode[],
                                                      bool shouldInterpolate, CGColorRenderingIntent intent);
CF_EXPORT CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat decode[],
                                                       bool shouldInterpolate, CGColorRenderingIntent intent);

CF_EXPORT size_t CGImageGetWidth(CGImageRef image);
CF_EXPORT size_t CGImageGetHeight(CGImageRef image);
/* Always 8 for a decoded image. */
CF_EXPORT size_t CGImageGetBitsPerComponent(CGImageRef image);
/* 32 (RGBA, RGBX) or 8 (gray). */
CF_EXPORT size_t CGImageGetBitsPerPixel(CGImageRef image);
CF_EXPORT size_t CGImageGetBytesPerRow(CGImageRef image);
CF_EXPORT CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
CF_EXPORT bool CGImageGetShouldInterpolate(CGImageRef image);
CF_EXPORT CGColorRenderingIntent CGImageGetRenderingIntent(CGImageRef image);
/* The image's copy of the decode array (valid while the image lives); NULL when none was given. */
CF_EXPORT const CGFloat *CGImageGetDecode(CGImageRef image);
/* The decoded pixels (borrowed: valid while the image lives). */
CF_EXPORT CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
/* Device RGB or device gray (borrowed). */
CF_EXPORT CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
CF_EXPORT CGImageRef CGImageRetain(CGImageRef image);
CF_EXPORT void CGImageRelease(CGImageRef image);

CF_EXTERN_C_END

#endif
