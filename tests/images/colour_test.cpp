#include "images/colour.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "image_fixtures.h"
#include "images/jpeg_segments.h"
#include "images/pdf.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::FileExists;
using testing::ReadBytes;
using testing::TempDir;

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

// A colourful picture with many colours: saturated hues that drift across the picture.
Raster vivid(int w, int h) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = r.Row(y) + 4 * x;
      double t = 6.2831853 * (x + 2 * y) / (w + 2 * h);
      p[0] = static_cast<uint8_t>(128 + 120 * std::sin(t));
      p[1] = static_cast<uint8_t>(128 + 120 * std::sin(t + 2.1));
      p[2] = static_cast<uint8_t>(128 + 120 * std::sin(t + 4.2));
      p[3] = 255;
    }
  return r;
}

// Mean HSV saturation of a picture.
double saturation(const Raster& img) {
  Raster s = ToStraightRGBA(img);
  double sum = 0;
  for (size_t i = 0; i < s.pix.size(); i += 4) {
    int mx = std::max({s.pix[i], s.pix[i + 1], s.pix[i + 2]});
    int mn = std::min({s.pix[i], s.pix[i + 1], s.pix[i + 2]});
    sum += mx == 0 ? 0 : double(mx - mn) / mx;
  }
  return sum / double(s.Pixels());
}

// The mean absolute difference per channel of two pictures of the same size.
double meanDiff(const Raster& a, const Raster& b) {
  Raster x = ToStraightRGBA(a), y = ToStraightRGBA(b);
  EXPECT_EQ(x.width, y.width);
  EXPECT_EQ(x.height, y.height);
  if (x.pix.size() != y.pix.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < x.pix.size(); i++)
    if (i % 4 != 3) sum += std::abs(int(x.pix[i]) - int(y.pix[i]));
  return sum / double(x.Pixels() * 3);
}

// A binary PPM (P6) as pdftoppm writes it.
Raster readPPM(const std::string& data) {
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return {};
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  const char* p = data.data() + used + 1;
  if (data.size() < size_t(used + 1) + size_t(w) * h * 3) return {};
  for (size_t i = 0; i < size_t(w) * h; i++) {
    std::memcpy(&r.pix[4 * i], p + 3 * i, 3);
    r.pix[4 * i + 3] = 255;
  }
  return r;
}

TEST(ColourProfiles, SpaceOfProfiles) {
  EXPECT_EQ(SpaceOf(""), ProfileSpace::kNone);
  EXPECT_EQ(SpaceOf(fixtures::SRGBProfile()), ProfileSpace::kRGB);
  EXPECT_EQ(SpaceOf(fixtures::LinearGreyProfile()), ProfileSpace::kGrey);
  EXPECT_EQ(SpaceOf(fixtures::WeakBlackCMYKProfile()), ProfileSpace::kCMYK);
  EXPECT_EQ(SpaceOf(std::string(3000, 'p')), ProfileSpace::kUnusable);
  EXPECT_EQ(SpaceOf(fixtures::SRGBProfile().substr(0, 200)), ProfileSpace::kUnusable);
}

TEST(ColourProfiles, CmykJpegBecomesSRGBThroughItsProfile) {
  TempDir dir;
  // Left half full black ink, right half full cyan. The profile prints its black as a mid grey.
  std::string cmyk = fixtures::CmykJpeg(32, 16, [](int x, int) {
    return x < 16 ? std::array<uint8_t, 4>{0, 0, 0, 255} : std::array<uint8_t, 4>{255, 0, 0, 0};
  });
  std::string in = dir.Write("print.jpg", WithICC(cmyk, fixtures::WeakBlackCMYKProfile()));
  auto pic = Load(brindle::testing::PlainFiles(), in);
  ASSERT_TRUE(pic);
  EXPECT_TRUE(pic->icc.empty());
  Raster s = ToStraightRGBA(pic->img);
  const uint8_t* black = s.Row(8) + 4 * 4;
  EXPECT_GT(black[0], 80);  // the formula would give black
  EXPECT_LT(black[0], 200);

  for (const char* to : {"jpg", "png"}) {
    auto r = run("convert-image", {in, "--to", to});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string jpg = ReadBytes(dir / "print-converted.jpg"), png = ReadBytes(dir / "print.png");
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(jpg, info));
  EXPECT_EQ(info.components, 3);
  EXPECT_TRUE(info.icc.empty());
  EXPECT_TRUE(PngICC(png).empty());
  auto out = LoadBytes("o", jpg);
  ASSERT_TRUE(out);
  EXPECT_LT(meanDiff(out->img, pic->img), 3);

  // Compressing to a size it fits is no longer spoilt by a profile it cannot use.
  auto r = run("compress-image", {in, "--max", "6KB"});
  ASSERT_EQ(r.code, 0) << r.err;
  JpegInfo small;
  ASSERT_TRUE(ReadJPEG(ReadBytes(dir / "print-small.jpg"), small));
  EXPECT_TRUE(small.icc.empty());

  // lcms2's own tool turns the same file into the same colours, and reads ours without complaint.
  if (!testing::HaveTool("jpgicc")) GTEST_SKIP() << "jpgicc (liblcms2-utils) is not installed";
  int code = -1;
  testing::Shell("jpgicc -q 95 '" + in + "' '" + (dir / "ref.jpg") + "' 2>&1", &code);
  ASSERT_EQ(code, 0);
  auto ref = Load(brindle::testing::PlainFiles(), dir / "ref.jpg");
  ASSERT_TRUE(ref);
  EXPECT_LT(meanDiff(out->img, ref->img), 4);
  testing::Shell("jpgicc '" + (dir / "print-converted.jpg") + "' '" + (dir / "again.jpg") + "' 2>&1", &code);
  EXPECT_EQ(code, 0);
}

// The program opens lcms2 itself on the first profile (this test binary links it for its
// fixtures, the program does not): the real binary must turn the print's black into the same
// grey as the in-process conversion.
TEST(ColourProfiles, TheProgramOpensTheColourLibraryWhenAPictureNeedsIt) {
  TempDir dir;
  std::string cmyk = fixtures::CmykJpeg(32, 16, [](int, int) {
    return std::array<uint8_t, 4>{0, 0, 0, 255};
  });
  std::string in = dir.Write("print.jpg", WithICC(cmyk, fixtures::WeakBlackCMYKProfile()));
  auto p = testing::RunBinary({"convert-image", "--to", "png", in});
  ASSERT_EQ(p.code, 0) << p.err;
  auto out = Load(brindle::testing::PlainFiles(), dir / "print.png");
  auto inProcess = Load(brindle::testing::PlainFiles(), in);
  ASSERT_TRUE(out && inProcess);
  EXPECT_LT(meanDiff(out->img, inProcess->img), 1);
  Raster straight = ToStraightRGBA(out->img);
  const uint8_t* grey = straight.Row(8) + 4 * 4;
  EXPECT_GT(grey[0], 80);  // without the profile, full black ink would stay black
}

TEST(ColourProfiles, GreyProfileStaysOnGreyAndIsAppliedOtherwise) {
  TempDir dir;
  Raster grey = Raster::Make(RasterKind::kGrey8, 20, 10);
  std::fill(grey.pix.begin(), grey.pix.end(), uint8_t{128});
  const std::string profile = fixtures::LinearGreyProfile();
  std::string in =
      dir.Write("scan.png", PngInsertAfterIHDR(fixtures::Png(grey), PngChunk("iCCP", IccpData(profile))));

  auto r = run("convert-image", {in, "--to", "png", "-o", dir / "same.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PngICC(ReadBytes(dir / "same.png")), profile);

  // A grey JPEG keeps its one component, so its grey profile still describes it. Linear 50 % grey
  // is about 188 in sRGB.
  r = run("convert-image", {in, "--to", "jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  JpegInfo info;
  std::string jpg = ReadBytes(dir / "scan.jpg");
  ASSERT_TRUE(ReadJPEG(jpg, info));
  EXPECT_EQ(info.components, 1);
  EXPECT_EQ(info.icc, profile);
  auto pic = LoadBytes("j", jpg);
  ASSERT_TRUE(pic);
  ASSERT_TRUE(ConvertToSRGB(pic->img, pic->icc));
  EXPECT_NEAR(ToStraightRGBA(pic->img).pix[0], 188, 3);

  // Resizing keeps the picture grey, and the profile with it.
  r = run("resize-image", {in, "--percent", "50"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string resized = ReadBytes(dir / "scan-10x5.png");
  EXPECT_EQ(PngICC(resized), profile);
  pic = LoadBytes("r", resized);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->img.kind, RasterKind::kGrey8);
  ASSERT_TRUE(ConvertToSRGB(pic->img, pic->icc));
  EXPECT_NEAR(ToStraightRGBA(pic->img).pix[0], 188, 3);

  // GIF carries no profile: there the profile is applied to the pixels.
  r = run("convert-image", {in, "--to", "gif"});
  ASSERT_EQ(r.code, 0) << r.err;
  pic = LoadBytes("g", ReadBytes(dir / "scan.gif"));
  ASSERT_TRUE(pic);
  EXPECT_NEAR(ToStraightRGBA(pic->img).pix[0], 188, 6);
}

TEST(ColourProfiles, GifGetsSRGBColours) {
  TempDir dir;
  // Eight saturated Adobe RGB colours: few enough for an exact GIF palette.
  std::vector<Colour> colours = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
                                 {200, 60, 20, 255}, {30, 160, 90, 255}};
  Raster stripes = fixtures::Stripes(64, 8, colours);
  const std::string adobe = fixtures::AdobeRGBProfile();
  std::string in =
      dir.Write("wide.png", PngInsertAfterIHDR(fixtures::Png(stripes), PngChunk("iCCP", IccpData(adobe))));
  auto r = run("convert-image", {in, "--to", "gif"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto gif = Load(brindle::testing::PlainFiles(), dir / "wide.gif");
  ASSERT_TRUE(gif);
  Raster expected = stripes;
  ASSERT_TRUE(ConvertToSRGB(expected, adobe));
  EXPECT_LE(meanDiff(gif->img, expected), 0.01);
  EXPECT_GT(saturation(gif->img), saturation(stripes) * 0.9);
  EXPECT_GT(meanDiff(gif->img, stripes), 3);  // the colours did change
}

TEST(ColourProfiles, PdfEmbedsProfilesAsICCBased) {
  TempDir dir;
  const std::string adobe = fixtures::AdobeRGBProfile();
  std::string photo = dir.Write("photo.jpg", WithICC(fixtures::Jpeg(vivid(160, 120), 95), adobe));
  std::string logo = dir.Write(
      "logo.png",
      PngInsertAfterIHDR(fixtures::Png(fixtures::Stripes(30, 20, {{255, 0, 0, 255}, {0, 0, 255, 255}})),
                         PngChunk("iCCP", IccpData(adobe))));
  std::string cmyk =
      dir.Write("print.jpg", WithICC(fixtures::CmykJpeg(16, 16,
                                                        [](int, int) {
                                                          return std::array<uint8_t, 4>{0, 0, 0, 255};
                                                        }),
                                     fixtures::WeakBlackCMYKProfile()));
  std::string plain = dir.Write("plain.jpg", fixtures::Jpeg(vivid(40, 30)));
  auto r = run("images-to-pdf", {photo, logo, photo, cmyk, plain, "-o", dir / "out.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string pdf = ReadBytes(dir / "out.pdf");
  // Five pages make objects 1-18; the two profiles follow as 19 (Adobe RGB, shared) and 20 (CMYK).
  size_t first = pdf.find("/ColorSpace [/ICCBased 19 0 R]");
  ASSERT_NE(first, std::string::npos);
  size_t second = pdf.find("/ColorSpace [/ICCBased 19 0 R]", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(pdf.find("/ColorSpace [/ICCBased 19 0 R]", second + 1), std::string::npos);  // photo twice, logo
  EXPECT_NE(pdf.find("19 0 obj\n<< /N 3 /Alternate /DeviceRGB /Filter /FlateDecode"), std::string::npos);
  EXPECT_NE(pdf.find("20 0 obj\n<< /N 4 /Alternate /DeviceCMYK /Filter /FlateDecode"), std::string::npos);
  EXPECT_NE(pdf.find("/ColorSpace /DeviceRGB"), std::string::npos);  // the plain photo
  EXPECT_NE(pdf.find("trailer\n<< /Size 21 "), std::string::npos);
  if (testing::HaveTool("qpdf")) {
    int code = -1;
    std::string out = testing::Shell("qpdf --check '" + (dir / "out.pdf") + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
  }

  // Rendered by a colour-managed reader, the photo keeps the saturation that lcms2's own tool
  // gives it in sRGB.
  if (!testing::HaveTool("pdftoppm") || !testing::HaveTool("jpgicc"))
    GTEST_SKIP() << "pdftoppm or jpgicc is not installed";
  int code = -1;
  testing::Shell("pdftoppm -r 72 -f 1 -l 1 '" + (dir / "out.pdf") + "' > '" + (dir / "page.ppm") + "'",
                 &code);
  ASSERT_EQ(code, 0);
  Raster page = readPPM(ReadBytes(dir / "page.ppm"));
  ASSERT_EQ(page.width, 160);
  testing::Shell("jpgicc -q 100 '" + photo + "' '" + (dir / "ref.jpg") + "' 2>&1", &code);
  ASSERT_EQ(code, 0);
  auto ref = Load(brindle::testing::PlainFiles(), dir / "ref.jpg");
  ASSERT_TRUE(ref);
  double want = saturation(ref->img), got = saturation(page);
  EXPECT_NEAR(got, want, want * 0.02) << "reference " << want << ", in the PDF " << got;
  auto pic = Load(brindle::testing::PlainFiles(), photo);
  ASSERT_TRUE(pic);
  EXPECT_GT(std::abs(saturation(pic->img) - want), want * 0.02) << "the fixture shows no difference";
}

}  // namespace
}  // namespace brindle::images
