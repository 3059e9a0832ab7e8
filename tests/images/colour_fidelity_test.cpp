// Colour from every place a picture carries it: ICC profiles in TIFF and WebP, CMYK TIFF through
// its profile, PNG gAMA and cHRM; compared with lcms2's own conversions (tificc, or a transform
// made here) by CIEDE2000.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "cli/coding.h"
#include "fidelity_fixtures.h"
#include "image_fixtures.h"
#include "images/codecs.h"
#include "images/colour.h"
#include "images/jpeg_segments.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

// Saturated hues and greys drifting across the picture, as straight opaque RGBA.
Raster vivid(int w, int h) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = r.Row(y) + 4 * x;
      double t = 6.2831853 * x / w, s = double(y) / (h - 1);
      for (int k = 0; k < 3; k++) p[k] = uint8_t(std::lround(127.5 + 127.5 * s * std::sin(t + 2.0944 * k)));
      p[3] = 255;
    }
  return r;
}

// Display P3: the DCI-P3 primaries with D65 white and sRGB's curve.
std::string displayP3() {
  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return fixtures::SaveProfile(p);
}

// lcms2's own conversion of straight RGBA pixels under a profile to sRGB.
Raster lcmsToSRGB(const Raster& straight, const std::string& icc) {
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())),
              srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t =
      cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  Raster out = straight;
  cmsDoTransform(t, straight.pix.data(), out.pix.data(), cmsUInt32Number(straight.Pixels()));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(srgb);
  return out;
}

// What a colour-managed viewer shows of a written picture: its pixels through its own profile.
Raster shown(const std::string& path) {
  auto pic = Load(brindle::testing::PlainFiles(), path);
  EXPECT_TRUE(pic);
  if (!pic) return {};
  if (!pic->icc.empty()) {
    EXPECT_TRUE(ConvertToSRGB(pic->img, pic->icc));
  }
  return ToStraightRGBA(pic->img);
}

// The pixels of a TIFF that tificc wrote, as straight RGBA.
Raster tiffPixels(const std::string& path) {
  auto img = DecodeTIFF(ReadBytes(path));
  EXPECT_TRUE(img);
  return img ? ToStraightRGBA(*img) : Raster{};
}

TEST(ColourFidelity, DeltaE00MatchesPublishedPairs) {
  // Pairs 1 and 17 of Sharma, Wu and Dalal's CIEDE2000 test data.
  EXPECT_NEAR(fixtures::DeltaE00({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
  EXPECT_NEAR(fixtures::DeltaE00({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
}

TEST(ColourFidelity, AdobeRGBTiffToPNGShowsAsLcmsConvertsIt) {
  if (!testing::HaveTool("tificc")) GTEST_SKIP() << "tificc (liblcms2-utils) is not installed";
  TempDir dir;
  const Raster src = vivid(96, 48);
  const std::string adobe = fixtures::AdobeRGBProfile();
  fixtures::TiffLayout layout{.width = 96, .height = 48, .icc = adobe};
  for (size_t i = 0; i < size_t(src.Pixels()); i++)
    layout.data.insert(layout.data.end(), &src.pix[4 * i], &src.pix[4 * i + 3]);
  const std::string in = dir.Write("adobe.tif", fixtures::WriteTiff(layout));
  int code = 0;
  testing::Shell("tificc '" + in + "' '" + dir / "ref.tif" + "' 2>&1", &code);
  ASSERT_EQ(code, 0);
  const Raster ref = tiffPixels(dir / "ref.tif");
  // The reference is a real conversion: the naive reading is far from it.
  EXPECT_GT(fixtures::CompareColours(src, ref).mean, 2);

  auto r = run("convert-image", {in, "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PngICC(ReadBytes(dir / "adobe.png")), adobe);  // it describes the output, so it stays
  auto d = fixtures::CompareColours(shown(dir / "adobe.png"), ref);
  EXPECT_LT(d.max, 1) << "mean " << d.mean;
}

TEST(ColourFidelity, DisplayP3WebPKeepsItsProfile) {
  TempDir dir;
  const Raster src = vivid(80, 40);
  const std::string p3 = displayP3();
  const std::string in =
      dir.Write("p3.webp", fixtures::WebpWith(fixtures::Webp(src), src.width, src.height, p3, ""));
  const Raster ref = lcmsToSRGB(src, p3);
  EXPECT_GT(fixtures::CompareColours(src, ref).mean, 1.5);

  auto r = run("convert-image", {in, "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PngICC(ReadBytes(dir / "p3.png")), p3);
  auto d = fixtures::CompareColours(shown(dir / "p3.png"), ref);
  EXPECT_LT(d.max, 1) << "mean " << d.mean;

  r = run("convert-image", {in, "--to", "jpg", "-q", "100"});
  ASSERT_EQ(r.code, 0) << r.err;
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(ReadBytes(dir / "p3.jpg"), info));
  EXPECT_EQ(info.icc, p3);
  EXPECT_LT(fixtures::CompareColours(shown(dir / "p3.jpg"), ref).mean, 1.5);
}

TEST(ColourFidelity, CmykTiffGoesThroughItsProfile) {
  if (!testing::HaveTool("tificc")) GTEST_SKIP() << "tificc (liblcms2-utils) is not installed";
  TempDir dir;
  const std::string cmyk = fixtures::WeakBlackCMYKProfile();
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    fixtures::TiffLayout layout{.width = 64,
                                .height = 32,
                                .samples = 4,
                                .bits = bits,
                                .photometric = PHOTOMETRIC_SEPARATED,
                                .icc = cmyk};
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 64; x++)
        for (uint8_t v : {uint8_t(x * 4), uint8_t(y * 8), uint8_t((x + y) * 2), uint8_t(x * 2 + y)}) {
          layout.data.push_back(v);
          if (bits == 16) layout.data.push_back(v);  // v * 257, in either byte order
        }
    const std::string in = dir.Write("print.tif", fixtures::WriteTiff(layout));
    int code = 0;
    testing::Shell("tificc '" + in + "' '" + dir / "ref.tif" + "' 2>&1", &code);
    ASSERT_EQ(code, 0);
    const Raster ref = tiffPixels(dir / "ref.tif");

    auto r = run("convert-image", {in, "--to", "png", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(PngICC(ReadBytes(dir / "print.png")).empty());  // the pixels are sRGB now
    auto d = fixtures::CompareColours(shown(dir / "print.png"), ref);
    EXPECT_LT(d.max, 1) << "mean " << d.mean;
    // The textbook formula, which a file without a profile still gets, is far from it.
    fixtures::TiffLayout plain = layout;
    plain.icc.clear();
    auto naive = LoadBytes("plain.tif", fixtures::WriteTiff(plain));
    ASSERT_TRUE(naive);
    EXPECT_GT(fixtures::CompareColours(ToStraightRGBA(naive->img), ref).mean, 3);
    if (bits == 16) {
      // Without a profile 16-bit ink reads like the same ink at 8 bits.
      plain.bits = 8;
      plain.data.clear();
      for (size_t i = 0; i < layout.data.size(); i += 2) plain.data.push_back(layout.data[i]);
      auto eight = LoadBytes("plain8.tif", fixtures::WriteTiff(plain));
      ASSERT_TRUE(eight);
      EXPECT_EQ(ToStraightRGBA(naive->img).pix, ToStraightRGBA(eight->img).pix);
    }
  }
}

// A PNG with flat 50 % samples and the given gAMA (in 1/100,000) and sRGB chunks.
std::string gammaPNG(uint32_t gamma, bool srgb, bool grey) {
  Raster img = Raster::Make(grey ? RasterKind::kGrey8 : RasterKind::kRGBA8, 16, 8);
  std::fill(img.pix.begin(), img.pix.end(), uint8_t{128});
  if (!grey)
    for (size_t i = 3; i < img.pix.size(); i += 4) img.pix[i] = 255;
  std::string d;
  cli::PutBE32(d, gamma);
  std::string png = PngInsertAfterIHDR(fixtures::Png(img), PngChunk("gAMA", d));
  if (srgb) png = PngInsertAfterIHDR(png, PngChunk("sRGB", std::string(1, '\0')));
  return png;
}

TEST(ColourFidelity, PngGammaIsShownTheSameAfterwards) {
  TempDir dir;
  // Linear 50 % is about 188 in sRGB: what a viewer that applies gAMA 1.0 shows.
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    const std::string in = dir.Write(grey ? "linear-grey.png" : "linear.png", gammaPNG(100000, false, grey));
    auto r = run("convert-image", {in, "--to", "png", "-o", dir / "out.png", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto pic = Load(brindle::testing::PlainFiles(), dir / "out.png");
    ASSERT_TRUE(pic);
    if (grey) {
      EXPECT_EQ(pic->img.kind, RasterKind::kGrey8);
    }
    EXPECT_EQ(ToStraightRGBA(pic->img).pix[0], 128);     // the pixels are kept ...
    EXPECT_NEAR(shown(dir / "out.png").pix[0], 188, 2);  // ... and shown as before
    if (testing::HaveTool("/usr/bin/convert")) {
      // ImageMagick, as a colour-managed viewer, shows the written profile the same way.
      const std::string srgb = dir.Write("srgb.icc", fixtures::SRGBProfile());
      int code = 0;
      testing::Shell("/usr/bin/convert '" + dir / "out.png" + "' -profile '" + srgb + "' -depth 8 '" +
                         dir / "im.ppm" + "' 2>&1",
                     &code);
      ASSERT_EQ(code, 0);
      EXPECT_NEAR(fixtures::ReadPPM(ReadBytes(dir / "im.ppm")).pix[0], 188, 2);
    }
    r = run("convert-image", {in, "--to", "gif", "-o", dir / "out.gif", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NEAR(shown(dir / "out.gif").pix[0], 188, 4);
    r = run("convert-image", {in, "--to", "jpg", "-o", dir / "out.jpg", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NEAR(shown(dir / "out.jpg").pix[0], 188, 3);
  }
  // sRGB's own gamma, or an sRGB chunk beside any gamma, adds no profile.
  for (auto [gamma, srgb] : {std::pair{45455u, false}, std::pair{45454u, false}, std::pair{100000u, true}}) {
    const std::string in = dir.Write("s.png", gammaPNG(gamma, srgb, false));
    auto r = run("convert-image", {in, "--to", "png", "-o", dir / "s-out.png", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(PngICC(ReadBytes(dir / "s-out.png")).empty()) << gamma;
    EXPECT_EQ(shown(dir / "s-out.png").pix[0], 128);
  }
}

}  // namespace
}  // namespace brindle::images
