#include "images/jpeg_dct.h"

#include <array>
#include <cmath>

namespace brindle::images {
namespace {

// basis[k][n] = c(k) cos((2n + 1) k pi / 16), with c(0) = sqrt(1/8) and c(k) = 1/2 otherwise.
struct Basis {
  std::array<std::array<float, 8>, 8> m{};
  Basis() {
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; k++) {
      const double c = k == 0 ? std::sqrt(0.125) : 0.5;
      for (int n = 0; n < 8; n++) m[size_t(k)][size_t(n)] = float(c * std::cos((2 * n + 1) * k * pi / 16));
    }
  }
};

const Basis kBasis;

}  // namespace

void ForwardDCT(const float in[64], float out[64]) {
  float rows[64];
  // Along each row, then along each column of the result.
  for (int y = 0; y < 8; y++) {
    const float* s = in + y * 8;
    for (int u = 0; u < 8; u++) {
      const auto& b = kBasis.m[size_t(u)];
      float sum = 0;
      for (int x = 0; x < 8; x++) sum += b[size_t(x)] * s[x];
      rows[y * 8 + u] = sum;
    }
  }
  for (int v = 0; v < 8; v++) {
    const auto& b = kBasis.m[size_t(v)];
    float col[8] = {};
    for (int y = 0; y < 8; y++) {
      const float w = b[size_t(y)];
      for (int u = 0; u < 8; u++) col[u] += w * rows[y * 8 + u];
    }
    for (int u = 0; u < 8; u++) out[v * 8 + u] = col[u];
  }
}

}  // namespace brindle::images
