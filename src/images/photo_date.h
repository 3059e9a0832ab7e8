// The date and time a photo was taken, read from the EXIF block of a JPEG, TIFF, PNG (eXIf) or
// WebP file with a few small positioned reads, never the picture data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/file_system.h"
#include "images/exif_date.h"

namespace brindle::images {

// The date a photo was taken: DateTimeOriginal, else DateTime. Nothing when path is not a regular
// file (links are not followed; pipes and devices are never read), is not one of the four formats,
// carries no such date, or the date is not a real one (cameras write "0000:00:00 00:00:00" when
// their clock was never set). Never fails.
std::optional<TakenTime> PhotoTaken(cli::FileSystem& fs, const std::string& path);

// Reads len bytes at offset, or nothing when they are not all there.
using ByteFetch = std::function<std::optional<std::string>(uint64_t offset, uint64_t len)>;

// The date from an EXIF TIFF block reached through fetch (offsets relative to its header).
std::optional<TakenTime> TakenFromTIFF(const ByteFetch& fetch);

}  // namespace brindle::images
