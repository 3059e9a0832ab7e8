#include "images/picture_kind.h"

#include <algorithm>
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

// The top byte of each of up to three channels of pixel x of a row.
void channels(const Raster& img, const uint8_t* row, int x, int out[3]) {
  switch (img.kind) {
    case RasterKind::kGrey8:
    case RasterKind::kPaletted:
      if (img.kind == RasterKind::kPaletted) {
        const uint8_t i = row[x];
        const Colour c = i < img.palette.size() ? img.palette[i] : Colour{};
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
      } else {
        out[0] = out[1] = out[2] = row[x];
      }
      return;
    case RasterKind::kGrey16:
      out[0] = out[1] = out[2] = row[2 * x];
      return;
    case RasterKind::kRGB8:
      for (int c = 0; c < 3; c++) out[c] = row[3 * x + c];
      return;
    case RasterKind::kRGBA8:
    case RasterKind::kRGBAP8:
      for (int c = 0; c < 3; c++) out[c] = row[4 * x + c];
      return;
    case RasterKind::kRGBA16:
      for (int c = 0; c < 3; c++) out[c] = row[8 * x + 2 * c];
      return;
  }
}

int step(const int a[3], const int b[3]) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

struct Steps {
  long flat = 0, small = 0, hard = 0, all = 0;
  void add(int d) {
    all++;
    if (d == 0)
      flat++;
    else if (d <= kSmallStep)
      small++;
    else if (d >= kHardStep)
      hard++;
  }
};

}  // namespace

bool LooksLikePhoto(const Raster& img) {
  const int every = std::max(1, std::min(img.width, img.height) / kKindSamples);
  Steps s;
  int here[3] = {}, right[3] = {}, below[3] = {};
  for (int y = 0; y < img.height; y += every) {
    const uint8_t* row = img.Row(y);
    const uint8_t* next = y + 1 < img.height ? img.Row(y + 1) : nullptr;
    for (int x = 0; x < img.width; x += every) {
      channels(img, row, x, here);
      if (x + 1 < img.width) {
        channels(img, row, x + 1, right);
        s.add(step(here, right));
      }
      if (next) {
        channels(img, next, x, below);
        s.add(step(here, below));
      }
    }
  }
  if (s.all == 0) return false;
  const double flat = double(s.flat) / double(s.all);
  const double small = double(s.small) / double(s.all);
  const double detail = double(s.all - s.flat);
  if (flat >= kFlatGround && small < kNoisePerFlat * flat) return false;
  if (flat >= kEdgeGround && detail > 0 && double(s.hard) / detail >= kEdgesOfDetail) return false;
  return true;
}

}  // namespace brindle::images
