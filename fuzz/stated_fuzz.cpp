// What a picture states beside its pixels (orientation, profile, resolution, PNG gamma), read from
// PNG, WebP, TIFF and JPEG containers; and the gamma profile built from what was read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "images/colour.h"
#include "images/stated.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brindle::images;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (PictureFormat f :
       {PictureFormat::kPNG, PictureFormat::kWebP, PictureFormat::kTIFF, PictureFormat::kJPEG}) {
    Stated s = ReadStated(f, bytes);
    if (f == PictureFormat::kPNG) (void)GammaProfile(s.png, size % 2 == 0);
  }
  (void)TiffResolution(bytes);
  return 0;
}
