// qr-code-generator: a QR code for a text, a link or a Wi-Fi network, drawn in the terminal and
// written as PNG or SVG.
#pragma once

#include "cli/command.h"

namespace brindle::qr {

// The largest --size accepted, so that a picture stays a few dozen megabytes at most.
inline constexpr int64_t kMaxPngSize = 10000;
// The largest side of the picture handed to a host that shows pictures: a code stays readable at
// this size, and the picture travels inside a message.
inline constexpr int64_t kMaxShownSize = 1024;

}  // namespace brindle::qr
