// Picture loading from bytes through every decoder (JPEG, PNG, GIF, BMP, TIFF, WebP, and HEIC,
// AVIF and JPEG XL through the libraries opened at run time).
#include <cstddef>
#include <cstdint>
#include <string>

#include "images/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)brindle::images::LoadBytes("fuzz", std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
