// The Catmull-Rom scaler (B = 0, C = 0.5, support 2, kernel widened by the reduction factor so
// that reductions average): separable, on premultiplied 8-bit RGBA.
#pragma once

#include "images/raster.h"

namespace brindle::images {

// Scales a raster to exactly width x height (both at least 1) into working-form RGBA. Grey and
// RGB rasters are read as they are; other kinds are converted first.
Raster ScaleRGBA(const Raster& rgba, int width, int height);

// The filter itself, for callers that want to check against it.
double CatmullRom(double x);

}  // namespace brindle::images
