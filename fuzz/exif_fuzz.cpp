// EXIF (TIFF structure) reader on hostile offsets and counts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "images/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)brindle::images::ParseTIFF(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
