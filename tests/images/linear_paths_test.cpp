// Every command that scales a picture does it in linear light: a one-pixel black-and-white
// checkerboard halves to the grey of half the light (188 in sRGB, where averaging the stored
// values would give 128), and a half-transparent edge keeps its colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "cli/coding.h"
#include "image_fixtures.h"
#include "images/compress.h"
#include "images/linear_light.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::TempDir;

constexpr int kHalfLight = 188;  // the sRGB value of half the light of white

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

// 64 x 48: the checkerboard on the left, flat 188 on the right; with edge set, the bottom
// quarter is half-transparent white over fully transparent rows, as straight RGBA.
Raster board(bool edge) {
  Raster r = Raster::Make(edge ? RasterKind::kRGBA8 : RasterKind::kGrey8, 64, 48);
  const int n = edge ? 4 : 1;
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      uint8_t* p = r.Row(y) + n * x;
      Colour c = x < 32 ? (x + y) % 2 ? Colour{255, 255, 255, 255} : Colour{0, 0, 0, 255}
                        : Colour{kHalfLight, kHalfLight, kHalfLight, 255};
      if (edge && y >= 32) c = y < 40 ? Colour{255, 255, 255, 128} : Colour{0, 0, 0, 0};
      std::copy(c.begin(), c.begin() + n, p);
    }
  return r;
}

// The board with the transparent edge as 16-bit straight RGBA (each value widened).
Raster deepBoard() {
  const Raster b = board(true);
  Raster r = Raster::Make(RasterKind::kRGBA16, b.width, b.height);
  for (size_t i = 0; i < b.pix.size(); i++) r.pix[2 * i] = r.pix[2 * i + 1] = b.pix[i];
  return r;
}

// The grey JPEG of the board at the highest quality, written by libjpeg.
std::string boardJpeg() {
  const Raster b = board(false);
  fixtures::LibJpegOptions o{.width = b.width, .height = b.height, .components = 1, .quality = 100};
  return fixtures::LibJpeg(o, [&](int x, int y, int) { return b.Row(y)[x]; });
}

// The sRGB value of the mean light of a block of a straight-RGBA raster's first channel.
int meanLight(const Raster& s, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) sum += SrgbToLinear(s.Row(y)[4 * x] / 255.0);
  return static_cast<int>(LinearToSrgb(sum / ((x1 - x0) * (y1 - y0))) * 255 + 0.5);
}

// Checks a 32 x 24 result of the board: 188 all over its opaque part, and with edge, the
// half-transparent rows white at half alpha and no pixel that shows any colour darker than grey.
void expectHalfLight(const Raster& got, bool edge, const std::string& what) {
  ASSERT_EQ(got.width, 32) << what;
  ASSERT_EQ(got.height, 24) << what;
  const Raster s = ToStraightRGBA(got);
  const int opaqueRows = edge ? 14 : 24;  // two rows clear of the transparent part's reach
  int worst = 0;
  for (int y = 0; y < opaqueRows; y++)
    for (int x = 0; x < 32; x++)
      for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(s.Row(y)[4 * x + k] - kHalfLight));
  EXPECT_LE(worst, 2) << what;
  if (!edge) return;
  for (int x = 0; x < 32; x++) {
    EXPECT_NEAR(s.Row(17)[4 * x + 3], 128, 2) << what << " at " << x;
    EXPECT_GE(s.Row(17)[4 * x], 250) << what << " at " << x;
  }
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 32; x++) {
      const uint8_t* p = s.Row(y) + 4 * x;
      if (p[3] >= 16) {
        EXPECT_GE(*std::min_element(p, p + 3), 180) << what << " at " << x << "," << y;
      }
    }
}

TEST(LinearPaths, EveryScalingCommandHalvesTheBoardToHalfTheLight) {
  enum Input { kPng, kDeepPng, kJpeg };  // the PNGs have the transparent edge
  struct Case {
    const char* command;
    std::vector<std::string> flags;
    Input input;
    const char* written;
  } cases[] = {
      {"resize-image", {"--percent", "50"}, kPng, "in-32x24.png"},
      {"resize-image", {"--percent", "50"}, kDeepPng, "in-32x24.png"},
      {"resize-image", {"--width", "32"}, kJpeg, "in-32x24.jpg"},
      {"compress-image", {"--width", "32"}, kPng, "in-small.png"},
      {"compress-image", {"--width", "32"}, kDeepPng, "in-small.png"},
      {"compress-image", {"--width", "32"}, kJpeg, "in-small.jpg"},
      {"compress-image", {"--width", "32", "--max", "100KB"}, kJpeg, "in-small.jpg"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string in = c.input == kJpeg  ? dir.Write("in.jpg", boardJpeg())
                           : c.input == kPng ? dir.Write("in.png", fixtures::Png(board(true)))
                                             : dir.Write("in.png", fixtures::Png(deepBoard()));
    std::vector<std::string> args = {in};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(c.command, args);
    const std::string what =
        std::string(c.command) + " " + c.flags[1] + " of input " + std::to_string(c.input);
    ASSERT_EQ(r.code, 0) << what << ": " << r.err;
    auto out = Load(brindle::testing::PlainFiles(), dir / c.written);
    ASSERT_TRUE(out) << what << ": " << r.out;
    if (c.input == kDeepPng) {
      ASSERT_EQ(out->img.kind, RasterKind::kRGBA16) << what;
      // The checkerboard half: half the light is 48195 of 65535 (187.57 of 255).
      EXPECT_NEAR(cli::DecodeBE16(out->img.Row(5) + 8 * 5), 48195, 40) << what;
    }
    expectHalfLight(out->img, c.input != kJpeg, what);
  }
}

TEST(LinearPaths, NarrowingToFitKeepsTheLight) {
  // compress-image --max narrows by tenths when even the lowest quality is too large; at such
  // a step the board beats into a pattern, but its mean light stays that of the flat half.
  auto img = LoadBytes("in.jpg", boardJpeg());
  ASSERT_TRUE(img);
  const int64_t atLowest = static_cast<int64_t>(EncodeJPEG(img->img, 30, "")->size());
  auto got = CompressJPEG(img->img, "", 80, false, atLowest - 1, 0);
  ASSERT_TRUE(got) << got.error().message();
  int q = 0, w = 0;
  ASSERT_EQ(std::sscanf(got->note.c_str(), "quality %d, %d px wide", &q, &w), 2) << got->note;
  auto back = LoadBytes("out.jpg", got->bytes);
  ASSERT_TRUE(back);
  const Raster s = ToStraightRGBA(back->img);
  ASSERT_EQ(s.width, w);
  const int half = w / 2;
  EXPECT_NEAR(meanLight(s, 2, 2, half - 2, s.height - 2), kHalfLight, 2) << w << " wide";
  EXPECT_NEAR(meanLight(s, half + 2, 2, w - 2, s.height - 2), kHalfLight, 2) << w << " wide";
}

TEST(LinearPaths, ConvertKeepsEveryPixel) {
  // convert-image never scales: the board arrives pixel for pixel.
  TempDir dir;
  const Raster b = board(true);
  const std::string in = dir.Write("in.png", fixtures::Png(b));
  auto r = run("convert-image", {in, "--to", "png", "-o", dir / "out.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = Load(brindle::testing::PlainFiles(), dir / "out.png");
  ASSERT_TRUE(out);
  EXPECT_EQ(ToStraightRGBA(out->img).pix, ToStraightRGBA(b).pix);
}

}  // namespace
}  // namespace brindle::images
