// resize-image: scaled copies of pictures named after their new size ("-1200x800"), JPEG kept as
// JPEG and everything else written as PNG.
#pragma once

#include <cstdint>

#include "cli/command.h"

namespace brindle::images {

// The new size for a w x h picture from the wanted width/height (0 when not given), --exact and
// --percent (0 when not given). Sides are rounded half away from zero and at least 1; values too
// large for the limits saturate rather than wrap.
struct Size {
  int64_t width = 0;
  int64_t height = 0;
};
Size TargetSize(int64_t w, int64_t h, int64_t wantW, int64_t wantH, bool exact, double percent);

}  // namespace brindle::images
