// The date and time a photo was taken, read from the EXIF block of a JPEG, TIFF, PNG (eXIf) or
// WebP file with a few small positioned reads, never the picture data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/file_system.h"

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

// The date a photo was taken: DateTimeOriginal, else DateTime. Nothing when path is not a regular
// file (links are not followed; pipes and devices are never read), is not one of the four formats,
// carries no such date, or the date is not a real one (cameras write "0000:00:00 00:00:00" when
// their clock was never set). Never fails.
std::optional<TakenTime> PhotoTaken(cli::FileSystem& fs, const std::string& path);

// Reads len bytes at offset, or nothing when they are not all there.
using ByteFetch = std::function<std::optional<std::string>(uint64_t offset, uint64_t len)>;

// The date from an EXIF TIFF block reached through fetch (offsets relative to its header).
std::optional<TakenTime> TakenFromTIFF(const ByteFetch& fetch);

// "2023:07:14 18:22:05" (dashes and a "T" are accepted too) to its fields; nothing for text of
// another shape or a time that cannot exist.
std::optional<TakenTime> ParseExifTime(std::string_view text);

}  // namespace brindle::images
