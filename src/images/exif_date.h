// The date and time an EXIF block states (DateTimeOriginal, DateTime): the one rule for which text
// is a date, used by rename (photo_date.h) and by strip --check (exif.h) alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle::images {

// A wall-clock time as the camera recorded it (EXIF carries no time zone).
struct TakenTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "2023:07:14 18:22:05" (dashes and a "T" are accepted too, and anything after the seconds is
// ignored) to its fields. Nothing for text of another shape or a time that cannot exist, which
// includes the "0000:00:00 00:00:00" and the blank "    :  :     :  :  " cameras write when their
// clock was never set: a date of all zeros is no date.
std::optional<TakenTime> ParseExifTime(std::string_view text);

// The date as strip --check shows it: the text with dashes in the date ("2023:07:14 18:22:05" ->
// "2023-07-14 18:22:05"); "" when ParseExifTime finds no date in it.
std::string NiceDate(std::string_view text);

}  // namespace brindle::images
