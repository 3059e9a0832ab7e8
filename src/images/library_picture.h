// Loading the pictures that are read through libraries opened at run time: HEIC, HEIF and AVIF
// (libheif) and JPEG XL (libjxl), with the same refusals and limits as every other picture.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "images/picture.h"

namespace brindle::images {

// The format when the bytes begin like one of these pictures (no library is needed to tell).
std::optional<PictureFormat> LibraryFormatOf(std::string_view data);

// Decodes one such picture. A missing library is "<path>: reading HEIC needs libheif1: apt install
// libheif1" (or the Windows program's reason); then the refusals of Load: not readable, too
// large (checked on the header), damaged.
cli::Result<Picture> LoadLibraryPicture(const std::string& path, PictureFormat format, std::string bytes);

}  // namespace brindle::images
