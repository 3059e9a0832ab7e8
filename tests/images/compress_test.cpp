#include "images/compress.h"

#include <gtest/gtest.h>

#include "cli/numbers.h"
#include "image_fixtures.h"
#include "images/commands.h"
#include "images/picture.h"
#include "images/picture_encode.h"
#include "images/report_lines.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::FileExists;
using testing::ReadBytes;
using testing::TempDir;

cli::Captured compress(const std::vector<std::string>& args) { return testing::Run(kCompressImage, args); }

// A photo-like JPEG at the highest quality: plenty of room to shrink.
std::string bigJpeg(int w = 160, int h = 120) {
  Raster r = fixtures::Gradient(w, h);
  Raster n = fixtures::Noise(w, h);
  // Mixes three parts gradient with one part noise and skips every fourth byte, so alpha stays as
  // the gradient set it. The largest sum is (255 * 3 + 255) / 4 = 255, so the cast cannot wrap.
  for (size_t i = 0; i < r.pix.size(); i++)
    if (i % 4 != 3) r.pix[i] = static_cast<uint8_t>((r.pix[i] * 3 + n.pix[i]) / 4);
  return fixtures::Jpeg(r, 100);
}

// Builds the line expected for one written picture. width is the name column shared by the whole
// run, which is why tests with a single input pass that input's own length.
std::string line(const std::string& name, size_t width, int64_t before, int64_t after, const std::string& out,
                 const std::string& note = "") {
  std::string s = "\u2713 " + Pad(name, width) + "  " + SizeLine(before, after) + "  " + out;
  if (!note.empty()) s += "  (" + note + ")";
  return s + "\n";
}

TEST(Compress, JpegAtQualityEighty) {
  TempDir dir;
  std::string in = dir.Write("photo.JPG", bigJpeg());
  auto r = compress({in});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string out = dir / "photo-small.jpg";
  ASSERT_TRUE(FileExists(out));
  int64_t before = static_cast<int64_t>(ReadBytes(in).size());
  std::string bytes = ReadBytes(out);
  EXPECT_EQ(r.out, line(in, in.size(), before, static_cast<int64_t>(bytes.size()), "photo-small.jpg"));
  EXPECT_EQ(r.err, "");
  auto pic = Load(brindle::testing::PlainFiles(), in);
  ASSERT_TRUE(pic);
  EXPECT_EQ(bytes, *EncodeJPEG(pic->img, 80, ""));
}

TEST(Compress, LeavesSmallFilesAlone) {
  TempDir dir;
  std::string jpeg = fixtures::Jpeg(fixtures::Gradient(64, 48), 30);
  std::string in = dir.Write("small.jpg", jpeg);
  auto r = compress({in, "--max", "200KB"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "- " + in + "  already under 200 KB, left alone\n");
  // With -q the search runs anyway, but a result that is not smaller is not written.
  r = compress({in, "--max", "200KB", "-q", "60"});
  // Leaving a file alone counts as success, so the exit code stays 0 although nothing was written.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "- " + in + "  already as small as it goes at this setting, left alone\n");
  // Without --max: quality 80 is larger than this quality-30 file, so nothing is written either.
  r = compress({in});
  EXPECT_EQ(r.out, "- " + in + "  already as small as it goes at this setting, left alone\n");
  // After three runs the input is still the only file, so a rejected result leaves no output or
  // temporary file behind.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"small.jpg"});
}

TEST(Compress, SearchFindsTheHighestQualityThatFits) {
  Raster img = ToRGBA(fixtures::Noise(120, 90));
  int64_t max = 12 * 1024;
  // The false says that 80 was not asked for explicitly, so the search may go above it; the checks
  // below accept a q up to 100. The last 0 means no width was requested.
  auto got = CompressJPEG(img, "", 80, false, max, 0);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_LE(static_cast<int64_t>(got->bytes.size()), max);
  int q = 0;
  ASSERT_EQ(std::sscanf(got->note.c_str(), "quality %d", &q), 1) << got->note;
  EXPECT_EQ(got->bytes, *EncodeJPEG(img, q, ""));
  // At 100 there is no higher quality to compare with. Below that, q + 1 must overshoot the limit,
  // otherwise the search stopped too early.
  if (q < 100) {
    EXPECT_GT(static_cast<int64_t>(EncodeJPEG(img, q + 1, "")->size()), max);
  }
  // With -q the search stops at that quality.
  auto capped = CompressJPEG(img, "", 40, true, 1 << 30, 0);
  // The limit of 1 << 30 bytes is far above any size this picture can reach, so only the quality
  // cap can decide the result.
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->note, "quality 40");
}

TEST(Compress, NarrowsWhenTheLowestQualityDoesNotFit) {
  Raster img = ToRGBA(fixtures::Noise(200, 100));
  int64_t atLowest = static_cast<int64_t>(EncodeJPEG(img, 30, "")->size());
  // Two thirds of the size at quality 30 cannot be met at full width, which forces the narrowing
  // path.
  auto got = CompressJPEG(img, "", 80, false, atLowest * 2 / 3, 0);
  ASSERT_TRUE(got) << got.error().message();
  // 200 -> 180 -> 162 ... until it fits; the note names the quality and the width.
  int q = 0, w = 0;
  ASSERT_EQ(std::sscanf(got->note.c_str(), "quality %d, %d px wide", &q, &w), 2) << got->note;
  // Each step keeps nine tenths of the width, rounded down: 162 gives 145.8, so 145, and then 130.
  // Several steps are accepted because the one that fits depends on the encoder.
  EXPECT_TRUE(w == 180 || w == 162 || w == 145 || w == 130) << w;
  // The headers and tables of an ordinary JPEG already take more than 100 bytes, so narrowing
  // cannot help and the error path is reached.
  auto tiny = CompressJPEG(img, "", 80, false, 100, 0);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().message(), "cannot fit 100 B, even tiny");
}

TEST(Compress, CannotFitIsReportedPerInput) {
  TempDir dir;
  std::string a = dir.Write("a.jpg", bigJpeg()), b = dir.Write("b.jpg", bigJpeg(100, 80));
  auto r = compress({a, b, "--max", "100"});
  EXPECT_EQ(r.code, 1);
  // Both messages appear in input order, so a failure on the first picture does not stop the
  // second. The bare 100 is read as bytes.
  EXPECT_EQ(r.err, "brindle: " + a + ": cannot fit 100 B, even tiny\nbrindle: " + b +
                       ": cannot fit 100 B, even tiny\n");
  EXPECT_EQ(r.out, "");
}

TEST(Compress, WidthAlwaysWritesAndKeepsTheAspect) {
  TempDir dir;
  // A tiny file that becomes larger once re-encoded at 80 and narrowed: still written.
  std::string in = dir.Write("wide.jpg", fixtures::Jpeg(fixtures::Gradient(400, 300), 10));
  auto r = compress({in, "--width", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = Load(brindle::testing::PlainFiles(), dir / "wide-small.jpg");
  ASSERT_TRUE(out) << r.out;
  EXPECT_EQ(out->img.width, 100);
  EXPECT_EQ(out->img.height, 75);
  // Wider than the picture: no effect, so the usual "not smaller" rule applies.
  r = compress({in, "--width", "600", "-o", dir / "again.jpg"});
  EXPECT_EQ(r.out, "- " + in + "  already as small as it goes at this setting, left alone\n");
}

TEST(Compress, PngStaysLosslessWithItsTransparency) {
  TempDir dir;
  // Three colours with transparency, stored as full RGBA: the copy becomes a small palette PNG.
  Raster r3 = fixtures::Stripes(120, 80, {{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 255, 128}});
  std::string in = dir.Write("logo.png", fixtures::Png(r3));
  auto r = compress({in});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string out = dir / "logo-small.png";
  auto pic = Load(brindle::testing::PlainFiles(), out);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->img.kind, RasterKind::kPaletted);
  EXPECT_TRUE(pic->HasAlpha());
  Raster a = ToStraightRGBA(pic->img);
  EXPECT_EQ(a.pix, r3.pix);
  EXPECT_EQ(r.out, line(in, in.size(), static_cast<int64_t>(ReadBytes(in).size()),
                        static_cast<int64_t>(ReadBytes(out).size()), "logo-small.png"));
}

TEST(Compress, PngOverTheLimitIsWrittenButFails) {
  TempDir dir;
  Raster noise = fixtures::Noise(60, 60);
  // An input larger than the lossless result: the noise with a wasteful tEXt chunk after IHDR.
  std::string png = fixtures::Png(noise);
  // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (length 4, type 4, data
  // 13, CRC 4). The new chunk declares 0x1000 = 4096 data bytes; the 4 extra ones fill its CRC
  // field. The explicit length 8 is needed because the literal contains NULs.
  std::string padded =
      png.substr(0, 33) + std::string("\0\0\x10\0tEXt", 8) + std::string(4096 + 4, 'x') + png.substr(33);
  std::string in = dir.Write("noise.png", padded);
  auto r = compress({in, "--max", "1KB"});
  // The file is written because it is smaller than the input, yet the run fails because the limit
  // was missed. Stdout and stderr must both quote the same final size.
  EXPECT_EQ(r.code, 1);
  std::string out = dir / "noise-small.png";
  ASSERT_TRUE(FileExists(out));
  int64_t size = static_cast<int64_t>(ReadBytes(out).size());
  EXPECT_EQ(r.out, line(in, in.size(), static_cast<int64_t>(padded.size()), size, "noise-small.png"));
  EXPECT_EQ(r.err,
            "brindle: " + in + ": best lossless size is " + cli::FormatSize(size) +
                ", over the 1.00 KB you asked for; try brindle convert-image --to jpg and compress that\n");
}

TEST(Compress, OtherFormatsBecomeJpegWithNotes) {
  TempDir dir;
  // A grey ramp with a little grain: poor for LZW, easy for JPEG.
  Raster pal = Raster::Make(RasterKind::kPaletted, 200, 150);
  for (int i = 0; i < 256; i++) pal.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 255});
  Raster grain = fixtures::Noise(200, 150);
  // The raster has one byte per pixel and the noise four, hence 4 * x. The sum can pass 255 and
  // wrap: at the last pixel 199 + 74 + 4 = 277 is stored as 21.
  for (int y = 0; y < 150; y++)
    for (int x = 0; x < 200; x++) pal.Row(y)[x] = static_cast<uint8_t>(x + y / 2 + grain.Row(y)[4 * x] % 5);
  std::string gif = dir.Write("anim.gif", fixtures::Gif(pal));
  std::string bmp = dir.Write("scan.bmp", fixtures::Bmp(fixtures::Gradient(100, 80)));
  auto r = compress({gif, bmp});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(dir / "scan-small.jpg"));
  EXPECT_NE(r.out.find("  anim-small.jpg  (first frame only)\n"), std::string::npos) << r.out;
  r = compress({gif, "--max", "50KB", "-q", "90", "-o", dir / "out.jpg"});
  // Both notes share one pair of parentheses, the quality first. Passing -o also keeps this run
  // clear of the anim-small.jpg written above.
  EXPECT_NE(r.out.find("  (quality "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", first frame only)\n"), std::string::npos) << r.out;
}

TEST(Compress, TotalLineOnlyForTwoOrMoreWritten) {
  TempDir dir;
  std::string a = dir.Write("a.jpg", bigJpeg()), b = dir.Write("b.jpg", bigJpeg(120, 100));
  std::string missing = dir / "missing.jpg";
  auto r = compress({a, missing, b});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + missing + ": no such file or directory\n");
  int64_t ba = static_cast<int64_t>(ReadBytes(a).size()), bb = static_cast<int64_t>(ReadBytes(b).size());
  int64_t aa = static_cast<int64_t>(ReadBytes(dir / "a-small.jpg").size());
  int64_t ab = static_cast<int64_t>(ReadBytes(dir / "b-small.jpg").size());
  // The missing file has the longest path, and it sets the column width although it gets no line
  // of its own.
  size_t w = std::min(missing.size(), kMaxNameWidth);  // long names are not padded past the cap
  // The total sums only the two pictures that were written, before and after.
  EXPECT_EQ(r.out, line(a, w, ba, aa, "a-small.jpg") + line(b, w, bb, ab, "b-small.jpg") +
                       Pad("Total", w + 2) + " " + SizeLine(ba + bb, aa + ab) + "\n");
  // One written out of two given: no total. The existing outputs are refused without --force.
  r = compress({a, b, "-q", "70"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  r = compress({a, "--force"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.find("Total"), std::string::npos);
}

TEST(Compress, UsageErrors) {
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "give at least one picture to compress"},
      {{"x.jpg", "-q", "0"}, "--quality must be between 1 and 100"},
      {{"x.png", "--quality", "101"}, "--quality must be between 1 and 100"},
      {{"x.jpg", "--width", "-5"}, "--width must be a positive number of pixels"},
  };
  for (auto& c : cases) {
    auto r = compress(c.args);
    // Exit code 2 marks a usage error, while 1 means that an input failed. The named files do not
    // exist, so getting 2 shows that flags are checked before any file is opened.
    EXPECT_EQ(r.code, 2) << c.message;
    // rfind with position 0 is a starts-with test, so further text may follow the message.
    EXPECT_EQ(r.err.rfind(std::string("brindle: ") + c.message + "\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace brindle::images
