// The byte-level JPEG layer: the marker walk, the facts read from segment headers (frame, EXIF,
// XMP, IPTC, Adobe, ICC profile, orientation), the metadata cleaner that keeps the picture data
// byte for byte, ICC profile segments and the smallest EXIF block that records an orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "images/exif.h"

namespace brindle::images {

// One segment of a JPEG file; offsets into the whole file. data[off, end) are its bytes.
struct Seg {
  uint8_t marker = 0;  // the byte after 0xFF
  int64_t off = 0;     // the 0xFF that introduces the marker
  int64_t end = 0;     // just past the segment (for a scan: past its entropy-coded data)
  int64_t hdrEnd = 0;  // just past marker, length and payload; equals end except for scans

  // The segment body after the two length bytes; empty for markers without a length.
  std::string_view Payload(std::string_view data) const {
    if (hdrEnd - off < 4) return {};
    return data.substr(size_t(off + 4), size_t(hdrEnd - off - 4));
  }
};

// The segments of a JPEG and the offset of its (first) end-of-image marker.
struct JpegLayout {
  std::vector<Seg> segs;
  int64_t eoi = 0;
};

// What ReadJPEG learns from the segments; zero or empty when the file has no such information.
struct JpegInfo {
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
  bool dctReady = false;            // last frame is SOF0/1/2 with 8-bit samples
  bool adobe = false;               // an APP14 "Adobe" segment is present
  std::optional<std::string> exif;  // TIFF bytes of the first "Exif\0\0" APP1 segment
  bool xmp = false;
  bool iptc = false;
  std::string icc;                            // the assembled ICC profile
  int orientation = 0;                        // 1-8 from the EXIF block, 0 when none
  std::optional<ExifResolution> jfifDensity;  // the JFIF header's density, when it gives dots per inch or cm
};

// What the cleaner does with one segment, and the name of what it removes for the report.
struct SegmentKind {
  enum Action { kKeep, kDrop, kTrim };  // kTrim: a JFIF header kept without its thumbnail
  Action action = kKeep;
  std::string_view name;  // "Exif", "XMP", "comment", "C2PA/JUMBF", ...; empty when kept whole
};

// Sorts a segment: the picture (tables, frames, scans, restarts), JFIF, the ICC profile and the
// Adobe colour-transform segment are kept; every other application segment and every comment is
// metadata, named by its kind.
SegmentKind ClassifySegment(uint8_t marker, std::string_view payload);

// Whether the walk found something to decode: a frame header with a size and components, and a
// scan after it that carries entropy-coded data.
bool HasPictureData(const JpegLayout& layout, const JpegInfo& info);

inline constexpr std::string_view kExifHeader{"Exif\0\0", 6};
inline constexpr std::string_view kICCHeader{"ICC_PROFILE\0", 12};
inline constexpr std::string_view kMPFHeader{"MPF\0", 4};
inline constexpr std::string_view kXMPSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
// The continuation of an XMP packet too long for one segment.
inline constexpr std::string_view kExtendedXMPSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
inline constexpr std::string_view kJFIFSignature{"JFIF\0", 5};
inline constexpr std::string_view kIPTCSignature{"Photoshop 3.0"};
inline constexpr std::string_view kAdobeSignature{"Adobe"};

inline constexpr uint8_t kMarkerEOI = 0xD9;
inline constexpr uint8_t kMarkerSOS = 0xDA;
inline constexpr uint8_t kMarkerAPP0 = 0xE0;
inline constexpr uint8_t kMarkerAPP1 = 0xE1;
inline constexpr uint8_t kMarkerAPP2 = 0xE2;
inline constexpr uint8_t kMarkerAPP13 = 0xED;
inline constexpr uint8_t kMarkerAPP14 = 0xEE;
inline constexpr uint8_t kMarkerAPP15 = 0xEF;
inline constexpr uint8_t kMarkerCOM = 0xFE;

// Walks the markers up to the first end-of-image marker without decoding anything.
// Errors: "not a JPEG file", "JPEG data ends before the end-of-image marker",
// "JPEG segment is cut short".
cli::Result<JpegLayout> JpegSegments(std::string_view data);

// Walks the file and fills info from the segments; on a walk error info is left empty.
cli::Result<JpegLayout> ReadJPEG(std::string_view data, JpegInfo& info);

// The file rebuilt without APP1, APP13, MPF index, stray and trailing bytes; picture data, ICC
// segments and comments unchanged (what a PDF page needs). An orientation above 1 is kept as the
// MinimalExif block, placed after the leading APP0 segments. layout must come from walking the
// same data.
std::string CleanJPEG(std::string_view data, const JpegLayout& layout, int orientation);

// The file rebuilt for remove-photo-location: only the segments ClassifySegment keeps (a JFIF
// header loses its thumbnail), without stray and trailing bytes; picture data and ICC segments
// unchanged. An orientation above 1 is kept as the MinimalExif block of kept, placed after the
// leading APP0 segments. layout must come from walking the same data.
std::string StripJPEG(std::string_view data, const JpegLayout& layout, const KeptExif& kept);

// The APP2 segments that carry the profile (pieces of 65,519 bytes). A profile too long to be
// numbered in 255 pieces is left out: the result is empty.
std::string IccSegments(std::string_view profile);

// The JPEG with the profile's segments right after its start-of-image marker.
std::string WithICC(std::string_view jpeg, std::string_view profile);

// A complete APP1 segment holding MinimalTiff: the orientation and the IFD0 entries readers
// require beside it.
std::string MinimalExif(const KeptExif& kept);
// The same for an orientation at 72 dpi.
std::string MinimalExif(int orientation);

}  // namespace brindle::images
