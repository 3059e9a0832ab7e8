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
// The largest whole number of pixels per module that fits in size (at least 1).
cli::Result<Png> PngBytes(const Code& code, int size);

// Five lines: XML declaration, svg start tag, white background, one path of dark runs, end tag.
std::string SvgBytes(const Code& code);

}  // namespace brindle::qr
