// The Catmull-Rom scaler (B = 0, C = 0.5, support 2, kernel widened by the reduction factor so
// that reductions average): separable, on premultiplied 8-bit RGBA, in encoded or linear light.
#pragma once

#include "images/raster.h"

namespace brindle::images {

// Scales a raster to exactly width x height (both at least 1) into working-form RGBA. Grey and
// RGB rasters are read as they are; other kinds are converted first.
// kGather computes each output row from a small ring of horizontally scaled source rows; kScatter
// adds each source row into the output rows it touches, for reductions so strong that the ring
// would be large. kAuto picks by memory.
enum class ScaleOrder { kAuto, kGather, kScatter };
// kEncoded averages the sRGB-encoded values as they are stored; kLinear decodes them to linear
// light first (premultiplying there) and encodes the result back, so that averages keep the light.
enum class ScaleLight { kEncoded, kLinear };
Raster ScaleRGBA(const Raster& rgba, int width, int height, ScaleOrder order = ScaleOrder::kAuto,
                 ScaleLight light = ScaleLight::kEncoded);

// Scales any raster to exactly width x height (Catmull-Rom), in linear light unless asked
// otherwise. Grey stays grey and 16-bit samples stay 16-bit (grey or straight RGBA); everything
// else becomes working-form RGBA.
Raster Resize(const Raster& img, int width, int height, ScaleLight light = ScaleLight::kLinear);

// The filter itself, for callers that want to check against it.
double CatmullRom(double x);

// The sample a filter tap at i reads from a row or column of size samples: taps past either edge
// are mirrored about the edge sample, so an edge is continued by its neighbours.
int ReflectedTap(int i, int size);

}  // namespace brindle::images
