// image_decode_test.cpp: PNG and JPEG decoding: every PNG colour type and depth, interlacing
// and transparency; colour, gray and CMYK JPEGs; and the hints an image keeps.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cg_test_support.hpp"
#include "image_fixtures.hpp"

namespace {

using namespace cgtest;
using cgfixture::encodeJPEG;
using cgfixture::encodePNG;
using cgfixture::JPEGFixture;
using cgfixture::PNGFixture;
using Bytes = std::vector<uint8_t>;

// 16-bit samples, most significant byte first, as PNG stores them.
Bytes be16(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) {
    // Each sample goes out high byte first, so 0x01FF becomes the bytes 0x01, 0xFF.
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v & 0xFF));
  }
  return out;
}

// A 16-bit sample reduced to 8 bits with rounding (so 0xFF00 is 254 and 0x00FF is 1, where
// keeping the high byte would give 255 and 0).
uint8_t to8(uint16_t v) { return uint8_t(std::lround(v * 255.0 / 65535.0)); }

// A 3 x 2 RGBA picture whose alpha runs from opaque to clear, with a colour under clear alpha
// and a half-transparent pixel, so premultiplication or a lost alpha shows.
const Bytes kRGBA = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 200, 100, 50, 128, 1, 2, 3, 4};

Bytes withoutAlpha(const Bytes &rgba) {
  Bytes out;
  // Copies the first three bytes of each four-byte pixel, so the 24 bytes of kRGBA become 18 RGB
  // bytes for 3 x 2 pixels.
  for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), rgba.begin() + i, rgba.begin() + i + 3);
  return out;
}

Bytes withFiller(const Bytes &rgb) {
  Bytes out;
  // Steps three bytes at a time and adds 0xFF after each pixel. This matches the opaque fourth
  // byte of the RGBX layout the decoder reports for images without alpha.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    out.insert(out.end(), rgb.begin() + i, rgb.begin() + i + 3);
    out.push_back(0xFF);
  }
  return out;
}

// An RGBA pattern of w x h pixels in which every pixel differs from its neighbours.
Bytes pattern(uint32_t w, uint32_t h) {
  Bytes out;
  // The uint8_t casts wrap modulo 256. For x = 2, y = 1 the pixel is 47, 31, 14, 242.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      out.insert(out.end(), {uint8_t(x * 23 + y), uint8_t(y * 29 + x), uint8_t(x * y * 7), uint8_t(255 - x - y * 11)});
  return out;
}

PNGFixture png(uint32_t w, uint32_t h, int colorType, int depth, Bytes rows) {
  // Fields left unset keep the fixture's defaults: not interlaced, no palette, no tRNS,
  // compression level 6.
  PNGFixture s;
  s.width = w;
  s.height = h;
  s.colorType = colorType;
  s.bitDepth = depth;
  s.rows = std::move(rows);
  return s;
}

// A case passes only when the decoded layout and every pixel byte match exactly; there is no
// tolerance for PNG.
struct PNGCase {
  const char *name;
  PNGFixture file;
  Layout layout;
  Bytes pixels;
};

std::vector<PNGCase> pngCases() {
  std::vector<PNGCase> cases;
  // The fourth pixel has alpha 0 yet still reads back as 0, 0, 255. A premultiplying decoder would
  // have turned it into zeros.
  cases.push_back({"RGBA kept as stored, not premultiplied", png(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, kRGBA),
                   rgbaLayout(3, 2), kRGBA});
  cases.push_back({"RGB gains an opaque fourth byte", png(3, 2, PNG_COLOR_TYPE_RGB, 8, withoutAlpha(kRGBA)),
                   rgbxLayout(3, 2), withFiller(withoutAlpha(kRGBA))});
  {
    // Indices 0 1 2 / 3 2 1 at two bits each.
    PNGFixture s = png(3, 2, PNG_COLOR_TYPE_PALETTE, 2, {0x18, 0xE4});
    // 0x18 is 00 01 10 00 and 0xE4 is 11 10 01 00, and each row's last two bits are padding. Entry
    // 3 appears only in the second row.
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // Without tRNS, every palette entry comes back with a 0xFF filler byte.
    cases.push_back({"2-bit palette expanded", s, rgbxLayout(3, 2),
                     {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255, 0, 0, 255, 255, 0, 255, 0, 255}});
    // tRNS gives the first three entries alpha; the fourth has none listed, so it is opaque.
    s = png(3, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 3, 2, 1});
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    s.paletteAlpha = {255, 0, 128};
    // Index 2 gives 0, 0, 255, 128 and index 3 gives 9, 8, 7, 255.
    cases.push_back({"palette with tRNS becomes RGBA", s, rgbaLayout(3, 2),
                     {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128, 9, 8, 7, 255, 0, 0, 255, 128, 0, 255, 0, 0}});
  }
  {
    // to8 is in effect v / 257 rounded. So 0x01FF gives 2 where its high byte is 1, and 0x0080
    // gives 0 because 0.498 rounds down.
    const std::initializer_list<uint16_t> rgb16 = {0x01FF, 0x00FF, 0xFF00, 0xFFFF, 0, 0x8080, 0x1234, 0x5678, 0x9ABC,
                                                   0x0080, 0x7F7F, 0xFEFF, 0x4000, 0xC000, 0x0101, 1,      2,      3};
    Bytes expected;
    size_t i = 0;
    for (uint16_t v : rgb16) {
      expected.push_back(to8(v));
      // The counter i adds a filler after every third sample, giving six RGBX pixels from 18
      // values.
      if (++i % 3 == 0) expected.push_back(0xFF);
    }
    cases.push_back({"16-bit RGB scaled to 8 bits", png(3, 2, PNG_COLOR_TYPE_RGB, 16, be16(rgb16)), rgbxLayout(3, 2),
                     expected});
    // Sixteen values make four RGBA pixels, so this image is 2 x 2. Alpha is scaled like colour,
    // and no filler is added.
    const std::initializer_list<uint16_t> rgba16 = {0xFFFF, 0, 0x00FF, 0xFF00, 0x8080, 0x01FF, 0x7F7F, 0,
                                                    1,      2, 0xFFFF, 0xFFFF, 0x4000, 0xC000, 0xFEFF, 0x0080};
    expected.clear();
    for (uint16_t v : rgba16) expected.push_back(to8(v));
    cases.push_back({"16-bit RGBA scaled to 8 bits", png(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, be16(rgba16)),
                     rgbaLayout(2, 2), expected});
  }
  {
    PNGFixture s = png(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, kRGBA);
    s.interlaced = true;
    // Adam7's second pass starts at column 4, past a width of 3, so some passes carry no pixels at
    // all.
    cases.push_back({"interlaced 3 x 2 (passes with no pixels)", s, rgbaLayout(3, 2), kRGBA});
    // At 11 x 9 every pass has pixels, so the result compares equal to pattern only if each pass
    // lands back in raster order.
    s = png(11, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, pattern(11, 9));
    s.interlaced = true;
    cases.push_back({"interlaced 11 x 9 (all seven passes)", s, rgbaLayout(11, 9), pattern(11, 9)});
    s = png(11, 9, PNG_COLOR_TYPE_RGB, 16, {});
    Bytes expected;
    for (uint32_t p = 0; p < 11 * 9 * 3; ++p) {
      // The uint16_t cast wraps the larger products. For example, p = 296 gives 177913 - 131072 =
      // 46841.
      const uint16_t v = uint16_t(p * 601 + 17);
      s.rows.push_back(uint8_t(v >> 8));
      s.rows.push_back(uint8_t(v & 0xFF));
      expected.push_back(to8(v));
      // p % 3 == 2 marks the blue sample, after which the RGBX filler follows.
      if (p % 3 == 2) expected.push_back(0xFF);
    }
    s.interlaced = true;
    cases.push_back({"interlaced 16-bit RGB", s, rgbxLayout(11, 9), expected});
  }
  cases.push_back({"gray stays gray", png(3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 1, 127, 128, 254, 255}), grayLayout(3, 2),
                   {0, 1, 127, 128, 254, 255}});
  // 1 0 1 / 0 1 1, padded to a byte per row.
  cases.push_back({"1-bit gray expanded to 0 and 255", png(3, 2, PNG_COLOR_TYPE_GRAY, 1, {0xA0, 0x60}),
                   grayLayout(3, 2), {255, 0, 255, 0, 255, 255}});
  // 0 1 2 3 / 3 0 at two bits: scaled by 85.
  cases.push_back({"2-bit gray expanded", png(3, 2, PNG_COLOR_TYPE_GRAY, 2, {0x18, 0xC4}), grayLayout(3, 2),
                   {0, 85, 170, 255, 0, 85}});
  // By to8: 0xFF00 is 254, 0x00FF is 1, 0x01FF is 2 and 0x8080 is 128.
  cases.push_back({"16-bit gray scaled", png(3, 2, PNG_COLOR_TYPE_GRAY, 16, be16({0xFF00, 0x00FF, 0x01FF, 0xFFFF, 0, 0x8080})),
                   grayLayout(3, 2), {254, 1, 2, 255, 0, 128}});
  {
    PNGFixture s = png(3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 50, 100, 50, 200, 255});
    // Only pixels equal to 50, here the second and fourth, become clear. Every gray value is
    // copied into R, G and B.
    s.hasTransparentColor = true;
    s.transparentColor.gray = 50;
    cases.push_back({"gray with tRNS becomes RGBA", s, rgbaLayout(3, 2),
                     {0, 0, 0, 255, 50, 50, 50, 0, 100, 100, 100, 255, 50, 50, 50, 0, 200, 200, 200, 255, 255, 255, 255, 255}});
    s = png(3, 2, PNG_COLOR_TYPE_RGB, 8, withoutAlpha(kRGBA));
    s.hasTransparentColor = true;
    s.transparentColor.red = 0;
    s.transparentColor.green = 255;
    s.transparentColor.blue = 0;
    Bytes expected = withFiller(withoutAlpha(kRGBA));
    // The transparent colour 0, 255, 0 matches only kRGBA's second pixel. Its fourth byte, index
    // 7, is the one set clear, while the others keep 0xFF.
    expected[7] = 0;
    cases.push_back({"RGB with tRNS becomes RGBA", s, rgbaLayout(3, 2), expected});
  }
  // Each gray byte fills R, G and B, and its alpha byte is kept as stored.
  cases.push_back({"gray with alpha becomes RGBA", png(3, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 255, 20, 128, 30, 0}),
                   rgbaLayout(3, 1), {10, 10, 10, 255, 20, 20, 20, 128, 30, 30, 30, 0}});
  return cases;
}

TEST(CGImageDecode, PNGColourTypesDepthsAndTransparency) {
  for (const PNGCase &c : pngCases()) {
    SCOPED_TRACE(c.name);
    // Every case goes through libpng's encoder and back through a CFData provider. A failed ASSERT
    // ends the whole test, not just this case.
    ImageRef image = decode(Format::PNG, encodePNG(c.file));
    ASSERT_TRUE(image);
    EXPECT_EQ(layoutOf(image), c.layout);
    EXPECT_EQ(pixelsOf(image), c.pixels);
  }
}

// ---- JPEG -------------------------------------------------------------------------------

// red green blue / white black mid-gray, as RGB and as CMYK inks (not inverted).
const Bytes kJPEGColours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
// Red is C 0, M 255, Y 255, K 0, and the last pixel's K of 127 stands for 255 - 127 = 128
// mid-gray.
const Bytes kJPEGInks = {0, 255, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 127};

Bytes inverted(Bytes b) {
  // 0 and 255 swap, and 127 becomes 128.
  for (uint8_t &v : b) v = uint8_t(255 - v);
  return b;
}

// Unset fields keep the fixture's defaults: the default stored colour space, an Adobe marker,
// quality 100, full chroma and baseline coding.
JPEGFixture jpeg(uint32_t w, uint32_t h, J_COLOR_SPACE input, Bytes samples) {
  JPEGFixture s;
  s.width = w;
  s.height = h;
  s.input = input;
  s.samples = std::move(samples);
  return s;
}

struct JPEGCase {
  const char *name;
  JPEGFixture file;
  Layout layout;
  // JPEG is lossy even at quality 100, so colour bytes may differ by up to kTolerance.
  Bytes pixels;  // within kTolerance, except the filler byte, which is exact
};
constexpr int kTolerance = 6;

std::vector<JPEGCase> jpegCases() {
  std::vector<JPEGCase> cases;
  // Every colour case, whether RGB, YCbCr or CMYK, is expected to come back as this same RGBX
  // picture.
  const Bytes rgbx = withFiller(kJPEGColours);
  cases.push_back({"YCbCr to RGBX", jpeg(3, 2, JCS_RGB, kJPEGColours), rgbxLayout(3, 2), rgbx});
  JPEGFixture s = jpeg(3, 2, JCS_RGB, kJPEGColours);
  s.progressive = true;
  cases.push_back({"progressive", s, rgbxLayout(3, 2), rgbx});
  // s is rebuilt from scratch here so the progressive flag from the case before does not carry
  // over.
  s = jpeg(3, 2, JCS_RGB, kJPEGColours);
  // jpeg_set_colorspace keeps the samples as RGB instead of the default YCbCr conversion.
  s.stored = JCS_RGB;
  cases.push_back({"stored as RGB", s, rgbxLayout(3, 2), rgbx});
  cases.push_back({"grayscale stays gray", jpeg(3, 2, JCS_GRAYSCALE, {0, 60, 128, 200, 240, 255}), grayLayout(3, 2),
                   {0, 60, 128, 200, 240, 255}});
  s = jpeg(3, 2, JCS_CMYK, kJPEGInks);
  // With the marker gone, the inks are stored uninverted, which is why kJPEGInks is passed as is.
  s.adobeMarker = false;
  cases.push_back({"CMYK without an Adobe marker: plain inks", s, rgbxLayout(3, 2), rgbx});
  cases.push_back({"CMYK with an Adobe marker: inverted inks", jpeg(3, 2, JCS_CMYK, inverted(kJPEGInks)),
                   rgbxLayout(3, 2), rgbx});
  s = jpeg(3, 2, JCS_CMYK, inverted(kJPEGInks));
  s.stored = JCS_YCCK;
  cases.push_back({"YCCK (Adobe, inverted)", s, rgbxLayout(3, 2), rgbx});
  return cases;
}

TEST(CGImageDecode, JPEGColourSpaces) {
  for (const JPEGCase &c : jpegCases()) {
    SCOPED_TRACE(c.name);
    ImageRef image = decode(Format::JPEG, encodeJPEG(c.file));
    ASSERT_TRUE(image);
    EXPECT_EQ(layoutOf(image), c.layout);
    const Bytes got = pixelsOf(image);
    // The size is checked first because the loop below indexes c.pixels with got's indices.
    ASSERT_EQ(got.size(), c.pixels.size());
    // Only images without alpha have a filler; for those, every fourth byte must be exactly 0xFF.
    const bool filler = c.layout.alpha == kCGImageAlphaNoneSkipLast;
    for (size_t i = 0; i < got.size(); ++i) {
      if (filler && i % 4 == 3)
        EXPECT_EQ(got[i], 0xFF) << "filler of pixel " << i / 4;
      else
        EXPECT_NEAR(got[i], c.pixels[i], kTolerance) << "byte " << i;
    }
  }
}

// A JPEG the size of a photo's thumbnail with the default 4:2:0 subsampling: a flat colour
// comes back flat, so the upsampled rows are where they belong.
TEST(CGImageDecode, JPEGSubsampledRowsLandInPlace) {
  JPEGFixture s = jpeg(37, 29, JCS_RGB, {});
  for (uint32_t y = 0; y < 29; ++y)
    for (uint32_t x = 0; x < 37; ++x) s.samples.insert(s.samples.end(), {uint8_t(y < 16 ? 200 : 30), 90, 160});
  // 4:2:0 halves chroma both ways over 16-row MCUs, so the colour change at row 16 falls on an MCU
  // edge. Rows 16 to 28 fill a partial last MCU row.
  s.fullChroma = false;
  s.quality = 95;
  ImageRef image = decode(Format::JPEG, encodeJPEG(s));
  ASSERT_TRUE(image);
  EXPECT_EQ(layoutOf(image), rgbxLayout(37, 29));
  const Bytes got = pixelsOf(image);
  // The checks use a tolerance of 12, wider than kTolerance, because of quality 95 and
  // subsampling.
  for (uint32_t y : {0u, 10u, 20u, 28u}) {
    SCOPED_TRACE(y);
    // The column is the last one, 36, in a partial MCU. For y = 20 the offset is 20 * 148 + 144 =
    // 3104.
    const uint8_t *p = got.data() + y * 37 * 4 + 36 * 4;
    EXPECT_NEAR(p[0], y < 16 ? 200 : 30, 12);
    EXPECT_NEAR(p[1], 90, 12);
    EXPECT_NEAR(p[2], 160, 12);
  }
}

// ---- Hints ------------------------------------------------------------------------------

TEST(CGImageDecode, HintsAreKeptAndTheDecodeArrayCopied) {
  const std::string rgb = encodePNG(png(3, 2, PNG_COLOR_TYPE_RGB, 8, withoutAlpha(kRGBA)));
  const std::string gray = encodeJPEG(jpeg(3, 2, JCS_GRAYSCALE, {0, 60, 128, 200, 240, 255}));
  // Two entries per component are expected back: six for the RGB PNG and two for the gray JPEG.
  // The trailing -7s lie past both.
  CGFloat decodeArray[8] = {1, 0, 0.25f, 0.75f, 0, 1, -7, -7};

  ImageRef a = decode(Format::PNG, rgb, decodeArray, true, kCGRenderingIntentPerceptual);
  ImageRef b = decode(Format::JPEG, gray, decodeArray, false, kCGRenderingIntentSaturation);
  // With no decode array passed, the image reports none (nullptr) below.
  ImageRef c = decode(Format::PNG, rgb, nullptr, false, 99);  // an intent this system does not know
  decodeArray[0] = 42;  // the images hold their own copies
  ASSERT_TRUE(a && b && c);

  // Had a kept the caller's pointer, d[0] would read 42 here.
  const CGFloat *d = CGImageGetDecode(a);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::vector<CGFloat>(d, d + 6), (std::vector<CGFloat>{1, 0, 0.25f, 0.75f, 0, 1}));
  EXPECT_TRUE(CGImageGetShouldInterpolate(a));
  EXPECT_EQ(CGImageGetRenderingIntent(a), kCGRenderingIntentPerceptual);

  d = CGImageGetDecode(b);
  ASSERT_NE(d, nullptr);
  // The gray JPEG has one component, so only the first pair of the array belongs to it.
  EXPECT_EQ(std::vector<CGFloat>(d, d + 2), (std::vector<CGFloat>{1, 0}));
  EXPECT_FALSE(CGImageGetShouldInterpolate(b));
  EXPECT_EQ(CGImageGetRenderingIntent(b), kCGRenderingIntentSaturation);

  // Image c also shows that an intent outside the known constants is returned unchanged.
  EXPECT_EQ(CGImageGetDecode(c), nullptr);
  EXPECT_EQ(CGImageGetRenderingIntent(c), 99);
}

}  // namespace
