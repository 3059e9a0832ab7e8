#include "images/jpeg_masking.h"

#include <algorithm>
#include <cmath>

namespace brindle::images {
namespace {

// The contrast of a block is the mean magnitude of its AC coefficients, in 8-bit sample units.
// kTypicalContrast is a block of ordinary photo texture, where the factor is 1; kNoiseFloor
// keeps noise-free flat blocks from driving the factor to nothing. The factor grows with the
// square root of contrast (masking is sub-linear) within [kFlattest, kBusiest]. On
// bench/quality.sh's photos it moves the butteraugli and SSIMULACRA figures by under a percent
// (stronger settings did no better); it keeps the trellis gentle in flat skies and walls.
constexpr float kTypicalContrast = 6.0f;
constexpr float kNoiseFloor = 1.0f;
constexpr float kFlattest = 0.5f;
constexpr float kBusiest = 2.0f;

}  // namespace

float MaskingFactor(const float coefficients[64]) {
  float sum = 0;
  for (int k = 1; k < 64; k++) sum += std::fabs(coefficients[k]);
  const float contrast = sum / 63.0f;
  const float f = std::sqrt((contrast + kNoiseFloor) / (kTypicalContrast + kNoiseFloor));
  return std::clamp(f, kFlattest, kBusiest);
}

}  // namespace brindle::images
