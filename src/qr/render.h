// Drawings of a QR code, each with a quiet zone of 4 light modules on every side: half-block text
// for the terminal, an 8-bit grey PNG and a compact SVG.
#pragma once

#include <string>

#include "cli/error.h"
#include "qr/encode.h"

namespace brindle::qr {

inline constexpr int kQuiet = 4;

// Two module rows per line. With colour on: dark blocks on a forced black-on-white background;
// without: inverted, for a light-on-dark terminal.
std::string TerminalText(const Code& code, bool styleOn);

struct Png {
  std::string bytes;
  int side = 0;
};
// The side in pixels of a drawing asked to be size pixels: size itself, or one pixel per module
// when size is smaller than the code with its quiet zone.
int DrawnSide(const Code& code, int size);

// A picture of exactly DrawnSide pixels: the largest whole number of pixels per module that fits
// the code and its quiet zone, the pixels left over added to the quiet zone.
cli::Result<Png> PngBytes(const Code& code, int size);

// Five lines: XML declaration, svg start tag (width and height of DrawnSide pixels, the view box
// in modules), white background, one path of dark runs, end tag.
std::string SvgBytes(const Code& code, int size);

}  // namespace brindle::qr
