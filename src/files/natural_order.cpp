/*
 * Compares names by walking two strings in step, one code point at a time, and treating a run of
 * digits as one number. LowerRune does the case folding for both that comparison and LowerText,
 * and SortNatural adds a byte-order tie-break on top of NaturalLess.
 */
#include "files/natural_order.h"

#include <utf8proc.h>

#include <algorithm>

#include "cli/strings.h"

namespace brindle::files {

namespace {

bool isDigitRune(char32_t r) { return r >= '0' && r <= '9'; }

}  // namespace

char32_t LowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

std::string LowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = cli::DecodeRune(s, i, &len);
    // A bad byte comes back as U+FFFD with length 1; a genuine U+FFFD is three bytes long, so the
    // length tells them apart.
    if (r == 0xFFFD && len == 1) {
      out += s[i];
    } else {
      cli::AppendRune(out, LowerRune(r));
    }
    i += len;
  }
  return out;
}

bool NaturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    if (i >= a.size()) return j < b.size();
    if (j >= b.size()) return false;
    size_t la, lb;
    char32_t ra = cli::DecodeRune(a, i, &la);
    char32_t rb = cli::DecodeRune(b, j, &lb);
    if (isDigitRune(ra) && isDigitRune(rb)) {
      size_t ea = i, eb = j;
      while (ea < a.size() && isDigitRune(static_cast<unsigned char>(a[ea]))) ++ea;
      while (eb < b.size() && isDigitRune(static_cast<unsigned char>(b[eb]))) ++eb;
      // Comparing digits as text cannot overflow: without leading zeros the longer run is the
      // larger number, so 007 against 10 becomes 7 against 10 and sorts first.
      std::string_view da = a.substr(i, ea - i), db = b.substr(j, eb - j);
      while (!da.empty() && da[0] == '0') da.remove_prefix(1);
      while (!db.empty() && db[0] == '0') db.remove_prefix(1);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ea;
      j = eb;
      continue;
    }
    char32_t ca = LowerRune(ra), cb = LowerRune(rb);
    if (ca != cb) return ca < cb;
    if (ra != rb) return ra < rb;
    i += la;
    j += lb;
  }
}

void SortNatural(std::vector<std::string>& list) {
  // NaturalLess finds a01 and a1 equal; the byte comparison puts a01 first, so the result does not
  // depend on the input order.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    if (NaturalLess(a, b)) return true;
    if (NaturalLess(b, a)) return false;
    return a < b;
  });
}

}  // namespace brindle::files
