// How far a JPEG can be reduced by its own IDCT before the scaler runs: the largest of 1/2, 1/4
// and 1/8 that still leaves at least twice the target in both directions.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace brindle::images {

// The denominator (1, 2, 4 or 8) for a stored width x height decoded towards a result of
// targetWidth x targetHeight, both in the stored orientation. libjpeg makes each side
// ceil(side / denominator).
int JpegReduction(int64_t width, int64_t height, int64_t targetWidth, int64_t targetHeight);

// True when an EXIF orientation (5-8) turns the picture a quarter, swapping width and height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The reduction for a file's bytes and the upright size it was chosen from. target gives the
// upright result wanted of an upright full size (0 x 0 for none). Bytes that are not a JPEG with
// a readable header get a reduction of 1 and a size of 0 x 0.
struct JpegDecodePlan {
  int denom = 1;
  int64_t width = 0, height = 0;
};
using UprightTarget = std::function<std::pair<int64_t, int64_t>(int64_t width, int64_t height)>;
JpegDecodePlan PlanJpegDecode(std::string_view bytes, const UprightTarget& target);

}  // namespace brindle::images
