// What a picture is survives the commands: grey stays one component, 16-bit samples stay 16-bit,
// the stated resolution is written again; JPEGs that libjpeg cannot read are named for why.
#include <gtest/gtest.h>

#include "cli/coding.h"
#include "fidelity_fixtures.h"
#include "image_fixtures.h"
#include "images/jpeg_segments.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "images/scale.h"
#include "images/stated.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

int jpegComponents(const std::string& path) {
  JpegInfo info;
  EXPECT_TRUE(ReadJPEG(ReadBytes(path), info)) << path;
  return info.components;
}

// Bit depth and colour type from a PNG's IHDR.
std::pair<int, int> pngDepthAndType(const std::string& path) {
  const std::string png = ReadBytes(path);
  if (png.size() < 26) return {0, 0};
  return {uint8_t(png[24]), uint8_t(png[25])};
}

// The resolution a written JPEG or PNG states, read from its bytes.
Resolution statedResolution(const std::string& path) {
  const std::string data = ReadBytes(path);
  return ReadStated(IsPNG(data) ? PictureFormat::kPNG : PictureFormat::kJPEG, data).res;
}

TEST(KeepWhatItIs, GreyStaysOneComponent) {
  TempDir dir;
  const std::string grey = dir.Write(
      "scan.jpg", fixtures::LibJpeg({.width = 96, .height = 64, .components = 1, .quality = 95},
                                    [](int x, int y, int) { return uint8_t((x * 3 + y * 2) % 256); }));
  ASSERT_EQ(jpegComponents(grey), 1);
  auto r = run("compress-image", {grey, "--width", "48"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(jpegComponents(dir / "scan-small.jpg"), 1);
  r = run("compress-image", {grey, "-q", "40", "-o", dir / "q40.jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(jpegComponents(dir / "q40.jpg"), 1);
  r = run("compress-image", {grey, "--width", "80", "--max", "1KB", "-o", dir / "max.jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(jpegComponents(dir / "max.jpg"), 1);
  r = run("resize-image", {grey, "--percent", "50"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(jpegComponents(dir / "scan-48x32.jpg"), 1);
  r = run("convert-image", {grey, "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pngDepthAndType(dir / "scan.png"), std::make_pair(8, 0));
  r = run("resize-image", {dir / "scan.png", "--width", "30"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(pngDepthAndType(dir / "scan-30x20.png"), std::make_pair(8, 0));
  r = run("convert-image", {dir / "scan.png", "--to", "jpg", "-o", dir / "back.jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(jpegComponents(dir / "back.jpg"), 1);
  // A colour picture is still written with three.
  r = run("convert-image", {dir.Write("c.png", fixtures::Png(fixtures::Noise(20, 20))), "--to", "jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(jpegComponents(dir / "c.jpg"), 3);
}

// 16-bit samples whose low bytes matter: a ramp in steps of 257 + 1.
Raster deep(RasterKind kind, int w, int h) {
  Raster r = Raster::Make(kind, w, h);
  const int c = kind == RasterKind::kGrey16 ? 1 : 4;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < c; k++) {
        uint16_t v = k == 3 ? 0xFFFF : uint16_t((x * 258 + y * 97 + k * 5000) % 65536);
        r.Row(y)[(x * c + k) * 2] = uint8_t(v >> 8);
        r.Row(y)[(x * c + k) * 2 + 1] = uint8_t(v & 0xFF);
      }
  return r;
}

TEST(KeepWhatItIs, SixteenBitStaysSixteenBit) {
  TempDir dir;
  for (RasterKind kind : {RasterKind::kRGBA16, RasterKind::kGrey16}) {
    SCOPED_TRACE(kind == RasterKind::kGrey16 ? "grey" : "colour");
    const int type = kind == RasterKind::kGrey16 ? 0 : 2;
    const Raster src = deep(kind, 40, 30);
    const std::string png = dir.Write("deep.png", fixtures::Png(src));
    auto r = run("resize-image", {png, "--width", "20", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pngDepthAndType(dir / "deep-20x15.png"), std::make_pair(16, type));
    r = run("resize-image", {png, "--width", "80", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pngDepthAndType(dir / "deep-80x60.png"), std::make_pair(16, type));

    // The same samples in a TIFF, in the machine's order as libtiff takes them.
    fixtures::TiffLayout layout{
        .width = 40,
        .height = 30,
        .samples = type == 0 ? 1 : 3,
        .bits = 16,
        .photometric = uint16_t(type == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB)};
    const int c = type == 0 ? 1 : 4;
    for (int i = 0; i < 40 * 30; i++)
      for (int k = 0; k < layout.samples; k++) {
        uint16_t v = cli::DecodeBE16(&src.pix[size_t(i * c + k) * 2]);
        layout.data.push_back(uint8_t(v & 0xFF));
        layout.data.push_back(uint8_t(v >> 8));
      }
    const std::string tif = dir.Write("deep.tif", fixtures::WriteTiff(layout));
    r = run("convert-image", {tif, "--to", "png", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pngDepthAndType(dir / "deep.png"), std::make_pair(16, type));
    auto back = Load(brindle::testing::PlainFiles(), dir / "deep.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->img.pix, src.pix);  // every sample exactly
    r = run("resize-image", {tif, "--percent", "50", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pngDepthAndType(dir / "deep-20x15.png"), std::make_pair(16, type));
    // Read strip by strip, the picture is still turned by its orientation tag, once.
    for (int o : {3, 6, 7}) {
      layout.orientation = o;
      auto turned = LoadBytes("turned.tif", fixtures::WriteTiff(layout));
      ASSERT_TRUE(turned);
      EXPECT_EQ(turned->img.kind, kind);
      EXPECT_EQ(turned->img.pix, Orient(src, o).pix) << o;
    }
  }
}

TEST(KeepWhatItIs, SixteenBitScalingMatchesTheEightBitScaler) {
  // The deep scaler uses the same filter: on samples that are 8-bit values widened, it agrees.
  Raster eight = fixtures::Gradient(37, 23, true);
  Raster wide = Raster::Make(RasterKind::kRGBA16, 37, 23);
  for (size_t i = 0; i < eight.pix.size(); i++) wide.pix[2 * i] = wide.pix[2 * i + 1] = eight.pix[i];
  // Both orders of the two passes: across first (the first three), down first (the last).
  for (auto [w, h] : {std::pair{17, 11}, std::pair{80, 50}, std::pair{37, 23}, std::pair{60, 10}}) {
    Raster a = ToStraightRGBA(Resize(eight, w, h)), b = Resize(wide, w, h);
    ASSERT_EQ(b.kind, RasterKind::kRGBA16);
    b = ToStraightRGBA(b);
    int worst = 0;
    for (size_t i = 0; i < a.pix.size(); i++)
      if (a.pix[i - i % 4 + 3] > 200) worst = std::max(worst, std::abs(int(a.pix[i]) - int(b.pix[i])));
    EXPECT_LE(worst, 2) << w << "x" << h;
  }
}

TEST(KeepWhatItIs, ResolutionIsWrittenAgain) {
  TempDir dir;
  const Raster photo = fixtures::Gradient(120, 80);
  const std::string jpg = dir.Write("scan.jpg", WithJFIF(fixtures::Jpeg(photo, 98), {300, 300}));
  ASSERT_EQ(statedResolution(jpg).x, 300);
  auto r = run("compress-image", {jpg, "--width", "60"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string small = ReadBytes(dir / "scan-small.jpg");
  EXPECT_EQ(small.substr(0, 20),
            std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x01\x2C\x01\x2C\x00\x00", 20));
  r = run("resize-image", {jpg, "--width", "60"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(statedResolution(dir / "scan-60x40.jpg").y, 300);
  r = run("convert-image", {jpg, "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string png = ReadBytes(dir / "scan.png");
  auto parts = PngParts(png);
  ASSERT_TRUE(parts);
  bool phys = false;
  for (const PngPart& p : *parts)
    if (p.Is("pHYs"))
      phys = p.Data(png) == std::string("\x00\x00\x2E\x23\x00\x00\x2E\x23\x01", 9);  // 11811/m
  EXPECT_TRUE(phys);
  r = run("resize-image", {dir / "scan.png", "--percent", "50"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NEAR(statedResolution(dir / "scan-60x40.png").x, 300, 0.01);
  r = run("convert-image", {dir / "scan.png", "--to", "jpg", "-o", dir / "again.jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(statedResolution(dir / "again.jpg").x, 300);

  // A TIFF's resolution tags, and ImageMagick reads what was written.
  fixtures::TiffLayout layout{.width = 30, .height = 20, .dpi = 300};
  layout.data.assign(30 * 20 * 3, 90);
  const std::string tif = dir.Write("page.tif", fixtures::WriteTiff(layout));
  r = run("convert-image", {tif, "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NEAR(statedResolution(dir / "page.png").y, 300, 0.01);
  if (testing::HaveTool("/usr/bin/identify")) {
    EXPECT_EQ(
        testing::Shell("/usr/bin/identify -units PixelsPerInch -format '%x' '" + dir / "again.jpg" + "'"),
        "300");
  }

  // Without a stated resolution nothing is claimed.
  const std::string plain = dir.Write("plain.png", fixtures::Png(photo));
  r = run("convert-image", {plain, "--to", "jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir / "plain.jpg").substr(2, 2), "\xFF\xDB");
}

TEST(KeepWhatItIs, StatedResolutionsThatCannotBeBelieved) {
  // A zero, an aspect-only unit and an absurd figure are no resolution.
  std::string png = fixtures::Png(fixtures::Gradient(4, 4));
  auto withPhys = [&](uint32_t x, uint32_t y, uint8_t unit) {
    std::string d;
    cli::PutBE32(d, x);
    cli::PutBE32(d, y);
    d += char(unit);
    return PngInsertAfterIHDR(png, PngChunk("pHYs", d));
  };
  EXPECT_FALSE(ReadStated(PictureFormat::kPNG, withPhys(0, 11811, 1)).res.Known());
  EXPECT_FALSE(ReadStated(PictureFormat::kPNG, withPhys(11811, 11811, 0)).res.Known());
  EXPECT_FALSE(ReadStated(PictureFormat::kPNG, withPhys(0xFFFFFFFF, 11811, 1)).res.Known());
  EXPECT_NEAR(ReadStated(PictureFormat::kPNG, withPhys(2835, 5669, 1)).res.y, 144, 0.01);
  // JFIF in dots per centimetre.
  std::string jpg = fixtures::Jpeg(fixtures::Gradient(8, 8));
  std::string cm = jpg.substr(0, 2) +
                   std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x02\x00\x76\x00\x76\x00\x00", 18) +
                   jpg.substr(2);
  EXPECT_NEAR(ReadStated(PictureFormat::kJPEG, cm).res.x, 299.72, 0.01);
}

// A baseline JPEG with its frame header rewritten: another marker and sample precision.
std::string withFrame(uint8_t marker, uint8_t precision) {
  std::string jpg = fixtures::BaselineJpeg(16, 16);
  size_t sof = jpg.find("\xFF\xC0");
  jpg[sof + 1] = char(marker);
  jpg[sof + 4] = char(precision);
  return jpg;
}

TEST(KeepWhatItIs, JpegsLibjpegCannotReadAreNamed) {
  TempDir dir;
  struct Case {
    const char* name;
    uint8_t marker, precision;
    const char* why;
  } cases[] = {
      {"deep.jpg", 0xC1, 12, "uses 12-bit samples"},
      {"deep-progressive.jpg", 0xC2, 12, "uses 12-bit samples"},
      {"lossless.jpg", 0xC3, 8, "uses lossless coding"},
      {"lossless16.jpg", 0xC3, 16, "uses 16-bit samples"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, withFrame(c.marker, c.precision));
    for (const char* command : {"convert-image", "resize-image", "compress-image", "images-to-pdf"}) {
      std::vector<std::string> args = {path};
      if (std::string(command) == "convert-image") args.insert(args.end(), {"--to", "png"});
      if (std::string(command) == "resize-image") args.insert(args.end(), {"--percent", "50"});
      if (std::string(command) == "images-to-pdf") args.insert(args.end(), {"-o", dir / "x.pdf"});
      auto r = run(command, args);
      EXPECT_EQ(r.code, 1) << command;
      EXPECT_EQ(r.err, "brindle: " + path + " " + c.why + ", which brindle cannot read\n") << command;
    }
  }
  // Arithmetic coding is read; a cut arithmetic-coded file is damaged, not of an unknown kind.
  const std::string arith = fixtures::LibJpeg({.width = 64, .height = 64, .arithmetic = true},
                                              [](int x, int y, int k) { return uint8_t(x * y + k); });
  ASSERT_TRUE(LoadBytes("a.jpg", arith));
  auto cut = LoadBytes("cut.jpg", arith.substr(0, arith.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message().rfind("cut.jpg is damaged: ", 0), 0u) << cut.error().message();
}

}  // namespace
}  // namespace brindle::images
