// Wi-Fi network payloads for QR codes.
#include "qr/wifi.h"

#include "cli/strings.h"

namespace brindle::qr {

std::string Esc(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '"' || c == ',' || c == ':' || c == ';' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool IsHex(std::string_view value) {
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Quotes go on after escaping, otherwise Esc would put backslashes before them. The emptiness test
// is needed because IsHex accepts empty text.
std::string WifiField(std::string_view value) {
  std::string escaped = Esc(value);
  if (!value.empty() && IsHex(value)) return "\"" + escaped + "\"";
  return escaped;
}

// Passphrase lengths count code points, while hex lengths count bytes, which is the same thing
// once IsHex has passed. A kind other than "WEP" gets the WPA rules.
cli::Status CheckPassword(std::string_view kind, std::string_view password) {
  const size_t chars = cli::RuneCount(password);
  const size_t bytes = password.size();
  if (kind == "WEP") {
    if (chars == 5 || chars == 13 || ((bytes == 10 || bytes == 26) && IsHex(password))) return {};
    return cli::Usagef("WEP keys are 5 or 13 characters, or 10 or 26 hex digits");
  }
  if ((chars >= 8 && chars <= 63) || (bytes == 64 && IsHex(password))) return {};
  return cli::Usagef("WPA passwords are 8 to 63 characters, or 64 hex digits");
}

cli::Result<std::string> WifiPayload(std::string_view name, std::string_view password,
                                     std::string_view security, bool hidden) {
  // Upper-casing lets "wpa" or "NoPass" match; the open kind is then put back in lower case for
  // the payload.
  std::string kind = cli::ToUpperASCII(security);
  if (kind == "NOPASS") {
    kind = "nopass";
  } else if (kind != "WPA" && kind != "WEP") {
    return cli::Usagef("--security must be WPA, WEP or nopass");
  }
  if (name.empty()) return cli::Usagef("type the network name");
  // This limit is in bytes, unlike the password rules: 20 two-byte letters make 40 and are
  // refused.
  if (name.size() > 32) {
    return cli::Usagef(
        "that network name is longer than 32 bytes, accented letters and emoji take more than one "
        "byte each");
  }
  const bool open = kind == "nopass";
  // An open network skips both checks, and a password given with it is left out of the payload.
  if (!open) {
    if (password.empty()) return cli::Usagef("type the password to make the code");
    if (auto st = CheckPassword(kind, password); !st) return cli::Fail(st.error());
  }
  // Name cafe with WPA password a;b12345 gives WIFI:T:WPA;S:"cafe";P:a\;b12345;; where the name is
  // quoted as hex, and the last semicolon closes the whole record after the one that ends the
  // field.
  std::string text = "WIFI:T:" + kind + ";S:" + WifiField(name) + ";";
  if (!open) text += "P:" + WifiField(password) + ";";
  if (hidden) text += "H:true;";
  text += ";";
  return text;
}

}  // namespace brindle::qr
