/*
 * Builds a new base name in a single pass over the pattern, copying plain characters and replacing
 * each token in braces. The shorter ApplyPattern overload passes on to the full one with no photo
 * lookup, so {taken} and {time} then fall back to the modification time. A malformed token ends
 * the pass with a usage error, and no partial name is returned.
 */
#include "files/rename_pattern.h"

#include <algorithm>

#include "cli/format.h"

namespace brindle::files {

namespace {

// The width of a counter token: a decimal whole number (an optional sign, then digits) from 1 to 64.
bool counterWidth(std::string_view w, size_t* width) {
  bool negative = false;
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  if (w.empty()) return false;
  uint64_t v = 0;
  for (char ch : w) {
    if (ch < '0' || ch > '9') return false;
    // Capping at 1000 on every step keeps a long digit string from overflowing while still leaving
    // it above 64: 12345 goes 1, 12, 123, 1000, 1000 and is refused. Leading zeros do no harm, so
    // 003 gives 3.
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(ch - '0'), 1000);
  }
  if (negative || v < 1 || v > 64) return false;
  *width = static_cast<size_t>(v);
  return true;
}

}  // namespace

cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      time_t mtime) {
  return ApplyPattern(pattern, base, n, NameTimes{mtime, {}});
}

cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      const NameTimes& times) {
  // The photo date is read at most once, and only when a token needs it.
  std::optional<std::optional<images::TakenTime>> taken;
  // The outer optional records whether the lookup was made, the inner one whether it found a date.
  // A file without a photo date is therefore not looked up again when the pattern holds both
  // {taken} and {time}.
  auto when = [&]() -> images::TakenTime {
    if (!taken) taken = times.taken ? times.taken() : std::nullopt;
    if (*taken) return **taken;
    struct tm tm {};
    localtime_r(&times.mtime, &tm);
    return images::TakenTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  };
  time_t mtime = times.mtime;
  // The extension starts at the last dot, so archive.tar.gz splits into archive.tar and .gz. Stem
  // and extension together always give back the whole base name.
  size_t dot = base.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
  std::string_view stem = base.substr(0, base.size() - ext.size());
  std::string out;
  size_t width = 0;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '}') {
      out += '}';
      i += (i + 1 < pattern.size() && pattern[i + 1] == '}') ? 2 : 1;
      continue;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    // The doubled brace has to be tested before the search for a closing one. {{n}} then yields a
    // literal {n}, as the }} is reduced by the branch above.
    if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    size_t close = pattern.find('}', i + 1);
    if (close == std::string_view::npos) return cli::Usagef("the pattern has a { with no } after it");
    std::string token(pattern.substr(i + 1, close - i - 1));
    i = close + 1;
    if (token == "name") {
      out += stem;
    } else if (token == "ext") {
      out += ext;
    } else if (token == "date") {
      struct tm tm {};
      localtime_r(&mtime, &tm);
      out += cli::Format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    } else if (token == "taken") {
      images::TakenTime t = when();
      out += cli::Format("%04d-%02d-%02d", t.year, t.month, t.day);
    } else if (token == "time") {
      images::TakenTime t = when();
      out += cli::Format("%02d-%02d-%02d", t.hour, t.minute, t.second);
    } else if (token == "n") {
      out += std::to_string(n);
    } else if (token.rfind("n:", 0) == 0) {
      if (!counterWidth(std::string_view(token).substr(2), &width)) {
        return cli::Usagef("{%s} is not a counter width; write {n:3}", token.c_str());
      }
      // The magnitude is taken in unsigned arithmetic because the lowest int64_t has no positive
      // counterpart. The width counts digits only, without the sign: -5 at width 3 gives -005, and
      // 1234 stays whole.
      uint64_t mag = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
      std::string digits = std::to_string(mag);
      if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
      if (n < 0) out += '-';
      out += digits;
    } else {
      return cli::Usagef(
          "the pattern has an unknown token {%s}; use {name}, {ext}, {n}, {n:3}, {date}, {taken}, {time}, {{ "
          "or }}",
          token.c_str());
    }
  }
  return out;
}

}  // namespace brindle::files
