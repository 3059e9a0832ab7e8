// The photo-or-graphic test on real photos (python3-skimage's, whole and as close-ups of one
// texture) and on screenshots and charts made here.
#include "images/picture_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "images/codecs.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::HaveTool;
using testing::ReadBytes;
using testing::Shell;
using testing::TempDir;

constexpr const char* kPhotos = "/usr/lib/python3/dist-packages/skimage/data";

Raster fill(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Raster img = Raster::Make(RasterKind::kRGB8, w, h);
  for (size_t i = 0; i < img.pix.size(); i += 3) img.pix[i] = r, img.pix[i + 1] = g, img.pix[i + 2] = b;
  return img;
}

void rect(Raster& img, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = std::max(0, y0); y < std::min(img.height, y1); y++)
    for (int x = std::max(0, x0); x < std::min(img.width, x1); x++) {
      uint8_t* p = img.Row(y) + 3 * x;
      p[0] = r, p[1] = g, p[2] = b;
    }
}

// A desktop window: title bar, sidebar, lines of "text" (strokes with a grey edge, as
// anti-aliased type has) and buttons.
Raster screenshot(bool dark) {
  const uint8_t bg = dark ? 32 : 250, ink = dark ? 220 : 30, edge = dark ? 120 : 140;
  Raster img = fill(1280, 800, bg, bg, bg);
  rect(img, 0, 0, 1280, 36, 60, 60, 70);
  rect(img, 0, 36, 220, 800, dark ? 45 : 235, dark ? 45 : 235, dark ? 50 : 240);
  for (int line = 0; line < 30; line++) {
    const int y = 60 + line * 24;
    for (int word = 0; word < 12; word++) {
      const int x = 250 + word * 80;
      for (int letter = 0; letter < 6; letter++) {
        const int lx = x + letter * 10;
        rect(img, lx, y, lx + 7, y + 12, edge, edge, edge);
        rect(img, lx + 1, y + 1, lx + 6, y + 11, ink, ink, ink);
      }
    }
  }
  rect(img, 1100, 740, 1240, 780, 30, 110, 230);
  return img;
}

// A bar chart with axes, grid lines, anti-aliased line of a series and a legend.
Raster chart() {
  Raster img = fill(900, 600, 255, 255, 255);
  for (int y = 50; y < 550; y += 50) rect(img, 60, y, 860, y + 1, 225, 225, 225);
  rect(img, 60, 50, 62, 550, 40, 40, 40);
  rect(img, 60, 548, 860, 550, 40, 40, 40);
  const uint8_t colours[4][3] = {{66, 133, 244}, {219, 68, 55}, {244, 180, 0}, {15, 157, 88}};
  for (int i = 0; i < 12; i++) {
    const uint8_t* c = colours[i % 4];
    rect(img, 80 + i * 64, 548 - (60 + (i * 37) % 400), 120 + i * 64, 548, c[0], c[1], c[2]);
  }
  for (int x = 60; x < 860; x++) {  // a sine series, two pixels wide with soft edges
    const double y = 300 + 120 * std::sin(x * 0.02);
    const int iy = int(y);
    const double f = y - iy;
    for (int t = -1; t <= 2; t++) {
      const double cover = t == -1 ? 1 - f : t == 2 ? f : 1.0;
      uint8_t* p = img.Row(iy + t) + 3 * x;
      for (int ch = 0; ch < 3; ch++) p[ch] = uint8_t(p[ch] * (1 - cover) + 20 * cover);
    }
  }
  return img;
}

TEST(PictureKind, GraphicsMadeHere) {
  EXPECT_FALSE(LooksLikePhoto(screenshot(false)));
  EXPECT_FALSE(LooksLikePhoto(screenshot(true)));
  EXPECT_FALSE(LooksLikePhoto(chart()));
  EXPECT_FALSE(LooksLikePhoto(fill(300, 200, 10, 120, 200)));
  EXPECT_FALSE(LooksLikePhoto(fill(1, 1, 0, 0, 0)));  // no neighbours to judge by
}

TEST(PictureKind, RealPhotosWholeAndCloseUp) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  struct Photo {
    const char* file;
    const char* crop;  // ImageMagick geometry of a close-up, or "" for the whole photo
  };
  const std::vector<Photo> photos = {
      {"astronaut.png", ""},
      {"coffee.png", ""},
      {"chelsea.png", ""},
      {"rocket.jpg", ""},
      {"motorcycle_left.png", ""},
      {"hubble_deep_field.jpg", ""},
      {"retina.jpg", ""},
      {"astronaut.png", "200x120+300+0"},  // sky behind the astronaut
      {"coffee.png", "200x120+0+250"},     // the wooden table
      {"chelsea.png", "150x100+50+150"},   // fur
      {"rocket.jpg", "200x120+0+0"},       // sky
      {"gravel.png", ""},
      {"grass.png", ""},
      {"brick.png", ""},
  };
  int tried = 0;
  for (const Photo& p : photos) {
    const std::string source = std::string(kPhotos) + "/" + p.file;
    if (!testing::FileExists(source)) continue;
    SCOPED_TRACE(std::string(p.file) + " " + p.crop);
    const std::string out = dir / ("photo" + std::to_string(tried++) + ".png");
    int code = 0;
    Shell("convert '" + source + "'" + (*p.crop ? std::string(" -crop ") + p.crop + " +repage" : "") +
              " -type TrueColor '" + out + "'",
          &code);
    ASSERT_EQ(code, 0);
    auto img = DecodePNG(ReadBytes(out));
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_TRUE(LooksLikePhoto(*img));
  }
  if (tried == 0) GTEST_SKIP() << "python3-skimage's photos are not installed";
}

}  // namespace
}  // namespace brindle::images
