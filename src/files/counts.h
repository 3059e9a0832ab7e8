// Counts as the file tools show them: with thousands separators and with their
// noun in the singular or plural.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/strings.h"

namespace brindle::files {

// 1234567 -> "1,234,567"; the minus sign stays in front of the digits.
std::string Grouped(int64_t n);
// "1 file", "0 files", "1,234 files".
std::string Plural(int64_t n, std::string_view one, std::string_view many);
// Pads with spaces to width code points; never shortens.
using cli::PadRight;

}  // namespace brindle::files
