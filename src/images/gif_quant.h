// The GIF palette: the exact palette of a picture with few colours, the plain median cut over a
// 15-bit histogram with left-to-right Floyd-Steinberg, and the encoder that picks between the
// exact palette and the photo palette; a transparent entry 0 when the picture has transparency.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/error.h"
#include "images/raster.h"

namespace brindle::images {

// One non-empty histogram cell: red 5 bits << 10 | green 5 bits << 5 | blue 5 bits.
struct Bin {
  uint16_t key = 0;
  uint32_t count = 0;
  int channel(int c) const { return c == 0 ? key >> 10 : c == 1 ? (key >> 5) & 31 : key & 31; }
};

// At most 256 colours for a working-form raster; with transparent set, entry 0 is (0, 0, 0, 0) and
// at most 255 colours follow.
std::vector<Colour> MedianCut(const Raster& rgba, bool transparent);
// 0 (red), 1 (green) or 2 (blue): the channel with the largest range of 5-bit values.
int WidestChannel(std::span<const Bin> box);
// The paletted raster, dithered with Floyd-Steinberg (7, 3, 5, 1 out of 16).
Raster DitherTo(const Raster& rgba, const std::vector<Colour>& palette, bool transparent);

// The picture on a palette of its own exact colours, in order of first appearance, when it has at
// most 256 (255 and the transparent entry 0 when transparent); nothing when it has more.
std::optional<Raster> ExactPalette(const Raster& rgba, bool transparent);
// A one-frame GIF of any raster: exact colours when they fit a palette, else the photo palette and
// serpentine diffusion of photo_palette.h.
cli::Result<std::string> EncodeGIF(const Raster& img);

}  // namespace brindle::images
