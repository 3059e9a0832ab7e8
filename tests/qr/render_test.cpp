#include "qr/render.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "images/codecs.h"
#include "qr/encode.h"
#include "support/testutil.h"

namespace brindle::qr {
namespace {

using brindle::testing::SplitLines;

// "hello" at level M. The expected drawings below were checked independently: the SVG path and
// both terminal styles were turned back into module grids, which zbarimg read as "hello".
const char* const kHelloSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 29 29\" "
    "shape-rendering=\"crispEdges\">\n"
    "<rect x=\"0\" y=\"0\" width=\"29\" height=\"29\" fill=\"#ffffff\"/>\n"
    "<path d=\"M4 4h7v1h-7ZM13 4h2v1h-2ZM18 4h7v1h-7ZM4 5h1v1h-1ZM10 5h1v1h-1ZM12 5h2v1h-2ZM18"
    " 5h1v1h-1ZM24 5h1v1h-1ZM4 6h1v1h-1ZM6 6h3v1h-3ZM10 6h1v1h-1ZM13 6h1v1h-1ZM15 6h2v1h-2ZM1"
    "8 6h1v1h-1ZM20 6h3v1h-3ZM24 6h1v1h-1ZM4 7h1v1h-1ZM6 7h3v1h-3ZM10 7h1v1h-1ZM14 7h2v1h-2ZM"
    "18 7h1v1h-1ZM20 7h3v1h-3ZM24 7h1v1h-1ZM4 8h1v1h-1ZM6 8h3v1h-3ZM10 8h1v1h-1ZM12 8h2v1h-2Z"
    "M16 8h1v1h-1ZM18 8h1v1h-1ZM20 8h3v1h-3ZM24 8h1v1h-1ZM4 9h1v1h-1ZM10 9h1v1h-1ZM16 9h1v1h-"
    "1ZM18 9h1v1h-1ZM24 9h1v1h-1ZM4 10h7v1h-7ZM12 10h1v1h-1ZM14 10h1v1h-1ZM16 10h1v1h-1ZM18 1"
    "0h7v1h-7ZM14 11h3v1h-3ZM4 12h1v1h-1ZM6 12h1v1h-1ZM8 12h1v1h-1ZM10 12h1v1h-1ZM13 12h1v1h-"
    "1ZM15 12h1v1h-1ZM20 12h1v1h-1ZM23 12h1v1h-1ZM6 13h1v1h-1ZM8 13h2v1h-2ZM14 13h1v1h-1ZM18 "
    "13h1v1h-1ZM23 13h2v1h-2ZM5 14h1v1h-1ZM7 14h1v1h-1ZM10 14h1v1h-1ZM12 14h3v1h-3ZM16 14h1v1"
    "h-1ZM20 14h5v1h-5ZM4 15h2v1h-2ZM8 15h1v1h-1ZM18 15h1v1h-1ZM23 15h1v1h-1ZM5 16h2v1h-2ZM8 "
    "16h1v1h-1ZM10 16h2v1h-2ZM14 16h1v1h-1ZM16 16h1v1h-1ZM18 16h1v1h-1ZM20 16h1v1h-1ZM12 17h4"
    "v1h-4ZM17 17h1v1h-1ZM19 17h1v1h-1ZM22 17h3v1h-3ZM4 18h7v1h-7ZM14 18h2v1h-2ZM17 18h3v1h-3"
    "ZM22 18h3v1h-3ZM4 19h1v1h-1ZM10 19h1v1h-1ZM14 19h4v1h-4ZM19 19h2v1h-2ZM4 20h1v1h-1ZM6 20"
    "h3v1h-3ZM10 20h1v1h-1ZM12 20h1v1h-1ZM14 20h2v1h-2ZM17 20h3v1h-3ZM23 20h2v1h-2ZM4 21h1v1h"
    "-1ZM6 21h3v1h-3ZM10 21h1v1h-1ZM13 21h1v1h-1ZM18 21h2v1h-2ZM22 21h2v1h-2ZM4 22h1v1h-1ZM6 "
    "22h3v1h-3ZM10 22h1v1h-1ZM12 22h3v1h-3ZM16 22h1v1h-1ZM20 22h1v1h-1ZM22 22h1v1h-1ZM24 22h1"
    "v1h-1ZM4 23h1v1h-1ZM10 23h1v1h-1ZM13 23h1v1h-1ZM18 23h1v1h-1ZM20 23h1v1h-1ZM23 23h1v1h-1"
    "ZM4 24h7v1h-7ZM12 24h3v1h-3ZM16 24h1v1h-1ZM18 24h2v1h-2ZM23 24h2v1h-2Z\" fill=\"#000000\"/>"
    "\n"
    "</svg>\n";

// Each character covers two module rows. A full block means both are light, a space both dark, an
// upper half block light over dark, and a lower half block dark over light. The 29 rows need 15
// lines, and the unused lower half of the last line is drawn light.
const char* const kHelloTerminal =
    "█████████████████████████████\n"
    "█████████████████████████████\n"
    "████ ▄▄▄▄▄ █▀ ▄███ ▄▄▄▄▄ ████\n"
    "████ █   █ ██▄▀ ▄█ █   █ ████\n"
    "████ █▄▄▄█ █▄▄██ █ █▄▄▄█ ████\n"
    "████▄▄▄▄▄▄▄█▄█ ▀ █▄▄▄▄▄▄▄████\n"
    "████▄█ █ ▀▄██▄▀▄██▀█▄██ ▀████\n"
    "████▀ █▄▀█▄█▄▄▄█▄█▀█▄▄▄ ▄████\n"
    "█████▄▄█▄█▄▄▀▀ ▀▄▀▄▀▄█▀▀▀████\n"
    "████ ▄▄▄▄▄ ███  ▀ ▄ ▀█▄▄▄████\n"
    "████ █   █ █▄▀▄▄█▄  ██▀ ▄████\n"
    "████ █▄▄▄█ █▄ ▄█▄█▀█ █▄▀▄████\n"
    "████▄▄▄▄▄▄▄█▄▄▄█▄█▄▄███▄▄████\n"
    "█████████████████████████████\n"
    "█████████████████████████████\n";

// The sample behind both fixed drawings; changing its text or level invalidates them.
Code hello() {
  auto code = Encode("hello", Level::kM);
  EXPECT_TRUE(code);
  return *code;
}

TEST(Render, SvgIsByteExact) { EXPECT_EQ(SvgBytes(hello(), 512), kHelloSvg); }

TEST(Render, SvgSizeIsAtLeastOnePixelPerModule) {
  EXPECT_NE(SvgBytes(hello(), 1000).find(" width=\"1000\" height=\"1000\" viewBox=\"0 0 29 29\""),
            std::string::npos);
  EXPECT_NE(SvgBytes(hello(), 10).find(" width=\"29\" height=\"29\" viewBox=\"0 0 29 29\""),
            std::string::npos);
}

TEST(Render, SvgRunsCoverExactlyTheDarkModules) {
  auto code = Encode("https://example.org/a/long/enough/link?to=reach&a=higher#version", Level::kQ);
  ASSERT_TRUE(code);
  const int m = code->size + 8;
  std::string svg = SvgBytes(*code, 300);
  auto ls = SplitLines(svg);
  ASSERT_EQ(ls.size(), 5u);
  EXPECT_EQ(ls[1], "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\" viewBox=\"0 0 " +
                       std::to_string(m) + " " + std::to_string(m) + "\" shape-rendering=\"crispEdges\">");
  std::vector<std::vector<int>> grid(m, std::vector<int>(m));
  std::regex run("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)Z");
  int prevY = -1, prevEnd = -1;
  for (std::sregex_iterator it(ls[3].begin(), ls[3].end(), run), end; it != end; ++it) {
    int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), w = std::stoi((*it)[3]);
    EXPECT_EQ(w, std::stoi((*it)[4]));
    EXPECT_GE(x, 4);
    EXPECT_GE(y, 4);
    // Row by row, left to right, and maximal: never touching the run before it.
    if (y == prevY) {
      EXPECT_GT(x, prevEnd);
    }
    EXPECT_GE(y, prevY);
    prevY = y;
    prevEnd = x + w;
    for (int i = 0; i < w; ++i) grid[y][x + i]++;
  }
  for (int y = 0; y < m; ++y) {
    for (int x = 0; x < m; ++x) {
      EXPECT_EQ(grid[y][x], code->IsDark(x - 4, y - 4) ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(Render, TerminalWithoutColourIsInverted) { EXPECT_EQ(TerminalText(hello(), false), kHelloTerminal); }

TEST(Render, TerminalWithColourDrawsDarkOnWhite) {
  auto plain = SplitLines(TerminalText(hello(), false));
  auto coloured = SplitLines(TerminalText(hello(), true));
  ASSERT_EQ(plain.size(), 15u);
  ASSERT_EQ(coloured.size(), 15u);
  for (size_t i = 0; i < plain.size(); ++i) {
    std::string inverted;
    // Walks by character, not by byte: a space takes one byte, a block character three in UTF-8.
    for (size_t at = 0; at < plain[i].size();) {
      if (plain[i][at] == ' ') {
        inverted += "\u2588";
        ++at;
        continue;
      }
      std::string cell = plain[i].substr(at, 3);
      at += 3;
      // Swaps light and dark: full block to space, upper half to lower half, and lower half to
      // upper half.
      inverted += cell == "\u2588" ? " " : cell == "\u2580" ? "\u2584" : "\u2580";
    }
    // Black on bright white makes the blocks the dark modules, hence the swap. The colour is reset
    // on each line, so it does not spill past the drawing.
    EXPECT_EQ(coloured[i], "\x1b[30;107m" + inverted + "\x1b[0m");
  }
}

TEST(Render, TerminalLineAndCellCounts) {
  // The lengths run from the smallest version to 7089, the most digits level L can hold.
  for (int digits : {41, 77, 400, 7089}) {
    auto code = Encode(std::string(digits, '5'), Level::kL);
    ASSERT_TRUE(code);
    const int n = code->size;
    auto ls = SplitLines(TerminalText(*code, false));
    // n + 8 rows, halved and rounded up: 21 modules give 15 lines, 177 give 93.
    EXPECT_EQ(ls.size(), static_cast<size_t>((n + 9) / 2));
    for (const auto& l : ls) {
      size_t cells = 0;
      // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts characters instead
      // of bytes.
      for (unsigned char ch : l) cells += (ch & 0xC0) != 0x80;
      EXPECT_EQ(cells, static_cast<size_t>(n + 8));
    }
    // The last line shows one module row of quiet zone and one row past it: all light.
    EXPECT_EQ(ls.back().find(' '), std::string::npos);
  }
}

TEST(Render, PngScaleAndSide) {
  struct Case {
    int size, side;
  } cases[] = {{512, 512}, {100, 100}, {29, 29}, {30, 30}, {28, 29}, {1, 29}, {1000, 1000}};
  auto code = hello();
  for (const auto& c : cases) {
    auto png = PngBytes(code, c.size);
    ASSERT_TRUE(png) << c.size;
    EXPECT_EQ(png->side, c.side);
    const std::string& b = png->bytes;
    ASSERT_GT(b.size(), 33u);
    EXPECT_EQ(b.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto be32 = [&](size_t at) {
      return (static_cast<uint8_t>(b[at]) << 24) | (static_cast<uint8_t>(b[at + 1]) << 16) |
             (static_cast<uint8_t>(b[at + 2]) << 8) | static_cast<uint8_t>(b[at + 3]);
    };
    EXPECT_EQ(b.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), c.side);
    EXPECT_EQ(be32(20), c.side);
    EXPECT_EQ(b[24], 8);  // bit depth
    EXPECT_EQ(b[25], 0);  // greyscale
  }
}

// Every pixel of the picture is the module it falls in: whole pixels per module, the code in the
// middle, and the quiet zone (at least four modules wide) taking the pixels left over.
TEST(Render, PngPixelsAreTheModules) {
  const Code code = hello();
  for (int size : {100, 512, 57, 30}) {
    auto png = PngBytes(code, size);
    ASSERT_TRUE(png) << size;
    auto raster = images::DecodePNG(png->bytes);
    ASSERT_TRUE(raster) << size;
    ASSERT_EQ(raster->width, size);
    ASSERT_EQ(raster->height, size);
    const int scale = size / (code.size + 8);
    const int first = (size - code.size * scale) / 2;
    EXPECT_GE(first, 4 * scale);
    EXPECT_LE(size - first - code.size * scale - first, 1);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const bool inside =
            x >= first && y >= first && x < first + code.size * scale && y < first + code.size * scale;
        const bool dark = inside && code.IsDark((x - first) / scale, (y - first) / scale);
        ASSERT_EQ(raster->Row(y)[static_cast<size_t>(x) * images::Raster::BytesPerPixel(raster->kind)],
                  dark ? 0 : 255)
            << size << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace brindle::qr
