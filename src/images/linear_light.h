// The sRGB transfer curve both ways for the scaler: 8-bit encoded values to linear light (0-255
// floats) through a 256-entry table, and linear light back to 8 bits through a fine table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brindle::images {

struct SrgbCurve {
  // Steps of the table back to 8 bits: near black the curve is steepest (12.92 x 255 levels per
  // unit of light), so a step of 1/32767 moves the result by at most a tenth of a level.
  static constexpr int kBackSteps = 32767;

  std::array<float, 256> toLinear;  // linear light, 0-255, of each 8-bit sRGB value
  std::array<uint8_t, kBackSteps + 1> toSrgb;

  // The 8-bit sRGB value (rounded) of linear light 0-255; values outside are held to the ends.
  uint8_t Encode(float linear) const {
    if (!(linear > 0)) return 0;
    if (linear >= 255) return 255;
    return toSrgb[static_cast<size_t>(linear * (kBackSteps / 255.0f) + 0.5f)];
  }
};

// The tables, made on first use.
const SrgbCurve& Srgb();

// The curve itself on values 0-1, for deeper samples than the tables cover.
double SrgbToLinear(double encoded);
double LinearToSrgb(double linear);

}  // namespace brindle::images
