/*
 * Turns values into text and walks UTF-8: printf-style formatting, quoting with escapes, shortest
 * number output, padding, ASCII case mapping and trimming. Quote, the counting functions and the
 * trimming functions all advance through DecodeRune, which reports a bad byte as U+FFFD with
 * length 1, and Quote writes printable characters back through AppendRune. Apart from constant
 * tables there is no shared state, so calls do not affect one another. Results are new strings,
 * except that trimming returns views into the text passed in.
 */
#include "cli/text.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace brindle::cli {

// Formats into a stack buffer first and allocates an exact buffer when the result is longer. The
// second pass may consume ap, so the caller must not read arguments from it afterwards, only end
// it.
std::string VFormat(const char* fmt, va_list ap) {
  char small[256];
  // A va_list can be walked once, so the first pass uses a copy and leaves ap fresh for the
  // second.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  // A negative count reports a formatting error, which becomes an empty string.
  if (n < 0) return {};
  // n excludes the terminator, so 255 is the longest result that fits the 256 bytes; 256 already
  // takes the second pass.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  // One byte extra for the terminator that vsnprintf writes; the resize below drops it again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  return s;
}

char32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  size_t left = s.size() - i;
  unsigned char c = p[0];
  *len = 1;
  if (c < 0x80) return c;
  if (c < 0xC2) return 0xFFFD;
  if (c < 0xE0) {
    // The length test stands first so that a sequence cut off at the end of the text is rejected
    // before p[1] is read.
    if (left < 2 || (p[1] & 0xC0) != 0x80) return 0xFFFD;
    *len = 2;
    return (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (c < 0xF0) {
    if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0xFFFD;
    if (c == 0xE0 && p[1] < 0xA0) return 0xFFFD;  // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0xFFFD;  // surrogates
    *len = 3;
    return (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  if (c < 0xF5) {
    if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0xFFFD;
    }
    if (c == 0xF0 && p[1] < 0x90) return 0xFFFD;
    if (c == 0xF4 && p[1] >= 0x90) return 0xFFFD;
    *len = 4;
    // F0 9F 98 80 gives (0x1F << 12) | (0x18 << 6) | 0 = 0x1F600.
    return (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
           (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
  return 0xFFFD;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    // U+20AC is written as E2 82 AC: the top 4 bits, the middle 6 and the low 6.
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

namespace {

// Letters, marks, numbers, punctuation and symbols print. The ASCII space is the one separator
// that does; others, such as U+00A0, as well as control, format and unassigned characters, are
// left for Quote to escape.
bool isPrint(char32_t r) {
  if (r == ' ') return true;
  if (r < 0x20 || r == 0x7F) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO: case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PF: case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Keeps malformed bytes apart from valid characters: a stray FF comes out as \xff, while a real
// U+FFFD is a printable symbol and is copied unchanged.
std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      ++i;
      continue;
    }
    i += len;
    // Must come before the isPrint test, because both characters are printable and would otherwise
    // go out without their backslash.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (isPrint(r)) {
      AppendRune(out, r);
      continue;
    }
    // The continue statements go on with the for loop, past the numeric escapes below; break leads
    // to them.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    // Two digits are enough below 0x80: ESC becomes \x1b.
    if (r < ' ' || r == 0x7F) {
      out += "\\x";
      out += hex[r >> 4];
      out += hex[r & 15];
    } else if (r < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(r >> shift) & 15];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += hex[(r >> shift) & 15];
    }
  }
  out += '"';
  return out;
}

// Takes the shortest digits that read back as the same double, then places the decimal point
// itself according to the exponent.
std::string FormatG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // -0.0 compares equal to 0, so the sign has to be asked for separately.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci looks like "-d.ddde+XX"
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string mant = sci.substr(0, e);
  // atoi accepts the leading sign, so "+06" gives 6 and "-05" gives -5.
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  std::string out = neg ? "-" : "";
  // 123456 has exponent 5 and stays plain, 1234567 becomes 1.234567e+06; 0.0001 stays plain,
  // 0.00001 becomes 1e-05.
  if (exp < -4 || exp >= 6) {
    // exponent form: d.ddd e±XX (at least two exponent digits)
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // 0.00125 arrives as digits 125 with exponent -3, so two zeros go between the point and the
    // digits.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // 1500 has digits 15 and exponent 3: four integer digits, so two zeros are added. 12.5 has
  // digits 125 and exponent 1, so the point goes after the second digit.
  size_t intDigits = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
  } else {
    out += digits.substr(0, intDigits);
    out += '.';
    out += digits.substr(intDigits);
  }
  return out;
}

std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = RuneCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t width) {
  size_t n = RuneCount(s);
  std::string out;
  if (n < width) out.append(width - n, ' ');
  out += s;
  return out;
}

// Bytes of multi-byte characters are 0x80 or above and lie outside A..Z, so they pass through
// unchanged.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Folding ASCII letters keeps the length, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A malformed byte stops the trimming even when drop would accept U+FFFD.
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
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t len = 1;
    char32_t r = DecodeRune(s, start, &len);
    // In C3 A9 80 the step back reaches C3, whose sequence covers two of the three bytes, so the
    // stray 80 ends the trimming.
    if (start + len != s.size()) break;  // the last byte is not the end of a valid sequence
    if ((r == 0xFFFD && len == 1) || !drop(r)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string_view TrimUnicodeSpace(std::string_view s) { return TrimRunes(s, IsSpaceRune); }

}  // namespace brindle::cli
