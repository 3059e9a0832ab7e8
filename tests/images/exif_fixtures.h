// Small photo files that carry EXIF dates (JPEG, TIFF, PNG eXIf, WebP), for the tests of reading
// the date a photo was taken and of renaming photos by it.
#pragma once

#include <cstdint>
#include <string>

namespace brindle::testing {

inline std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }
inline std::string Be16(uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }
inline std::string Be32(uint32_t v) { return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v)); }

// A TIFF block: IFD0 with DateTime (when not empty) and a pointer to an EXIF directory holding
// DateTimeOriginal (when not empty). pad bytes stand between the header and IFD0, the way TIFF
// writers put the picture data first. Dates are written as given, NUL-terminated.
inline std::string ExifTiff(const std::string& original, const std::string& modified, bool big = false,
                            size_t pad = 0) {
  auto u16 = [big](uint16_t v) { return big ? Be16(v) : Le16(v); };
  auto u32 = [big](uint32_t v) { return big ? Be32(v) : Le32(v); };
  std::string out = big ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  const uint32_t ifd0 = 8 + uint32_t(pad);
  out += u32(ifd0);
  out += std::string(pad, '\x55');
  const uint16_t n0 = uint16_t((modified.empty() ? 0 : 1) + (original.empty() ? 0 : 1));
  const uint32_t ifd0End = ifd0 + 2 + 12 * n0 + 4;
  const uint32_t exifIfd = ifd0End + (modified.empty() ? 0 : uint32_t(modified.size() + 1));
  out += u16(n0);
  if (!modified.empty()) out += u16(306) + u16(2) + u32(uint32_t(modified.size() + 1)) + u32(ifd0End);
  if (!original.empty()) out += u16(34665) + u16(4) + u32(1) + u32(exifIfd);
  out += u32(0);
  if (!modified.empty()) out += modified + std::string(1, '\0');
  if (!original.empty()) {
    const uint32_t value = exifIfd + 2 + 12 + 4;
    out += u16(1) + u16(36867) + u16(2) + u32(uint32_t(original.size() + 1)) + u32(value) + u32(0);
    out += original + std::string(1, '\0');
  }
  return out;
}

// A JPEG: an APP0 segment, the EXIF APP1 segment, then a scan.
inline std::string JpegWithExif(const std::string& tiff) {
  std::string app0 = std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
  std::string app1 = std::string("Exif\0\0", 6) + tiff;
  return std::string("\xFF\xD8\xFF\xE0", 4) + Be16(uint16_t(app0.size() + 2)) + app0 + "\xFF\xE1" +
         Be16(uint16_t(app1.size() + 2)) + app1 + "\xFF\xDA" + Be16(2) + "scan data" + "\xFF\xD9";
}

inline std::string PngChunkOf(const std::string& type, const std::string& data) {
  return Be32(uint32_t(data.size())) + type + data + Be32(0);
}

// A PNG with its eXIf chunk after the image data, as some writers place it.
inline std::string PngWithExif(const std::string& tiff) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunkOf("IHDR", std::string(13, '\1')) +
         PngChunkOf("IDAT", std::string(3000, 'x')) + PngChunkOf("eXIf", tiff) + PngChunkOf("IEND", "");
}

// A WebP in the extended layout with an EXIF chunk (odd-sized chunks padded to even).
inline std::string WebpWithExif(const std::string& tiff) {
  std::string body = "WEBP";
  body += "VP8X" + Le32(10) + std::string(10, '\0');
  body += "VP8 " + Le32(5) + std::string(5, 'v') + std::string(1, '\0');
  body += "EXIF" + Le32(uint32_t(tiff.size())) + tiff;
  if (tiff.size() % 2) body += '\0';
  return "RIFF" + Le32(uint32_t(body.size())) + body;
}

}  // namespace brindle::testing
