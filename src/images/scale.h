// The Catmull-Rom scaler (B = 0, C = 0.5, support 2, kernel widened by the reduction factor so
// that reductions average): separable, on premultiplied 8-bit RGBA.
#pragma once

#include "images/raster.h"

namespace brindle::images {

// Scales a raster to exactly width x height (both at least 1) into working-form RGBA. Grey and
// RGB rasters are read as they are; other kinds are converted first.
// kGather computes each output row from a small ring of horizontally scaled source rows; kScatter
// adds each source row into the output rows it touches, for reductions so strong that the ring
// would be large. kAuto picks by memory.
enum class ScaleOrder { kAuto, kGather, kScatter };
Raster ScaleRGBA(const Raster& rgba, int width, int height, ScaleOrder order = ScaleOrder::kAuto);

// The filter itself, for callers that want to check against it.
double CatmullRom(double x);

}  // namespace brindle::images
