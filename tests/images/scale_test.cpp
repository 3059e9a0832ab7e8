#include "images/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image_fixtures.h"

namespace brindle::images {
namespace {

double cubic(double x) {
  // Keys' cubic with B = 0, C = 0.5, written out from its definition.
  const double B = 0, C = 0.5;
  x = std::fabs(x);
  if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) /
           6;
  return 0;
}

// Normalised weights of every source sample for one output position, in double precision.
std::vector<double> weights(int dst, int src, int pos) {
  double scale = double(src) / dst, support = 2, arg = 1;
  if (scale > 1) {
    support *= scale;
    arg = 1 / scale;
  }
  double center = (pos + 0.5) * scale - 0.5;
  std::vector<double> w(static_cast<size_t>(src), 0);
  double total = 0;
  for (int i = 0; i < src; i++) {
    if (std::fabs(i - center) >= support) continue;
    w[static_cast<size_t>(i)] = cubic((i - center) * arg);
    total += w[static_cast<size_t>(i)];
  }
  for (double& v : w) v /= total;
  return w;
}

// The straightforward two-dimensional resize on premultiplied values.
std::vector<double> reference(const Raster& src, int dw, int dh) {
  std::vector<double> out(static_cast<size_t>(dw) * dh * 4, 0);
  for (int y = 0; y < dh; y++) {
    auto wy = weights(dh, src.height, y);
    for (int x = 0; x < dw; x++) {
      auto wx = weights(dw, src.width, x);
      for (int sy = 0; sy < src.height; sy++) {
        if (wy[static_cast<size_t>(sy)] == 0) continue;
        for (int sx = 0; sx < src.width; sx++) {
          double w = wy[static_cast<size_t>(sy)] * wx[static_cast<size_t>(sx)];
          if (w == 0) continue;
          for (int k = 0; k < 4; k++)
            out[(static_cast<size_t>(y) * dw + x) * 4 + k] += w * src.Row(sy)[4 * sx + k];
        }
      }
    }
  }
  return out;
}

uint8_t clampTo(double v, double hi) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, hi))); }

TEST(Scale, MatchesReferenceCatmullRom) {
  struct Case {
    int sw, sh, dw, dh;
    bool alpha;
  } cases[] = {
      {97, 61, 30, 20, false},  // reduction by about 3: the kernel is stretched
      {13, 9, 40, 31, false},   // enlargement
      {50, 20, 17, 45, true},   // narrower and taller, with transparency
      {33, 33, 33, 33, true},   // same size
      {40, 30, 1, 1, false},    // the smallest result
  };
  for (const Case& c : cases) {
    Raster src = ToRGBA(fixtures::Gradient(c.sw, c.sh, c.alpha));
    // Add detail so that the filter's shape matters, not only its linear part.
    for (int y = 0; y < c.sh; y++)
      for (int x = 0; x < c.sw; x++)
        if ((x / 3 + y / 2) % 2 == 0) src.Row(y)[4 * x + 1] = src.Row(y)[4 * x + 3] / 3;
    Raster got = ScaleRGBA(src, c.dw, c.dh);
    ASSERT_EQ(got.width, c.dw);
    ASSERT_EQ(got.height, c.dh);
    auto want = reference(src, c.dw, c.dh);
    int worst = 0;
    for (int y = 0; y < c.dh; y++)
      for (int x = 0; x < c.dw; x++) {
        const double* w = &want[(static_cast<size_t>(y) * c.dw + x) * 4];
        uint8_t a = clampTo(w[3], 255);
        for (int k = 0; k < 4; k++) {
          int expect = k == 3 ? a : clampTo(w[k], a);
          worst = std::max(worst, std::abs(expect - int(got.Row(y)[4 * x + k])));
        }
      }
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(Scale, ReductionAveragesInsteadOfAliasing) {
  // One-pixel black and white columns: a reduction by 8 must come out mid grey everywhere.
  Raster src = Raster::Make(RasterKind::kRGBAP8, 400, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 400; x++) {
      uint8_t v = x % 2 ? 255 : 0;
      uint8_t* p = src.Row(y) + 4 * x;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  Raster got = ScaleRGBA(src, 50, 1);
  for (int x = 2; x < 48; x++) EXPECT_NEAR(got.Row(0)[4 * x], 128, 3) << x;
}

TEST(Scale, TransparentNeighboursLeaveNoDarkFringe) {
  // Opaque red next to fully transparent black: colours stay pure red wherever alpha is left.
  Raster src = Raster::Make(RasterKind::kRGBAP8, 20, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 10; x++) {
      uint8_t* p = src.Row(y) + 4 * x;
      p[0] = 255;
      p[3] = 255;
    }
  Raster got = ToStraightRGBA(ScaleRGBA(src, 7, 3));
  for (int x = 0; x < 7; x++) {
    const uint8_t* p = got.Row(1) + 4 * x;
    if (p[3] > 8) {
      EXPECT_GE(p[0], 245) << x;
      EXPECT_LE(p[1], 10) << x;
    }
  }
}

}  // namespace
}  // namespace brindle::images

namespace brindle::images {
namespace {

TEST(Scale, GreyAndRGBReadDirectlyMatchTheirRGBA) {
  Raster rgb = Raster::Make(RasterKind::kRGB8, 37, 23), grey = Raster::Make(RasterKind::kGrey8, 37, 23);
  for (size_t i = 0; i < rgb.pix.size(); i++) rgb.pix[i] = static_cast<uint8_t>(i * 31 % 251);
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = static_cast<uint8_t>(i * 17 % 253);
  for (const Raster* r : {&rgb, &grey}) {
    for (auto [w, h] : {std::pair{11, 7}, std::pair{37, 50}}) {
      EXPECT_EQ(ScaleRGBA(*r, w, h).pix, ScaleRGBA(CopyToRGBA(*r), w, h).pix);
    }
  }
}

}  // namespace
}  // namespace brindle::images

namespace brindle::images {
namespace {

TEST(Scale, ScatterOrderGivesTheSameRows) {
  Raster src = ToRGBA(fixtures::Gradient(61, 300, true));
  for (size_t i = 0; i < src.pix.size(); i += 7) src.pix[i] = std::min<uint8_t>(src.pix[i], src.pix[i | 3]);
  for (auto [w, h] :
       {std::pair{61, 3}, std::pair{20, 1}, std::pair{90, 40}, std::pair{30, 300}, std::pair{7, 451}}) {
    EXPECT_EQ(ScaleRGBA(src, w, h, ScaleOrder::kScatter).pix, ScaleRGBA(src, w, h, ScaleOrder::kGather).pix)
        << w << "x" << h;
  }
  // A stretch to one very wide row from a tall picture picks the scatter order by itself and
  // stays small in memory.
  Raster tall = Raster::Make(RasterKind::kGrey8, 2, 600);
  Raster wide = ScaleRGBA(tall, 30000, 1);
  EXPECT_EQ(wide.width, 30000);
}

}  // namespace
}  // namespace brindle::images
