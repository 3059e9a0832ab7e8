// Catmull-Rom scaling of 16-bit rasters (grey, or straight RGBA scaled premultiplied) in floating
// point, with the same filter and the same choice of encoded or linear light as the 8-bit scaler,
// so that deep pictures keep their depth.
#pragma once

#include "images/raster.h"
#include "images/scale.h"

namespace brindle::images {

// Scales a kGrey16 or kRGBA16 raster to exactly width x height (both at least 1), keeping its
// kind. Other kinds are returned unscaled; callers pass only these two. In linear light the taps
// beyond an edge read the picture reflected about its edge pixel, as the 8-bit scaler's do.
Raster Scale16(const Raster& img, int width, int height, ScaleLight light = ScaleLight::kEncoded);

}  // namespace brindle::images
