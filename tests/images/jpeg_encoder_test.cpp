// brindle's JPEG encoder: what it writes is standard JPEG that djpeg, ImageMagick and our own
// decoder read back to the pixels it was given, within the encoder's tolerance; the trellis's
// choices; and the size search that uses it.
#include "images/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "images/codecs.h"
#include "images/compress.h"
#include "images/jpeg_segments.h"
#include "images/jpeg_trellis.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::HaveTool;
using testing::Shell;
using testing::TempDir;

// A photo-like picture: soft colour gradients under a fine grain.
Raster grainyPhoto(int w, int h) {
  Raster r = Raster::Make(RasterKind::kRGB8, w, h);
  uint32_t seed = 7;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = r.Row(y) + 3 * x;
      const double base[3] = {120 + 80 * std::sin(x * 0.05), 100 + 60 * std::cos(y * 0.07),
                              90 + 50 * std::sin((x + y) * 0.03)};
      for (int c = 0; c < 3; c++) {
        seed = seed * 1103515245u + 12345u;
        p[c] = uint8_t(std::clamp(base[c] + double(int(seed >> 28) - 8) * 0.5, 0.0, 255.0));
      }
    }
  return r;
}

// A graphic: a flat page with coloured panels, one-pixel rules and blocks of "text" strokes.
Raster flatGraphic(int w, int h) {
  Raster r = Raster::Make(RasterKind::kRGB8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = r.Row(y) + 3 * x;
      uint8_t c[3] = {245, 245, 245};
      if (y < h / 8) c[0] = 30, c[1] = 60, c[2] = 200;                            // title bar
      if (x > w / 2 && y > h / 3 && y < h / 2) c[0] = 220, c[1] = 40, c[2] = 40;  // a red panel
      if (y % 12 == 0) c[0] = c[1] = c[2] = 180;                                  // rules
      if (y > h / 8 && y % 12 > 3 && y % 12 < 9 && (x / 3) % 4 != 0 && x < w / 2)
        c[0] = c[1] = c[2] = 20;  // "text"
      std::copy(c, c + 3, p);
    }
  return r;
}

Raster greyRamp(int w, int h) {
  Raster r = Raster::Make(RasterKind::kGrey8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) r.Row(y)[x] = uint8_t((x * 7 + y * 3) % 256);
  return r;
}

// Samples as three channels (grey repeated), whatever the raster's kind.
std::vector<uint8_t> rgbOf(const Raster& img) {
  std::vector<uint8_t> out;
  const size_t bpp = Raster::BytesPerPixel(img.kind);
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      const uint8_t* p = img.Row(y) + size_t(x) * bpp;
      for (int c = 0; c < 3; c++) out.push_back(bpp == 1 ? p[0] : p[c]);
    }
  return out;
}

struct Difference {
  double mean = 0;
  int largest = 0;
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return {1e9, 255};
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) {
    const int e = std::abs(int(a[i]) - int(b[i]));
    sum += e;
    d.largest = std::max(d.largest, e);
  }
  d.mean = sum / double(a.size());
  return d;
}

// What a reference tool decodes the file to, as raw RGB.
std::vector<uint8_t> decodedBy(const std::string& command) {
  const std::string raw = Shell(command);
  return {raw.begin(), raw.end()};
}

// The frame header's marker and each component's sampling byte.
struct Frame {
  int marker = 0;
  int precision = 0;
  std::vector<int> sampling;
};

Frame frameOf(const std::string& jpeg) {
  Frame f;
  auto layout = JpegSegments(jpeg);
  if (!layout) return f;
  for (const Seg& s : layout->segs) {
    if (s.marker < 0xC0 || s.marker > 0xCF || s.marker == 0xC4 || s.marker == 0xC8 || s.marker == 0xCC)
      continue;
    std::string_view p = s.Payload(jpeg);
    f.marker = s.marker;
    f.precision = uint8_t(p[0]);
    for (size_t i = 0; i < uint8_t(p[5]); i++) f.sampling.push_back(uint8_t(p[7 + 3 * i]));
  }
  return f;
}

// The encoder's tolerance at quality 90, against the pixels it was given: a mean error per
// sample within `mean` (2 for clean pictures, 3 where grain or a steep colour ramp is partly
// dropped by design) and no sample further off than `largest` (chroma at half resolution blurs
// coloured edges, so 4:2:0 of a graphic is allowed more).
struct Case {
  const char* name;
  Raster img;
  ChromaSampling chroma;
  double mean;
  int largest;
};

TEST(JpegEncoder, DecodersReadBackWhatWasMeant) {
  const std::vector<Case> cases = {
      {"photo 4:2:0", grainyPhoto(96, 64), ChromaSampling::k420, 3.0, 24},
      {"photo 4:4:4", grainyPhoto(96, 64), ChromaSampling::k444, 3.0, 24},
      {"graphic 4:4:4", flatGraphic(120, 80), ChromaSampling::k444, 2.0, 64},
      {"graphic 4:2:0", flatGraphic(120, 80), ChromaSampling::k420, 4.0, 160},
      {"grey", greyRamp(40, 24), ChromaSampling::k420, 2.0, 24},
      {"1x1", grainyPhoto(1, 1), ChromaSampling::k420, 2.0, 8},
      {"17x9 4:2:0", grainyPhoto(17, 9), ChromaSampling::k420, 2.0, 24},
      {"17x9 4:4:4", flatGraphic(17, 9), ChromaSampling::k444, 2.0, 64},
      {"9x17 RGBA", fixtures::Gradient(9, 17), ChromaSampling::k420, 3.0, 24},
  };
  const bool tools = HaveTool("djpeg") && HaveTool("convert");
  if (!tools) GTEST_LOG_(WARNING) << "djpeg or ImageMagick missing: only our own decoder reads back";
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto jpeg = EncodeJPEGStage(c.img, 90, c.chroma);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    // Standard JPEG: progressive Huffman-coded 8-bit frames, which every viewer reads.
    const Frame f = frameOf(*jpeg);
    EXPECT_EQ(f.marker, 0xC2);
    EXPECT_EQ(f.precision, 8);
    const bool grey = c.img.kind == RasterKind::kGrey8;
    const std::vector<int> sampling = grey                               ? std::vector<int>{0x11}
                                      : c.chroma == ChromaSampling::k420 ? std::vector<int>{0x22, 0x11, 0x11}
                                                                         : std::vector<int>{0x11, 0x11, 0x11};
    EXPECT_EQ(f.sampling, sampling);

    const std::vector<uint8_t> meant = rgbOf(c.img);
    auto ours = DecodeJPEG(*jpeg);
    ASSERT_TRUE(ours) << ours.error().message();
    ASSERT_EQ(ours->width, c.img.width);
    ASSERT_EQ(ours->height, c.img.height);
    std::vector<std::vector<uint8_t>> decoded = {rgbOf(*ours)};
    if (tools) {
      const std::string path = dir.Write(std::string(c.name).substr(0, 4) + ".jpg", *jpeg);
      // djpeg checks the stream strictly and says so on standard error, which fails the pipe.
      decoded.push_back(decodedBy("djpeg -rgb -strict " + path + " | convert ppm:- -depth 8 rgb:-"));
      decoded.push_back(decodedBy("convert " + path + " -depth 8 rgb:-"));
    }
    for (size_t i = 0; i < decoded.size(); i++) {
      SCOPED_TRACE(i == 0 ? "our decoder" : i == 1 ? "djpeg" : "ImageMagick");
      const Difference d = compare(meant, decoded[i]);
      EXPECT_LE(d.mean, c.mean);
      EXPECT_LE(d.largest, c.largest);
    }
  }
}

TEST(JpegEncoder, QualityOrdersSizeAndError) {
  const Raster photo = grainyPhoto(128, 96);
  const std::vector<uint8_t> meant = rgbOf(photo);
  size_t lastSize = 0;
  double lastError = 1e9;
  for (int q : {10, 30, 50, 70, 80, 90, 100}) {
    SCOPED_TRACE(q);
    auto jpeg = EncodeJPEGStage(photo, q, ChromaSampling::k444);
    ASSERT_TRUE(jpeg);
    auto back = DecodeJPEG(*jpeg);
    ASSERT_TRUE(back);
    const double error = compare(meant, rgbOf(*back)).mean;
    EXPECT_GT(jpeg->size(), lastSize);
    EXPECT_LT(error, lastError);
    lastSize = jpeg->size();
    lastError = error;
  }
  EXPECT_LT(lastError, 1.0);  // quality 100: all steps 1, nothing dropped
}

TEST(JpegEncoder, RefusesWhatJpegCannotHold) {
  EXPECT_FALSE(EncodeJPEGStage(Raster::Make(RasterKind::kRGB8, 0, 5), 80, ChromaSampling::k420));
  EXPECT_FALSE(EncodeJPEGStage(Raster::Make(RasterKind::kGrey16, 4, 4), 80, ChromaSampling::k420));
  Raster wide;
  wide.kind = RasterKind::kGrey8;
  wide.width = 65501;  // refused on the size alone, before any pixel is read
  wide.height = 1;
  auto r = EncodeJPEGStage(wide, 80, ChromaSampling::k420);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("too large"), std::string::npos);
}

TEST(JpegTrellis, ZigZagIsJpegsOrder) {
  const int start[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
  for (int i = 0; i < 16; i++) EXPECT_EQ(kZigZag[size_t(i)], start[i]);
  EXPECT_EQ(kZigZag[62], 62);
  EXPECT_EQ(kZigZag[63], 63);
  std::vector<bool> seen(64);
  for (uint8_t k : kZigZag) seen[k] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);
}

TEST(JpegTrellis, ChoosesBetweenRoundingAndZero) {
  QuantTable steps;
  steps.fill(10);
  SymbolCounts counts;
  const int16_t typical[64] = {5, 3, 0, 1, 0, 0, 0, 0, 2, 1};
  for (int i = 0; i < 100; i++) counts.AddBlock(typical);
  const SymbolRates rates = counts.Rates();

  float c[64] = {};
  c[0] = 523;  // DC: always rounded
  c[1] = -37;  // well above a step: kept, maybe one step nearer zero
  c[8] = 14;   // 1.4 steps
  c[63] = 6;   // a lone 0.6-step coefficient at the end of the block
  int16_t plain[64], none[64], some[64], heavy[64];
  const StepInverses inverses = InversesOf(steps);
  RoundQuantise(c, inverses, plain);
  TrellisQuantise(c, inverses, rates, 0.0f, none);
  TrellisQuantise(c, inverses, rates, 0.1f, some);
  TrellisQuantise(c, inverses, rates, 1000.0f, heavy);
  for (int k = 0; k < 64; k++) EXPECT_EQ(none[k], plain[k]) << k;  // no rate, no change
  EXPECT_EQ(some[0], 52);
  EXPECT_EQ(some[63], 0);  // seven bits of run and size for 0.36 of error saved: dropped
  EXPECT_TRUE(some[1] == -4 || some[1] == -3) << some[1];  // kept, perhaps a step nearer zero
  for (int k = 0; k < 64; k++) {
    // Never larger than rounding and never of the other sign.
    EXPECT_LE(std::abs(some[k]), std::abs(plain[k])) << k;
    EXPECT_GE(some[k] * plain[k], 0) << k;
  }
  for (int k = 1; k < 64; k++) EXPECT_EQ(heavy[k], 0) << k;  // bits at any price: all AC dropped
  EXPECT_EQ(heavy[0], 52);
}

// The size search never hands back more than it was asked for, across limits and pictures.
TEST(JpegEncoder, SizeSearchNeverExceedsTheLimit) {
  const std::vector<Raster> pictures = {grainyPhoto(320, 240), flatGraphic(300, 200), greyRamp(200, 150),
                                        grainyPhoto(17, 9)};
  for (const Raster& img : pictures) {
    for (int64_t limit : {int64_t{600}, int64_t{2000}, int64_t{5000}, int64_t{12000}, int64_t{40000}}) {
      SCOPED_TRACE(std::to_string(img.width) + " px, " + std::to_string(limit) + " bytes");
      auto got = CompressJPEG(img, "", 80, false, limit, 0);
      if (!got) {
        EXPECT_NE(got.error().message().find("cannot fit"), std::string::npos) << got.error().message();
        continue;
      }
      EXPECT_LE(int64_t(got->bytes.size()), limit);
      EXPECT_TRUE(DecodeJPEG(got->bytes));
    }
  }
}

}  // namespace
}  // namespace brindle::images
