// image_decode_bench.cpp: decoding a one-megapixel PNG and JPEG (1024 x 1024, made in the
// setup with libpng and libjpeg) through CGImageCreateWithPNGDataProvider and
// CGImageCreateWithJPEGDataProvider, against the same bytes read by the libraries' own plain
// readers: libpng's png_image_finish_read into RGBA, libjpeg-turbo's jpeg_read_scanlines into
// RGB. Every iteration allocates its pixels, as a caller that keeps the image would. Our
// figures should stay within 0.9 of theirs: the images are decoded straight into the memory
// the image keeps, with no copy.
#include <CoreGraphics/CoreGraphics.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_fixtures.hpp"

namespace {

constexpr uint32_t kSide = 1024;

// A photograph's worth of detail: smooth gradients, a few edges and some noise, so neither
// format compresses it to nothing.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(kSide) * kSide * 3);
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = int((noise >> 16) & 15) - 8;
      const double r = std::sin(x * 0.01) * 100 + 128, g = std::cos(y * 0.013) * 100 + 128;
      const double b = ((x / 128 + y / 128) % 2 ? 200 : 60);
      rgb.push_back(uint8_t(std::clamp(int(r) + n, 0, 255)));
      rgb.push_back(uint8_t(std::clamp(int(g) + n, 0, 255)));
      rgb.push_back(uint8_t(std::clamp(int(b) + n, 0, 255)));
    }
  return rgb;
}

const std::string &pngBytes() {
  static const std::string bytes = [] {
    cgfixture::PNGFixture f;
    f.width = f.height = kSide;
    f.colorType = PNG_COLOR_TYPE_RGB;
    f.rows = picture();
    return cgfixture::encodePNG(f);
  }();
  return bytes;
}

const std::string &jpegBytes() {
  static const std::string bytes = [] {
    cgfixture::JPEGFixture f;
    f.width = f.height = kSide;
    f.samples = picture();
    f.quality = 90;
    f.fullChroma = false;  // the usual 4:2:0
    return cgfixture::encodeJPEG(f);
  }();
  return bytes;
}

void decodeOurs(benchmark::State &state, const std::string &bytes, bool png) {
  for (auto _ : state) {
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
    CGImageRef image = png ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault)
                           : CGImageCreateWithJPEGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    if (!image) {
      state.SkipWithError("the image did not decode");
      break;
    }
    benchmark::DoNotOptimize(CGImageGetDataProvider(image));
    CGImageRelease(image);
    CGDataProviderRelease(provider);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_PNG_CGImage(benchmark::State &state) { decodeOurs(state, pngBytes(), true); }

void BM_PNG_LibpngSimplified(benchmark::State &state) {
  const std::string &bytes = pngBytes();
  for (auto _ : state) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
      state.SkipWithError("libpng refused the image");
      break;
    }
    image.format = PNG_FORMAT_RGBA;
    void *pixels = malloc(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_JPEG_CGImage(benchmark::State &state) { decodeOurs(state, jpegBytes(), false); }

void BM_JPEG_LibjpegScanlines(benchmark::State &state) {
  const std::string &bytes = jpegBytes();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t row = size_t(cinfo.output_width) * cinfo.output_components;
    unsigned char *pixels = static_cast<unsigned char *>(malloc(row * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW r = pixels + cinfo.output_scanline * row;
      jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK(BM_PNG_CGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNG_LibpngSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_CGImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_LibjpegScanlines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
