/* CGDecodePNG.c: PNG to 8-bit RGBA, RGBX or gray through libpng's row reader. */
#include "CGDecode.h"

#include <png.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Everything one decode owns; it lives in psDecodePNG's frame, outside the one that calls
   setjmp, so its fields keep their values across the jump. */
typedef struct PNGJob {
  png_structp png;
  png_infop info;
  const unsigned char *bytes;
  size_t size;
  size_t offset;
  size_t maxBytes;
  png_bytep *rows;
  PSDecodedImage image;
} PNGJob;

static void pngError(png_structp png, png_const_charp message) {
  (void)message;
  png_longjmp(png, 1);
}

static void pngWarning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

/* Reads from the job's bytes; reading past their end is an error, so a truncated file fails. */
static void pngRead(png_structp png, png_bytep out, size_t length) {
  PNGJob *job = (PNGJob *)png_get_io_ptr(png);
  if (length > job->size - job->offset) png_error(png, "truncated");
  memcpy(out, job->bytes + job->offset, length);
  job->offset += length;
}

/* The stage that may jump: returns 1 with job->image filled, or 0. */
static int pngDecodeInJob(PNGJob *job) {
  if (setjmp(png_jmpbuf(job->png))) return 0;

  png_set_read_fn(job->png, job, pngRead);
  /* Ancillary chunks (text, profiles) may not ask for much memory either. */
  png_set_chunk_malloc_max(job->png, 8u << 20);
  png_read_info(job->png, job->info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(job->png, job->info, &width, &height, &depth, &colorType, &interlace, NULL, NULL);
  const int hasTRNS = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
  const int isColor = (colorType & PNG_COLOR_MASK_COLOR) != 0 || colorType == PNG_COLOR_TYPE_PALETTE;
  const int hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTRNS;
  const size_t bpp = (isColor || hasAlpha) ? 4 : 1;

  /* Refuse before allocating anything the size of the image. */
  if (width == 0 || height == 0) return 0;
  if ((size_t)width > SIZE_MAX / bpp) return 0;
  const size_t rowBytes = (size_t)width * bpp;
  if ((size_t)height > job->maxBytes / rowBytes) return 0;

  png_set_expand(job->png); /* palette to RGB, low bit depths to 8, tRNS to alpha */
  if (depth == 16) png_set_scale_16(job->png);
  if (!isColor && hasAlpha) png_set_gray_to_rgb(job->png);
  if (isColor && !hasAlpha) png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  if (png_get_rowbytes(job->png, job->info) != rowBytes) return 0;

  job->image.size = rowBytes * (size_t)height;
  job->image.pixels = (unsigned char *)malloc(job->image.size);
  job->rows = (png_bytep *)malloc(sizeof(png_bytep) * (size_t)height);
  if (!job->image.pixels || !job->rows) return 0;
  for (png_uint_32 y = 0; y < height; ++y) job->rows[y] = job->image.pixels + (size_t)y * rowBytes;
  png_read_image(job->png, job->rows);
  png_read_end(job->png, NULL);

  job->image.width = width;
  job->image.height = height;
  job->image.bytesPerRow = rowBytes;
  job->image.bytesPerPixel = bpp;
  job->image.hasAlpha = hasAlpha;
  return 1;
}

int psDecodePNG(const unsigned char *bytes, size_t size, size_t maxBytes, PSDecodedImage *out) {
  memset(out, 0, sizeof *out);
  if (!bytes || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return 0;
  PNGJob job;
  memset(&job, 0, sizeof job);
  job.bytes = bytes;
  job.size = size;
  job.maxBytes = maxBytes;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngError, pngWarning);
  if (!job.png) return 0;
  job.info = png_create_info_struct(job.png);
  int ok = job.info && pngDecodeInJob(&job);
  png_destroy_read_struct(&job.png, job.info ? &job.info : NULL, NULL);
  free(job.rows);
  if (!ok) {
    free(job.image.pixels);
    return 0;
  }
  *out = job.image;
  return 1;
}
