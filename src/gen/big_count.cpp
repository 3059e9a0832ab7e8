#include "gen/big_count.h"

#include <bit>
#include <cmath>
#include <limits>

namespace brindle::gen {

BigCount BigCount::Power(uint32_t base, uint32_t exponent) {
  BigCount v;
  v.limbs_.push_back(1);
  for (uint32_t i = 0; i < exponent; ++i) v.multiplySmall(base);
  v.trim();
  return v;
}

void BigCount::multiplySmall(uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : limbs_) {
    const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
}

void BigCount::Add(const BigCount& other) {
  if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    const uint64_t sum =
        static_cast<uint64_t>(limbs_[i]) + (i < other.limbs_.size() ? other.limbs_[i] : 0) + carry;
    limbs_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
}

void BigCount::Subtract(const BigCount& other) {
  int64_t borrow = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    int64_t diff = static_cast<int64_t>(limbs_[i]) - (i < other.limbs_.size() ? other.limbs_[i] : 0) - borrow;
    borrow = diff < 0 ? 1 : 0;
    if (diff < 0) diff += int64_t{1} << 32;
    limbs_[i] = static_cast<uint32_t>(diff);
  }
  trim();
}

void BigCount::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

uint64_t BigCount::Bits() const {
  if (limbs_.empty()) return 0;
  return (limbs_.size() - 1) * 32 + (32 - static_cast<uint64_t>(std::countl_zero(limbs_.back())));
}

uint64_t BigCount::topBits(uint64_t shift) const {
  uint64_t out = 0;
  const uint64_t firstLimb = shift / 32;
  const uint64_t offset = shift % 32;
  // At most 64 bits are wanted, so three limbs from the first one cover them.
  for (uint64_t i = 0; i < 3 && firstLimb + i < limbs_.size(); ++i) {
    const unsigned __int128 part = static_cast<unsigned __int128>(limbs_[firstLimb + i]) << (32 * i);
    out |= static_cast<uint64_t>(part >> offset);
  }
  return out;
}

double BigCount::Log2() const {
  const uint64_t bits = Bits();
  if (bits == 0) return -std::numeric_limits<double>::infinity();
  if (bits > 53) return std::log2(static_cast<double>(topBits(bits - 53))) + static_cast<double>(bits - 53);
  return std::log2(static_cast<double>(topBits(0)));
}

}  // namespace brindle::gen
