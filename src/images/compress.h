// compress-image: smaller copies of pictures ("-small"), as lossless PNG or as JPEG, optionally
// searched to fit a size limit.
#pragma once

#include <string>

#include "cli/command.h"
#include "cli/error.h"
#include "images/raster.h"
#include "images/stated.h"

namespace brindle::images {

// A JPEG of the picture and its note ("quality 74, 1312 px wide"). With maxBytes > 0 the highest
// quality up to the limit that fits is searched, narrowing the picture by 0.9 per step when even
// the lowest quality does not fit. widthLimit > 0 narrows the picture first. A known resolution is
// written as a JFIF segment (and counts against the limit).
struct CompressedJPEG {
  std::string bytes;
  std::string note;
};
cli::Result<CompressedJPEG> CompressJPEG(const Raster& img, std::string_view icc, int quality,
                                         bool qualityGiven, int64_t maxBytes, int64_t widthLimit,
                                         Resolution res = {});

}  // namespace brindle::images
