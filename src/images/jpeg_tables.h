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

// The tables for a quality of 1 to 100 (clamped). The base tables (quality 50) are scaled as the
// IJG encoders scale theirs: by 5000 / q percent below 50 and 200 - 2q percent from 50 up, so
// 100 is all ones. With the trellis, quality q scores about as libjpeg's quality q does on
// butteraugli (80 against its 80, 88 against its 85 on bench/quality.sh's photos), in fewer bytes.
QuantTables TablesForQuality(int quality);

}  // namespace brindle::images
