// RFC 9562 UUIDs: random (version 4) and time-ordered (version 7, with a 12-bit counter that keeps
// the values of one run strictly increasing).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/command.h"
#include "cli/error.h"
#include "gen/randgen.h"

namespace brindle::gen {

using UUID = std::array<uint8_t, 16>;

cli::Result<UUID> NewVersion4(RandGen& rng);

// Version 7 state of one run. The clock returns milliseconds since the Unix epoch.
class V7Maker {
 public:
  explicit V7Maker(RandGen& rng, std::function<int64_t()> clock = {});
  cli::Result<UUID> Next();

 private:
  RandGen& rng_;
  std::function<int64_t()> clock_;
  int64_t last_ = -1;  // no timestamp yet
  uint32_t counter_ = 0;
};

// 32 hex digits, with hyphens in the 8-4-4-4-12 layout and/or in capitals when asked.
std::string FormatUUID(const UUID& u, bool hyphens, bool upper);

}  // namespace brindle::gen
