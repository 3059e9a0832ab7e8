#include "images/photo_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "image_fixtures.h"
#include "images/codecs.h"
#include "images/gif_quant.h"

namespace brindle::images {
namespace {

TEST(PhotoPalette, NearestColourMatchesAFullSearch) {
  std::mt19937 rng(5);
  for (bool transparent : {false, true}) {
    std::vector<Colour> palette;
    if (transparent) palette.push_back(Colour{0, 0, 0, 0});
    for (int i = 0; i < 200; i++)
      palette.push_back(Colour{uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 64 + 100), 255});
    palette.push_back(palette.back());  // a repeated entry: the lower index wins
    NearestColour nearest(palette, transparent);
    for (int q = 0; q < 20000; q++) {
      int r = int(rng() % 256), g = int(rng() % 256), b = int(rng() % 256);
      size_t best = transparent ? 1 : 0;
      int bestDist = INT32_MAX;
      for (size_t i = best; i < palette.size(); i++) {
        int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) bestDist = d, best = i;
      }
      ASSERT_EQ(nearest.Find(r, g, b), best) << r << "," << g << "," << b;
    }
  }
}

// A photo-like picture: smooth light over a sky, a warm patch and some texture, as RGBA.
Raster photo(int w, int h) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  uint32_t seed = 9;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      seed = seed * 1664525u + 1013904223u;
      int grain = static_cast<int>(seed >> 29) - 4;
      double fx = double(x) / w, fy = double(y) / h;
      bool patch = (fx - 0.7) * (fx - 0.7) + (fy - 0.6) * (fy - 0.6) < 0.04;
      uint8_t* p = r.Row(y) + 4 * x;
      p[0] =
          static_cast<uint8_t>(std::clamp(patch ? 200 + 40 * fx + grain : 60 + 120 * fy + grain, 0.0, 255.0));
      p[1] =
          static_cast<uint8_t>(std::clamp(patch ? 120 + 30 * fy + grain : 110 + 90 * fy + grain, 0.0, 255.0));
      p[2] =
          static_cast<uint8_t>(std::clamp(patch ? 40 + grain : 210 - 60 * fy + 30 * fx + grain, 0.0, 255.0));
      p[3] = 255;
    }
  return r;
}

double psnr(const Raster& straight, const Raster& paletted) {
  double sum = 0;
  for (int y = 0; y < straight.height; y++)
    for (int x = 0; x < straight.width; x++) {
      const Colour& c = paletted.palette[paletted.Row(y)[x]];
      for (int k = 0; k < 3; k++) {
        double d = double(straight.Row(y)[4 * x + k]) - c[static_cast<size_t>(k)];
        sum += d * d;
      }
    }
  double mse = sum / (3.0 * straight.Pixels());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(PhotoPalette, EveryEntryUsedOffTheFiveBitGridAndCloserThanTheMedianCut) {
  Raster pic = photo(300, 200);
  Raster rgba = ToRGBA(pic);
  auto palette = PhotoPalette(rgba, false);
  ASSERT_EQ(palette.size(), 256u);
  std::set<Colour> distinct(palette.begin(), palette.end());
  EXPECT_GE(distinct.size(), 250u);
  int offGrid = 0;
  for (const Colour& c : palette)
    for (int k = 0; k < 3; k++)
      offGrid +=
          (c[static_cast<size_t>(k)] >> 3 << 3 | c[static_cast<size_t>(k)] >> 5) != c[static_cast<size_t>(k)];
  EXPECT_GT(offGrid, 300);
  Raster fresh = DiffuseTo(rgba, palette, false);
  std::set<uint8_t> used(fresh.pix.begin(), fresh.pix.end());
  EXPECT_EQ(used.size(), 256u);
  Raster old = DitherTo(rgba, MedianCut(rgba, false), false);
  EXPECT_GT(psnr(pic, fresh), psnr(pic, old) + 2) << psnr(pic, fresh) << " against " << psnr(pic, old);

  // What the encoder writes is that picture.
  auto gif = EncodeGIF(pic);
  ASSERT_TRUE(gif);
  auto back = DecodeGIF(*gif);
  ASSERT_TRUE(back);
  Raster straight = ToStraightRGBA(*back);
  for (int y = 0; y < 200; y += 37)
    for (int x = 0; x < 300; x += 23)
      for (int k = 0; k < 3; k++)
        ASSERT_EQ(straight.Row(y)[4 * x + k], fresh.palette[fresh.Row(y)[x]][static_cast<size_t>(k)]);
}

TEST(PhotoPalette, FlatAreasAreNotDithered) {
  // A flat grey field beside a busy stripe: the field takes one entry throughout.
  Raster pic = fixtures::Noise(120, 80);
  for (int y = 0; y < 80; y++)
    for (int x = 30; x < 120; x++) {
      uint8_t* p = pic.Row(y) + 4 * x;
      p[0] = 131, p[1] = 127, p[2] = 122;
    }
  Raster rgba = ToRGBA(pic);
  auto palette = PhotoPalette(rgba, false);
  Raster out = DiffuseTo(rgba, palette, false);
  uint8_t field = out.Row(40)[80];
  const Colour& c = out.palette[field];
  EXPECT_LE(std::abs(c[0] - 131) + std::abs(c[1] - 127) + std::abs(c[2] - 122), 4);
  for (int y = 0; y < 80; y++)
    for (int x = 31; x < 120; x++) ASSERT_EQ(out.Row(y)[x], field) << x << "," << y;
}

TEST(PhotoPalette, SlowGradientsKeepTheirLightWithoutBands) {
  // A sky: blue rising a level every 4 pixels, green every 7 rows, a little red; neighbours are
  // at most a level apart, too few palette entries for every shade, so only dithering keeps the
  // local mean.
  Raster sky = Raster::Make(RasterKind::kRGBA8, 1024, 160);
  for (int y = 0; y < 160; y++)
    for (int x = 0; x < 1024; x++) {
      uint8_t* p = sky.Row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(40 + x / 64);
      p[1] = static_cast<uint8_t>(90 + y / 7);
      p[2] = static_cast<uint8_t>(x / 4);
      p[3] = 255;
    }
  Raster rgba = ToRGBA(sky);
  auto palette = PhotoPalette(rgba, false);
  Raster out = DiffuseTo(rgba, palette, false);
  // Means over 16 x 16 tiles stay within a level of the picture's.
  for (int ty = 1; ty + 1 < 10; ty++)
    for (int tx = 1; tx + 1 < 64; tx++)
      for (int k = 0; k < 3; k++) {
        double want = 0, got = 0;
        for (int y = ty * 16; y < ty * 16 + 16; y++)
          for (int x = tx * 16; x < tx * 16 + 16; x++) {
            want += sky.Row(y)[4 * x + k];
            got += out.palette[out.Row(y)[x]][static_cast<size_t>(k)];
          }
        ASSERT_NEAR(got / 256, want / 256, 1.0) << "tile " << tx << "," << ty << " channel " << k;
      }
}

TEST(PhotoPalette, TransparencyOddSizesAndEmptyPictures) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1}, std::pair{97, 61}}) {
    Raster pic = fixtures::Gradient(w, h, true);
    for (int y = 0; y < h; y++) pic.Row(y)[3] = 0;  // the first column fully transparent
    Raster rgba = ToRGBA(pic);
    auto palette = PhotoPalette(rgba, true);
    ASSERT_FALSE(palette.empty());
    EXPECT_EQ(palette[0], (Colour{0, 0, 0, 0}));
    EXPECT_LE(palette.size(), 256u);
    Raster out = DiffuseTo(rgba, palette, true);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t a = pic.Row(y)[4 * x + 3];
        if (a < 128)
          ASSERT_EQ(out.Row(y)[x], 0);
        else
          ASSERT_NE(out.Row(y)[x], 0);
      }
  }
  Raster empty = Raster::Make(RasterKind::kRGBAP8, 0, 0);
  EXPECT_EQ(PhotoPalette(empty, false), (std::vector<Colour>{{0, 0, 0, 255}}));
  EXPECT_EQ(PhotoPalette(empty, true), (std::vector<Colour>{{0, 0, 0, 0}}));
}

}  // namespace
}  // namespace brindle::images
