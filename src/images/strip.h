// remove-photo-location (strip): reports and removes location, camera, date and other hidden data
// from JPEG and PNG photos, copying the picture data byte for byte and keeping the orientation.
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
  PictureFormat format = PictureFormat::kJPEG;  // JPEG or PNG
  ExifInfo exif;                                // from the EXIF block; empty when there is none
  std::vector<std::string> found;               // descriptions for the --check report, in the order found
  std::vector<std::string> removed;             // short names of the same items, for the stripped line
  bool gpsInXMP = false;                        // "GPSLatitude" occurs in XMP or a PNG text chunk
};

// Looks through a JPEG or PNG photo's bytes; path is used in messages only.
cli::Result<PhotoReport> InspectPhoto(const std::string& path, std::string_view data);

// The photo without its hidden data: a JPEG through CleanJPEG (orientation kept), a PNG without
// its text, time and eXIf chunks. Everything else is copied byte for byte.
cli::Result<std::string> StripPhoto(const std::string& path, std::string_view data);

}  // namespace brindle::images
