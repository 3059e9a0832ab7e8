// The GIF palette of a picture with more colours than fit: variance-minimising median cut over
// an 18-bit histogram that keeps 8-bit sums, refined by weighted k-means, and serpentine
// Floyd-Steinberg diffusion that leaves flat areas undithered.
#pragma once

#include <cstdint>
#include <vector>

#include "images/raster.h"

namespace brindle::images {

// At most 256 colours for a working-form raster (every one used when the picture has that many
// distinct colours); with transparent set, entry 0 is (0, 0, 0, 0) and at most 255 colours follow.
// Pixels with alpha below 128 are not counted.
std::vector<Colour> PhotoPalette(const Raster& rgba, bool transparent);

// The nearest palette entry (squared RGB distance, the lower index on ties) of any colour;
// entry 0 is left out when it is the transparent one.
class NearestColour {
 public:
  NearestColour(const std::vector<Colour>& palette, bool transparent);
  uint8_t Find(int r, int g, int b) const;

 private:
  struct Entry {
    int r, g, b;
    uint8_t index;
  };
  std::vector<Entry> byGreen_;  // sorted by green, for a search that stops once green is too far
};

// The paletted raster, dithered with Floyd-Steinberg weights in serpentine order (each row in the
// other direction), the spread error damped and capped, and no error spread from a pixel of a flat
// neighbourhood that has a palette colour close to it.
Raster DiffuseTo(const Raster& rgba, const std::vector<Colour>& palette, bool transparent);

}  // namespace brindle::images
