// Content type detection on a head and the whole file (ZIP directories, ISO media, text family).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)brindle::content::DetectBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
