// An exact unsigned integer for counting strings: sums and differences of powers of small bases,
// and the base-2 logarithm of the result. It is what the password entropy needs and nothing more.
#pragma once

#include <cstdint>
#include <vector>

namespace brindle::gen {

class BigCount {
 public:
  BigCount() = default;

  // base raised to exponent, exactly.
  static BigCount Power(uint32_t base, uint32_t exponent);

  void Add(const BigCount& other);
  // Subtracts other, which must not be larger than this value (the caller's sums guarantee it).
  void Subtract(const BigCount& other);

  bool IsZero() const { return limbs_.empty(); }
  // The number of significant bits; 0 for zero.
  uint64_t Bits() const;
  // log2 of the value, from its top 53 bits as a double plus the count of the bits below them;
  // -infinity for zero.
  double Log2() const;

 private:
  void multiplySmall(uint32_t factor);
  void trim();
  // The value shifted right by shift bits, for a result that fits 64 bits.
  uint64_t topBits(uint64_t shift) const;

  std::vector<uint32_t> limbs_;  // least significant first, no leading zero limbs
};

}  // namespace brindle::gen
