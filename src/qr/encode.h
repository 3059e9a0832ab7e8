// The QR symbol of a text: error-correction levels, the longest text each accepts, and the module
// matrix from the encoder as a packed bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace brindle::qr {

enum class Level { kL, kM, kQ, kH };

// "L", "M", "Q" or "H" in any letter case; anything else is the usage error.
cli::Result<Level> ParseLevel(std::string_view text);
char LevelLetter(Level level);
// Byte-mode capacity of version 40 at the level: 2953, 2331, 1663 or 1273.
int MaxBytes(Level level);

// N x N modules (N = 17 + 4 x version); module x of row y is bit 7 - x % 8 of
// bitmap[y * stride + x / 8], 1 meaning dark.
struct Code {
  int size = 0;
  int stride = 0;
  std::vector<uint8_t> bitmap;

  int Version() const { return (size - 17) / 4; }
  // False anywhere outside the symbol, so the quiet zone reads as light.
  bool IsDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= size || y >= size) return false;
    return (bitmap[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
  }
};

// The whole text as one segment (numeric, else alphanumeric, else bytes) in the smallest version
// that holds it at the level. Fails when even version 40 is too small.
cli::Result<Code> Encode(std::string_view text, Level level);

}  // namespace brindle::qr
