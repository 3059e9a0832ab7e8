#include "images/scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brindle::images {

double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

namespace {

// For every output position: the first source index and the normalised weights of its taps.
// Weights are stored `width` apart so that each position has a fixed slot.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
  int width = 0;  // slots per position
};

Taps makeTaps(int dst, int src) {
  Taps t;
  double scale = static_cast<double>(src) / dst;
  double support = 2, argScale = 1;
  if (scale > 1) {
    support *= scale;
    argScale = 1 / scale;
  }
  t.width = static_cast<int>(std::ceil(2 * support)) + 2;
  t.first.resize(static_cast<size_t>(dst));
  t.count.resize(static_cast<size_t>(dst));
  t.weights.assign(static_cast<size_t>(dst) * t.width, 0.0f);
  std::vector<double> w(static_cast<size_t>(t.width));
  for (int x = 0; x < dst; x++) {
    double center = (x + 0.5) * scale - 0.5;
    int lo = static_cast<int>(std::floor(center - support));
    int hi = static_cast<int>(std::ceil(center + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, src - 1);
    // Drop zero taps at both ends so that every stored tap counts.
    double total = 0;
    int n = 0, first = -1;
    for (int i = lo; i <= hi && n < t.width; i++) {
      double v = CatmullRom((i - center) * argScale);
      if (v == 0 && first < 0) continue;
      if (first < 0) first = i;
      w[static_cast<size_t>(n++)] = v;
      total += v;
    }
    while (n > 0 && w[static_cast<size_t>(n - 1)] == 0) n--;
    if (first < 0 || n == 0) {  // cannot happen for a real scale, but stay defined
      first = std::clamp(static_cast<int>(std::lround(center)), 0, src - 1);
      n = 1;
      w[0] = total = 1;
    }
    if (total == 0) total = 1;
    t.first[static_cast<size_t>(x)] = first;
    t.count[static_cast<size_t>(x)] = n;
    float* out = &t.weights[static_cast<size_t>(x) * t.width];
    for (int k = 0; k < n; k++) out[k] = static_cast<float>(w[static_cast<size_t>(k)] / total);
  }
  return t;
}

// One source row scaled horizontally into dw x 4 floats.
void scaleRow(const uint8_t* src, int sw, const Taps& tx, float* srcf, float* out) {
  for (int i = 0; i < sw * 4; i++) srcf[i] = src[i];
  int dw = static_cast<int>(tx.first.size());
  for (int x = 0; x < dw; x++) {
    const float* w = &tx.weights[static_cast<size_t>(x) * tx.width];
    const float* p = srcf + 4 * tx.first[static_cast<size_t>(x)];
    int n = tx.count[static_cast<size_t>(x)];
    float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    for (int k = 0; k < n; k++, p += 4) {
      float wk = w[k];
      a0 += wk * p[0];
      a1 += wk * p[1];
      a2 += wk * p[2];
      a3 += wk * p[3];
    }
    out[4 * x] = a0;
    out[4 * x + 1] = a1;
    out[4 * x + 2] = a2;
    out[4 * x + 3] = a3;
  }
}

inline uint8_t toByte(float v, float hi) {
  if (!(v > 0)) return 0;
  if (v > hi) v = hi;
  return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

Raster ScaleRGBA(const Raster& rgba, int width, int height) {
  int sw = rgba.width, sh = rgba.height;
  Raster out = Raster::Make(RasterKind::kRGBAP8, width, height);
  if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return out;
  Taps tx = makeTaps(width, sw);
  Taps ty = makeTaps(height, sh);

  // Horizontally scaled source rows are kept in a small ring, computed when a window first needs
  // them; each source row is scaled once because the windows only move down.
  int ring = ty.width + 1;
  size_t rowFloats = static_cast<size_t>(width) * 4;
  std::vector<float> cache(static_cast<size_t>(ring) * rowFloats);
  std::vector<int> held(static_cast<size_t>(ring), -1);
  std::vector<float> srcf(static_cast<size_t>(sw) * 4);
  std::vector<float> acc(rowFloats);
  bool sameWidth = width == sw;

  auto rowOf = [&](int sy) -> const float* {
    size_t slot = static_cast<size_t>(sy % ring);
    float* r = &cache[slot * rowFloats];
    if (held[slot] != sy) {
      if (sameWidth) {
        const uint8_t* s = rgba.Row(sy);
        for (size_t i = 0; i < rowFloats; i++) r[i] = s[i];
      } else {
        scaleRow(rgba.Row(sy), sw, tx, srcf.data(), r);
      }
      held[slot] = sy;
    }
    return r;
  };

  for (int y = 0; y < height; y++) {
    const float* w = &ty.weights[static_cast<size_t>(y) * ty.width];
    int first = ty.first[static_cast<size_t>(y)], n = ty.count[static_cast<size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = 0; k < n; k++) {
      const float* r = rowOf(first + k);
      float wk = w[k];
      float* a = acc.data();
      for (size_t i = 0; i < rowFloats; i++) a[i] += wk * r[i];
    }
    uint8_t* d = out.Row(y);
    for (int x = 0; x < width; x++) {
      const float* a = &acc[4 * static_cast<size_t>(x)];
      uint8_t alpha = toByte(a[3], 255.0f);
      d[4 * x + 3] = alpha;
      d[4 * x] = toByte(a[0], alpha);
      d[4 * x + 1] = toByte(a[1], alpha);
      d[4 * x + 2] = toByte(a[2], alpha);
    }
  }
  return out;
}

}  // namespace brindle::images
