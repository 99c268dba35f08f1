// png_decode_fuzz.cpp: any bytes as a PNG file, decoded by CGImageCreateWithPNGDataProvider
// (the checks are in image_fuzz.hpp).
#include "image_fuzz.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  imagefuzz::lowerTheCap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  imagefuzz::run("png_decode_fuzz", CGImageCreateWithPNGDataProvider, true, data, size);
  return 0;
}
