#include "images/jpeg_trellis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace brindle::images {
namespace {

constexpr std::array<uint8_t, 64> makeZigZag() {
  std::array<uint8_t, 64> order{};
  int i = 0;
  for (int diagonal = 0; diagonal < 15; diagonal++) {
    // Even diagonals run up and to the right, odd ones down and to the left.
    for (int step = 0; step <= diagonal; step++) {
      const int row = diagonal % 2 == 0 ? diagonal - step : step;
      const int col = diagonal - row;
      if (row < 8 && col < 8) order[size_t(i++)] = uint8_t(row * 8 + col);
    }
  }
  return order;
}

constexpr int kEndOfBlock = 0x00;
constexpr int kSixteenZeros = 0xF0;
constexpr float kLongestCode = 16.0f;  // JPEG's Huffman codes are at most 16 bits

int bitLength(int v) { return std::bit_width(unsigned(v)); }

int16_t rounded(float v) { return int16_t(v < 0 ? v - 0.5f : v + 0.5f); }

}  // namespace

const std::array<uint8_t, 64> kZigZag = makeZigZag();

void SymbolCounts::AddBlock(const int16_t quantised[64]) {
  int run = 0;
  for (int i = 1; i < 64; i++) {
    const int v = std::abs(quantised[kZigZag[size_t(i)]]);
    if (v == 0) {
      run++;
      continue;
    }
    for (; run >= 16; run -= 16) counts_[kSixteenZeros]++;
    counts_[size_t(run << 4 | std::min(bitLength(v), 10))]++;
    run = 0;
  }
  if (run > 0) counts_[kEndOfBlock]++;
}

void SymbolCounts::Add(const SymbolCounts& other) {
  for (size_t s = 0; s < 256; s++) counts_[s] += other.counts_[s];
}

SymbolRates SymbolCounts::Rates() const {
  double total = 0;
  for (uint32_t n : counts_) total += n;
  SymbolRates r;
  for (size_t s = 0; s < 256; s++) {
    const double p = (std::max<double>(counts_[s], 0.5)) / (total + 1.0);
    r.bits[s] = std::clamp(float(-std::log2(p)), 1.0f, kLongestCode);
  }
  return r;
}

StepInverses InversesOf(const QuantTable& steps) {
  StepInverses inverses;
  for (size_t k = 0; k < 64; k++) inverses[k] = 1.0f / float(steps[k]);
  return inverses;
}

void RoundQuantise(const float coefficients[64], const StepInverses& inverses, int16_t out[64]) {
  for (int k = 0; k < 64; k++) {
    const float v = coefficients[k] * inverses[size_t(k)];
    out[k] = int16_t(v + std::copysign(0.5f, v));
  }
}

void TrellisQuantise(const float coefficients[64], const StepInverses& inverses, const SymbolRates& rates,
                     float lambda, int16_t out[64]) {
  out[0] = rounded(coefficients[0] * inverses[0]);
  // In zig-zag order: each coefficient's size in steps, and the error of all zeros up to it.
  float magnitude[64];
  float zeroError[64];  // zeroError[i]: the error of setting coefficients 1..i to zero
  zeroError[0] = 0;
  for (int i = 1; i < 64; i++) {
    const int k = kZigZag[size_t(i)];
    magnitude[i] = std::fabs(coefficients[k]) * inverses[size_t(k)];
    zeroError[i] = zeroError[i - 1] + magnitude[i] * magnitude[i];
  }

  // best[i]: the least cost of coding 1..i with coefficient i the last one not zero (i = 0 is
  // the start, before the first AC coefficient); from[i] the previous such coefficient and
  // value[i] the value chosen at i.
  float best[64];
  int from[64];
  int value[64];
  int alive[64];  // the positions that can end a run (their rounded value is not zero)
  int aliveCount = 1;
  alive[0] = 0;
  best[0] = 0;
  const float sixteenZeros = lambda * rates.bits[kSixteenZeros];
  for (int i = 1; i < 64; i++) {
    const int rounded = int(magnitude[i] + 0.5f);
    if (rounded == 0) continue;
    float bestCost = INFINITY;
    int bestFrom = 0, bestValue = rounded;
    for (int v = rounded; v >= std::max(1, rounded - 1); v--) {
      const int size = std::min(bitLength(v), 10);
      const float error = (magnitude[i] - v) * (magnitude[i] - v);
      for (int a = 0; a < aliveCount; a++) {
        const int j = alive[a];
        int run = i - j - 1;
        float cost = best[j] + zeroError[i - 1] - zeroError[j] + error;
        if (run >= 16) {
          cost += float(run / 16) * sixteenZeros;
          run %= 16;
        }
        cost += lambda * (rates.bits[size_t(run << 4 | size)] + float(size));
        if (cost < bestCost) {
          bestCost = cost;
          bestFrom = j;
          bestValue = v;
        }
      }
    }
    best[i] = bestCost;
    from[i] = bestFrom;
    value[i] = bestValue;
    alive[aliveCount++] = i;
  }

  // Where the block ends: after the last coefficient kept, with an end-of-block symbol unless
  // that coefficient is the 63rd.
  int last = 0;
  float lastCost = INFINITY;
  for (int a = 0; a < aliveCount; a++) {
    const int j = alive[a];
    float cost = best[j] + zeroError[63] - zeroError[j];
    if (j < 63) cost += lambda * rates.bits[kEndOfBlock];
    if (cost < lastCost) {
      lastCost = cost;
      last = j;
    }
  }
  for (int i = 1; i < 64; i++) out[kZigZag[size_t(i)]] = 0;
  for (int i = last; i > 0; i = from[i]) {
    const int k = kZigZag[size_t(i)];
    out[k] = int16_t(coefficients[k] < 0 ? -value[i] : value[i]);
  }
}

}  // namespace brindle::images
