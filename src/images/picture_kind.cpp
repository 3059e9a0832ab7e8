#include "images/picture_kind.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace brindle::images {
namespace {

// Rows and columns looked at on the short side: enough pairs to measure shares to a percent,
// few enough to cost nothing beside an encode.
constexpr int kKindSamples = 512;
// A step between neighbours: none (flat), small (1 to kSmallStep, noise and gradients) or hard
// (kHardStep or more, an edge drawn by a program or a strong one in a photo).
constexpr int kSmallStep = 3;
constexpr int kHardStep = 48;
// A graphic: at least kFlatGround of the pairs are flat and the small steps number under
// kNoisePerFlat of the flat ones (real photos, skies and highlights included, have about as
// many or more), or hard steps make kEdgesOfDetail of the pairs that are not flat while at least
// kEdgeGround of all pairs are flat (photos' edges are a few percent, their ground is texture).
constexpr double kFlatGround = 0.3;
constexpr double kNoisePerFlat = 0.25;
constexpr double kEdgesOfDetail = 0.25;
constexpr double kEdgeGround = 0.1;

// Reads the top byte of each of up to three channels of pixel x of a row, one reader a kind so
// that the sampling loop below is compiled for each without a switch a pixel.
struct GreyPixels {
  const Raster& img;
  void operator()(const uint8_t* row, int x, int out[3]) const { out[0] = out[1] = out[2] = row[x]; }
};
struct PalettedPixels {
  const Raster& img;
  void operator()(const uint8_t* row, int x, int out[3]) const {
    const uint8_t i = row[x];
    const Colour c = i < img.palette.size() ? img.palette[i] : Colour{};
    out[0] = c[0], out[1] = c[1], out[2] = c[2];
  }
};
// Every channel's top byte, channels spaced stride bytes apart, pixels pixelBytes apart.
template <size_t pixelBytes, size_t stride, size_t channels>
struct PackedPixels {
  const Raster& img;
  void operator()(const uint8_t* row, int x, int out[3]) const {
    const uint8_t* s = row + pixelBytes * size_t(x);
    for (size_t c = 0; c < 3; c++) out[c] = s[stride * (channels == 1 ? 0 : c)];
  }
};

int step(const int a[3], const int b[3]) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Counts of the steps by their class, without a branch a step (photos make the branches a
// coin toss).
struct Steps {
  enum Class : uint8_t { kFlat, kSmall, kMiddle, kHard };
  long flat = 0, small = 0, hard = 0, all = 0;
  long byClass[4] = {};
  static constexpr std::array<uint8_t, 256> kClassOf = [] {
    std::array<uint8_t, 256> c{};
    for (int d = 0; d < 256; d++)
      c[size_t(d)] = d == 0 ? kFlat : d <= kSmallStep ? kSmall : d >= kHardStep ? kHard : kMiddle;
    return c;
  }();
  void add(int d) { byClass[kClassOf[size_t(d)]]++; }
  void total() {
    flat = byClass[kFlat], small = byClass[kSmall], hard = byClass[kHard];
    all = flat + small + byClass[kMiddle] + hard;
  }
};

// The steps between each sampled pixel and its right and lower neighbours.
template <typename Read>
Steps sampleSteps(const Raster& img, Read read) {
  const int every = std::max(1, std::min(img.width, img.height) / kKindSamples);
  Steps s;
  int here[3] = {}, right[3] = {}, below[3] = {};
  for (int y = 0; y < img.height; y += every) {
    const uint8_t* row = img.Row(y);
    const uint8_t* next = y + 1 < img.height ? img.Row(y + 1) : nullptr;
    for (int x = 0; x < img.width; x += every) {
      read(row, x, here);
      if (x + 1 < img.width) {
        read(row, x + 1, right);
        s.add(step(here, right));
      }
      if (next) {
        read(next, x, below);
        s.add(step(here, below));
      }
    }
  }
  s.total();
  return s;
}

Steps sampleSteps(const Raster& img) {
  switch (img.kind) {
    case RasterKind::kGrey8:
      return sampleSteps(img, GreyPixels{img});
    case RasterKind::kPaletted:
      return sampleSteps(img, PalettedPixels{img});
    case RasterKind::kGrey16:
      return sampleSteps(img, PackedPixels<2, 0, 1>{img});
    case RasterKind::kRGB8:
      return sampleSteps(img, PackedPixels<3, 1, 3>{img});
    case RasterKind::kRGBA8:
    case RasterKind::kRGBAP8:
      return sampleSteps(img, PackedPixels<4, 1, 3>{img});
    case RasterKind::kRGBA16:
      return sampleSteps(img, PackedPixels<8, 2, 3>{img});
  }
  return {};
}

}  // namespace

bool LooksLikePhoto(const Raster& img) {
  const Steps s = sampleSteps(img);
  if (s.all == 0) return false;
  const double flat = double(s.flat) / double(s.all);
  const double small = double(s.small) / double(s.all);
  const double detail = double(s.all - s.flat);
  if (flat >= kFlatGround && small < kNoisePerFlat * flat) return false;
  if (flat >= kEdgeGround && detail > 0 && double(s.hard) / detail >= kEdgesOfDetail) return false;
  return true;
}

}  // namespace brindle::images
