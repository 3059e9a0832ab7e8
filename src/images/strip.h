// remove-photo-location (strip): reports and removes location, camera, date and other hidden data
// from JPEG, PNG, WebP, HEIC and AVIF photos, copying the picture data byte for byte and keeping the
// orientation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "images/exif.h"
#include "images/picture_format.h"

namespace brindle::images {

// What one photo carries.
struct PhotoReport {
  std::string container = "jpeg";    // "jpeg", "png", "webp", "tiff", "heic", "avif" or "heif"
  ExifInfo exif;                     // from the EXIF block; empty when there is none
  std::vector<std::string> found;    // descriptions for the --check report, in the order found
  std::vector<std::string> removed;  // short names of the same items, for the stripped line
  bool gpsInXMP = false;             // "GPSLatitude" occurs in XMP or a PNG text chunk
};

// Looks through a JPEG, PNG, WebP, HEIC, AVIF or TIFF photo's bytes; path is used in messages only.
// A file whose structure holds no picture data is refused as damaged.
cli::Result<PhotoReport> InspectPhoto(const std::string& path, std::string_view data);

// The photo without its hidden data: a JPEG through StripJPEG (orientation kept), a PNG without
// its text, time and eXIf chunks, a WebP through CleanWebP, a HEIC or AVIF without its Exif and
// XMP items (CleanHEIF; the rotation properties carry the orientation). The picture data are
// copied byte for byte. A TIFF photo is only inspected.
cli::Result<std::string> StripPhoto(const std::string& path, std::string_view data);

}  // namespace brindle::images
