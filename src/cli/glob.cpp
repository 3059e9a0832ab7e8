#include "cli/glob.h"

#include <algorithm>

#include "cli/folder_listing.h"
#include "cli/paths.h"
#include "cli/strings.h"

namespace brindle::cli {

// A "[" alone does not count, so Expand leaves an argument such as "a[1].txt" as typed.
bool HasWildcard(std::string_view arg) {
  return arg.find('*') != std::string_view::npos || arg.find('?') != std::string_view::npos;
}

namespace {

// On Windows the backslash separates path elements, so it escapes nothing in a pattern.
constexpr bool kBackslashEscapes = !kBackslashSeparates;

// Where the backslash escapes, it counts too: such a pattern has to be matched, as its text is not
// the literal file name.
bool hasMeta(std::string_view s) {
  return s.find_first_of(kBackslashEscapes ? "*?[\\" : "*?[") != std::string_view::npos;
}

// Reads one class character at p[i] (with a backslash escape); false on a malformed pattern.
bool classChar(std::string_view p, size_t& i, char32_t& out) {
  // A bare "-" or "]" cannot be a class member and must be escaped; the end of the pattern fails
  // here as well, which is what stops matchClass on an unclosed class.
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return false;
  if (kBackslashEscapes && p[i] == '\\') {
    ++i;
    if (i >= p.size()) return false;
  }
  size_t len;
  out = DecodeRune(p, i, &len);
  i += len;
  return true;
}

// Parses the class starting after '[' at p[i]; on success i is past ']' and matched tells
// whether r is in the class.
bool matchClass(std::string_view p, size_t& i, char32_t r, bool& matched) {
  bool negated = false;
  if (i < p.size() && p[i] == '^') {
    negated = true;
    ++i;
  }
  bool in = false;
  int ranges = 0;
  for (;;) {
    // "]" closes the class only after at least one member, so "[]" is malformed.
    if (i < p.size() && p[i] == ']' && ranges > 0) {
      ++i;
      break;
    }
    char32_t lo, hi;
    if (!classChar(p, i, lo)) return false;
    hi = lo;
    if (i < p.size() && p[i] == '-') {
      ++i;
      if (!classChar(p, i, hi)) return false;
    }
    // Both ends are included. The loop reads on after a hit because i must end up past the "]".
    if (lo <= r && r <= hi) in = true;
    ++ranges;
  }
  matched = in != negated;
  return true;
}

// Walks the pattern without a name. The 'a' given to matchClass is arbitrary, since only its
// success and the new i matter.
bool validPattern(std::string_view p) {
  for (size_t i = 0; i < p.size();) {
    if (kBackslashEscapes && p[i] == '\\') {
      if (i + 1 >= p.size()) return false;
      i += 2;
    } else if (p[i] == '[') {
      ++i;
      bool m;
      if (!matchClass(p, i, 'a', m)) return false;
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace

// Matches left to right and, on a mismatch, returns to the last star and lets it take one more
// character, though never a path separator. For "*b" and "ab", the star first takes nothing, "b"
// fails against "a", the star takes "a", and "b" then matches.
Result<bool> MatchPattern(std::string_view p, std::string_view n) {
  if (!validPattern(p)) return Errorf("syntax error in pattern");
  size_t i = 0, j = 0;
  size_t starI = std::string_view::npos, starJ = 0;
  while (j < n.size() || i < p.size()) {
    if (i < p.size()) {
      char c = p[i];
      if (c == '*') {
        starI = i++;
        starJ = j;
        continue;
      }
      if (j < n.size()) {
        size_t len;
        char32_t r = DecodeRune(n, j, &len);
        bool ok = false;
        size_t ni = i;
        if (c == '?') {
          // The range test comes first because casting a larger code point to char could turn it
          // into a separator by accident.
          ok = r >= 0x80 || !IsPathSeparator(static_cast<char>(r));
          ni = i + 1;
        } else if (c == '[') {
          ni = i + 1;
          bool m = false;
          matchClass(p, ni, r, m);
          ok = m && (r >= 0x80 || !IsPathSeparator(static_cast<char>(r)));
        } else {
          if (kBackslashEscapes && c == '\\') ++i;
          size_t plen;
          char32_t pr = DecodeRune(p, i, &plen);
          // Comparing lengths too keeps an invalid byte, decoded as U+FFFD with length 1, from
          // matching a real U+FFFD.
          ok = pr == r && plen == len;
          ni = i + plen;
        }
        if (ok) {
          i = ni;
          j += len;
          continue;
        }
      }
    }
    // Mismatch: let the last star take one more character.
    if (starI != std::string_view::npos && starJ < n.size() && !IsPathSeparator(n[starJ])) {
      size_t len;
      DecodeRune(n, starJ, &len);
      starJ += len;
      i = starI + 1;
      j = starJ;
      continue;
    }
    return false;
  }
  return true;
}

namespace {

std::vector<std::string> globDir(FileSystem& fs, const std::string& dir, const std::string& pattern) {
  std::vector<std::string> out;
  if (!fs.IsDir(dir)) return out;
  std::vector<std::string> names = SortedFolderNames(fs, dir);
  for (const auto& name : names) {
    auto m = MatchPattern(pattern, name);
    if (m && *m) out.push_back(JoinPath(dir, name));
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> Glob(FileSystem& fs, const std::string& pattern) {
  if (!validPattern(pattern)) return Errorf("syntax error in pattern");
  if (!hasMeta(pattern)) {
    if (fs.Exists(pattern)) return std::vector<std::string>{pattern};
    return std::vector<std::string>{};
  }
  size_t slash = LastPathSeparator(pattern);
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string file = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
  if (dir.empty()) {
    dir = ".";
  } else if (dir.size() > RootLength(dir)) {
    dir.pop_back();  // drop the trailing separator
  }
  std::vector<std::string> out;
  if (!hasMeta(dir)) {
    out = globDir(fs, dir, file);
  } else {
    if (dir == pattern) return Errorf("syntax error in pattern");
    auto dirs = Glob(fs, dir);
    if (!dirs) return dirs;
    for (const auto& d : *dirs) {
      auto m = globDir(fs, d, file);
      out.insert(out.end(), m.begin(), m.end());
    }
  }
  if (slash == std::string::npos) {
    // Matches in the current folder are written without a "./" prefix.
    for (auto& m : out) m = CleanPath(m);
  }
  return out;
}

std::vector<std::string> Expand(FileSystem& fs, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a == "-" || !HasWildcard(a) || fs.Exists(a)) {
      out.push_back(a);
      continue;
    }
    auto matches = Glob(fs, a);
    if (!matches || matches->empty()) {
      out.push_back(a);
      continue;
    }
    std::sort(matches->begin(), matches->end());
    out.insert(out.end(), matches->begin(), matches->end());
  }
  return out;
}

}  // namespace brindle::cli
