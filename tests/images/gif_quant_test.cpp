#include "images/gif_quant.h"

#include <gtest/gtest.h>

#include <set>

#include "image_fixtures.h"
#include "images/picture.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

uint8_t expand5(int v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// n colours, each exactly the centre of its own 15-bit cell, in a w x h picture.
Raster cellColours(int n, int w, int h, uint8_t alpha = 255) {
  std::vector<Colour> colours;
  for (int i = 0; i < n; i++) {
    int r = (i * 7) % 32, g = (i / 32 * 5 + i) % 32, b = (i * 13 + 3) % 32;
    colours.push_back(Colour{expand5(r), expand5(g), expand5(b), alpha});
  }
  return fixtures::Stripes(w, h, colours);
}

std::set<uint32_t> cellsOf(const Raster& straight) {
  std::set<uint32_t> cells;
  for (size_t i = 0; i < straight.pix.size(); i += 4)
    if (straight.pix[i + 3] >= 128)
      cells.insert(uint32_t(straight.pix[i] >> 3) << 10 | uint32_t(straight.pix[i + 1] >> 3) << 5 |
                   straight.pix[i + 2] >> 3);
  return cells;
}

TEST(GifQuant, OneEntryPerCellWhenTheyFit) {
  for (int n : {1, 2, 37, 256}) {
    Raster straight = cellColours(n, n * 2, 3);
    ASSERT_EQ(cellsOf(straight).size(), static_cast<size_t>(n));
    Raster rgba = ToRGBA(straight);
    auto palette = MedianCut(rgba, false);
    ASSERT_EQ(palette.size(), static_cast<size_t>(n));
    std::set<uint32_t> got;
    for (const Colour& c : palette) {
      EXPECT_EQ(c[3], 255);
      got.insert(uint32_t(c[0] >> 3) << 10 | uint32_t(c[1] >> 3) << 5 | c[2] >> 3);
    }
    EXPECT_EQ(got, cellsOf(straight));
    // Exact colours leave no error to spread: every pixel gets its own colour back.
    Raster out = DitherTo(rgba, palette, false);
    EXPECT_EQ(ToStraightRGBA(out).pix, straight.pix) << n;
  }
}

TEST(GifQuant, TransparentPicturesReserveEntryZero) {
  Raster straight = cellColours(255, 255, 2);
  // The second row: half transparent pixels on each side of the threshold.
  for (int x = 0; x < 255; x++) straight.Row(1)[4 * x + 3] = x % 2 ? 127 : 128;
  Raster rgba = ToRGBA(straight);
  auto palette = MedianCut(rgba, true);
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[0], (Colour{0, 0, 0, 0}));
  Raster out = DitherTo(rgba, palette, true);
  for (int x = 0; x < 255; x++) {
    EXPECT_NE(out.Row(0)[x], 0) << x;
    if (x % 2) {
      EXPECT_EQ(out.Row(1)[x], 0) << x;
    } else {
      EXPECT_NE(out.Row(1)[x], 0) << x;
    }
  }
  // More cells than entries: capped at 255 colours after the transparent one.
  Raster many = cellColours(700, 700, 1);
  many.Row(0)[3] = 0;
  EXPECT_EQ(MedianCut(ToRGBA(many), true).size(), 256u);
  EXPECT_EQ(MedianCut(ToRGBA(cellColours(700, 700, 1)), false).size(), 256u);
}

TEST(GifQuant, EmptyAndInvisiblePictures) {
  Raster invisible = cellColours(3, 4, 4, 10);
  auto palette = MedianCut(ToRGBA(invisible), true);
  EXPECT_EQ(palette, (std::vector<Colour>{{0, 0, 0, 0}}));
  Raster out = DitherTo(ToRGBA(invisible), palette, true);
  for (uint8_t v : out.pix) EXPECT_EQ(v, 0);
  EXPECT_EQ(MedianCut(Raster::Make(RasterKind::kRGBAP8, 0, 0), false), (std::vector<Colour>{{0, 0, 0, 255}}));
}

TEST(GifQuant, WidestChannelPrefersEarlierOnTies) {
  auto key = [](int r, int g, int b) { return Bin{static_cast<uint16_t>(r << 10 | g << 5 | b), 1}; };
  std::vector<Bin> a = {key(0, 0, 0), key(5, 5, 5)};
  EXPECT_EQ(WidestChannel(a), 0);
  std::vector<Bin> b = {key(3, 0, 9), key(4, 9, 0)};
  EXPECT_EQ(WidestChannel(b), 1);
  std::vector<Bin> c = {key(1, 1, 0), key(1, 2, 31)};
  EXPECT_EQ(WidestChannel(c), 2);
}

TEST(GifQuant, MedianSplitsByPixelCount) {
  // 257 cells: one split too many for 256 boxes, so exactly one box keeps two bins. The box with
  // the most pixels is always split first, so the heavy cells each get an entry of their own.
  Raster straight = cellColours(257, 257 + 400, 1);
  // Make the first colour heavy: 400 extra pixels of it.
  for (int x = 257; x < 657; x++) std::memcpy(straight.Row(0) + 4 * x, straight.Row(0), 4);
  auto palette = MedianCut(ToRGBA(straight), false);
  ASSERT_EQ(palette.size(), 256u);
  bool heavyExact = false;
  for (const Colour& c : palette)
    heavyExact |= c[0] == straight.pix[0] && c[1] == straight.pix[1] && c[2] == straight.pix[2];
  EXPECT_TRUE(heavyExact);
}

TEST(GifQuant, DitheringSpreadsTheError) {
  // A flat grey between two palette entries comes out as a mix of both, averaging the grey.
  Raster grey = fixtures::Stripes(64, 64, {{100, 100, 100, 255}});
  std::vector<Colour> palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  Raster out = DitherTo(ToRGBA(grey), palette, false);
  double sum = 0;
  for (uint8_t v : out.pix) sum += v ? 255 : 0;
  EXPECT_NEAR(sum / out.pix.size(), 100, 3);
}

TEST(GifQuant, GifFilesReadBackEverywhere) {
  SKIP_WITHOUT_POSIX("a POSIX shell and gifsicle, ImageMagick");
  testing::TempDir dir;
  Raster clear = fixtures::Gradient(80, 60, true);
  auto gif = EncodeGIF(clear);
  ASSERT_TRUE(gif) << gif.error().message();
  auto back = LoadBytes("g.gif", *gif);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->img.kind, RasterKind::kPaletted);
  EXPECT_LE(back->img.palette.size(), 256u);
  EXPECT_EQ(back->img.palette[0][3], 0);
  std::string path = dir.Write("g.gif", *gif);

  auto two = EncodeGIF(fixtures::Stripes(10, 10, {{255, 0, 0, 255}, {0, 0, 255, 255}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->find("\x21\xF9"), std::string::npos);  // no graphics control: nothing transparent
  auto twoBack = LoadBytes("t.gif", *two);
  ASSERT_TRUE(twoBack);
  EXPECT_EQ(twoBack->img.palette.size(), 2u);
  std::string twoPath = dir.Write("two.gif", *two);

  if (testing::HaveTool("gifsicle")) {
    int code = 0;
    std::string info = testing::Shell("gifsicle --info " + path + " 2>&1", &code);
    EXPECT_EQ(code, 0) << info;
    EXPECT_NE(info.find("logical screen 80x60"), std::string::npos) << info;
    EXPECT_NE(info.find("transparent 0"), std::string::npos) << info;
    info = testing::Shell("gifsicle --info " + twoPath + " 2>&1", &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(info.find("global color table [2]"), std::string::npos) << info;
    EXPECT_EQ(info.find("transparent"), std::string::npos) << info;
  }
  if (access("/usr/bin/convert", X_OK) == 0) {
    int code = 0;
    std::string id = testing::Shell("/usr/bin/convert " + path + " -format '%w %h %A' info: 2>&1", &code);
    EXPECT_EQ(code, 0) << id;
    EXPECT_EQ(id.substr(0, 6), "80 60 ") << id;
  }
}

}  // namespace
}  // namespace brindle::images
