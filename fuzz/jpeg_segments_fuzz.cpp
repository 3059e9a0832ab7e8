// JPEG segment walk, reading and cleaning.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "images/jpeg_segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto layout = brindle::images::JpegSegments(bytes);
  brindle::images::JpegInfo info;
  auto read = brindle::images::ReadJPEG(bytes, info);
  // Cleaning needs the value ReadJPEG returned, so it runs only on success. The last argument
  // ranges from 0 to 8: 20 bytes give 2.
  if (read) (void)brindle::images::CleanJPEG(bytes, *read, static_cast<int>(size % 9));
  (void)layout;
  return 0;
}
