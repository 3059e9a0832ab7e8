// The quantisation tables of brindle's JPEG encoder: a model of how visible each DCT frequency
// is, scaled by the quality setting.
#pragma once

#include <array>
#include <cstdint>

namespace brindle::images {

// 64 steps in natural (row by row) order, each 1 to 255 so a baseline decoder reads them.
using QuantTable = std::array<uint16_t, 64>;

struct QuantTables {
  QuantTable luma;
  QuantTable chroma;
};

// The tables for a quality of 1 to 100 (clamped). Quality keeps the meaning it has in the IJG
// encoders: the scale is 5000 / q percent below 50 and 200 - 2q percent from 50 up, so 50 is the
// base table, 100 is all ones, and each step down the ladder costs about as many bytes as it did.
QuantTables TablesForQuality(int quality);

}  // namespace brindle::images
