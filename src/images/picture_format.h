// The file formats pictures are read from and written to, and their names: the lower-case name
// ("jpeg"), the name shown in reports ("JPG") and the usual extension (".jpg").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle::images {

// Every format a picture is read from (all but PDF) or written to (JPEG, PNG, GIF and PDF).
// HEIC, HEIF (a HEIF file without the HEVC brand), AVIF and JPEG XL are read through libraries
// opened at run time.
enum class PictureFormat { kJPEG, kPNG, kGIF, kBMP, kTIFF, kWebP, kHEIC, kHEIF, kAVIF, kJXL, kPDF };

// "jpeg", "png", "gif", "bmp", "tiff", "webp", "heic", "heif", "avif", "jxl" or "pdf".
std::string_view FormatName(PictureFormat format);
// The format with that lower-case name, or nothing.
std::optional<PictureFormat> FormatNamed(std::string_view name);
// "JPG", "PNG", "GIF", "BMP", "TIFF", "WEBP", "HEIC", "HEIF", "AVIF", "JXL" or "PDF".
std::string ShownFormat(PictureFormat format);
// ".jpg" for JPEG, otherwise "." + the name.
std::string OutExt(PictureFormat format);

}  // namespace brindle::images
