#include <gtest/gtest.h>

#include <cmath>

#include "cli/coding.h"
#include "image_fixtures.h"
#include "images/linear_light.h"
#include "images/scale.h"
#include "images/scale16.h"

namespace brindle::images {
namespace {

Raster checkerboard(RasterKind kind, int w, int h) {
  Raster r = Raster::Make(kind, w, h);
  int n = kind == RasterKind::kGrey8 ? 1 : kind == RasterKind::kRGB8 ? 3 : 4;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < n; k++) r.Row(y)[n * x + k] = k == 3 || (x + y) % 2 ? 255 : 0;
  return r;
}

TEST(LinearScale, CheckerboardHalvesToTheMeanOfItsLight) {
  // Black and white average to half the light, which sRGB writes as 188 (not 128).
  struct Case {
    RasterKind kind;
    int w, h, dw, dh;
    ScaleOrder order;
  } cases[] = {
      {RasterKind::kGrey8, 64, 48, 32, 24, ScaleOrder::kGather},
      {RasterKind::kRGB8, 30, 18, 15, 9, ScaleOrder::kGather},
      {RasterKind::kRGBAP8, 64, 64, 32, 32, ScaleOrder::kScatter},
      {RasterKind::kRGBAP8, 2, 2, 1, 1, ScaleOrder::kAuto},
      {RasterKind::kRGB8, 1, 40, 1, 20, ScaleOrder::kAuto},
  };
  for (const Case& c : cases) {
    Raster got = ScaleRGBA(checkerboard(c.kind, c.w, c.h), c.dw, c.dh, c.order, ScaleLight::kLinear);
    for (int y = 0; y < c.dh; y++)
      for (int x = 0; x < c.dw; x++) {
        const uint8_t* p = got.Row(y) + 4 * x;
        for (int k = 0; k < 3; k++) {
          EXPECT_NEAR(p[k], 188, 2) << c.w << "x" << c.h << " at " << x << "," << y;
        }
        EXPECT_EQ(p[3], 255);
      }
  }
  // The same picture in encoded light gives the old 128.
  Raster old = ScaleRGBA(checkerboard(RasterKind::kGrey8, 64, 48), 32, 24);
  EXPECT_NEAR(old.Row(10)[40], 128, 2);
}

TEST(LinearScale, FlatColoursAndEveryLevelComeBackUnchanged) {
  for (int v = 0; v < 256; v++) {
    Raster grey = Raster::Make(RasterKind::kGrey8, 9, 7);
    std::fill(grey.pix.begin(), grey.pix.end(), static_cast<uint8_t>(v));
    Raster got = ScaleRGBA(grey, 4, 3, ScaleOrder::kAuto, ScaleLight::kLinear);
    ASSERT_EQ(got.Row(1)[4], v);
    ASSERT_EQ(Srgb().Encode(Srgb().toLinear[static_cast<size_t>(v)]), v);
  }
}

TEST(LinearScale, FlatSixteenBitLevelsComeBackUnchanged) {
  // Every 16-bit level through linear light and back: a flat picture of each.
  for (int v = 0; v < 65536; v++) {
    Raster grey = Raster::Make(RasterKind::kGrey16, 9, 7);
    for (size_t i = 0; i < grey.pix.size(); i += 2) {
      grey.pix[i] = static_cast<uint8_t>(v >> 8);
      grey.pix[i + 1] = static_cast<uint8_t>(v & 255);
    }
    Raster got = Scale16(grey, 4, 3, ScaleLight::kLinear);
    ASSERT_EQ(cli::DecodeBE16(got.Row(1) + 2), v);
  }
}

TEST(LinearScale, AlphaEdgesDoNotDarken) {
  // Light yellow next to fully transparent black, and half-transparent white over nothing: the
  // colour that is left keeps its value wherever some alpha is left.
  Raster src = Raster::Make(RasterKind::kRGBAP8, 40, 6);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 40; x++) {
      uint8_t* p = src.Row(y) + 4 * x;
      if (x < 20) {
        p[0] = 250, p[1] = 230, p[2] = 40, p[3] = 255;
      } else if (x < 30) {
        p[0] = p[1] = p[2] = p[3] = 128;  // white at half alpha, premultiplied
      }
    }
  for (auto [dw, dh] : {std::pair{13, 2}, std::pair{7, 3}, std::pair{81, 12}}) {
    Raster got = ToStraightRGBA(ScaleRGBA(src, dw, dh, ScaleOrder::kAuto, ScaleLight::kLinear));
    for (int x = 0; x < dw; x++) {
      const uint8_t* p = got.Row(dh / 2) + 4 * x;
      if (p[3] < 16) continue;  // too little alpha for the colour to be exact
      int lightest = std::max({p[0], p[1], p[2]});
      EXPECT_GE(lightest, 240) << dw << " wide, at " << x;
      EXPECT_GE(p[1], 220) << dw << " wide, at " << x;
    }
  }
}

}  // namespace
}  // namespace brindle::images
