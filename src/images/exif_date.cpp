#include "images/exif_date.h"

namespace brindle::images {
namespace {

bool digits(std::string_view s, size_t from, size_t n, int* out) {
  int v = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

int daysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<TakenTime> ParseExifTime(std::string_view s) {
  // "YYYY:MM:DD HH:MM:SS"
  if (s.size() < 19) return std::nullopt;
  auto dateSep = [](char c) { return c == ':' || c == '-'; };
  if (!dateSep(s[4]) || !dateSep(s[7]) || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  TakenTime t;
  if (!digits(s, 0, 4, &t.year) || !digits(s, 5, 2, &t.month) || !digits(s, 8, 2, &t.day) ||
      !digits(s, 11, 2, &t.hour) || !digits(s, 14, 2, &t.minute) || !digits(s, 17, 2, &t.second)) {
    return std::nullopt;
  }
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysIn(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 60) {
    return std::nullopt;
  }
  return t;
}

std::string NiceDate(std::string_view s) {
  if (!ParseExifTime(s)) return "";
  std::string out;
  out.reserve(s.size());
  out.append(s.substr(0, 4)).append("-").append(s.substr(5, 2)).append("-").append(s.substr(8));
  return out;
}

}  // namespace brindle::images
