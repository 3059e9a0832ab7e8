#include "images/resize.h"

#include <gtest/gtest.h>

#include "cli/numbers.h"
#include "image_fixtures.h"
#include "images/commands.h"
#include "images/jpeg_segments.h"
#include "images/picture.h"
#include "images/scale.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::FileExists;
using testing::ReadBytes;
using testing::TempDir;

cli::Captured resize(const std::vector<std::string>& args) { return testing::Run(kResizeImage, args); }

TEST(Resize, TargetSizes) {
  struct {
    // W and H are the sizes asked for, 0 where none is given, and p is the percentage, 0 when
    // unused; nw and nh are the expected result. With both sizes and no exact flag the picture is
    // fitted inside the box: 1000 x 500 into 512 x 512 scales by 0.512 and gives 512 x 256.
    int64_t w, h, W, H;
    bool exact;
    double p;
    int64_t nw, nh;
  } cases[] = {
      {4000, 3000, 1200, 0, false, 0, 1200, 900},
      {4000, 3000, 0, 1200, false, 0, 1600, 1200},
      {1000, 500, 512, 512, false, 0, 512, 256},
      {1000, 500, 512, 512, true, 0, 512, 512},
      {1001, 999, 0, 0, false, 33.3, 333, 333},  // 333.33 and 332.67
      {50, 50, 0, 0, false, 0.01, 1, 1},
      {3, 1, 0, 0, false, 50, 2, 1},  // 1.5 goes away from zero
      {100, 10, 0, 0, false, 300, 300, 30},
      {10, 1000, 50, 0, false, 0, 50, 5000},  // one-sided sizes also enlarge
      {1000, 1, 10, 0, false, 0, 10, 1},      // never below one pixel
  };
  for (auto& c : cases) {
    Size s = TargetSize(c.w, c.h, c.W, c.H, c.exact, c.p);
    EXPECT_EQ(s.width, c.nw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.nh) << c.w << "x" << c.h;
  }
}

TEST(Resize, PercentOfAnOddSizedPng) {
  TempDir dir;
  Raster src = Raster::Make(RasterKind::kGrey8, 1001, 999);
  for (int y = 0; y < 999; y++)
    for (int x = 0; x < 1001; x++) src.Row(y)[x] = static_cast<uint8_t>((x * 7 + y * 3) / 16);
  std::string in = dir.Write("odd.png", fixtures::Png(src));
  auto r = resize({in, "--percent", "33.3"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string out = dir / "odd-333x333.png";
  ASSERT_TRUE(FileExists(out));
  EXPECT_EQ(r.out, "\u2713 " + in + "  1001 x 999 → 333 x 333  " +
                       cli::FormatSize(static_cast<int64_t>(ReadBytes(out).size())) + "  odd-333x333.png\n");
  auto pic = Load(brindle::testing::PlainFiles(), out);
  ASSERT_TRUE(pic);
  // Lossless output: exactly the scaler's pixels, scaled in linear light.
  EXPECT_EQ(ToStraightRGBA(pic->img).pix,
            ToStraightRGBA(ScaleRGBA(src, 333, 333, ScaleOrder::kAuto, ScaleLight::kLinear)).pix);

  r = resize({in, "--percent", "0.01", "-o", dir / "tiny.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto tiny = Load(brindle::testing::PlainFiles(), dir / "tiny.png");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->img.width, 1);
  EXPECT_EQ(tiny->img.height, 1);
}

TEST(Resize, TooLargeFailsForThatPictureOnly) {
  TempDir dir;
  std::string wide = dir.Write("wide.png", fixtures::Png(fixtures::Gradient(400, 2)));
  std::string small = dir.Write("small.png", fixtures::Png(fixtures::Gradient(2, 2)));
  // A hundredfold enlargement: 400 x 2 becomes 40000 x 200 and is refused, 2 x 2 becomes 200 x 200
  // and is made. The refused picture comes first, so the second file shows that the run went on.
  auto r = resize({wide, small, "--percent", "10000"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + wide + ": 40000 x 200 pixels is more than brindle will make\n");
  EXPECT_TRUE(FileExists(dir / "small-200x200.png"));
  // The height follows from the square source, so the message names the computed 40000 x 40000,
  // not just the width given.
  r = resize({small, "--width", "40000"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + small + ": 40000 x 40000 pixels is more than brindle will make\n");
  r = resize({small, "--width", "20000", "--height", "20000", "--exact"});
  EXPECT_EQ(r.err, "brindle: " + small + ": 20000 x 20000 pixels is more than brindle will make\n");
}

TEST(Resize, JpegStaysJpegWithItsProfileAndTurnsUpright) {
  TempDir dir;
  // Stored 40 x 20, left half red, right half blue, EXIF orientation 6 and a colour profile.
  Raster stored = Raster::Make(RasterKind::kRGBA8, 40, 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++)
      std::memcpy(stored.Row(y) + 4 * x, (x < 20 ? Colour{255, 0, 0, 255} : Colour{0, 0, 255, 255}).data(),
                  4);
  std::string icc = fixtures::AdobeRGBProfile();
  std::string jpeg = fixtures::Jpeg(stored, 95);
  // The EXIF segment goes in right after the two-byte start-of-image marker, ahead of the other
  // segments.
  jpeg = WithICC(jpeg.substr(0, 2) + MinimalExif(6) + jpeg.substr(2), icc);
  std::string in = dir.Write("photo.JPG", jpeg);
  auto r = resize({in, "--height", "80"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Orientation 6 turns the stored 40 x 20 into 20 x 40 before the size is worked out, so height
  // 80 doubles the upright picture to 40 x 80.
  EXPECT_NE(r.out.find("  20 x 40 → 40 x 80  "), std::string::npos) << r.out;
  std::string out = ReadBytes(dir / "photo-40x80.jpg");
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(out, info));
  EXPECT_EQ(info.icc, icc);
  // The pixels are already turned. An orientation tag carried over would make viewers turn them a
  // second time.
  EXPECT_FALSE(info.exif.has_value());
  EXPECT_EQ(info.orientation, 0);
  auto pic = LoadBytes("o", out);
  ASSERT_TRUE(pic);
  // Turned clockwise: the red left half is now on top.
  Raster s = ToStraightRGBA(pic->img);
  // Column 20 is the middle; rows 5 and 75 lie well inside the two halves of 80 rows. The bound of
  // 200 leaves room for JPEG loss.
  EXPECT_GT(s.Row(5)[4 * 20], 200);
  EXPECT_GT(s.Row(75)[4 * 20 + 2], 200);
}

TEST(Resize, EverythingElseBecomesPng) {
  TempDir dir;
  Raster clear = fixtures::Gradient(60, 40, true);
  std::string png = dir.Write("clear.png", fixtures::Png(clear));
  std::string tif = dir.Write("scan.tif", fixtures::Tiff(fixtures::Gradient(60, 40)));
  std::string webp = dir.Write("pic.webp", fixtures::Webp(clear));
  auto r = resize({png, tif, webp, "--width", "30"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (std::string name : {"clear-30x20.png", "scan-30x20.png", "pic-30x20.png"}) {
    auto pic = Load(brindle::testing::PlainFiles(), dir / name);
    ASSERT_TRUE(pic) << name;
    EXPECT_EQ(pic->format, PictureFormat::kPNG);
    EXPECT_EQ(pic->HasAlpha(), name != "scan-30x20.png") << name;
  }
}

TEST(Resize, UsageErrors) {
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--width", "10"}, "give at least one picture to resize"},
      {{"a.png", "--width", "-1"}, "sizes must be positive numbers"},
      {{"a.png", "--percent", "-5"}, "sizes must be positive numbers"},
      {{"a.png", "--percent", "nan"}, "sizes must be positive numbers"},
      {{"a.png", "--percent", "inf"}, "sizes must be positive numbers"},
      {{"a.png", "--percent", "50", "--width", "100"},
       "use --percent on its own, or --width and/or --height"},
      {{"a.png"}, "say the new size with --width, --height or --percent"},
      {{"a.png", "--exact", "--width", "100"}, "--exact needs both --width and --height"},
      {{"a.png", "--width", "100", "-q", "0"}, "--quality must be between 1 and 100"},
  };
  for (auto& c : cases) {
    // The test does not create a.png, so wrong options have to be reported before a missing input
    // is.
    auto r = resize(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    // A match at position 0 is a starts-with test; more text may follow the first line.
    EXPECT_EQ(r.err.rfind(std::string("brindle: ") + c.message + "\n", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace brindle::images
