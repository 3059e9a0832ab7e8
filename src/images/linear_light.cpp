#include "images/linear_light.h"

#include <cmath>

namespace brindle::images {

double SrgbToLinear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double LinearToSrgb(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

namespace {

SrgbCurve make() {
  SrgbCurve c;
  for (int v = 0; v < 256; v++)
    c.toLinear[static_cast<size_t>(v)] = static_cast<float>(SrgbToLinear(v / 255.0) * 255.0);
  for (int i = 0; i <= SrgbCurve::kBackSteps; i++)
    c.toSrgb[static_cast<size_t>(i)] = static_cast<uint8_t>(
        std::lround(LinearToSrgb(static_cast<double>(i) / SrgbCurve::kBackSteps) * 255.0));
  return c;
}

}  // namespace

const SrgbCurve& Srgb() {
  static const SrgbCurve curve = make();
  return curve;
}

}  // namespace brindle::images
