#include "images/scale16.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/coding.h"
#include "images/linear_light.h"
#include "images/scale.h"

namespace brindle::images {
namespace {

// One output position: the source indices it reads (clamped to the edge) and their weights.
struct Tap {
  int index;
  float weight;
};
using Taps = std::vector<std::vector<Tap>>;

// With mirror set, taps beyond an edge read the picture reflected about its first or last pixel
// (index -1 reads 1); without, they read the edge pixel.
Taps makeTaps(int dst, int src, bool mirror) {
  Taps taps(static_cast<size_t>(dst));
  double scale = static_cast<double>(src) / dst;
  double support = 2, argScale = 1;
  if (scale > 1) {
    support *= scale;
    argScale = 1 / scale;
  }
  auto reflect = [src](int i) { return ReflectedTap(i, src); };
  for (int x = 0; x < dst; x++) {
    double center = (x + 0.5) * scale - 0.5;
    int lo = static_cast<int>(std::floor(center - support));
    int hi = static_cast<int>(std::ceil(center + support));
    double sum = 0;
    std::vector<Tap>& t = taps[static_cast<size_t>(x)];
    for (int i = lo; i <= hi; i++) {
      double w = CatmullRom((i - center) * argScale);
      if (w == 0) continue;
      t.push_back({mirror ? reflect(i) : std::clamp(i, 0, src - 1), static_cast<float>(w)});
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

// The sRGB curve for 16-bit samples: linear light (0-65535) of every value, and the curve back
// at kBackSteps steps of light, read between steps. Near black, where the curve bends most, the
// straight line between two steps lies within a tenth of a level of it.
struct Curve16 {
  static constexpr int kBackSteps = 16384;
  std::vector<float> toLinear = std::vector<float>(65536);
  std::vector<float> back = std::vector<float>(kBackSteps + 1);  // encoded value, 0-65535
};

const Curve16& curve16() {
  static const Curve16 curve = [] {
    Curve16 c;
    for (size_t v = 0; v < c.toLinear.size(); v++)
      c.toLinear[v] = static_cast<float>(SrgbToLinear(v / 65535.0) * 65535.0);
    for (int i = 0; i <= Curve16::kBackSteps; i++)
      c.back[static_cast<size_t>(i)] =
          static_cast<float>(LinearToSrgb(static_cast<double>(i) / Curve16::kBackSteps) * 65535.0);
    return c;
  }();
  return curve;
}

// The 16-bit sRGB value of linear light 0-65535; values outside are held to the ends.
uint16_t encode16(const Curve16& c, float linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 65535) return 65535;
  const float at = linear * (Curve16::kBackSteps / 65535.0f);
  const auto i = std::min(static_cast<size_t>(at), size_t{Curve16::kBackSteps - 1});
  const float f = at - static_cast<float>(i);
  const float v = c.back[i] + f * (c.back[i + 1] - c.back[i]);
  return static_cast<uint16_t>(std::min(v + 0.5f, 65535.0f));
}

}  // namespace

Raster Scale16(const Raster& img, int width, int height, ScaleLight light) {
  const bool rgba = img.kind == RasterKind::kRGBA16;
  if (!rgba && img.kind != RasterKind::kGrey16) return img;
  const int c = rgba ? 4 : 1;
  const int W = img.width, H = img.height;
  const bool linear = light == ScaleLight::kLinear;
  const Taps across = makeTaps(width, W, linear), down = makeTaps(height, H, linear);
  const Curve16* curve = linear ? &curve16() : nullptr;
  auto colour = [curve](const uint8_t* p) -> float {
    uint16_t v = cli::DecodeBE16(p);
    return curve ? curve->toLinear[v] : v;
  };
  auto store = [curve](float v) { return curve ? encode16(*curve, v) : toSample(v); };

  // Source samples as floats, colour premultiplied by alpha so that transparent pixels do not bleed.
  auto sample = [&](int x, int y, float* out) {
    const uint8_t* p = img.Row(y) + static_cast<size_t>(x) * 2 * c;
    if (!rgba) {
      out[0] = colour(p);
      return;
    }
    float a = cli::DecodeBE16(p + 6) / 65535.0f;
    for (int k = 0; k < 3; k++) out[k] = colour(p + 2 * k) * a;
    out[3] = cli::DecodeBE16(p + 6);
  };

  // The first pass scales one axis into a float buffer, the second the other axis into the result.
  // The axis whose pass leaves the smaller buffer goes first: then the buffer never holds more
  // values than the larger of the source and the result.
  const bool acrossFirst = uint64_t(H) * width <= uint64_t(W) * height;
  const int bw = acrossFirst ? width : W, bh = acrossFirst ? H : height;  // the buffer's size
  std::vector<float> mid(static_cast<size_t>(bh) * bw * c, 0.0f);
  std::vector<float> src(static_cast<size_t>(W) * c);
  if (acrossFirst) {
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) sample(x, y, &src[static_cast<size_t>(x) * c]);
      float* out = &mid[static_cast<size_t>(y) * bw * c];
      for (int x = 0; x < width; x++)
        for (const Tap& t : across[static_cast<size_t>(x)])
          for (int k = 0; k < c; k++) out[x * c + k] += t.weight * src[static_cast<size_t>(t.index) * c + k];
    }
  } else {
    // Each source row adds into the output rows whose taps read it.
    std::vector<std::vector<Tap>> readers(static_cast<size_t>(H));
    for (int oy = 0; oy < height; oy++)
      for (const Tap& t : down[static_cast<size_t>(oy)])
        readers[static_cast<size_t>(t.index)].push_back({oy, t.weight});
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) sample(x, y, &src[static_cast<size_t>(x) * c]);
      for (const Tap& r : readers[static_cast<size_t>(y)]) {
        float* out = &mid[static_cast<size_t>(r.index) * bw * c];
        for (size_t i = 0; i < src.size(); i++) out[i] += r.weight * src[i];
      }
    }
  }
  Raster dst = Raster::Make(img.kind, width, height);
  std::vector<float> acc(static_cast<size_t>(width) * c);
  for (int y = 0; y < height; y++) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    if (acrossFirst) {
      for (const Tap& t : down[static_cast<size_t>(y)]) {
        const float* in = &mid[static_cast<size_t>(t.index) * bw * c];
        for (size_t i = 0; i < acc.size(); i++) acc[i] += t.weight * in[i];
      }
    } else {
      const float* in = &mid[static_cast<size_t>(y) * bw * c];
      for (int x = 0; x < width; x++)
        for (const Tap& t : across[static_cast<size_t>(x)])
          for (int k = 0; k < c; k++) acc[x * c + k] += t.weight * in[static_cast<size_t>(t.index) * c + k];
    }
    uint8_t* d = dst.Row(y);
    for (int x = 0; x < width; x++) {
      const float* v = &acc[static_cast<size_t>(x) * c];
      uint16_t out[4];
      if (!rgba) {
        out[0] = store(v[0]);
      } else {
        uint16_t a = toSample(v[3]);
        float scale = a == 0 ? 0 : 65535.0f / a;
        for (int k = 0; k < 3; k++) out[k] = a == 0 ? 0 : store(v[k] * scale);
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
