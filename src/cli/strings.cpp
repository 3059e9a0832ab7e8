#include "cli/strings.h"

#include <algorithm>
#include <vector>

#include <utf8proc.h>

namespace brindle::cli {

// Needs i below s.size(), as the first byte is read before any length test. The length is set to 1
// up front, so a rejecting return leaves it there and an accepted longer sequence raises it last.
char32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  size_t left = s.size() - i;
  unsigned char c = p[0];
  *len = 1;
  if (c < 0x80) return c;
  // 80..BF are continuation bytes, and C0 or C1 could only begin an overlong form of an ASCII
  // character.
  if (c < 0xC2) return 0xFFFD;
  if (c < 0xE0) {
    if (left < 2 || (p[1] & 0xC0) != 0x80) return 0xFFFD;
    *len = 2;
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    return (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (c < 0xF0) {
    if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0xFFFD;
    if (c == 0xE0 && p[1] < 0xA0) return 0xFFFD;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0xFFFD;  // surrogates
    *len = 3;
    return (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  if (c < 0xF5) {
    if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0xFFFD;
    }
    // Below F0 90 the value would fit in three bytes, and from F4 90 on it would pass U+10FFFF.
    if (c == 0xF0 && p[1] < 0x90) return 0xFFFD;
    if (c == 0xF4 && p[1] >= 0x90) return 0xFFFD;
    *len = 4;
    return (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
           (p[3] & 0x3F);
  }
  return 0xFFFD;
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values past the last code point have no UTF-8 form; replacing them keeps the
  // appended bytes valid.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// A malformed byte counts as one, so "a", FF, "b" gives 3.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      size_t len;
      DecodeRune(s, i, &len);
      i += len;
    }
    ++n;
  }
  return n;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t r = DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

// Width counts code points, not bytes or screen columns: "é" padded to 3 gets two spaces although
// it is two bytes long.
std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = RuneCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

// s must not point into out, which is cleared before s is read.
void ToLowerUnicodeInto(std::string_view s, std::string& out) {
  out.clear();
  // A first guess only, since a mapping can change the byte length: U+023A takes two bytes, its
  // lower case U+2C65 three.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
      continue;
    }
    size_t len = 1;
    char32_t r = DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) {
      // Copying the raw byte matters here: AppendRune would write EF BF BD for it, and FE and FF
      // would become the same text.
      out.push_back(s[i]);
    } else {
      AppendRune(out, ToLowerRune(r));
    }
    i += len;
  }
}

std::string ToLowerUnicode(std::string_view s) {
  std::string out;
  ToLowerUnicodeInto(s, out);
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimRunes(std::string_view s, bool (*drop)(char32_t)) {
  while (!s.empty()) {
    size_t len = 1;
    char32_t r = DecodeRune(s, 0, &len);
    if ((r == 0xFFFD && len == 1) || !drop(r)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back to the start of the last sequence (at most four bytes).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    // For "a" followed by U+3000 (61 E3 80 80), start has moved from 3 back to 1; the decoded
    // length 3 then reaches the end exactly, so the character may be dropped.
    size_t len = 1;
    char32_t r = DecodeRune(s, start, &len);
    if (start + len != s.size()) break;  // the last byte is not the end of a valid sequence
    if ((r == 0xFFFD && len == 1) || !drop(r)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string_view TrimUnicodeSpace(std::string_view s) { return TrimRunes(s, IsSpaceRune); }

int Distance(std::string_view a, std::string_view b) {
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({sub, cur[j - 1] + 1, prev[j] + 1});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

}  // namespace brindle::cli
