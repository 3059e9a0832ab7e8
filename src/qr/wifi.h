// The "WIFI:" text that phone cameras read as a network to join, with the field escaping and the
// WPA and WEP password rules checked before a code is made.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.h"

namespace brindle::qr {

// Backslash before each of  " , : ; \  .
std::string Esc(std::string_view value);
// 0-9, A-F, a-f only (true for the empty text).
bool IsHex(std::string_view value);
// Esc, and in double quotes when the value is non-empty hex, so it cannot pass for a hex key.
std::string WifiField(std::string_view value);
// kind is "WPA" or "WEP"; characters are counted as code points.
cli::Status CheckPassword(std::string_view kind, std::string_view password);
// WIFI:T:<kind>;S:<name>;P:<password>;H:true;; with the fields that apply; usage errors for a
// bad security kind, network name or password.
cli::Result<std::string> WifiPayload(std::string_view name, std::string_view password,
                                     std::string_view security, bool hidden);

}  // namespace brindle::qr
