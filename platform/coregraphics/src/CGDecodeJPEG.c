/* CGDecodeJPEG.c: JPEG to 8-bit RGBX or gray through libjpeg-turbo's scanline reader. */
#include "CGDecode.h"

#include <limits.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

/* Everything one decode owns; it lives in psDecodeJPEG's frame, outside the one that calls
   setjmp, so its fields keep their values across the jump. */
typedef struct JPEGJob {
  struct jpeg_decompress_struct cinfo;
  struct jpeg_error_mgr err;
  struct jpeg_progress_mgr progress;
  jmp_buf jump;
  int created;
  int inverted; /* CMYK stored with inverted inks (Adobe's) */
  size_t maxBytes;
  PSDecodedImage image;
} JPEGJob;

/* cinfo is the job's first member, so the job is found from it. */
static JPEGJob *jobOf(j_common_ptr cinfo) { return (JPEGJob *)(void *)cinfo; }

static void jpegErrorExit(j_common_ptr cinfo) { longjmp(jobOf(cinfo)->jump, 1); }

/* Warnings that mean pixels are missing or invented (the file ends early, the coded data ends
   before the image, or holds codes that decode to nothing) fail the decode; the rest (extra
   bytes between markers and the like) are harmless and ignored. Nothing is printed. */
static void jpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      jpegErrorExit(cinfo);
      break;
    default:
      cinfo->err->num_warnings++;
      break;
  }
}

static void jpegOutputMessage(j_common_ptr cinfo) { (void)cinfo; }

/* Called at every scan start: a progressive file may hold any number of scans, each a pass
   over the whole image, so their count is bounded. */
static void jpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > kPSJPEGMaxScans)
    jpegErrorExit(cinfo);
}

/* CMYK to RGBX in place (4 bytes in, 4 bytes out). */
static void cmykToRGBX(unsigned char *p, size_t pixels, int inverted) {
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = (unsigned char)((c * k + 127) / 255);
    p[1] = (unsigned char)((m * k + 127) / 255);
    p[2] = (unsigned char)((y * k + 127) / 255);
    p[3] = 0xFF;
  }
}

/* The stage that may jump: returns 1 with job->image filled, or 0. */
static int jpegDecodeInJob(JPEGJob *job, const unsigned char *bytes, size_t size) {
  if (setjmp(job->jump)) return 0;

  jpeg_create_decompress(&job->cinfo);
  job->created = 1;
  /* Working memory, the coefficients of a progressive file above all, is bounded too. */
  const size_t work = job->maxBytes > (size_t)(LONG_MAX / 2) ? (size_t)LONG_MAX : job->maxBytes * 2;
  job->cinfo.mem->max_memory_to_use = (long)work;
  job->progress.progress_monitor = jpegProgress;
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, bytes, (unsigned long)size);
  if (jpeg_read_header(&job->cinfo, TRUE) != JPEG_HEADER_OK) return 0;

  size_t bpp = 4;
  int cmyk = 0;
  switch (job->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      job->cinfo.out_color_space = JCS_GRAYSCALE;
      bpp = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      job->cinfo.out_color_space = JCS_CMYK;
      cmyk = 1;
      job->inverted = job->cinfo.saw_Adobe_marker;
      break;
    default:
      job->cinfo.out_color_space = JCS_EXT_RGBX;
      break;
  }
  jpeg_calc_output_dimensions(&job->cinfo);

  /* Refuse before allocating anything the size of the image. */
  const size_t width = job->cinfo.output_width, height = job->cinfo.output_height;
  if (width == 0 || height == 0 || (size_t)job->cinfo.output_components != bpp) return 0;
  if (width > SIZE_MAX / bpp) return 0;
  const size_t rowBytes = width * bpp;
  if (height > job->maxBytes / rowBytes) return 0;

  job->image.size = rowBytes * height;
  job->image.pixels = (unsigned char *)malloc(job->image.size);
  if (!job->image.pixels) return 0;

  jpeg_start_decompress(&job->cinfo);
  if ((size_t)job->cinfo.output_width != width || (size_t)job->cinfo.output_height != height) return 0;
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    JSAMPROW rows[8];
    const JDIMENSION first = job->cinfo.output_scanline;
    JDIMENSION want = job->cinfo.output_height - first;
    if (want > 8) want = 8;
    for (JDIMENSION i = 0; i < want; ++i) rows[i] = job->image.pixels + (size_t)(first + i) * rowBytes;
    const JDIMENSION got = jpeg_read_scanlines(&job->cinfo, rows, want);
    if (got == 0) return 0;
    if (cmyk) cmykToRGBX(rows[0], (size_t)got * width, job->inverted);
  }
  jpeg_finish_decompress(&job->cinfo);

  job->image.width = width;
  job->image.height = height;
  job->image.bytesPerRow = rowBytes;
  job->image.bytesPerPixel = bpp;
  job->image.hasAlpha = 0;
  return 1;
}

int psDecodeJPEG(const unsigned char *bytes, size_t size, size_t maxBytes, PSDecodedImage *out) {
  memset(out, 0, sizeof *out);
  /* Every JPEG starts with a start-of-image marker and another marker. */
  if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return 0;
  if (size > (size_t)(unsigned long)-1) return 0;
  JPEGJob *job = (JPEGJob *)calloc(1, sizeof(JPEGJob));
  if (!job) return 0;
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = jpegErrorExit;
  job->err.emit_message = jpegEmitMessage;
  job->err.output_message = jpegOutputMessage;
  job->maxBytes = maxBytes;
  int ok = jpegDecodeInJob(job, bytes, size);
  if (job->created) jpeg_destroy_decompress(&job->cinfo);
  if (ok) {
    *out = job->image;
  } else {
    free(job->image.pixels);
  }
  free(job);
  return ok;
}
