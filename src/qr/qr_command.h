// qr-code-generator: a QR code for a text, a link or a Wi-Fi network, drawn in the terminal and
// written as PNG or SVG.
#pragma once

#include "cli/command.h"

namespace brindle::qr {

// The largest --size accepted, so that a picture stays a few dozen megabytes at most.
inline constexpr int64_t kMaxPngSize = 10000;

}  // namespace brindle::qr
