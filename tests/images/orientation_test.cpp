// Every orientation a picture can state (JPEG and TIFF tags, PNG eXIf, WebP EXIF) comes out of
// convert-image, resize-image and images-to-pdf upright, checked against ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "cli/format.h"
#include "fidelity_fixtures.h"
#include "image_fixtures.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "images/scale.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

// Eight blocks of different colours, 4 across and 2 down: every turn and mirror of it differs.
Raster blocks() {
  const Colour kColours[8] = {{230, 30, 30, 255},   {30, 200, 40, 255},  {40, 60, 220, 255},
                              {240, 220, 40, 255},  {30, 210, 220, 255}, {210, 40, 200, 255},
                              {250, 250, 250, 255}, {20, 20, 20, 255}};
  Raster r = Raster::Make(RasterKind::kRGBA8, 64, 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) std::memcpy(r.Row(y) + 4 * x, kColours[(y / 16) * 4 + x / 16].data(), 4);
  return r;
}

// ImageMagick's name of each EXIF orientation, for the formats whose tag it does not read.
const char* const kOrientationNames[9] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                                          "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

struct Container {
  const char* ext;
  bool magickReadsTag;  // ImageMagick 6 turns it by its own tag
  std::string (*make)(const Raster&, int orientation);
};

const Container kContainers[] = {
    {"jpg", true,
     [](const Raster& r, int o) { return fixtures::JpegWithOrientation(fixtures::Jpeg(r, 98), o); }},
    {"tif", true, [](const Raster& r, int o) { return fixtures::Tiff(r, false, o); }},
    {"png", false, [](const Raster& r, int o) { return fixtures::PngWithOrientation(fixtures::Png(r), o); }},
    {"webp", false,
     [](const Raster& r, int o) {
       return fixtures::WebpWith(fixtures::Webp(r), r.width, r.height, "", fixtures::ExifTiff(o));
     }},
};

// The mean difference per channel; a huge number when the sizes differ.
double meanDiff(const Raster& a, const Raster& b) {
  Raster x = ToStraightRGBA(a), y = ToStraightRGBA(b);
  if (x.width != y.width || x.height != y.height) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < x.pix.size(); i++)
    if (i % 4 != 3) sum += std::abs(int(x.pix[i]) - int(y.pix[i]));
  return sum / double(x.Pixels() * 3);
}

// Within the bound of the right picture, and farther from every other turn or mirror of it: the
// blocks differ by a hundred levels on average, so a wrong turn is never close.
void expectUpright(const Raster& out, const Raster& ref, double bound, const char* what) {
  const double right = meanDiff(out, ref);
  EXPECT_LT(right, bound) << what;
  for (int k = 2; k <= 8; k++) {
    const Raster wrong = Orient(ref, k);
    if (wrong.width == out.width && wrong.height == out.height) {
      EXPECT_GT(meanDiff(out, wrong), 5 * bound) << what;
    }
  }
}

Raster loadFile(const std::string& path) {
  auto pic = Load(brindle::testing::PlainFiles(), path);
  EXPECT_TRUE(pic) << (pic ? "" : pic.error().message());
  return pic ? pic->img : Raster{};
}

TEST(Orientation, EveryContainerEveryCommandComesOutUpright) {
  if (!testing::HaveTool("/usr/bin/convert") || !testing::HaveTool("pdftoppm"))
    GTEST_SKIP() << "ImageMagick and poppler-utils are needed";
  TempDir dir;
  const Raster base = blocks();
  for (const Container& c : kContainers) {
    for (int o = 1; o <= 8; o++) {
      SCOPED_TRACE(std::string(c.ext) + " orientation " + std::to_string(o));
      const std::string stem = cli::Format("o%d-%s", o, c.ext);
      const std::string in = dir.Write(stem + "." + c.ext, c.make(base, o));
      std::string orient = c.magickReadsTag ? "" : std::string(" -orient ") + kOrientationNames[o];
      int code = 0;
      testing::Shell(
          "/usr/bin/convert '" + in + "'" + orient + " -auto-orient '" + dir / stem + "-ref.ppm' 2>&1",
          &code);
      ASSERT_EQ(code, 0);
      const Raster ref = fixtures::ReadPPM(ReadBytes(dir / stem + "-ref.ppm"));
      ASSERT_EQ(ref.width, o >= 5 ? 32 : 64);
      // JPEG is lossy, and the scaler and poppler's renderer blend the block edges.
      const bool jpeg = std::string(c.ext) == "jpg";
      const double exact = jpeg ? 3 : 0.5, blended = 8;

      auto r = run("convert-image", {in, "--to", "png", "-o", dir / stem + "-c.png"});
      ASSERT_EQ(r.code, 0) << r.err;
      expectUpright(loadFile(dir / stem + "-c.png"), ref, exact, "convert-image");

      const std::string resized = dir / stem + "-r." + (jpeg ? "jpg" : "png");
      r = run("resize-image", {in, "--percent", "50", "-q", "100", "-o", resized});
      ASSERT_EQ(r.code, 0) << r.err;
      expectUpright(loadFile(resized), Resize(ref, ref.width / 2, ref.height / 2, ScaleLight::kLinear),
                    jpeg ? blended : exact, "resize-image");

      r = run("images-to-pdf", {in, "-o", dir / stem + ".pdf"});
      ASSERT_EQ(r.code, 0) << r.err;
      testing::Shell("pdftoppm -r 72 '" + dir / stem + ".pdf' > '" + dir / stem + "-page.ppm'", &code);
      ASSERT_EQ(code, 0);
      expectUpright(fixtures::ReadPPM(ReadBytes(dir / stem + "-page.ppm")), ref, blended, "images-to-pdf");
    }
  }
}

// Orientation is applied once: a TIFF turned by its decoder is not turned again by a stated one.
TEST(Orientation, StatedOnceAppliedOnce) {
  TempDir dir;
  const Raster base = blocks();
  auto pic = LoadBytes("t.tif", fixtures::Tiff(base, false, 6));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->img.width, 32);
  // A PNG whose eXIf cannot be read stays as stored.
  std::string broken = PngInsertAfterIHDR(fixtures::Png(base), PngChunk("eXIf", "MM\0*garbage"));
  pic = LoadBytes("b.png", broken);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->img.width, 64);
  // A palette PNG turned upright keeps its palette, and its pixels go where the turn puts them.
  auto palette = PaletteOf(base);
  ASSERT_TRUE(palette);
  pic = LoadBytes("p.png", fixtures::PngWithOrientation(fixtures::Png(*palette), 6));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->img.kind, RasterKind::kPaletted);
  EXPECT_EQ(pic->img.palette, palette->palette);
  EXPECT_EQ(ToStraightRGBA(pic->img).pix, ToStraightRGBA(Orient(ToRGBA(base), 6)).pix);
  // A grey JPEG turned upright stays grey.
  const std::string grey = fixtures::LibJpeg({.width = 40, .height = 24, .components = 1},
                                             [](int x, int, int) { return uint8_t(x * 5); });
  pic = LoadBytes("g.jpg", fixtures::JpegWithOrientation(grey, 8));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->img.kind, RasterKind::kGrey8);
  EXPECT_EQ(pic->img.width, 24);
}

}  // namespace
}  // namespace brindle::images
