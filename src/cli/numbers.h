// Numbers and byte sizes as users write them on the command line (0x1F, 1_000, 2.5e3, 200KB) and
// byte sizes as commands print them (1.50 KB).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/error.h"

namespace brindle::cli {

// The message of a number, size or truth value that does not parse.
inline constexpr const char* kParseError = "parse error";
// The message of a number that parses but does not fit.
inline constexpr const char* kRangeError = "value out of range";

// "200KB" -> 204800; multiples of 1024; errors: "%q is not a size (try 200KB or 25MB)".
Result<int64_t> ParseSize(std::string_view text);
// 1536 -> "1.50 KB"; below 1024 "%d B".
std::string FormatSize(int64_t n);

// Go-style number syntax shared with other parsers: integers with 0x/0o/0b/0 prefixes and
// underscores; floats with fraction, exponent, hex form, underscores, inf and nan.
// Error messages: "parse error" or "value out of range".
Result<int64_t> ParseInt(std::string_view s);
Result<double> ParseFloat(std::string_view s);
// The same, failing with why: for callers that word the complaint themselves (the flag parser).
enum class NumberFault { kNotANumber, kOutOfRange };
tl::expected<int64_t, NumberFault> ReadInt(std::string_view s);
tl::expected<double, NumberFault> ReadFloat(std::string_view s);
// 1, 0, t, f, T, F, true, false, TRUE, FALSE, True, False; otherwise "parse error".
Result<bool> ParseBool(std::string_view s);

}  // namespace brindle::cli
