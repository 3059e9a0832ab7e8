#include "images/jpeg_dct.h"

#include <array>
#include <cmath>

namespace brindle::images {
namespace {

// Arai, Agui and Nakajima's factorisation of the 8-point DCT: 5 multiplications and 29
// additions a row, with each output u left scaled by a(u) = sqrt(2) cos(u pi / 16) (a(0) = 1).
// The 2-D result is therefore 8 a(u) a(v) times the orthonormal one; kDescale undoes that.
constexpr float kC4 = 0.707106781f;         // cos(4 pi / 16)
constexpr float kC6 = 0.382683433f;         // cos(6 pi / 16)
constexpr float kC2MinusC6 = 0.541196100f;  // cos(2 pi / 16) - cos(6 pi / 16)
constexpr float kC2PlusC6 = 1.306562965f;   // cos(2 pi / 16) + cos(6 pi / 16)

struct Descale {
  std::array<float, 64> factor{};
  Descale() {
    const double pi = std::acos(-1.0);
    double a[8];
    for (int k = 0; k < 8; k++) a[k] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16);
    for (int v = 0; v < 8; v++)
      for (int u = 0; u < 8; u++) factor[size_t(v * 8 + u)] = float(1.0 / (8.0 * a[u] * a[v]));
  }
};

const Descale kDescale;

// One 8-point pass over d[0], d[stride], ..., d[7 * stride], in place.
inline void pass(float* d, int stride) {
  float* const p[8] = {d,
                       d + stride,
                       d + 2 * stride,
                       d + 3 * stride,
                       d + 4 * stride,
                       d + 5 * stride,
                       d + 6 * stride,
                       d + 7 * stride};
  const float t0 = *p[0] + *p[7], t7 = *p[0] - *p[7];
  const float t1 = *p[1] + *p[6], t6 = *p[1] - *p[6];
  const float t2 = *p[2] + *p[5], t5 = *p[2] - *p[5];
  const float t3 = *p[3] + *p[4], t4 = *p[3] - *p[4];

  // Even part.
  const float e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
  *p[0] = e10 + e11;
  *p[4] = e10 - e11;
  const float z1 = (e12 + e13) * kC4;
  *p[2] = e13 + z1;
  *p[6] = e13 - z1;

  // Odd part.
  const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  const float z5 = (o10 - o12) * kC6;
  const float z2 = kC2MinusC6 * o10 + z5;
  const float z4 = kC2PlusC6 * o12 + z5;
  const float z3 = o11 * kC4;
  const float z11 = t7 + z3, z13 = t7 - z3;
  *p[5] = z13 + z2;
  *p[3] = z13 - z2;
  *p[1] = z11 + z4;
  *p[7] = z11 - z4;
}

}  // namespace

void ForwardDCT(const float in[64], float out[64]) {
  float work[64];
  for (int k = 0; k < 64; k++) work[k] = in[k];
  for (int y = 0; y < 8; y++) pass(work + y * 8, 1);
  for (int x = 0; x < 8; x++) pass(work + x, 8);
  for (int k = 0; k < 64; k++) out[k] = work[k] * kDescale.factor[size_t(k)];
}

}  // namespace brindle::images
