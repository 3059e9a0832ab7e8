// The one PNG encoder of the program (row filters chosen per picture, deflated by libdeflate): grey
// 1-16 bit, grey with alpha, palette with transparency, RGB and RGBA at 8 or 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cli/error.h"

namespace brindle::images {

enum class PngColor { kGrey, kGreyAlpha, kPalette, kRGB, kRGBA };

// Pixels to encode. Rows run top to bottom, `stride` bytes apart. Samples of 8 bits are one byte
// each; 16-bit samples are two bytes, most significant first (as PNG stores them). Below 8 bits
// (grey and palette only) every pixel still takes one byte holding a value below 2^depth; the
// encoder packs them.
struct PngPixels {
  int width = 0;
  int height = 0;
  PngColor color = PngColor::kGrey;
  int depth = 8;  // bits per sample: 1, 2, 4 or 8 for grey and palette, 8 or 16 for the rest
  const uint8_t* data = nullptr;
  size_t stride = 0;
  std::span<const uint8_t> palette;  // kPalette: 3 bytes (R, G, B) per entry, 1 to 256 entries
  std::span<const uint8_t> alphas;   // kPalette: alpha of the first entries (tRNS), may be empty
};

// Encodes a complete PNG file (signature to IEND) with no ancillary chunks.
cli::Result<std::string> EncodePNGPixels(const PngPixels& px);

// Shortcut for an 8-bit grey picture whose rows are `width` bytes each.
cli::Result<std::string> EncodeGreyPNG(int width, int height, std::span<const uint8_t> pixels);

}  // namespace brindle::images
