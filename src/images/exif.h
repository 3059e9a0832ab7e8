// A small, defensive reader of the EXIF TIFF block: orientation, GPS position, camera and date.
// It never fails and never loops: at most three directories are read, every read stays in bounds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::images {

// The print resolution a TIFF block states (XResolution, YResolution, ResolutionUnit); 72 dpi
// when it states none.
struct ExifResolution {
  uint32_t xNum = 72, xDen = 1;
  uint32_t yNum = 72, yDen = 1;
  uint16_t unit = 2;  // 1 none, 2 inches, 3 centimetres
};

// The facts the image commands take from EXIF; everything zero or empty when absent.
struct ExifInfo {
  int orientation = 0;         // 1-8, 0 when absent
  bool gpsBlock = false;       // a GPS directory with at least one entry exists
  bool hasGPS = false;         // latitude and longitude read, at least one of them not zero
  bool gpsUnreadable = false;  // a latitude or longitude entry exists, but the pair cannot be read
  double lat = 0;              // decimal degrees, negative in the south
  double lon = 0;              // decimal degrees, negative in the west
  bool hasAlt = false;
  double alt = 0;  // metres, negative below sea level
  std::string make;
  std::string model;
  // "2023-07-14 18:22:05": the first DateTimeOriginal that is a date, else the first DateTime
  // (NiceDate, the rule rename uses too); empty when neither is.
  std::string taken;
  // The picture facts that a cleaned copy keeps beside the orientation.
  std::optional<ExifResolution> resolution;  // both resolutions readable and not zero
  int ycbcrPositioning = 0;                  // 1 centred, 2 co-sited, 0 when absent
};

// What the smallest valid EXIF block of a cleaned copy records: the orientation and the entries
// that every EXIF reader expects in IFD0 beside it.
struct KeptExif {
  int orientation = 1;
  ExifResolution resolution;
  uint16_t ycbcrPositioning = 1;
};
// The kept facts of an EXIF block: its orientation, resolution and YCbCr positioning.
KeptExif KeptFrom(const ExifInfo& info);

// One 12-byte directory entry as stored.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t typ = 0;
  uint32_t count = 0;
  std::array<uint8_t, 4> raw{};  // the values when they fit in 4 bytes, else their offset
};

// The TIFF bytes with their byte order. Every offset is relative to the start of the TIFF header.
class TiffReader {
 public:
  TiffReader(std::string_view data, bool bigEndian) : data_(data), big_(bigEndian) {}

  // The entries of the directory at offset; stops at the first entry that does not fit.
  std::vector<IfdEntry> Ifd(uint64_t offset) const;
  // The bytes of an entry's values, or nothing for an unknown type or values out of bounds.
  std::optional<std::string_view> Data(const IfdEntry& e) const;
  // The first value of an integer entry (BYTE, SHORT, LONG, IFD, or a signed type whose value
  // is not negative).
  std::optional<uint32_t> Uint(const IfdEntry& e) const;
  // An ASCII entry's text without trailing NULs and spaces, trimmed; "" for other types.
  std::string Text(const IfdEntry& e) const;
  // n unsigned rationals as reals; nothing when fewer are stored or a denominator is zero.
  std::optional<std::vector<double>> Rationals(size_t n, const IfdEntry& e) const;

  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;

 private:
  std::string_view data_;
  bool big_;
};

// A TIFF block's header read: the reader in the block's byte order and the offset of its first
// directory; nothing when the block is shorter than a header or its byte-order mark or magic
// number is wrong.
struct TiffHead {
  TiffReader reader;
  uint32_t firstIfd = 0;
};
std::optional<TiffHead> ReadTiffHead(std::string_view tiff);

// Size of one value of a TIFF field type (1-12, and 13 IFD), 0 for any other type.
int TiffTypeSize(uint16_t typ);

ExifInfo ParseTIFF(std::string_view tiff);

// A big-endian TIFF block with only IFD0: Orientation, XResolution, YResolution, ResolutionUnit
// and YCbCrPositioning, the entries a validating reader requires, and no next directory.
std::string MinimalTiff(const KeptExif& kept);
// A coordinate written as text, as some phones store it ("52 deg 0' 50.4\" N", "52,0,50",
// "52/1 0/1 504/10", "52.014"): one to three numbers (degrees, minutes, seconds), each may be a
// fraction; negative for a lone S or W letter. Nothing when the text is not shaped like that.
std::optional<double> TextCoordinate(std::string_view text);

}  // namespace brindle::images
