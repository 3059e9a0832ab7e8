// Where a run's random bytes come from: the system's secure source on the command line, or the
// source a host or a test hands the run through its IO (Ctx::random()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/error.h"

namespace brindle::cli {

// Fills exactly n bytes at buf or fails with the source's message.
using RandomSource = std::function<Status(uint8_t* buf, size_t n)>;

// The operating system's secure random source (getrandom(2)).
Status SystemRandom(uint8_t* buf, size_t n);

}  // namespace brindle::cli
