// How remove-photo-location looks into each kind of photo: the report of what one carries, and the
// cleaned bytes, from one walk of its segments, chunks or boxes.
#include "images/strip.h"

#include "cli/coding.h"
#include "cli/numbers.h"
#include "cli/strings.h"
#include "images/commands.h"
#include "images/heif_boxes.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"
#include "images/webp_chunks.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace brindle::images {

namespace {

constexpr std::string_view kGPSLatitude = "GPSLatitude";

bool isTextChunk(const PngPart& p) { return p.Is("tEXt") || p.Is("iTXt") || p.Is("zTXt"); }

// caBX holds C2PA content credentials (JUMBF boxes), which may name a place.
bool isStrippedChunk(const PngPart& p) {
  return isTextChunk(p) || p.Is("tIME") || p.Is("eXIf") || p.Is("caBX");
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

void addItem(PhotoReport& r, std::string found, std::string removed) {
  r.found.push_back(std::move(found));
  r.removed.push_back(std::move(removed));
}

// An item named once however often its kind occurs.
void addOnce(PhotoReport& r, std::string_view name) {
  if (std::find(r.found.begin(), r.found.end(), name) == r.found.end())
    addItem(r, std::string(name), std::string(name));
}

void addTrailing(PhotoReport& r, int64_t trailing) {
  if (trailing > 0) {
    addItem(r, cli::FormatSize(trailing) + " of data after the picture (motion-photo video or HDR map)",
            "trailing data");
  }
}

cli::Error damaged(const std::string& path, std::string_view kind) {
  return cli::Error::Plain(path + ": damaged " + std::string(kind) + ": it holds no picture data");
}

PhotoReport inspectJPEG(std::string_view data, const JpegLayout& layout, const JpegInfo& info) {
  PhotoReport r;
  r.container = "jpeg";
  if (info.exif) {
    r.exif = ParseTIFF(*info.exif);
    addItem(r, "Exif", "Exif");
  }
  bool xmp = false;
  for (const Seg& s : layout.segs) {
    if (s.marker != kMarkerAPP1) continue;
    const std::string_view p = s.Payload(data);
    const bool packet = p.substr(0, kXMPSignature.size()) == kXMPSignature ||
                        p.substr(0, kExtendedXMPSignature.size()) == kExtendedXMPSignature;
    xmp = xmp || packet;
    if (packet && contains(p, kGPSLatitude)) r.gpsInXMP = true;
  }
  if (xmp) addItem(r, "XMP", "XMP");
  if (info.iptc) addItem(r, "IPTC", "IPTC");
  // Every other kind of segment the cleaner leaves out, in the order first found.
  for (const Seg& s : layout.segs) {
    const SegmentKind kind = ClassifySegment(s.marker, s.Payload(data));
    if (kind.action == SegmentKind::kKeep || kind.name == "Exif" || kind.name == "XMP" ||
        kind.name == "IPTC") {
      continue;
    }
    addOnce(r, kind.name);
  }
  addTrailing(r, int64_t(data.size()) - (layout.eoi + 2));
  return r;
}

PhotoReport inspectPNG(std::string_view data, const std::vector<PngPart>& parts) {
  PhotoReport r;
  r.container = "png";
  int texts = 0;
  for (const PngPart& p : parts) {
    if (p.Is("eXIf")) {
      r.exif = ParseTIFF(p.Data(data));
      addItem(r, "Exif", "Exif");
    } else if (p.Is("tIME")) {
      addItem(r, "time stamp", "time stamp");
    } else if (p.Is("caBX")) {
      addOnce(r, "C2PA/JUMBF");
    } else if (isTextChunk(p)) {
      texts++;
      if (contains(p.Data(data), kGPSLatitude)) r.gpsInXMP = true;
    }
  }
  if (texts > 0) addItem(r, "text notes (XMP, comments)", "text notes");
  return r;
}

bool hasPNGPicture(const std::vector<PngPart>& parts) {
  if (parts.empty() || !parts.front().Is("IHDR")) return false;
  for (const PngPart& p : parts) {
    if (p.Is("IDAT") && p.end - p.off > 12) return true;
  }
  return false;
}

// A WebP EXIF chunk holds the TIFF block, after an "Exif" header with some writers.
std::string_view webpTiff(std::string_view chunk) {
  if (chunk.substr(0, kExifHeader.size()) == kExifHeader) chunk.remove_prefix(kExifHeader.size());
  return chunk;
}

PhotoReport inspectWebP(std::string_view data, const WebpLayout& layout) {
  PhotoReport r;
  r.container = "webp";
  bool exif = false, xmp = false, other = false;
  for (const WebpChunk& c : layout.chunks) {
    if (c.Is("EXIF")) {
      if (!exif) r.exif = ParseTIFF(webpTiff(c.Data(data)));
      exif = true;
    } else if (c.Is("XMP ")) {
      xmp = true;
      if (contains(c.Data(data), kGPSLatitude)) r.gpsInXMP = true;
    } else if (!KeepsWebpChunk(c)) {
      other = true;
    }
  }
  if (exif) addItem(r, "Exif", "Exif");
  if (xmp) addItem(r, "XMP", "XMP");
  if (other) addItem(r, "private data", "private data");
  addTrailing(r, int64_t(data.size()) - layout.riffEnd);
  return r;
}

// The largest EXIF or XMP item read for the report; camera blocks are a few dozen kilobytes.
constexpr size_t kMaxHeifMetadata = 16 << 20;

// "heic", "avif" or "heif" by the brands, as file-type-checker names them.
std::string heifKind(std::string_view data) {
  const std::vector<std::string> brands = HeifBrands(data);
  auto any = [&](std::initializer_list<std::string_view> names) {
    for (const std::string& b : brands) {
      for (std::string_view n : names) {
        if (b == n) return true;
      }
    }
    return false;
  };
  if (any({"avif", "avis"})) return "avif";
  if (any({"heic", "heix", "hevc", "hevm", "heis", "hevs"})) return "heic";
  if (any({"mif1", "msf1"})) return "heif";
  return "";
}

std::string shownKind(std::string_view container) {
  if (container == "webp") return "WebP";
  return cli::ToUpperASCII(container);
}

bool isMetadataItem(const HeifItem& item) { return item.IsExif() || item.IsXMP(); }

bool hasHeifPicture(const HeifLayout& layout) {
  bool primary = false;
  std::vector<uint32_t> metadata;
  for (const HeifItem& item : layout.items) {
    if (isMetadataItem(item)) {
      metadata.push_back(item.id);
    } else {
      primary = primary || item.id == layout.primary;
    }
  }
  if (!primary) return false;
  std::sort(metadata.begin(), metadata.end());
  // The primary item's own data, or for a derived picture (grid, overlay) its tiles' data.
  for (const HeifLocation& loc : layout.locations) {
    if (!loc.extents.empty() && !std::binary_search(metadata.begin(), metadata.end(), loc.id)) return true;
  }
  return false;
}

// The TIFF block of an Exif item: after a 32-bit offset to it (ISO/IEC 23008-12, Annex A).
std::string_view heifTiff(std::string_view item) {
  if (item.size() < 4) return {};
  const uint32_t skip = cli::DecodeBE32(item, 0);
  if (skip > item.size() - 4) return {};
  return item.substr(4 + skip);
}

PhotoReport inspectHEIF(std::string_view data, const HeifLayout& layout, const std::string& kind) {
  PhotoReport r;
  r.container = kind;
  bool exif = false, xmp = false, other = false;
  // The report reads at most this many XMP items, and all items together at most
  // kMaxHeifMetadata bytes: a file of thousands of items pointing at the same data costs little.
  constexpr int kMaxXMPItemsRead = 16;
  size_t budget = kMaxHeifMetadata;
  int xmpRead = 0;
  auto read = [&](uint32_t id) -> std::optional<std::string> {
    auto b = HeifItemBytes(data, layout, id, budget);
    if (b) budget -= b->size();
    return b;
  };
  for (const HeifItem& item : layout.items) {
    if (item.IsExif()) {
      if (!exif) {
        if (auto b = read(item.id)) r.exif = ParseTIFF(heifTiff(*b));
      }
      exif = true;
    } else if (item.IsXMP()) {
      xmp = true;
      if (!r.gpsInXMP && xmpRead < kMaxXMPItemsRead) {
        xmpRead++;
        if (auto b = read(item.id); b && contains(*b, kGPSLatitude)) r.gpsInXMP = true;
      }
    }
  }
  for (const Box& b : layout.top) {
    if (!b.Is("ftyp") && !b.Is("meta") && !b.Is("mdat") && !b.Is("free") && !b.Is("skip")) other = true;
  }
  if (exif) addItem(r, "Exif", "Exif");
  if (xmp) addItem(r, "XMP", "XMP");
  if (other) addItem(r, "private data", "private data");
  return r;
}

bool isTIFF(std::string_view data) {
  return data.size() >= 8 && (data.substr(0, 4) == std::string_view("II*\0", 4) ||
                              data.substr(0, 4) == std::string_view("MM\0*", 4));
}

// A TIFF photo is itself a TIFF block: its first directory names what it carries.
PhotoReport inspectTIFF(std::string_view data) {
  PhotoReport r;
  r.container = "tiff";
  r.exif = ParseTIFF(data);
  const bool big = data[0] == 'M';
  TiffReader reader(data, big);
  bool exif = false, xmp = false, iptc = false, photoshop = false;
  for (const IfdEntry& e : reader.Ifd(reader.U32(reinterpret_cast<const uint8_t*>(data.data()) + 4))) {
    switch (e.tag) {
      case 34665:  // the EXIF directory
      case 34853:  // the GPS directory
        exif = true;
        break;
      case 700:  // XMP packet
        xmp = true;
        if (auto d = reader.Data(e); d && contains(*d, kGPSLatitude)) r.gpsInXMP = true;
        break;
      case 33723:  // IPTC record
        iptc = true;
        break;
      case 34377:  // Photoshop resources
        photoshop = true;
        break;
    }
  }
  if (exif) addItem(r, "Exif", "Exif");
  if (xmp) addItem(r, "XMP", "XMP");
  if (iptc) addItem(r, "IPTC", "IPTC");
  if (photoshop) addItem(r, "Photoshop data", "Photoshop data");
  return r;
}

cli::Error notAPhoto(const std::string& path) {
  return cli::Error::Plain(path +
                           " is not a JPEG, PNG, WebP, HEIC or AVIF photo (convert it first with brindle " +
                           std::string(kConvertImage.name) + ")");
}

// The orientation and picture facts a cleaned copy keeps; a JPEG without them in EXIF takes the
// resolution from its JFIF header.
KeptExif keptOf(const ExifInfo& exif, const std::optional<ExifResolution>& jfif) {
  KeptExif k = KeptFrom(exif);
  if (!exif.resolution && jfif) k.resolution = *jfif;
  return k;
}

std::string cleanPNG(std::string_view data, const std::vector<PngPart>& parts) {
  std::string clean;
  clean.reserve(data.size());
  clean.append(kPNGSignature);
  bool oriented = false;
  for (const PngPart& p : parts) {
    if (!isStrippedChunk(p)) {
      clean.append(data.substr(size_t(p.off), size_t(p.end - p.off)));
    } else if (p.Is("eXIf") && !oriented) {
      // The orientation stays, as the smallest valid TIFF block, where the EXIF block was.
      const ExifInfo e = ParseTIFF(p.Data(data));
      if (e.orientation > 1) clean.append(PngChunk("eXIf", MinimalTiff(KeptFrom(e))));
      oriented = true;
    }
  }
  return clean;
}

// The report and, when wanted, the cleaned bytes, from one walk of the file.
cli::Result<PhotoReport> examine(const std::string& path, std::string_view data, std::string* clean) {
  if (data.size() >= 2 && data[0] == '\xFF' && data[1] == '\xD8') {
    JpegInfo info;
    auto layout = ReadJPEG(data, info);
    if (!layout) return cli::Fail(layout.error().Wrap(path + ": "));
    if (!HasPictureData(*layout, info)) return cli::Fail(damaged(path, "JPEG"));
    PhotoReport r = inspectJPEG(data, *layout, info);
    if (clean) *clean = StripJPEG(data, *layout, keptOf(r.exif, info.jfifDensity));
    return r;
  }
  if (data.substr(0, kPNGSignature.size()) == kPNGSignature) {
    auto parts = PngParts(data);
    if (!parts) return cli::Fail(parts.error().Wrap(path + ": "));
    if (!hasPNGPicture(*parts)) return cli::Fail(damaged(path, "PNG"));
    if (clean) *clean = cleanPNG(data, *parts);
    return inspectPNG(data, *parts);
  }
  if (IsWebpContainer(data)) {
    auto layout = WebpChunks(data);
    if (!layout) return cli::Fail(layout.error().Wrap(path + ": "));
    if (!HasWebpPicture(*layout)) return cli::Fail(damaged(path, "WebP"));
    PhotoReport r = inspectWebP(data, *layout);
    if (clean) {
      const std::string tiff = r.exif.orientation > 1 ? MinimalTiff(KeptFrom(r.exif)) : "";
      *clean = CleanWebP(data, *layout, tiff);
    }
    return r;
  }
  if (IsIsoMedia(data)) {
    const std::string kind = heifKind(data);
    if (kind.empty()) return cli::Fail(notAPhoto(path));
    auto layout = ReadHEIF(data);
    if (!layout) return cli::Fail(layout.error().Wrap(path + ": "));
    if (!hasHeifPicture(*layout)) return cli::Fail(damaged(path, shownKind(kind)));
    PhotoReport r = inspectHEIF(data, *layout, kind);
    if (clean) {
      for (const Box& b : layout->top) {
        if (b.Is("moov")) {
          return cli::Fail(cli::Error::Plain(path + ": " + shownKind(kind) +
                                             " image sequences cannot be cleaned (only still photos)"));
        }
      }
      std::vector<uint32_t> drop;
      for (const HeifItem& item : layout->items) {
        if (isMetadataItem(item)) drop.push_back(item.id);
      }
      auto out = CleanHEIF(data, *layout, drop);
      if (!out) return cli::Fail(out.error().Wrap(path + ": "));
      *clean = std::move(*out);
    }
    return r;
  }
  if (isTIFF(data)) {
    if (clean) {
      return cli::Fail(cli::Error::Plain(
          path + " is a TIFF photo, which can only be checked (convert it first with brindle " +
          std::string(kConvertImage.name) + ")"));
    }
    return inspectTIFF(data);
  }
  return cli::Fail(notAPhoto(path));
}

}  // namespace

cli::Result<PhotoReport> InspectPhoto(const std::string& path, std::string_view data) {
  return examine(path, data, nullptr);
}

cli::Result<std::string> StripPhoto(const std::string& path, std::string_view data) {
  std::string clean;
  auto r = examine(path, data, &clean);
  if (!r) return cli::Fail(r.error());
  return clean;
}

}  // namespace brindle::images
