// Whether a picture is a photo (continuous tone, where JPEG with half-resolution colour pays)
// or a graphic (screenshots, charts, text: flat fills and hard edges, which want full-resolution
// colour or lossless coding).
#pragma once

#include "images/raster.h"

namespace brindle::images {

// Judged by the differences between neighbouring pixels (the largest of the channels) on a grid
// of rows and columns of about kKindSamples on the short side: graphics are made of exactly flat
// fills, with few of the small steps of 1 to 3 that sensor noise, grain and soft gradients leave
// all over a photo, or of hard edges standing on flat ground. Any kind of raster; alpha is not
// looked at. A picture with no neighbours (1x1) is a graphic.
bool LooksLikePhoto(const Raster& img);

}  // namespace brindle::images
