// JPEG segment walk, reading, cleaning and the stricter cleaning of remove-photo-location.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "images/jpeg_segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto layout = brindle::images::JpegSegments(bytes);
  brindle::images::JpegInfo info;
  auto read = brindle::images::ReadJPEG(bytes, info);
  if (read) (void)brindle::images::CleanJPEG(bytes, *read, static_cast<int>(size % 9));
  if (read) {
    brindle::images::KeptExif kept;
    kept.orientation = static_cast<int>(size % 9);
    (void)brindle::images::StripJPEG(bytes, *read, kept);
    (void)brindle::images::HasPictureData(*read, info);
  }
  (void)layout;
  return 0;
}
