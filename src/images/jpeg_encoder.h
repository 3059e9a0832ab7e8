// brindle's JPEG encoder: colour conversion, chroma subsampling, the forward DCT and a
// rate-distortion optimised quantisation of each block done here, then written by libjpeg-turbo
// from the coefficients as a progressive JPEG with optimised Huffman tables.
#pragma once

#include <string>

#include "cli/error.h"
#include "images/raster.h"

namespace brindle::images {

// How the two chroma components are sampled: at half resolution both ways (photos, where
// colour detail is not seen) or at full resolution (text, lines and flat fills, whose coloured
// edges would bleed).
enum class ChromaSampling { k420, k444 };

// The JPEG of an 8-bit grey (one component), RGB or RGBA raster (alpha is ignored: flatten
// first), at a quality of 1 to 100 (clamped; see TablesForQuality). No JFIF or other marker is
// written. Fails only on a size JPEG cannot hold or when libjpeg does.
cli::Result<std::string> EncodeJPEGStage(const Raster& img, int quality, ChromaSampling chroma);

}  // namespace brindle::images
