#include "images/decode_scale.h"

#include <initializer_list>

namespace brindle::images {

int JpegReduction(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight) {
  if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) return 1;
  for (int denom : {8, 4, 2}) {
    int64_t w = (width + denom - 1) / denom, h = (height + denom - 1) / denom;
    if (w >= 2 * targetWidth && h >= 2 * targetHeight) return denom;
  }
  return 1;
}

}  // namespace brindle::images
