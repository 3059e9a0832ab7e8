// Text made for people to read: printf into std::string, Go-style %q quoting and the shortest
// %g form of a number.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "cli/printf_format.h"

namespace brindle::cli {

std::string Format(const char* fmt, ...) BRINDLE_PRINTF_FORMAT(1, 2);
std::string VFormat(const char* fmt, va_list ap);

// The text in double quotes with backslash escapes for quotes, backslashes and non-printable
// characters (\a \b \f \n \r \t \v, \xHH for other control bytes and invalid UTF-8, \uHHHH and
// \UHHHHHHHH for non-printable code points).
std::string Quote(std::string_view s);

// Shortest %g form that reads back to the same double (0 -> "0", 0.5 -> "0.5", 1e21 -> "1e+21").
std::string FormatG(double v);

}  // namespace brindle::cli
