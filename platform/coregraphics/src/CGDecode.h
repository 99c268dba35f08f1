/* CGDecode.h: the PNG and JPEG decoders behind CGImage, written in C.

   libpng and libjpeg report errors by longjmp. The decoders are C so that no C++ object with a
   destructor can ever sit in a frame the jump skips; everything a decode allocates is held in
   a job structure owned by the function that calls setjmp's function, and freed there. Both
   decoders install their own error and warning handlers: nothing is printed. */
#ifndef PS_CGDECODE_H
#define PS_CGDECODE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decoded pixels: 8 bits per component, rows packed (bytesPerRow = width x bytesPerPixel),
   top row first. bytesPerPixel is 4 (RGBA when hasAlpha, else RGBX with X = 0xFF) or 1 (gray).
   pixels comes from malloc and becomes the caller's on success. */
typedef struct PSDecodedImage {
  unsigned char *pixels;
  size_t size;
  size_t width;
  size_t height;
  size_t bytesPerRow;
  size_t bytesPerPixel;
  int hasAlpha;
} PSDecodedImage;

/* Each decodes size bytes into *out and returns 1, or returns 0 (out then holds no pixels) for
   anything it cannot read whole, or whose pixels would take more than maxBytes. */
int psDecodePNG(const unsigned char *bytes, size_t size, size_t maxBytes, PSDecodedImage *out);
int psDecodeJPEG(const unsigned char *bytes, size_t size, size_t maxBytes, PSDecodedImage *out);

/* The number of scans a JPEG may have before the decoder gives up. */
enum { kPSJPEGMaxScans = 1000 };

#ifdef __cplusplus
}
#endif

#endif
