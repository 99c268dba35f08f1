// image_hostile_test.cpp: input a decoder must refuse (truncated, corrupt, the other format,
// headers claiming huge images, endless scans) gives NULL, quietly and quickly; and the memory
// cap, with its environment variable.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cg_test_support.hpp"
#include "image_fixtures.hpp"
#include "testsupport/support.h"

namespace {

using namespace cgtest;
using testsupport::captureStderr;
using testsupport::ScopedEnv;

std::string smallPNG(int colorType = PNG_COLOR_TYPE_RGB_ALPHA, bool interlaced = false) {
  cgfixture::PNGFixture s;
  s.width = 3;
  s.height = 2;
  s.colorType = colorType;
  s.interlaced = interlaced;
  const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  for (int i = 0; i < 6 * channels; ++i) s.rows.push_back(uint8_t(i * 37));
  return cgfixture::encodePNG(s);
}

std::string smallJPEG(J_COLOR_SPACE input = JCS_RGB, bool progressive = false, uint32_t w = 3, uint32_t h = 2) {
  cgfixture::JPEGFixture s;
  s.width = w;
  s.height = h;
  s.input = input;
  s.progressive = progressive;
  const size_t channels = input == JCS_GRAYSCALE ? 1 : 3;
  for (size_t i = 0; i < size_t(w) * h * channels; ++i) s.samples.push_back(uint8_t(i * 37));
  return cgfixture::encodeJPEG(s);
}

// Recomputes the checksum of the PNG chunk starting at `at` after its data was changed.
std::string fixChunkCRC(std::string png, size_t at) {
  const uint32_t len = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                       (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data() + at + 4), 4 + len));
  cgfixture::put32(png, at + 8 + len, crc);
  return png;
}

std::string pngWithIHDRByte(size_t offset, uint8_t value) {
  std::string p = smallPNG();
  p[16 + offset] = char(value);
  return fixChunkCRC(p, 8);
}

// The image data stream with one byte inside the compressed data changed, its checksum made
// right again, so only the decompressor can notice.
std::string pngWithBadDeflate() {
  std::string p = smallPNG();
  const size_t idat = cgfixture::findPNGChunk(p, "IDAT");
  p[idat + 8 + 2] = char(uint8_t(p[idat + 8 + 2]) ^ 0x5A);
  p[idat + 8 + 3] = char(uint8_t(p[idat + 8 + 3]) ^ 0xFF);
  return fixChunkCRC(p, idat);
}

// A PNG whose last chunk is missing (its pixels are all there).
std::string pngWithoutEnd() {
  std::string p = smallPNG();
  return p.substr(0, cgfixture::findPNGChunk(p, "IEND"));
}

// The first scan's coded data cut short and the file ended right there.
std::string jpegWithShortScan() {
  std::string j = smallJPEG(JCS_RGB, false, 64, 64);
  const size_t data = cgfixture::findJPEGScanData(j);
  return j.substr(0, data + 20) + "\xFF\xD9";
}

// A progressive file with its last scan repeated `extra` times before the end.
std::string jpegWithRepeatedScan(int extra) {
  std::string j = smallJPEG(JCS_RGB, true);
  const size_t end = j.size() - 2;  // the end-of-image marker
  size_t last = end;
  while (last > 0 && !(uint8_t(j[last]) == 0xFF && uint8_t(j[last + 1]) == 0xDA)) --last;
  const std::string scan = j.substr(last, end - last);
  std::string out = j.substr(0, end);
  for (int i = 0; i < extra; ++i) out += scan;
  return out + "\xFF\xD9";
}

struct HostileCase {
  const char *name;
  Format format;
  std::string bytes;
};

std::vector<HostileCase> hostileCases() {
  const std::string png = smallPNG(), jpg = smallJPEG();
  return {
      {"empty PNG", Format::PNG, ""},
      {"PNG signature alone", Format::PNG, png.substr(0, 8)},
      {"PNG signature damaged", Format::PNG, "\x89PNG\r\n\x1b\n" + png.substr(8)},
      {"PNG header checksum wrong", Format::PNG, [&] {
         std::string p = png;
         p[20] ^= 1;
         return p;
       }()},
      {"PNG colour type that does not exist", Format::PNG, pngWithIHDRByte(9, 5)},
      {"PNG bit depth that does not exist", Format::PNG, pngWithIHDRByte(8, 7)},
      {"PNG of zero width", Format::PNG, cgfixture::withPNGSize(png, 0, 2)},
      {"PNG compressed data corrupt", Format::PNG, pngWithBadDeflate()},
      {"PNG without its end chunk", Format::PNG, pngWithoutEnd()},
      {"PNG header claiming 100,000 x 100,000", Format::PNG, cgfixture::withPNGSize(png, 100000, 100000)},
      {"PNG header claiming 40,000 x 40,000 (libpng's limits allow it)", Format::PNG,
       cgfixture::withPNGSize(png, 40000, 40000)},
      {"PNG header claiming 2^31 - 1 x 1", Format::PNG, cgfixture::withPNGSize(png, 0x7FFFFFFF, 1)},
      {"JPEG bytes to the PNG decoder", Format::PNG, jpg},
      {"empty JPEG", Format::JPEG, ""},
      {"JPEG start marker alone", Format::JPEG, jpg.substr(0, 2)},
      {"JPEG headers without a scan", Format::JPEG, jpg.substr(0, cgfixture::findJPEGScanData(jpg) - 14)},
      {"JPEG scan data ends before the image", Format::JPEG, jpegWithShortScan()},
      {"JPEG frame claiming 65,535 x 65,535", Format::JPEG, cgfixture::withJPEGSize(jpg, 65535, 65535)},
      {"JPEG frame claiming 65,000 x 65,000 (past the cap)", Format::JPEG,
       cgfixture::withJPEGSize(jpg, 65000, 65000)},
      {"JPEG frame claiming 8,000 x 8,000 with data for 3 x 2", Format::JPEG, cgfixture::withJPEGSize(jpg, 8000, 8000)},
      {"JPEG frame of zero width", Format::JPEG, cgfixture::withJPEGSize(jpg, 0, 2)},
      {"JPEG with 1,100 scans", Format::JPEG, jpegWithRepeatedScan(1100)},
      {"PNG bytes to the JPEG decoder", Format::JPEG, png},
  };
}

TEST(CGImageHostile, RefusedQuietlyAndQuickly) {
  for (const HostileCase &c : hostileCases()) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    bool made = true;
    const std::string err = captureStderr([&] { made = bool(decode(c.format, c.bytes)); });
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(made);
    EXPECT_EQ(err, "");
    EXPECT_LT(seconds, 5.0);  // a bound against hangs, not a measurement
  }
}

// The scan bound is what refuses the file of many scans: a few hundred more are decoded.
TEST(CGImageHostile, ScanCountBoundIsWhatRefusesManyScans) {
  EXPECT_TRUE(decode(Format::JPEG, jpegWithRepeatedScan(900)));
  EXPECT_FALSE(decode(Format::JPEG, jpegWithRepeatedScan(1100)));
}

TEST(CGImageHostile, EveryTruncationIsRefused) {
  struct File {
    const char *name;
    Format format;
    std::string bytes;
  };
  const File files[] = {
      {"RGBA PNG", Format::PNG, smallPNG()},
      {"interlaced gray PNG", Format::PNG, smallPNG(PNG_COLOR_TYPE_GRAY, true)},
      {"baseline JPEG", Format::JPEG, smallJPEG()},
      {"progressive JPEG", Format::JPEG, smallJPEG(JCS_RGB, true)},
      {"gray JPEG", Format::JPEG, smallJPEG(JCS_GRAYSCALE)},
  };
  for (const File &f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(decode(f.format, f.bytes));
    std::string err = captureStderr([&] {
      for (size_t n = 0; n < f.bytes.size(); ++n) EXPECT_FALSE(decode(f.format, f.bytes.substr(0, n))) << n << " bytes";
    });
    EXPECT_EQ(err, "");
  }
}

// The cap counts decoded pixel bytes: a 3 x 2 image is 24 bytes as RGBA or RGBX, 6 as gray.
TEST(CGImageHostile, MemoryCapCountsDecodedBytes) {
  struct Case {
    const char *name;
    Format format;
    std::string bytes;
    const char *fits, *over;
  };
  const Case cases[] = {
      {"RGBA PNG", Format::PNG, smallPNG(), "24", "23"},
      {"RGB PNG (as RGBX)", Format::PNG, smallPNG(PNG_COLOR_TYPE_RGB), "24", "23"},
      {"gray PNG", Format::PNG, smallPNG(PNG_COLOR_TYPE_GRAY), "6", "5"},
      {"JPEG", Format::JPEG, smallJPEG(), "24", "23"},
      {"gray JPEG", Format::JPEG, smallJPEG(JCS_GRAYSCALE), "6", "5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScopedEnv cap("PLATFORM_IMAGE_MAX_BYTES", c.fits);
      EXPECT_TRUE(decode(c.format, c.bytes));
    }
    ScopedEnv cap("PLATFORM_IMAGE_MAX_BYTES", c.over);
    EXPECT_FALSE(decode(c.format, c.bytes));
  }
}

// A variable that is no positive number (or no number a size can hold) leaves the default
// cap: it is never read as a small one.
TEST(CGImageHostile, UnreadableCapSettingsLeaveTheDefault) {
  const std::string png = smallPNG();
  for (const char *value : {"", "0", "-24", "24x", " 24", "abc", "99999999999999999999999"}) {
    SCOPED_TRACE(value);
    ScopedEnv cap("PLATFORM_IMAGE_MAX_BYTES", value);
    EXPECT_TRUE(decode(Format::PNG, png));
  }
}

}  // namespace
