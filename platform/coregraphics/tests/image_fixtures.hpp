// image_fixtures.hpp: small PNG and JPEG files written with libpng and libjpeg for the image
// tests, and the byte surgery that turns them into hostile input. The benchmark uses the
// same encoders for its one-megapixel images.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace cgfixture {

// ---- PNG --------------------------------------------------------------------------------

struct PNGFixture {
  uint32_t width = 0, height = 0;
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int bitDepth = 8;
  bool interlaced = false;
  // Rows as libpng takes them at bitDepth: packed samples, 16-bit ones most significant byte
  // first; height rows of equal length.
  std::vector<uint8_t> rows;
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS for a palette image
  bool hasTransparentColor = false;   // tRNS for gray or RGB images
  png_color_16 transparentColor = {};
  int compressionLevel = 6;
};

inline void appendToString(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// The PNG file for fx (libpng aborts the program on one it cannot write).
inline std::string encodePNG(const PNGFixture &fx) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendToString, nullptr);
  png_set_compression_level(png, fx.compressionLevel);
  png_set_IHDR(png, info, fx.width, fx.height, fx.bitDepth, fx.colorType,
               fx.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!fx.palette.empty())
    png_set_PLTE(png, info, fx.palette.data(), static_cast<int>(fx.palette.size()));
  if (!fx.paletteAlpha.empty())
    png_set_tRNS(png, info, fx.paletteAlpha.data(), static_cast<int>(fx.paletteAlpha.size()), nullptr);
  if (fx.hasTransparentColor) png_set_tRNS(png, info, nullptr, 0, &fx.transparentColor);
  png_write_info(png, info);
  const size_t rowBytes = fx.rows.size() / fx.height;
  std::vector<png_bytep> rows(fx.height);
  for (uint32_t y = 0; y < fx.height; ++y)
    rows[y] = const_cast<png_bytep>(fx.rows.data() + y * rowBytes);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The file with its header claiming width x height (the header's checksum made right again),
// the pixel data left as it was.
inline std::string withPNGSize(std::string png, uint32_t width, uint32_t height) {
  // signature (8), IHDR length and type (8), width, height, ...; the CRC covers type and data.
  put32(png, 16, width);
  put32(png, 20, height);
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 4 + 13));
  put32(png, 29, crc);
  return png;
}

// Where the first chunk of the type starts (its length field), or npos.
inline size_t findPNGChunk(const std::string &png, const char *type) {
  size_t at = 8;
  while (at + 8 <= png.size()) {
    const uint32_t len = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                         (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    if (png.compare(at + 4, 4, type) == 0) return at;
    at += 12 + size_t(len);
  }
  return std::string::npos;
}

// ---- JPEG -------------------------------------------------------------------------------

struct JPEGFixture {
  uint32_t width = 0, height = 0;
  J_COLOR_SPACE input = JCS_RGB;  // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK samples
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // the file's colour space; JCS_UNKNOWN for the default
  bool adobeMarker = true;  // the default for CMYK and YCCK; false writes a CMYK file without one
  int quality = 100;
  bool fullChroma = true;  // no subsampling, so small fixtures keep their colours
  bool progressive = false;
  std::vector<uint8_t> samples;  // packed rows, 1, 3 or 4 bytes a pixel
};

inline std::string encodeJPEG(const JPEGFixture &fx) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const int components = fx.input == JCS_GRAYSCALE ? 1 : fx.input == JCS_CMYK ? 4 : 3;
  cinfo.image_width = fx.width;
  cinfo.image_height = fx.height;
  cinfo.input_components = components;
  cinfo.in_color_space = fx.input;
  jpeg_set_defaults(&cinfo);
  if (fx.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, fx.stored);
  if (!fx.adobeMarker) cinfo.write_Adobe_marker = FALSE;
  jpeg_set_quality(&cinfo, fx.quality, TRUE);
  if (fx.fullChroma)
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  if (fx.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = size_t(fx.width) * components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(fx.samples.data() + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char *>(buffer), size);
  free(buffer);
  return out;
}

// Where the first marker segment of one of the types starts (its 0xFF byte), walking the
// segments from the start of the file; npos when the walk meets the coded data first.
inline size_t findJPEGSegment(const std::string &jpeg, uint8_t lo, uint8_t hi) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF) {
    const uint8_t type = uint8_t(jpeg[i + 1]);
    if (type >= lo && type <= hi) return i;
    if (type == 0xDA) return std::string::npos;
    i += 2 + ((size_t(uint8_t(jpeg[i + 2])) << 8) | uint8_t(jpeg[i + 3]));
  }
  return std::string::npos;
}

// Where the frame header (SOF0, SOF1 or SOF2) starts, or npos.
inline size_t findJPEGFrame(const std::string &jpeg) { return findJPEGSegment(jpeg, 0xC0, 0xC2); }

// The file with its frame header claiming width x height.
inline std::string withJPEGSize(std::string jpeg, uint16_t width, uint16_t height) {
  const size_t sof = findJPEGFrame(jpeg);
  if (sof == std::string::npos) return jpeg;
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// Where the coded data of the first scan starts (just past its SOS header), or npos.
inline size_t findJPEGScanData(const std::string &jpeg) {
  const size_t sos = findJPEGSegment(jpeg, 0xDA, 0xDA);
  if (sos == std::string::npos) return sos;
  return sos + 2 + ((size_t(uint8_t(jpeg[sos + 2])) << 8) | uint8_t(jpeg[sos + 3]));
}

}  // namespace cgfixture
