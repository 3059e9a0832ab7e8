// The JPEG and PNG files the image commands write from a raster: colour profile, resolution and
// the form each format takes (JPEG has no alpha, so it is the JPEG writer that flattens onto white).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "images/raster.h"
#include "images/stated.h"

namespace brindle::images {

// JPEG has no alpha: a picture with any transparency is written composited onto white, and this
// is that copy (working-form RGBA). Nothing for an opaque picture, which is written as it is. The
// one place that decides it; work that reshapes the picture before encoding (a narrower copy)
// flattens first through it, so that the white is scaled with the picture.
std::optional<Raster> FlattenedForJPEG(const Raster& img);

// Baseline JPEG of the picture flattened onto white, with the profile's segments when icc is set
// and a JFIF segment when the resolution is known. A grey picture (under no profile or a grey one)
// is written with one component.
cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc,
                                    Resolution res = {});
// PNG at zlib level 9 in the form ReducePNG picks, with an iCCP chunk when icc is set and a pHYs
// chunk when the resolution is known.
cli::Result<std::string> EncodePNG(Raster img, std::string_view icc, Resolution res = {});

}  // namespace brindle::images
