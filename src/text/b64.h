// Base64 of RFC 4648: a table-driven encoder (standard alphabet with padding, or URL-safe without)
// and a lenient decoder, plus the base64-encode-decode command.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/error.h"

namespace brindle::text {

// The base64 text of data on one line, without a line end. url selects the URL-safe alphabet
// ("-" and "_") and leaves the padding out.
std::string EncodeBase64(std::string_view data, bool url);

// Decodes leniently: white space (tab, line feed, vertical tab, form feed, carriage return and
// space) is ignored, both alphabets are accepted, missing padding is supplied, and leftover bits
// in the last character need not be zero. Anything else fails with "input is not valid base64".
// Works in place on the given text.
cli::Result<std::string> DecodeBase64(std::string text);

}  // namespace brindle::text
