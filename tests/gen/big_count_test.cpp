#include "gen/big_count.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brindle::gen {
namespace {

TEST(BigCount, PowersHaveTheirExactBitCount) {
  struct Case {
    uint32_t base, exponent;
    uint64_t bits;
  };
  const Case cases[] = {
      {2, 0, 1},
      {2, 31, 32},
      {2, 32, 33},
      {2, 64, 65},
      {2, 200, 201},
      {0, 3, 0},
      {0, 0, 1},
      {255, 1, 8},
      // 86^256 has floor(256 * log2(86)) + 1 bits.
      {86, 256, static_cast<uint64_t>(std::floor(256 * std::log2(86.0))) + 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BigCount::Power(c.base, c.exponent).Bits(), c.bits) << c.base << "^" << c.exponent;
  }
}

TEST(BigCount, SumsAndDifferencesCarryAcrossLimbs) {
  // 2^64 - 1 + 1 = 2^64, then back again: every limb carries or borrows.
  BigCount v = BigCount::Power(2, 64);
  v.Subtract(BigCount::Power(1, 1));
  EXPECT_EQ(v.Bits(), 64u);
  v.Add(BigCount::Power(1, 1));
  EXPECT_EQ(v.Bits(), 65u);
  v.Subtract(BigCount::Power(2, 64));
  EXPECT_TRUE(v.IsZero());
  EXPECT_TRUE(std::isinf(v.Log2()) && v.Log2() < 0);
}

TEST(BigCount, LogarithmKeepsTheTopBits) {
  EXPECT_DOUBLE_EQ(BigCount::Power(3, 5).Log2(), std::log2(243.0));
  EXPECT_DOUBLE_EQ(BigCount::Power(2, 1000).Log2(), 1000.0);
  // 3^100 - 2^100: both far past 53 bits, the difference still exact in its top bits.
  BigCount v = BigCount::Power(3, 100);
  v.Subtract(BigCount::Power(2, 100));
  EXPECT_NEAR(v.Log2(), 100 * std::log2(3.0) + std::log2(1 - std::pow(2.0 / 3.0, 100)), 1e-12);
  EXPECT_NEAR(BigCount::Power(86, 256).Log2(), 256 * std::log2(86.0), 1e-9);
}

}  // namespace
}  // namespace brindle::gen
