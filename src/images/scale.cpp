#include "images/scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "images/linear_light.h"
#include "images/scale16.h"

namespace brindle::images {

double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

int ReflectedTap(int i, int size) {
  if (size == 1) return 0;
  const int period = 2 * (size - 1);
  i %= period;
  if (i < 0) i += period;
  return i < size ? i : period - i;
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

// With mirror set, taps beyond an edge read the picture reflected about its first or last pixel
// (index -1 reads 1), so that a pattern keeps its balance up to the edges; without, they are
// dropped and the rest renormalised.
Taps makeTaps(int dst, int src, bool mirror) {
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
  auto reflect = [src](int i) { return ReflectedTap(i, src); };
  for (int x = 0; x < dst; x++) {
    double center = (x + 0.5) * scale - 0.5;
    int lo = static_cast<int>(std::floor(center - support));
    int hi = static_cast<int>(std::ceil(center + support));
    double total = 0;
    int n = 0, first = -1;
    if (mirror) {
      // Reflected taps land inside [max(lo, 0), min(hi, src - 1)] widened by what was reflected.
      int from = std::max(lo, 0), to = std::min(hi, src - 1);
      for (int i = lo; i <= hi; i++) {
        int j = reflect(i);
        from = std::min(from, j);
        to = std::max(to, j);
      }
      std::fill(w.begin(), w.end(), 0.0);
      if (to - from + 1 > t.width) to = from + t.width - 1;
      for (int i = lo; i <= hi; i++) {
        int j = reflect(i);
        if (j > to) continue;
        double v = CatmullRom((i - center) * argScale);
        w[static_cast<size_t>(j - from)] += v;
        total += v;
      }
      int skip = 0;
      n = to - from + 1;
      while (skip < n && w[static_cast<size_t>(skip)] == 0) skip++;
      if (skip > 0 && skip < n) {
        std::copy(w.begin() + skip, w.begin() + n, w.begin());
        n -= skip;
      }
      first = skip < to - from + 1 ? from + skip : -1;
    } else {
      lo = std::max(lo, 0);
      hi = std::min(hi, src - 1);
      // Drop zero taps at both ends so that every stored tap counts.
      for (int i = lo; i <= hi && n < t.width; i++) {
        double v = CatmullRom((i - center) * argScale);
        if (v == 0 && first < 0) continue;
        if (first < 0) first = i;
        w[static_cast<size_t>(n++)] = v;
        total += v;
      }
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

typedef float v4 __attribute__((vector_size(16)));

// One source row (RGBA, RGB or grey bytes) as premultiplied RGBA floats, in linear light when
// curve is set (premultiplied there, from the straight colour).
void rowToFloat(const uint8_t* src, RasterKind kind, int sw, v4* out, const SrgbCurve* curve) {
  if (curve) {
    const float* lin = curve->toLinear.data();
    switch (kind) {
      case RasterKind::kRGB8:
        for (int x = 0; x < sw; x++, src += 3) out[x] = v4{lin[src[0]], lin[src[1]], lin[src[2]], 255.0f};
        break;
      case RasterKind::kGrey8:
        for (int x = 0; x < sw; x++) {
          float g = lin[src[x]];
          out[x] = v4{g, g, g, 255.0f};
        }
        break;
      default:
        for (int x = 0; x < sw; x++, src += 4) {
          unsigned a = src[3];
          if (a == 255) {
            out[x] = v4{lin[src[0]], lin[src[1]], lin[src[2]], 255.0f};
          } else if (a == 0) {
            out[x] = v4{0, 0, 0, 0};
          } else {
            auto straight = [&](unsigned v) { return lin[std::min(255u, (v * 255 + a / 2) / a)]; };
            float f = static_cast<float>(a) / 255.0f;
            out[x] =
                v4{straight(src[0]) * f, straight(src[1]) * f, straight(src[2]) * f, static_cast<float>(a)};
          }
        }
        break;
    }
    return;
  }
  switch (kind) {
    case RasterKind::kRGB8:
      for (int x = 0; x < sw; x++, src += 3) out[x] = v4{float(src[0]), float(src[1]), float(src[2]), 255.0f};
      break;
    case RasterKind::kGrey8:
      for (int x = 0; x < sw; x++) {
        float g = src[x];
        out[x] = v4{g, g, g, 255.0f};
      }
      break;
    default:
      for (int x = 0; x < sw; x++, src += 4)
        out[x] = v4{float(src[0]), float(src[1]), float(src[2]), float(src[3])};
      break;
  }
}

// One source row scaled horizontally into dw premultiplied RGBA floats.
void scaleRow(const v4* srcf, const Taps& tx, v4* out) {
  int dw = static_cast<int>(tx.first.size());
  for (int x = 0; x < dw; x++) {
    const float* w = &tx.weights[static_cast<size_t>(x) * tx.width];
    const v4* p = srcf + tx.first[static_cast<size_t>(x)];
    int n = tx.count[static_cast<size_t>(x)];
    v4 acc = {0, 0, 0, 0};
    for (int k = 0; k < n; k++) acc += w[k] * p[k];
    out[x] = acc;
  }
}

inline uint8_t toByte(float v, float hi) {
  if (!(v > 0)) return 0;
  if (v > hi) v = hi;
  return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

namespace {

// One finished row of premultiplied floats into 8-bit premultiplied RGBA, colour held to alpha;
// with curve set the floats are linear light, encoded back to sRGB before premultiplying.
void storeRow(const v4* a, size_t dw, uint8_t* d, const SrgbCurve* curve) {
  if (curve) {
    for (size_t x = 0; x < dw; x++) {
      v4 v = a[x];
      uint8_t alpha = toByte(v[3], 255.0f);
      d[4 * x + 3] = alpha;
      if (alpha == 0) {
        d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = 0;
        continue;
      }
      float toStraight = alpha == 255 ? 1.0f : 255.0f / std::max(v[3], 1.0f);
      for (int k = 0; k < 3; k++) {
        unsigned e = curve->Encode(v[k] * toStraight);
        d[4 * x + k] = alpha == 255 ? static_cast<uint8_t>(e) : static_cast<uint8_t>((e * alpha + 127) / 255);
      }
    }
    return;
  }
  for (size_t x = 0; x < dw; x++) {
    v4 v = a[x];
    uint8_t alpha = toByte(v[3], 255.0f);
    d[4 * x + 3] = alpha;
    d[4 * x] = toByte(v[0], alpha);
    d[4 * x + 1] = toByte(v[1], alpha);
    d[4 * x + 2] = toByte(v[2], alpha);
  }
}

// The ring of horizontally scaled rows the gather order keeps is capped at this many bytes; a
// stronger vertical reduction scatters each source row into its few output rows instead.
constexpr size_t kMaxRingBytes = size_t{64} << 20;

}  // namespace

Raster ScaleRGBA(const Raster& rgba, int width, int height, ScaleOrder order, ScaleLight light) {
  if (rgba.kind != RasterKind::kRGBAP8 && rgba.kind != RasterKind::kRGB8 && rgba.kind != RasterKind::kGrey8)
    return ScaleRGBA(CopyToRGBA(rgba), width, height, order, light);
  int sw = rgba.width, sh = rgba.height;
  Raster out = Raster::Make(RasterKind::kRGBAP8, width, height);
  if (sw <= 0 || sh <= 0 || width <= 0 || height <= 0) return out;
  const SrgbCurve* curve = light == ScaleLight::kLinear ? &Srgb() : nullptr;
  // Linear light also reflects at the edges, so that fine patterns keep their light there too.
  Taps tx = makeTaps(width, sw, curve != nullptr);
  Taps ty = makeTaps(height, sh, curve != nullptr);
  size_t dw = static_cast<size_t>(width);
  std::vector<v4> srcf(static_cast<size_t>(sw));
  bool sameWidth = width == sw;
  auto scaleInto = [&](int sy, v4* r) {
    if (sameWidth) {
      rowToFloat(rgba.Row(sy), rgba.kind, sw, r, curve);
    } else {
      rowToFloat(rgba.Row(sy), rgba.kind, sw, srcf.data(), curve);
      scaleRow(srcf.data(), tx, r);
    }
  };
  int ring = ty.width + 1;
  if (order == ScaleOrder::kAuto)
    order = static_cast<size_t>(ring) * dw * sizeof(v4) > kMaxRingBytes ? ScaleOrder::kScatter
                                                                        : ScaleOrder::kGather;

  if (order == ScaleOrder::kScatter) {
    // Output rows are active from their first source row to their last; the active ones always
    // form a run of consecutive rows, so a ring as long as the longest run holds them.
    auto lastOf = [&](int y) {
      return ty.first[static_cast<size_t>(y)] + ty.count[static_cast<size_t>(y)] - 1;
    };
    size_t most = 1;
    for (int sy = 0, lo = 0, hi = 0; sy < sh; sy++) {
      while (hi < height && ty.first[static_cast<size_t>(hi)] <= sy) hi++;
      while (lo < hi && lastOf(lo) < sy) lo++;
      most = std::max(most, static_cast<size_t>(hi - lo));
    }
    std::vector<v4> acc(most * dw), row(dw);
    int lo = 0, hi = 0;  // active output rows [lo, hi)
    for (int sy = 0; sy < sh && lo < height; sy++) {
      while (hi < height && ty.first[static_cast<size_t>(hi)] <= sy) {
        v4* a = &acc[static_cast<size_t>(hi) % most * dw];
        std::fill(a, a + dw, v4{0, 0, 0, 0});
        hi++;
      }
      if (lo == hi) continue;
      scaleInto(sy, row.data());
      for (int y = lo; y < hi; y++) {
        int k = sy - ty.first[static_cast<size_t>(y)];
        if (k < 0 || k >= ty.count[static_cast<size_t>(y)]) continue;
        float wk = ty.weights[static_cast<size_t>(y) * ty.width + static_cast<size_t>(k)];
        v4* a = &acc[static_cast<size_t>(y) % most * dw];
        for (size_t i = 0; i < dw; i++) a[i] += wk * row[i];
      }
      while (lo < hi && lastOf(lo) <= sy) {
        storeRow(&acc[static_cast<size_t>(lo) % most * dw], dw, out.Row(lo), curve);
        lo++;
      }
    }
    return out;
  }

  // Horizontally scaled source rows are kept in a small ring, computed when a window first needs
  // them; each source row is scaled once because the windows only move down.
  std::vector<v4> cache(static_cast<size_t>(ring) * dw);
  std::vector<int> held(static_cast<size_t>(ring), -1);
  std::vector<v4> acc(dw);
  auto rowOf = [&](int sy) -> const v4* {
    size_t slot = static_cast<size_t>(sy % ring);
    v4* r = &cache[slot * dw];
    if (held[slot] != sy) {
      scaleInto(sy, r);
      held[slot] = sy;
    }
    return r;
  };
  for (int y = 0; y < height; y++) {
    const float* w = &ty.weights[static_cast<size_t>(y) * ty.width];
    int first = ty.first[static_cast<size_t>(y)], n = ty.count[static_cast<size_t>(y)];
    v4* a = acc.data();
    {
      const v4* r = rowOf(first);
      float w0 = w[0];
      for (size_t i = 0; i < dw; i++) a[i] = w0 * r[i];
    }
    for (int k = 1; k < n; k++) {
      const v4* r = rowOf(first + k);
      float wk = w[k];
      for (size_t i = 0; i < dw; i++) a[i] += wk * r[i];
    }
    storeRow(a, dw, out.Row(y), curve);
  }
  return out;
}

Raster Resize(const Raster& img, int width, int height, ScaleLight light) {
  if (img.kind == RasterKind::kGrey16 || img.kind == RasterKind::kRGBA16)
    return Scale16(img, width, height, light);
  Raster scaled = ScaleRGBA(img, width, height, ScaleOrder::kAuto, light);
  if (img.kind != RasterKind::kGrey8) return scaled;
  // The scaler treats the three channels alike, so a grey picture's channels stay equal.
  Raster grey = Raster::Make(RasterKind::kGrey8, width, height);
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = scaled.pix[4 * i];
  return grey;
}

}  // namespace brindle::images
