#include "images/jpeg_tables.h"

#include <algorithm>
#include <cmath>

namespace brindle::images {
namespace {

// The base tables (quality 50) come from a contrast-sensitivity model rather than from a table of
// numbers: the step of a frequency grows with its radial frequency r = sqrt(u^2 + v^2) (in
// cycles per block, 0 to 10), as step = floor + slope * r^power, and diagonal frequencies, which
// the eye sees least, get a little more. The parameters were tuned for the fewest bytes at equal
// butteraugli and SSIMULACRA scores on photos (bench/quality.sh): a high floor and a linear rise
// did better than tables that start fine and climb steeply, and only a slight extra for the
// diagonals (a larger one, and chroma rising faster, cost SSIMULACRA more than they saved).
// Chroma is coarser: colour detail is seen at a quarter of luma's resolution.
struct Model {
  double floor;     // the step of the lowest frequencies
  double slope;     // how fast the step grows with frequency
  double power;     // how it grows: above 1, faster at the top
  double diagonal;  // extra share for frequencies far from both axes
  double dcStep;    // the DC step
};

// Scaled so that quality 80 scores about as well on butteraugli as libjpeg's quality 80 does
// (and 88 about as its 85): a quality keeps roughly the look it had, in fewer bytes. (With the
// present chroma slope quality 80 scores a little better than libjpeg's 80 on the photos, in
// 5-14 % fewer bytes.)
constexpr Model kLumaModel = {11.0, 2.4, 1.0, 0.05, 11.7};
constexpr Model kChromaModel = {13.0, 3.25, 1.0, 0.10, 13.0};

double baseStep(const Model& m, int u, int v) {
  if (u == 0 && v == 0) return m.dcStep;
  const double r = std::sqrt(double(u * u + v * v));
  const double diagonalShare = 2.0 * std::min(u, v) / double(u + v);  // 0 on an axis, 1 on the diagonal
  return (m.floor + m.slope * std::pow(r, m.power)) * (1.0 + m.diagonal * diagonalShare);
}

QuantTable scaled(const Model& m, int percent) {
  QuantTable t{};
  for (int v = 0; v < 8; v++) {
    for (int u = 0; u < 8; u++) {
      const long step = std::lround(baseStep(m, u, v) * percent / 100.0);
      t[size_t(v * 8 + u)] = static_cast<uint16_t>(std::clamp<long>(step, 1, 255));
    }
  }
  return t;
}

}  // namespace

QuantTables TablesForQuality(int quality) {
  quality = std::clamp(quality, 1, 100);
  const int percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return {scaled(kLumaModel, percent), scaled(kChromaModel, percent)};
}

}  // namespace brindle::images
