#include <gtest/gtest.h>

#include <cmath>

#include "image_fixtures.h"
#include "images/codecs.h"
#include "images/gif_quant.h"
#include "images/picture.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

// A flat logo of n colours in blocks (#ff8800 among them), optionally with a transparent border.
Raster logo(int n, bool transparent) {
  Raster r = Raster::Make(RasterKind::kRGBA8, 120, 90);
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      uint8_t* p = r.Row(y) + 4 * x;
      // Blocks of 2 x 2 pixels, 60 to a row and 45 rows, so 2700 blocks cycle through the n
      // colours and each one appears, even for n = 300.
      int i = (x / 2 + (y / 2) * 60) % n;
      // 37 is odd, so i * 37 % 256 differs for all i below 256. From 256 on the blue value tells
      // colours apart: 1 gives (37, 91, 1) and 257 gives (37, 91, 101). The orange has blue 0,
      // which no other colour has.
      Colour c = i == 0
                     ? Colour{0xff, 0x88, 0x00, 255}
                     : Colour{uint8_t(i * 37 % 256), uint8_t(i * 91 % 256), uint8_t(i / 256 * 100 + 1), 255};
      if (transparent && (x < 4 || y < 4)) c = Colour{0, 0, 0, 0};
      std::memcpy(p, c.data(), 4);
    }
  return r;
}

TEST(GifExact, FewColoursAreKeptExactly) {
  TempDir dir;
  for (bool transparent : {false, true}) {
    for (int n : {2, 43, transparent ? 255 : 256}) {
      Raster pic = logo(n, transparent);
      std::string in = dir.Write("logo.png", fixtures::Png(pic));
      auto r = run("convert-image", {in, "--to", "gif", "--force"});
      ASSERT_EQ(r.code, 0) << r.err;
      auto gif = Load(brindle::testing::PlainFiles(), dir / "logo.gif");
      ASSERT_TRUE(gif);
      EXPECT_EQ(gif->HasAlpha(), transparent);
      Raster got = ToStraightRGBA(gif->img);
      ASSERT_EQ(got.pix.size(), pic.pix.size());
      size_t wrong = 0;
      for (size_t i = 0; i < got.pix.size(); i += 4) {
        bool clear = pic.pix[i + 3] == 0;
        if (clear ? got.pix[i + 3] != 0 : std::memcmp(&got.pix[i], &pic.pix[i], 4) != 0) wrong++;
      }
      EXPECT_EQ(wrong, 0u) << n << " colours, transparent " << transparent;
    }
  }
}

TEST(GifExact, TooManyColoursFallBackToTheQuantiser) {
  EXPECT_TRUE(ExactPalette(CopyToRGBA(logo(256, false)), false));
  EXPECT_FALSE(ExactPalette(CopyToRGBA(logo(256, true)), true));  // 256 colours and the clear entry
  for (int n : {257, 300}) {
    Raster pic = logo(n, false);
    EXPECT_FALSE(ExactPalette(CopyToRGBA(pic), false)) << n;
    auto gif = EncodeGIF(pic);
    ASSERT_TRUE(gif);
    auto back = LoadBytes("q.gif", *gif);
    ASSERT_TRUE(back);
    EXPECT_LE(back->img.palette.size(), 256u);
    // One colour too many costs little: the colours stay within a level or two of their own.
    Raster got = ToStraightRGBA(back->img);
    ASSERT_EQ(got.pix.size(), pic.pix.size());
    double squares = 0;
    for (size_t i = 0; i < got.pix.size(); i += 4)
      for (int k = 0; k < 3; k++) squares += std::pow(int(got.pix[i + k]) - int(pic.pix[i + k]), 2);
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (got.pix.size() / 4 * 3)));
    EXPECT_GT(psnr, 40) << n;
  }
}

TEST(GifExact, FrameIsPlacedOnTheLogicalScreen) {
  // A 100 x 80 frame at (50, 40) on a 300 x 200 screen: the written frame is patched into place.
  Raster frame = Raster::Make(RasterKind::kPaletted, 100, 80);
  frame.palette = {{10, 20, 30, 255}, {200, 100, 0, 255}};
  std::fill(frame.pix.begin(), frame.pix.end(), 1);
  std::string gif = fixtures::Gif(frame);
  // 13 + 2 * 3 = 19. The check guards the patches below, which would hit the wrong bytes if
  // anything stood before the frame.
  ASSERT_EQ(gif[19], ',');  // 13-byte header and screen, 2-colour table, then the frame
  // GIF stores 16-bit values low byte first: 300 becomes 44, 1.
  auto put16 = [](std::string& s, size_t at, int v) {
    s[at] = char(v & 255);
    s[at + 1] = char(v >> 8);
  };
  // Offsets 6 and 8 hold the screen's width and height; 20 and 22 hold the frame's left and top,
  // right after the comma.
  put16(gif, 6, 300);
  put16(gif, 8, 200);
  put16(gif, 20, 50);
  put16(gif, 22, 40);
  auto pic = LoadBytes("offset.gif", gif);
  ASSERT_TRUE(pic) << pic.error().message();
  ASSERT_EQ(pic->img.width, 300);
  ASSERT_EQ(pic->img.height, 200);
  Raster s = ToStraightRGBA(pic->img);
  auto at = [&](int x, int y) {
    return Colour{s.Row(y)[4 * x], s.Row(y)[4 * x + 1], s.Row(y)[4 * x + 2], s.Row(y)[4 * x + 3]};
  };
  EXPECT_EQ(at(50, 40), (Colour{200, 100, 0, 255}));
  // The last pixel of the frame: 50 + 100 - 1 = 149 and 40 + 80 - 1 = 119. The points at x 49 and
  // 150 lie just outside and must be clear.
  EXPECT_EQ(at(149, 119), (Colour{200, 100, 0, 255}));
  EXPECT_EQ(at(49, 40)[3], 0);
  EXPECT_EQ(at(150, 119)[3], 0);
  EXPECT_EQ(at(0, 0)[3], 0);

  // A full 256-colour palette leaves no free entry: the screen becomes RGBA instead.
  Raster full = Raster::Make(RasterKind::kPaletted, 16, 16);
  // The 256 pixels of the 16 x 16 frame use each index once, so no entry can be reused for the
  // clear area.
  for (int i = 0; i < 256; i++) {
    full.palette.push_back(Colour{uint8_t(i), uint8_t(255 - i), 7, 255});
    full.pix[size_t(i)] = uint8_t(i);
  }
  std::string big = fixtures::Gif(full);
  size_t desc = 13 + 3 * 256;
  ASSERT_EQ(big[desc], ',');
  put16(big, 6, 20);
  // The frame starts at x = 4 on a screen 20 wide, so it fills columns 4 to 19 and leaves four
  // clear columns on the left.
  put16(big, desc + 1, 4);
  auto wide = LoadBytes("full.gif", big);
  ASSERT_TRUE(wide) << wide.error().message();
  ASSERT_EQ(wide->img.width, 20);
  Raster w = ToStraightRGBA(wide->img);
  EXPECT_EQ(w.Row(0)[3], 0);
  // The frame's first pixel has index 0, whose green is 255 - 0. The last one, at column 19 of row
  // 15, has index 255 and so red 255.
  EXPECT_EQ(w.Row(0)[4 * 4 + 1], 255);
  EXPECT_EQ(w.Row(15)[4 * 19 + 0], 255);

  // A tiny frame on a vast screen is refused rather than filled out to 250 million pixels.
  std::string vast = fixtures::Gif(frame);
  // 65535 x 3800 is about 249 million pixels, against 8000 in the frame.
  put16(vast, 6, 65535);
  put16(vast, 8, 3800);
  auto refused = LoadBytes("vast.gif", vast);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "vast.gif is damaged: gif: the first frame covers too little of its 65535 x 3800 screen");
}

TEST(GifExact, AnimationIsNamedAsFirstFrameOnly) {
  TempDir dir;
  Raster first = Raster::Make(RasterKind::kPaletted, 8, 8), second = first;
  first.palette = second.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  std::fill(second.pix.begin(), second.pix.end(), 1);
  std::string a = fixtures::Gif(first), b = fixtures::Gif(second);
  // Drops the trailer of a and the first 19 bytes of b (header, screen, two-colour table), so the
  // second frame follows the first directly.
  std::string anim = a.substr(0, a.size() - 1) + b.substr(6 + 7 + 6);
  EXPECT_TRUE(GIFHasMoreFrames(anim));
  EXPECT_FALSE(GIFHasMoreFrames(a));
  EXPECT_FALSE(GIFHasMoreFrames(anim.substr(0, a.size() - 3)));  // cut inside the first frame
  std::string in = dir.Write("anim.gif", anim), still = dir.Write("still.gif", a);
  auto r = run("resize-image", {in, still, "--width", "4"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = testing::SplitLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("anim-4x4.png  (first frame only)"), std::string::npos) << r.out;
  // The still picture goes through the same run and must not get the note, so the note depends on
  // the file and not on the format.
  EXPECT_EQ(lines[1].find("first frame"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace brindle::images
