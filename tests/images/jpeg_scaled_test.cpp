#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image_fixtures.h"
#include "images/codecs.h"
#include "images/decode_scale.h"
#include "images/jpeg_segments.h"
#include "images/picture.h"
#include "images/scale.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

cli::Captured resize(const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, "resize", args);
}

// A photo-like 1600 x 1200 picture: smooth light, a red left part and fine diagonal texture.
Raster photo() {
  Raster r = Raster::Make(RasterKind::kRGB8, 1600, 1200);
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++) {
      uint8_t* p = r.Row(y) + 3 * x;
      int texture = ((x + y) / 3) % 2 ? 20 : 0;
      p[0] = static_cast<uint8_t>(x < 500 ? 230 : 40 + texture);
      p[1] = static_cast<uint8_t>(30 + y * 180 / 1200 + texture);
      p[2] = static_cast<uint8_t>(200 - x * 150 / 1600);
    }
  return r;
}

double psnr(const Raster& a, const Raster& b) {
  Raster sa = ToStraightRGBA(a), sb = ToStraightRGBA(b);
  EXPECT_EQ(sa.width, sb.width);
  EXPECT_EQ(sa.height, sb.height);
  if (sa.width != sb.width || sa.height != sb.height) return 0;
  double sum = 0;
  for (int y = 0; y < sa.height; y++)
    for (int x = 0; x < sa.width; x++)
      for (int k = 0; k < 3; k++) {
        double d = double(sa.Row(y)[4 * x + k]) - sb.Row(y)[4 * x + k];
        sum += d * d;
      }
  double mse = sum / (3.0 * sa.Pixels());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A binary PPM (P6, maxval 255) as RGB; an empty raster when it is not one.
Raster fromPPM(const std::string& ppm) {
  int w = 0, h = 0, maxval = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255 || w <= 0 ||
      h <= 0)
    return Raster{};
  size_t at = static_cast<size_t>(used) + 1;
  Raster r = Raster::Make(RasterKind::kRGB8, w, h);
  if (ppm.size() < at + r.pix.size()) return Raster{};
  std::memcpy(r.pix.data(), ppm.data() + at, r.pix.size());
  return r;
}

TEST(JpegScaled, ReductionLeavesTwiceTheTarget) {
  struct Case {
    int64_t w, h, tw, th;
    int denom;
  } cases[] = {
      {8000, 6000, 100, 75, 8},
      {8000, 6000, 500, 375, 8},
      {8000, 6000, 501, 375, 4},
      {8000, 6000, 500, 376, 4},
      {8000, 6000, 2000, 1500, 2},
      {8000, 6000, 2001, 1500, 1},
      {8000, 6000, 4000, 3000, 1},
      {8000, 6000, 9000, 7000, 1},
      {6000, 8000, 75, 100, 8},
      {7, 5, 1, 1, 4},
      {17, 16, 1, 1, 8},
      {1, 4000, 1, 100, 1},
      {0, 10, 1, 1, 1},
      {10, 10, 0, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JpegReduction(c.w, c.h, c.tw, c.th), c.denom)
        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
  EXPECT_FALSE(SwapsSides(1));
  EXPECT_FALSE(SwapsSides(4));
  EXPECT_TRUE(SwapsSides(5));
  EXPECT_TRUE(SwapsSides(8));
}

TEST(JpegScaled, DecodeSizesAndCutFiles) {
  std::string jpeg = fixtures::Jpeg(fixtures::Gradient(101, 37), 90);
  for (auto [denom, w, h] : {std::tuple{1, 101, 37}, std::tuple{2, 51, 19}, std::tuple{4, 26, 10},
                             std::tuple{8, 13, 5}, std::tuple{3, 101, 37}}) {
    auto img = DecodeJPEGScaled(jpeg, denom, CmykToRGB());
    ASSERT_TRUE(img) << denom;
    EXPECT_EQ(img->width, w) << denom;
    EXPECT_EQ(img->height, h) << denom;
  }
  // Progressive, grey and CMYK files reduce the same way, each keeping its own colours.
  auto flat = [](int, int, int k) { return static_cast<uint8_t>(k == 0 ? 200 : 60); };
  for (fixtures::LibJpegOptions o : {fixtures::LibJpegOptions{.width = 90, .height = 70, .progressive = true},
                                     fixtures::LibJpegOptions{.width = 90, .height = 70, .components = 1}}) {
    auto img = DecodeJPEGScaled(fixtures::LibJpeg(o, flat), 4, CmykToRGB());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 23);
    EXPECT_EQ(img->height, 18);
    EXPECT_NEAR(img->Row(9)[o.components == 1 ? 11 : 33], 200, 2);
  }
  auto cmyk = DecodeJPEGScaled(fixtures::CmykJpeg(40, 24,
                                                  [](int, int) {
                                                    return std::array<uint8_t, 4>{0, 255, 255, 0};
                                                  }),
                               8, CmykToRGB());
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->width, 5);
  EXPECT_EQ(cmyk->height, 3);
  EXPECT_NEAR(cmyk->Row(1)[3], 255, 3);  // full magenta and yellow: red
  EXPECT_NEAR(cmyk->Row(1)[4], 0, 3);
  EXPECT_FALSE(DecodeJPEGScaled(jpeg.substr(0, jpeg.size() / 2), 8, CmykToRGB()));
  EXPECT_FALSE(DecodeJPEGScaled("\xff\xd8", 8, CmykToRGB()));
}

TEST(JpegScaled, ReducedDecodeGivesWhatAFullDecodeWouldAndReadsBackEverywhere) {
  TempDir dir;
  const std::string jpeg = fixtures::Jpeg(photo(), 92);
  std::string in = dir.Write("big.jpg", jpeg);
  auto r = resize({in, "--width", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  1600 x 1200 → 100 x 75  "), std::string::npos) << r.out;
  std::string outPath = dir / "big-100x75.jpg";
  std::string out = ReadBytes(outPath);
  auto full = DecodeJPEG(jpeg);
  ASSERT_TRUE(full);
  Raster fromFull = ScaleRGBA(*full, 100, 75, ScaleOrder::kAuto, ScaleLight::kLinear);
  auto reduced = DecodeJPEGScaled(jpeg, 8, CmykToRGB());
  ASSERT_TRUE(reduced);
  Raster meant = ScaleRGBA(*reduced, 100, 75, ScaleOrder::kAuto, ScaleLight::kLinear);
  EXPECT_GT(psnr(meant, fromFull), 35);
  auto pic = LoadBytes("o", out);
  ASSERT_TRUE(pic);
  EXPECT_GT(psnr(pic->img, meant), 30);

  // Other decoders read the file as brindle does.
  for (const char* tool : {"djpeg", "convert"}) {
    if (!testing::HaveTool(tool)) {
#ifdef _WIN32
      continue;  // the Windows test run has no POSIX shell and no reference decoders
#else
      ADD_FAILURE() << tool << " is not installed (scripts/setup --test)";
      continue;
#endif
    }
    std::string cmd = std::string(tool) == "djpeg" ? "djpeg -ppm '" + outPath + "'"
                                                   : "/usr/bin/convert '" + outPath + "' -depth 8 ppm:-";
    Raster theirs = fromPPM(testing::Shell(cmd));
    ASSERT_EQ(theirs.width, 100) << tool;
    EXPECT_GT(psnr(theirs, pic->img), 45) << tool;
    EXPECT_GT(psnr(theirs, meant), 30) << tool;
  }
}

TEST(JpegScaled, CompressNarrowsThroughAReducedDecodeToo) {
  TempDir dir;
  const std::string jpeg = fixtures::Jpeg(photo(), 92);
  const std::string in = dir.Write("big.jpg", jpeg);
  auto r = testing::Run(kPictureCommands, "compress", {in, "--width", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto pic = Load(brindle::testing::PlainFiles(), dir / "big-small.jpg");
  ASSERT_TRUE(pic);
  auto full = DecodeJPEG(jpeg);
  ASSERT_TRUE(full);
  EXPECT_GT(psnr(pic->img, ScaleRGBA(*full, 100, 75, ScaleOrder::kAuto, ScaleLight::kLinear)), 30);
  // The height keeps the full size's aspect: 1190 x 100 / 1600 is 74.4, where the 200 x 149
  // of the reduced decode would give 74.5 and so 75.
  const std::string odd = dir.Write("odd.jpg", fixtures::Jpeg(fixtures::Gradient(1600, 1190), 90));
  ASSERT_EQ(JpegReduction(1600, 1190, 100, 74), 8);
  r = testing::Run(kPictureCommands, "compress", {odd, "--width", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto small = Load(brindle::testing::PlainFiles(), dir / "odd-small.jpg");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->img.width, 100);
  EXPECT_EQ(small->img.height, 74);
  // Turned photos reduce by their upright size.
  const std::string turned = dir.Write("turned.jpg", jpeg.substr(0, 2) + MinimalExif(6) + jpeg.substr(2));
  r = testing::Run(kPictureCommands, "compress", {turned, "--width", "150"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto up = Load(brindle::testing::PlainFiles(), dir / "turned-small.jpg");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->img.width, 150);
  EXPECT_EQ(up->img.height, 200);
  EXPECT_GT(ToStraightRGBA(up->img).Row(20)[4 * 75], 200);  // red on top
}

TEST(JpegScaled, TurnedPhotosReduceByTheirUprightTarget) {
  TempDir dir;
  // Stored 1600 x 1200 with orientation 6: upright 1200 x 1600, the red part on top.
  std::string jpeg = fixtures::Jpeg(photo(), 92);
  jpeg = jpeg.substr(0, 2) + MinimalExif(6) + jpeg.substr(2);
  std::string in = dir.Write("turned.jpg", jpeg);
  auto r = resize({in, "--width", "150"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  1200 x 1600 → 150 x 200  "), std::string::npos) << r.out;
  auto pic = Load(brindle::testing::PlainFiles(), dir / "turned-150x200.jpg");
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->img.width, 150);
  ASSERT_EQ(pic->img.height, 200);
  Raster up = ToStraightRGBA(pic->img);
  EXPECT_GT(up.Row(20)[4 * 75], 200);  // red on top
  EXPECT_LT(up.Row(180)[4 * 75], 90);  // not below
  // The tiniest result from a small JPEG.
  std::string small = dir.Write("small.jpg", fixtures::Jpeg(fixtures::Gradient(17, 16), 90));
  r = resize({small, "--width", "1", "--height", "1", "--exact"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  17 x 16 → 1 x 1  "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace brindle::images
