// Terminal, PNG and SVG drawings of a QR code.
#include "qr/render.h"

#include <algorithm>
#include <vector>

#include "cli/format.h"
#include "images/png_encode.h"

namespace brindle::qr {

namespace {

// One character cell shows two modules, one above the other. With styling the ink is black, so
// dark modules are drawn. Without it the ink is the terminal's own light foreground, so both flags
// flip and two light modules become a full block.
const char* halfBlock(bool upper, bool lower, bool styleOn) {
  if (!styleOn) {  // light on dark: draw the light modules
    upper = !upper;
    lower = !lower;
  }
  if (upper && lower) return "█";
  if (upper) return "▀";
  if (lower) return "▄";
  return " ";
}

}  // namespace

std::string TerminalText(const Code& code, bool styleOn) {
  const int n = code.size;
  // n + 8 rows with the quiet zone, halved and rounded up: n = 21 gives 29 rows and 15 lines, the
  // last line reaching one row further down.
  const int lines = (n + 9) / 2;
  std::string out;
  // A block character takes 3 bytes in UTF-8; the 16 covers both escape sequences and the line
  // feed.
  out.reserve(static_cast<size_t>(lines) * (static_cast<size_t>(n + 8) * 3 + 16));
  for (int r = 0; r < lines; ++r) {
    if (styleOn) out += "\x1b[30;107m";
    for (int c = 0; c < n + 8; ++c) {
      const int x = c - kQuiet;
      out += halfBlock(code.IsDark(x, 2 * r - 4), code.IsDark(x, 2 * r - 3), styleOn);
    }
    if (styleOn) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

int DrawnSide(const Code& code, int size) { return std::max(size, code.size + 2 * kQuiet); }

cli::Result<Png> PngBytes(const Code& code, int size) {
  const int side = DrawnSide(code, size);
  // Whole pixels per module, as many as fit with the quiet zone; the pixels left over widen the
  // quiet zone, half on each side, so the picture is exactly the side asked for.
  const int scale = side / (code.size + 2 * kQuiet);
  const int first = (side - code.size * scale) / 2;
  const auto width = static_cast<size_t>(side);
  std::vector<uint8_t> pixels(width * width, 255);
  for (int my = 0; my < code.size; ++my) {
    uint8_t* row = pixels.data() + static_cast<size_t>(first + my * scale) * width;
    for (int mx = 0; mx < code.size; ++mx) {
      if (code.IsDark(mx, my)) {
        uint8_t* from = row + first + static_cast<size_t>(mx) * scale;
        std::fill(from, from + scale, 0);
      }
    }
    for (int k = 1; k < scale; ++k) std::copy(row, row + width, row + k * width);
  }
  auto bytes = images::EncodeGreyPNG(side, side, pixels);
  if (!bytes) return cli::Fail(bytes.error());
  return Png{std::move(*bytes), side};
}

std::string SvgBytes(const Code& code, int size) {
  const int m = code.size + 2 * kQuiet;
  const int side = DrawnSide(code, size);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += cli::Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "shape-rendering=\"crispEdges\">\n",
      side, side, m, m);
  out += cli::Format("<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", m, m);
  out += "<path d=\"";
  for (int y = 0; y < m; ++y) {
    int x = 0;
    while (x < m) {
      if (!code.IsDark(x - kQuiet, y - kQuiet)) {
        ++x;
        continue;
      }
      int w = 0;
      while (x + w < m && code.IsDark(x + w - kQuiet, y - kQuiet)) ++w;
      out += cli::Format("M%d %dh%dv1h%dZ", x, y, w, -w);
      x += w;
    }
  }
  out += "\" fill=\"#000000\"/>\n";
  out += "</svg>\n";
  return out;
}

}  // namespace brindle::qr
