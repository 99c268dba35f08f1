// jpeg_decode_fuzz.cpp: any bytes as a JPEG file, decoded by CGImageCreateWithJPEGDataProvider
// (the checks are in image_fuzz.hpp; a JPEG image never has alpha).
#include "image_fuzz.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  imagefuzz::lowerTheCap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  imagefuzz::run("jpeg_decode_fuzz", CGImageCreateWithJPEGDataProvider, false, data, size);
  return 0;
}
