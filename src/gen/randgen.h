// Random numbers for the generators: a small buffered reader over the system's secure random
// source that also turns random bytes into unbiased integers below a bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/error.h"
#include "cli/random_source.h"

namespace brindle::gen {

using cli::RandomSource;
using cli::SystemRandom;

// One command run's random reader. Bytes come from a 256-byte pool that is refilled as a whole
// when it runs short (the 0 to 3 bytes left are dropped); only a fill larger than the pool reads
// straight from the source.
class RandGen {
 public:
  // A command's reader takes the run's source, ctx.random().
  explicit RandGen(RandomSource source) : src_(std::move(source)) {}

  cli::Status Fill(uint8_t* buf, size_t n);
  cli::Result<uint32_t> Word();
  // Uniform in [0, n) for n from 1 to 2^32 - 1, by rejection of the biased top of the range.
  cli::Result<uint32_t> Intn(uint32_t n);

 private:
  static constexpr int kPool = 256;
  cli::Status refill();

  RandomSource src_;
  std::array<uint8_t, kPool> buf_{};
  int off_ = 0;
  int have_ = 0;
};

// "cannot read random bytes: " followed by the source's message.
cli::Error RandErr(const cli::Error& err);

}  // namespace brindle::gen
