// PNG chunk walk and colour-profile extraction (zlib inside iCCP).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "images/png_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)brindle::images::PngParts(bytes);
  (void)brindle::images::PngICC(bytes);
  return 0;
}
