#include "images/decode_scale.h"

#include <initializer_list>

#include "images/codecs.h"
#include "images/jpeg_segments.h"

namespace brindle::images {

int JpegReduction(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight) {
  if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) return 1;
  for (int denom : {8, 4, 2}) {
    int64_t w = (width + denom - 1) / denom, h = (height + denom - 1) / denom;
    if (w >= 2 * targetWidth && h >= 2 * targetHeight) return denom;
  }
  return 1;
}

JpegDecodePlan PlanJpegDecode(std::string_view bytes, const UprightTarget& target) {
  JpegDecodePlan plan;
  if (!IsJPEG(bytes)) return plan;
  auto head = ProbeJPEG(bytes);
  if (!head || head->width <= 0 || head->height <= 0) return plan;
  JpegInfo info;
  const bool swap = ReadJPEG(bytes, info) && SwapsSides(info.orientation);
  plan.width = swap ? head->height : head->width;
  plan.height = swap ? head->width : head->height;
  auto [w, h] = target(plan.width, plan.height);
  plan.denom =
      swap ? JpegReduction(head->width, head->height, h, w) : JpegReduction(head->width, head->height, w, h);
  return plan;
}

}  // namespace brindle::images
