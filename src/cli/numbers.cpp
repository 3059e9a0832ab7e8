#include "cli/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cli/format.h"
#include "cli/strings.h"

namespace brindle::cli {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only stand between digits, or between a base prefix and a digit.
bool underscoreOK(std::string_view s) {
  // saw holds the kind of the last character: ^ for the start, 0 for a digit or base prefix, _ for
  // an underscore, ! for anything else. So 1_000 and 0x_1F pass, while _1, 1__0 and 1_ fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return Errorf("%s", kParseError);
}

tl::expected<int64_t, NumberFault> ReadInt(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return tl::unexpected(NumberFault::kNotANumber);
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
      if (s.empty()) return 0;
    }
  }
  if (s.empty()) return tl::unexpected(NumberFault::kNotANumber);
  bool underscores = false;
  uint64_t n = 0;
  const uint64_t limit = neg ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      d = lower(c) - 'a' + 10;
    } else {
      return tl::unexpected(NumberFault::kNotANumber);
    }
    if (d >= base) return tl::unexpected(NumberFault::kNotANumber);
    if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      return tl::unexpected(NumberFault::kOutOfRange);
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (underscores && !underscoreOK(s0)) return tl::unexpected(NumberFault::kNotANumber);
  if (neg) return n == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

tl::expected<double, NumberFault> ReadFloat(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return tl::unexpected(NumberFault::kNotANumber);
  // Infinity and not-a-number spellings.
  {
    std::string_view t = s;
    bool neg = false;
    bool sign = false;
    if (t[0] == '+' || t[0] == '-') {
      neg = t[0] == '-';
      sign = true;
      t.remove_prefix(1);
    }
    std::string l = ToLowerASCII(t);
    if (l == "inf" || l == "infinity") return neg ? -HUGE_VAL : HUGE_VAL;
    if (l == "nan" && !sign) return std::nan("");
  }
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool hex = false;
  if (i + 1 < s.size() && s[i] == '0' && lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool sawDigits = false, sawDot = false, underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (sawDot) break;
      sawDot = true;
    } else if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      sawDigits = true;
    } else {
      break;
    }
  }
  if (!sawDigits) return tl::unexpected(NumberFault::kNotANumber);
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool expDigits = false;
    for (; i < s.size(); ++i) {
      if (s[i] >= '0' && s[i] <= '9')
        expDigits = true;
      else if (s[i] == '_')
        underscores = true;
      else
        break;
    }
    if (!expDigits) return tl::unexpected(NumberFault::kNotANumber);
  } else if (hex) {
    return tl::unexpected(NumberFault::kNotANumber);  // a hexadecimal mantissa needs a p exponent
  }
  if (i != s.size()) return tl::unexpected(NumberFault::kNotANumber);
  if (underscores && !underscoreOK(s0)) return tl::unexpected(NumberFault::kNotANumber);
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c != '_') clean += c;
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return tl::unexpected(NumberFault::kNotANumber);
  if (std::isinf(v)) return tl::unexpected(NumberFault::kOutOfRange);
  return v;
}

namespace {

Error numberError(NumberFault fault) {
  return Error::Plain(fault == NumberFault::kOutOfRange ? kRangeError : kParseError);
}

}  // namespace

Result<int64_t> ParseInt(std::string_view s) {
  auto v = ReadInt(s);
  if (!v) return Fail(numberError(v.error()));
  return *v;
}

Result<double> ParseFloat(std::string_view s) {
  auto v = ReadFloat(s);
  if (!v) return Fail(numberError(v.error()));
  return *v;
}

Result<int64_t> ParseSize(std::string_view text) {
  auto bad = [&]() { return Errorf("%s is not a size (try 200KB or 25MB)", Quote(text).c_str()); };
  std::string t = ToUpperASCII(TrimSpace(text));
  if (t.size() > 1 && t.size() >= 2 && t.compare(t.size() - 2, 2, "IB") == 0) t.resize(t.size() - 2);
  static const struct {
    const char* suffix;
    double mult;
  } kSuffixes[] = {
      {"TB", 1099511627776.0}, {"GB", 1073741824.0},   {"MB", 1048576.0},
      {"KB", 1024.0},          {"T", 1099511627776.0}, {"G", 1073741824.0},
      {"M", 1048576.0},        {"K", 1024.0},          {"B", 1.0},
  };
  double mult = 1;
  // The first match wins, so two-letter suffixes come before one-letter ones: 25MB must lose MB,
  // not just B, to leave 25 and give 26214400 bytes.
  for (const auto& s : kSuffixes) {
    std::string_view suf = s.suffix;
    if (t.size() >= suf.size() && t.compare(t.size() - suf.size(), suf.size(), suf) == 0) {
      t.resize(t.size() - suf.size());
      t = std::string(TrimSpace(t));
      mult = s.mult;
      break;
    }
  }
  auto v = ParseFloat(t);
  if (!v || std::isnan(*v) || std::isinf(*v) || *v < 0) return bad();
  double bytes = std::round(*v * mult);
  // The bound is 2^63, the first double too large for the cast below.
  if (!(bytes < 9223372036854775808.0)) return bad();
  return static_cast<int64_t>(bytes);
}

std::string FormatSize(int64_t n) {
  if (n < 0) return "-" + FormatSize(-n);
  if (n < 1024) return Format("%lld B", static_cast<long long>(n));
  static const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n) / 1024;
  int unit = 0;
  // Stops at TB, so for larger sizes the number in front of it just grows. The formats below show
  // about three digits: 1.50, 15.0, 150.
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    ++unit;
  }
  if (v < 10) return Format("%.2f %s", v, kUnits[unit]);
  if (v < 100) return Format("%.1f %s", v, kUnits[unit]);
  return Format("%.0f %s", v, kUnits[unit]);
}

}  // namespace brindle::cli
