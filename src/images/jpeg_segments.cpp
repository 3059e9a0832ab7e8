#include "images/jpeg_segments.h"

#include <array>
#include <cstring>

#include "images/exif.h"

namespace brindle::images {

namespace {

constexpr const char* kNotJPEG = "not a JPEG file";
constexpr const char* kNoEOI = "JPEG data ends before the end-of-image marker";
constexpr const char* kCutShort = "JPEG segment is cut short";
// Real files have a few dozen segments outside the scans. The cap keeps a file made of nothing
// but tiny segments from costing eight times its size in memory.
constexpr size_t kMaxSegments = size_t{1} << 20;

// Profile bytes that fit in one APP2 segment. The 16-bit length stops at 65,535 and also counts
// its own 2 bytes, the 12-byte header and the 2 numbering bytes: 65,535 - 16 = 65,519.
constexpr size_t kICCPiece = 65519;
constexpr size_t kICCMaxPieces = 255;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The end of the entropy-coded data that starts at pos: the 0xFF of the first real marker, or the
// end of the data. Stuffed bytes (FF 00) and restart markers (FF D0-D7) belong to the data.
int64_t scanEnd(const uint8_t* d, int64_t n, int64_t pos) {
  while (pos < n) {
    const void* hit = std::memchr(d + pos, 0xFF, size_t(n - pos));
    if (hit == nullptr) return n;
    pos = static_cast<const uint8_t*>(hit) - d;
    if (pos + 1 >= n) return n;  // a 0xFF as the very last byte
    const uint8_t next = d[pos + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      pos += 2;
    } else if (next == 0xFF) {
      // Steps by one only, since the second 0xFF may itself introduce a marker: for FF FF D9 the
      // result is the offset of the second 0xFF.
      pos += 1;
    } else {
      return pos;
    }
  }
  return n;
}

// C4, C8 and CC lie in the same range but are not frame headers (C4 holds Huffman tables, for
// one), so a picture size must not be read from them.
bool isFrameHeader(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// A JFIF header's payload: signature, version (2), units, densities (2 + 2), thumbnail size (2).
constexpr size_t kJFIFHeader = 14;

bool jfifHasThumbnail(std::string_view p) { return p.size() > kJFIFHeader || p[12] != 0 || p[13] != 0; }

// The names of the application segments that are not kept, by marker and signature.
struct NamedSignature {
  uint8_t marker;
  std::string_view signature;
  std::string_view name;
};
constexpr NamedSignature kNamedSegments[] = {
    {0xE0, "JFXX\0", "JFIF thumbnail"},
    {kMarkerAPP1, kExifHeader, "Exif"},
    {kMarkerAPP1, kXMPSignature, "XMP"},
    {kMarkerAPP1, kExtendedXMPSignature, "XMP"},
    {kMarkerAPP1, "QVCI", "maker notes"},  // Casio
    {kMarkerAPP2, kMPFHeader, "multi-picture index"},
    {kMarkerAPP2, "FPXR", "FlashPix"},  // FlashPix streams: previews, audio notes
    {0xE3, "META", "maker notes"},      // Kodak
    {0xE3, "Meta", "maker notes"},
    {0xE5, "RMETA", "maker notes"},  // Ricoh
    {0xE6, "GoPro", "maker notes"},  // GoPro camera data
    {0xEB, "JP", "C2PA/JUMBF"},      // JPEG universal metadata boxes: C2PA content credentials
    {0xEC, "Ducky", "Ducky"},        // Photoshop's Save for Web
    {kMarkerAPP13, kIPTCSignature, "IPTC"},
};

// "APP5 data" and so on, for the application segments without a known signature.
constexpr std::string_view kOtherApp[16] = {"APP0 data",    "APP1 data",  "APP2 data",  "APP3 data",
                                            "APP4 data",    "APP5 data",  "APP6 data",  "APP7 data",
                                            "APP8 data",    "APP9 data",  "APP10 data", "APP11 data",
                                            "picture info", "APP13 data", "APP14 data", "APP15 data"};

std::optional<ExifResolution> jfifDensity(std::string_view p) {
  if (p.size() < kJFIFHeader) return std::nullopt;
  const auto* u = reinterpret_cast<const uint8_t*>(p.data());
  const uint32_t x = uint32_t(u[8]) << 8 | u[9], y = uint32_t(u[10]) << 8 | u[11];
  // JFIF units: 1 dots per inch, 2 dots per centimetre; EXIF: 2 inches, 3 centimetres.
  if ((u[7] != 1 && u[7] != 2) || x == 0 || y == 0) return std::nullopt;
  return ExifResolution{x, 1, y, 1, uint16_t(u[7] + 1)};
}

}  // namespace

SegmentKind ClassifySegment(uint8_t m, std::string_view p) {
  if (m == kMarkerCOM) return {SegmentKind::kDrop, "comment"};
  if (m < kMarkerAPP0 || m > kMarkerAPP15) return {};
  if (m == kMarkerAPP0 && startsWith(p, kJFIFSignature) && p.size() >= kJFIFHeader) {
    if (jfifHasThumbnail(p)) return {SegmentKind::kTrim, "JFIF thumbnail"};
    return {};
  }
  if (m == kMarkerAPP2 && p.size() > 14 && startsWith(p, kICCHeader)) return {};
  if (m == kMarkerAPP14 && startsWith(p, kAdobeSignature)) return {};
  for (const NamedSignature& n : kNamedSegments) {
    if (n.marker == m && startsWith(p, n.signature)) return {SegmentKind::kDrop, n.name};
  }
  return {SegmentKind::kDrop, kOtherApp[m - kMarkerAPP0]};
}

bool HasPictureData(const JpegLayout& layout, const JpegInfo& info) {
  if (info.width == 0 || info.components == 0) return false;
  bool frame = false;
  for (const Seg& s : layout.segs) {
    if (isFrameHeader(s.marker)) frame = true;
    if (s.marker == kMarkerSOS && frame && s.end > s.hdrEnd) return true;
  }
  return false;
}

cli::Result<JpegLayout> JpegSegments(std::string_view data) {
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  const int64_t n = int64_t(data.size());
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return cli::Errorf("%s", kNotJPEG);

  JpegLayout out;
  int64_t i = 2;
  for (;;) {
    // Stray bytes between segments, then fill bytes.
    if (i < n && d[i] != 0xFF) {
      const void* hit = std::memchr(d + i, 0xFF, size_t(n - i));
      i = hit ? static_cast<const uint8_t*>(hit) - d : n;
    }
    while (i < n && d[i] == 0xFF) i++;
    if (i >= n) return cli::Errorf("%s", kNoEOI);

    const uint8_t marker = d[i];
    if (marker == kMarkerEOI) {
      out.eoi = i - 1;
      return out;
    }
    if (out.segs.size() == kMaxSegments) return cli::Errorf("JPEG has more than %zu segments", kMaxSegments);
    // These codes carry no length field. Their segment is two bytes long, which makes Payload
    // return an empty view.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      out.segs.push_back(Seg{marker, i - 1, i + 1, i + 1});
      i++;
      continue;
    }
    if (i + 3 > n) return cli::Errorf("%s", kCutShort);
    // The length is big-endian and includes its own two bytes, so a value below 2 is invalid. With
    // FF E0 00 10 at offset 2, i is 3, len is 16 and the segment ends at 3 + 1 + 16 = 20.
    const int64_t len = int64_t(d[i + 1]) << 8 | d[i + 2];
    if (len < 2 || i + 1 + len > n) return cli::Errorf("%s", kCutShort);
    const int64_t hdrEnd = i + 1 + len;
    if (marker == kMarkerSOS) {
      const int64_t end = scanEnd(d, n, hdrEnd);
      out.segs.push_back(Seg{marker, i - 1, end, hdrEnd});
      // When the scan runs to the end of the data, the next pass finds no marker and reports the
      // missing end-of-image marker.
      i = end;
    } else {
      out.segs.push_back(Seg{marker, i - 1, hdrEnd, hdrEnd});
      i = hdrEnd;
    }
  }
}

cli::Result<JpegLayout> ReadJPEG(std::string_view data, JpegInfo& info) {
  info = JpegInfo{};
  auto layout = JpegSegments(data);
  if (!layout) return layout;

  struct Part {
    uint8_t n;
    std::string_view b;
  };
  std::vector<Part> parts;
  for (const Seg& s : layout->segs) {
    const std::string_view p = s.Payload(data);
    const uint8_t m = s.marker;
    if (m == kMarkerAPP0 && startsWith(p, kJFIFSignature)) {
      if (!info.jfifDensity) info.jfifDensity = jfifDensity(p);
    } else if (isFrameHeader(m)) {
      if (p.size() >= 6) {
        const auto* u = reinterpret_cast<const uint8_t*>(p.data());
        info.precision = u[0];
        info.height = u[1] << 8 | u[2];
        info.width = u[3] << 8 | u[4];
        info.components = u[5];
        info.dctReady = (m == 0xC0 || m == 0xC1 || m == 0xC2) && info.precision == 8;
      }
    } else if (m == kMarkerAPP1 && startsWith(p, kExifHeader)) {
      if (!info.exif) info.exif = std::string(p.substr(kExifHeader.size()));
    } else if (m == kMarkerAPP1 && startsWith(p, kXMPSignature)) {
      info.xmp = true;
    } else if (m == kMarkerAPP13 && startsWith(p, kIPTCSignature)) {
      info.iptc = true;
    } else if (m == kMarkerAPP2 && p.size() > 14 && startsWith(p, kICCHeader)) {
      parts.push_back(Part{uint8_t(p[12]), p.substr(14)});
    } else if (m == kMarkerAPP14 && startsWith(p, kAdobeSignature)) {
      info.adobe = true;
    }
  }

  // Pieces 1..n in number order, each number's pieces in file order. Bucketing keeps this linear
  // however many pieces a hostile file carries; numbers above 255 cannot occur.
  if (!parts.empty()) {
    const size_t limit = std::min(parts.size(), kICCMaxPieces);
    std::array<size_t, kICCMaxPieces + 1> bytes{};
    for (const Part& part : parts) {
      if (part.n >= 1 && part.n <= limit) bytes[part.n] += part.b.size();
    }
    size_t total = 0;
    for (size_t k = 1; k <= limit; k++) total += bytes[k];
    std::vector<std::vector<const Part*>> buckets(limit + 1);
    for (const Part& part : parts) {
      if (part.n >= 1 && part.n <= limit) buckets[part.n].push_back(&part);
    }
    info.icc.reserve(total);
    for (size_t k = 1; k <= limit; k++) {
      for (const Part* part : buckets[k]) info.icc.append(part->b);
    }
  }

  if (info.exif) info.orientation = ParseTIFF(*info.exif).orientation;
  return layout;
}

std::string StripJPEG(std::string_view data, const JpegLayout& layout, const KeptExif& kept) {
  std::string out;
  out.reserve(data.size() + 128);
  out.append("\xFF\xD8", 2);
  bool placed = kept.orientation <= 1;
  for (const Seg& s : layout.segs) {
    const uint8_t m = s.marker;
    const SegmentKind kind = ClassifySegment(m, s.Payload(data));
    if (kind.action == SegmentKind::kDrop) continue;
    if (!placed && m != kMarkerAPP0) {
      out.append(MinimalExif(kept));
      placed = true;
    }
    if (kind.action == SegmentKind::kTrim) {
      // The JFIF header as it is, with a thumbnail of 0 x 0.
      std::string header(s.Payload(data).substr(0, kJFIFHeader));
      header[12] = header[13] = '\0';
      out.append("\xFF\xE0\x00", 3).push_back(char(kJFIFHeader + 2));
      out.append(header);
      continue;
    }
    out.append(data.substr(size_t(s.off), size_t(s.end - s.off)));
  }
  if (!placed) out.append(MinimalExif(kept));
  out.append("\xFF\xD9", 2);
  return out;
}

std::string CleanJPEG(std::string_view data, const JpegLayout& layout, int orientation) {
  std::string out;
  out.reserve(data.size() + 128);
  out.append("\xFF\xD8", 2);
  bool placed = orientation <= 1;
  for (const Seg& s : layout.segs) {
    const uint8_t m = s.marker;
    if (m == kMarkerAPP1 || m == kMarkerAPP13) continue;
    if (m == kMarkerAPP2 && startsWith(s.Payload(data), kMPFHeader)) continue;
    if (!placed && m != kMarkerAPP0) {
      out.append(MinimalExif(orientation));
      placed = true;
    }
    out.append(data.substr(size_t(s.off), size_t(s.end - s.off)));
  }
  if (!placed) out.append(MinimalExif(orientation));
  out.append("\xFF\xD9", 2);
  return out;
}

std::string IccSegments(std::string_view profile) {
  std::string out;
  if (profile.empty()) return out;
  // Rounds up: 65,520 bytes make two pieces, one of 65,519 bytes and one of 1 byte.
  const size_t pieces = (profile.size() + kICCPiece - 1) / kICCPiece;
  if (pieces > kICCMaxPieces) return out;
  out.reserve(profile.size() + pieces * 18);
  for (size_t i = 0; i < pieces; i++) {
    const std::string_view piece = profile.substr(i * kICCPiece, kICCPiece);
    // The length field does not cover the two marker bytes, which is why the reserve above counts
    // 18 bytes per piece and this adds 16.
    const size_t len = piece.size() + 16;
    out.push_back(char(0xFF));
    out.push_back(char(kMarkerAPP2));
    out.push_back(char(len >> 8));
    out.push_back(char(len & 0xFF));
    out.append(kICCHeader);
    out.push_back(char(i + 1));
    out.push_back(char(pieces));
    out.append(piece);
  }
  return out;
}

std::string WithICC(std::string_view jpeg, std::string_view profile) {
  if (profile.empty() || jpeg.size() < 2) return std::string(jpeg);
  const std::string segs = IccSegments(profile);
  std::string out;
  out.reserve(jpeg.size() + segs.size());
  // For a profile too long to number, segs is empty and the result equals the input.
  out.append(jpeg.substr(0, 2)).append(segs).append(jpeg.substr(2));
  return out;
}

std::string MinimalExif(const KeptExif& kept) {
  const std::string tiff = MinimalTiff(kept);
  const size_t len = 2 + kExifHeader.size() + tiff.size();
  std::string out{'\xFF', char(kMarkerAPP1), char(len >> 8), char(len & 0xFF)};
  return out.append(kExifHeader).append(tiff);
}

std::string MinimalExif(int orientation) {
  KeptExif kept;
  kept.orientation = orientation;
  return MinimalExif(kept);
}

}  // namespace brindle::images
