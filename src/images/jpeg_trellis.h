// Rate-distortion optimised quantisation of one 8x8 block ("trellis quantisation"): a dynamic
// programme over JPEG's run/size symbols that picks, for each AC coefficient, the rounded value,
// one step towards zero, or zero, weighing the error against the bits the entropy coder spends.
#pragma once

#include <array>
#include <cstdint>

#include "images/jpeg_tables.h"

namespace brindle::images {

// JPEG's zig-zag scan: kZigZag[i] is the natural (row by row) index of the i-th coefficient.
extern const std::array<uint8_t, 64> kZigZag;

// What each AC symbol (run << 4 | size, with 0x00 the end of block and 0xF0 a run of sixteen
// zeros) costs in bits, without the size bits that follow it.
struct SymbolRates {
  std::array<float, 256> bits{};
};

// Counts of the AC symbols of one family of components (luma, or the two chroma ones), taken
// from a first, plain quantisation; their Huffman code lengths are the rates of the second.
class SymbolCounts {
 public:
  // Counts the symbols of one block of quantised values in natural order.
  void AddBlock(const int16_t quantised[64]);
  // Adds another count's symbols to these.
  void Add(const SymbolCounts& other);
  // Code lengths by their probabilities (-log2 p, 1 to 16 bits); a symbol never seen costs as
  // much as one seen half a time, so the programme can still choose it.
  SymbolRates Rates() const;

 private:
  std::array<uint32_t, 256> counts_{};
};

// 1 / step of each coefficient, so that quantising multiplies.
using StepInverses = std::array<float, 64>;
StepInverses InversesOf(const QuantTable& steps);

// Quantises one block. coefficients are the DCT's in natural order; out receives the quantised
// values in natural order. The DC is rounded; each AC value minimises
//   sum over k of ((|c_k| - v_k q_k) / q_k)^2  +  lambda * bits,
// the error measured in steps of each coefficient's own table entry (the tables already say how
// visible each frequency is), so lambda is in squared steps per bit.
void TrellisQuantise(const float coefficients[64], const StepInverses& inverses, const SymbolRates& rates,
                     float lambda, int16_t out[64]);

// Plain rounding to the nearest step, for the first pass and for lambda 0.
void RoundQuantise(const float coefficients[64], const StepInverses& inverses, int16_t out[64]);

}  // namespace brindle::images
