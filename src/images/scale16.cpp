#include "images/scale16.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/coding.h"
#include "images/scale.h"

namespace brindle::images {
namespace {

// One output position: the source indices it reads (clamped to the edge) and their weights.
struct Tap {
  int index;
  float weight;
};
using Taps = std::vector<std::vector<Tap>>;

Taps makeTaps(int dst, int src) {
  Taps taps(static_cast<size_t>(dst));
  double scale = static_cast<double>(src) / dst;
  double support = 2, argScale = 1;
  if (scale > 1) {
    support *= scale;
    argScale = 1 / scale;
  }
  for (int x = 0; x < dst; x++) {
    double center = (x + 0.5) * scale - 0.5;
    int lo = static_cast<int>(std::floor(center - support));
    int hi = static_cast<int>(std::ceil(center + support));
    double sum = 0;
    std::vector<Tap>& t = taps[static_cast<size_t>(x)];
    for (int i = lo; i <= hi; i++) {
      double w = CatmullRom((i - center) * argScale);
      if (w == 0) continue;
      t.push_back({std::clamp(i, 0, src - 1), static_cast<float>(w)});
      sum += w;
    }
    if (sum != 0)
      for (Tap& tap : t) tap.weight = static_cast<float>(tap.weight / sum);
  }
  return taps;
}

uint16_t toSample(float v) {
  if (!(v > 0)) return 0;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(std::lround(v));
}

}  // namespace

Raster Scale16(const Raster& img, int width, int height) {
  const bool rgba = img.kind == RasterKind::kRGBA16;
  if (!rgba && img.kind != RasterKind::kGrey16) return img;
  const int c = rgba ? 4 : 1;
  const int W = img.width, H = img.height;
  const Taps across = makeTaps(width, W), down = makeTaps(height, H);

  // Source samples as floats, colour premultiplied by alpha so that transparent pixels do not bleed.
  auto sample = [&](int x, int y, float* out) {
    const uint8_t* p = img.Row(y) + static_cast<size_t>(x) * 2 * c;
    if (!rgba) {
      out[0] = cli::DecodeBE16(p);
      return;
    }
    float a = cli::DecodeBE16(p + 6) / 65535.0f;
    for (int k = 0; k < 3; k++) out[k] = cli::DecodeBE16(p + 2 * k) * a;
    out[3] = cli::DecodeBE16(p + 6);
  };

  // Horizontal pass into a float buffer of H rows, then the vertical pass into the result.
  std::vector<float> rows(static_cast<size_t>(H) * width * c, 0.0f);
  std::vector<float> src(static_cast<size_t>(W) * c);
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++) sample(x, y, &src[static_cast<size_t>(x) * c]);
    float* out = &rows[static_cast<size_t>(y) * width * c];
    for (int x = 0; x < width; x++)
      for (const Tap& t : across[static_cast<size_t>(x)])
        for (int k = 0; k < c; k++) out[x * c + k] += t.weight * src[static_cast<size_t>(t.index) * c + k];
  }
  Raster dst = Raster::Make(img.kind, width, height);
  std::vector<float> acc(static_cast<size_t>(width) * c);
  for (int y = 0; y < height; y++) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (const Tap& t : down[static_cast<size_t>(y)]) {
      const float* in = &rows[static_cast<size_t>(t.index) * width * c];
      for (size_t i = 0; i < acc.size(); i++) acc[i] += t.weight * in[i];
    }
    uint8_t* d = dst.Row(y);
    for (int x = 0; x < width; x++) {
      const float* v = &acc[static_cast<size_t>(x) * c];
      uint16_t out[4];
      if (!rgba) {
        out[0] = toSample(v[0]);
      } else {
        uint16_t a = toSample(v[3]);
        float scale = a == 0 ? 0 : 65535.0f / a;
        for (int k = 0; k < 3; k++) out[k] = a == 0 ? 0 : toSample(v[k] * scale);
        out[3] = a;
      }
      for (int k = 0; k < c; k++) {
        d[(x * c + k) * 2] = static_cast<uint8_t>(out[k] >> 8);
        d[(x * c + k) * 2 + 1] = static_cast<uint8_t>(out[k] & 0xFF);
      }
    }
  }
  return dst;
}

}  // namespace brindle::images
