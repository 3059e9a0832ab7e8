#include "files/counts.h"

namespace brindle::files {

std::string Grouped(int64_t n) {
  // Work on the magnitude as unsigned so that the smallest int64 keeps all its digits.
  uint64_t mag = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(mag);
  std::string out;
  if (n < 0) out += '-';
  size_t lead = digits.size() % 3;
  if (lead == 0) lead = 3;
  out.append(digits, 0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits, i, 3);
  }
  return out;
}

std::string Plural(int64_t n, std::string_view one, std::string_view many) {
  if (n == 1) return "1 " + std::string(one);
  return Grouped(n) + " " + std::string(many);
}

}  // namespace brindle::files
