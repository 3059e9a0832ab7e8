// The forward DCT against its definition, on noise, edges and the extremes of 8-bit samples.
#include "images/jpeg_dct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace brindle::images {
namespace {

// The orthonormal 2-D DCT-II straight from its definition, in double precision.
void definitionDCT(const float in[64], double out[64]) {
  const double pi = std::acos(-1.0);
  for (int v = 0; v < 8; v++) {
    for (int u = 0; u < 8; u++) {
      double sum = 0;
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
          sum += in[y * 8 + x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
      const double cu = u == 0 ? std::sqrt(0.125) : 0.5, cv = v == 0 ? std::sqrt(0.125) : 0.5;
      out[v * 8 + u] = cu * cv * sum;
    }
  }
}

TEST(JpegDct, MatchesTheDefinitionOnNoiseEdgesAndExtremes) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> sample(-128.0f, 127.0f);
  for (int block = 0; block < 200; block++) {
    float in[64];
    for (int k = 0; k < 64; k++) {
      switch (block % 4) {
        case 0:
          in[k] = sample(random);
          break;  // noise
        case 1:
          in[k] = (k % 8) < 4 ? -128.0f : 127.0f;
          break;  // a vertical edge
        case 2:
          in[k] = ((k / 8 + k % 8) % 2) ? -128.0f : 127.0f;
          break;  // the highest frequency
        default:
          in[k] = 127.0f;
          break;  // flat at the top
      }
    }
    float fast[64];
    double exact[64];
    ForwardDCT(in, fast);
    definitionDCT(in, exact);
    for (int k = 0; k < 64; k++)
      ASSERT_NEAR(fast[k], exact[k], 2e-3) << "block " << block << " coefficient " << k;
  }
}

TEST(JpegDct, FlatBlockHasOnlyDc) {
  float in[64], out[64];
  for (float& s : in) s = 10.0f;
  ForwardDCT(in, out);
  EXPECT_NEAR(out[0], 80.0f, 1e-3);  // 8 times the mean
  for (int k = 1; k < 64; k++) EXPECT_NEAR(out[k], 0.0f, 1e-4) << k;
}

}  // namespace
}  // namespace brindle::images
