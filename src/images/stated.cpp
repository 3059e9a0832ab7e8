#include "images/stated.h"

#include <cmath>
#include <cstring>

#include "cli/coding.h"
#include "images/exif.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"

namespace brindle::images {
namespace {

constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagICCProfile = 34675;
constexpr uint16_t kUnitInch = 2;
constexpr uint16_t kUnitCentimetre = 3;
constexpr double kInchesPerMetre = 1 / 0.0254;
// RIFF chunks walked in a WebP before giving up: a real file has at most a handful (VP8X, ICCP,
// ANIM, frames, EXIF, XMP); a crafted one of tiny chunks must not cost a walk of the whole file.
constexpr int kMaxWebPChunks = 10'000;

Resolution believable(double x, double y) {
  if (!(x >= kMinDPI && x <= kMaxDPI && y >= kMinDPI && y <= kMaxDPI)) return {};
  return {x, y};
}

// An EXIF block as PNG and WebP store it: the TIFF structure, with or without the "Exif\0\0"
// lead some writers put in front.
int exifOrientation(std::string_view block) {
  if (block.substr(0, kExifHeader.size()) == kExifHeader) block.remove_prefix(kExifHeader.size());
  int o = ParseTIFF(block).orientation;
  return o >= 1 && o <= 8 ? o : 0;
}

// The first directory of a TIFF structure, with its reader; nothing when the header is wrong.
struct FirstIfd {
  std::optional<TiffReader> reader;
  std::vector<IfdEntry> entries;
};
FirstIfd firstIfd(std::string_view tiff) {
  FirstIfd out;
  auto head = ReadTiffHead(tiff);
  if (!head) return out;
  out.entries = head->reader.Ifd(head->firstIfd);
  out.reader = head->reader;
  return out;
}

void readPNG(std::string_view data, Stated& s) {
  auto parts = PngParts(data);
  if (!parts) return;
  bool exifSeen = false, physSeen = false;
  Resolution exifRes;
  for (const PngPart& p : *parts) {
    std::string_view d = p.Data(data);
    if (p.Is("eXIf") && !exifSeen) {
      exifSeen = true;
      s.orientation = exifOrientation(d);
      exifRes = TiffResolution(d);
    } else if (p.Is("pHYs") && !physSeen && d.size() == 9) {
      physSeen = true;
      if (d[8] == 1)
        s.res = believable(cli::DecodeBE32(d.data()) / kInchesPerMetre,
                           cli::DecodeBE32(d.data() + 4) / kInchesPerMetre);
    } else if (p.Is("gAMA") && d.size() == 4 && s.png.gamma == 0) {
      s.png.gamma = cli::DecodeBE32(d.data()) / 100000.0;
    } else if (p.Is("cHRM") && d.size() == 32 && !s.png.chrm[0]) {
      for (int i = 0; i < 8; i++) s.png.chrm[i] = cli::DecodeBE32(d.data() + 4 * i) / 100000.0;
    } else if (p.Is("sRGB")) {
      s.png.srgb = true;
    }
  }
  if (!physSeen) s.res = exifRes;  // pHYs is PNG's own place; EXIF's figure only without one
  s.icc = PngICC(data);
}

void readWebP(std::string_view data, Stated& s) {
  if (data.size() < 12) return;
  size_t at = 12;
  bool exifSeen = false, iccSeen = false;
  for (int n = 0; n < kMaxWebPChunks && at + 8 <= data.size(); n++) {
    std::string_view type = data.substr(at, 4);
    uint32_t size = cli::DecodeLE32(data.data() + at + 4);
    if (size > data.size() - at - 8) return;
    std::string_view body = data.substr(at + 8, size);
    if (type == "EXIF" && !exifSeen) {
      exifSeen = true;
      s.orientation = exifOrientation(body);
      if (body.substr(0, kExifHeader.size()) == kExifHeader) body.remove_prefix(kExifHeader.size());
      s.res = TiffResolution(body);
    } else if (type == "ICCP" && !iccSeen) {
      iccSeen = true;
      if (body.size() <= kMaxStatedProfile) s.icc = std::string(body);
    }
    at += 8 + size + (size & 1);
  }
}

// BMP's info header states pixels per metre across and down (offsets 38 and 42 of the file).
void readBMP(std::string_view data, Stated& s) {
  if (data.size() < 46 || cli::DecodeLE32(data.data() + 14) < 40) return;
  auto ppm = [&](size_t at) {
    return static_cast<int32_t>(cli::DecodeLE32(data.data() + at)) / kInchesPerMetre;
  };
  s.res = believable(ppm(38), ppm(42));
}

void readTIFF(std::string_view data, Stated& s) {
  FirstIfd ifd = firstIfd(data);
  if (!ifd.reader) return;
  for (const IfdEntry& e : ifd.entries) {
    if (e.tag == kTagOrientation) {
      auto o = ifd.reader->Uint(e);
      if (o && *o >= 1 && *o <= 8) s.orientation = static_cast<int>(*o);
    } else if (e.tag == kTagICCProfile) {
      auto d = ifd.reader->Data(e);
      if (d && d->size() <= kMaxStatedProfile) s.icc = std::string(*d);
    }
  }
  s.res = TiffResolution(data);
}

// The JFIF density: APP0 "JFIF\0", version, units (1 per inch, 2 per centimetre), X, Y.
Resolution jfifResolution(std::string_view payload) {
  if (payload.size() < 12 || payload.substr(0, 5) != std::string_view("JFIF\0", 5)) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  double x = p[8] << 8 | p[9], y = p[10] << 8 | p[11];
  if (p[7] == 1) return believable(x, y);
  if (p[7] == 2) return believable(x * 2.54, y * 2.54);
  return {};
}

void readJPEG(std::string_view data, Stated& s) {
  JpegInfo info;
  auto layout = ReadJPEG(data, info);
  if (!layout) return;
  s.res = JpegResolution(data, *layout, info);
  s.orientation = info.orientation;
  s.icc = std::move(info.icc);
}

}  // namespace

Resolution JpegResolution(std::string_view data, const JpegLayout& layout, const JpegInfo& info) {
  for (const Seg& seg : layout.segs) {
    if (seg.marker != kMarkerAPP0) continue;
    Resolution r = jfifResolution(seg.Payload(data));
    if (r.Known()) return r;
  }
  return info.exif ? TiffResolution(*info.exif) : Resolution{};
}

Resolution TiffResolution(std::string_view tiff) {
  FirstIfd ifd = firstIfd(tiff);
  if (!ifd.reader) return {};
  std::optional<double> x, y;
  uint32_t unit = kUnitInch;  // the TIFF default
  for (const IfdEntry& e : ifd.entries) {
    if (e.tag == kTagXResolution || e.tag == kTagYResolution) {
      auto v = ifd.reader->Rationals(1, e);
      if (v) (e.tag == kTagXResolution ? x : y) = (*v)[0];
    } else if (e.tag == kTagResolutionUnit) {
      unit = ifd.reader->Uint(e).value_or(0);
    }
  }
  if (!x || !y) return {};
  if (unit == kUnitInch) return believable(*x, *y);
  if (unit == kUnitCentimetre) return believable(*x * 2.54, *y * 2.54);
  return {};  // no absolute unit: an aspect ratio only
}

Stated ReadStated(PictureFormat format, std::string_view data) {
  Stated s;
  switch (format) {
    case PictureFormat::kPNG:
      readPNG(data, s);
      break;
    case PictureFormat::kWebP:
      readWebP(data, s);
      break;
    case PictureFormat::kTIFF:
      readTIFF(data, s);
      break;
    case PictureFormat::kJPEG:
      readJPEG(data, s);
      break;
    case PictureFormat::kBMP:
      readBMP(data, s);
      break;
    default:
      break;
  }
  return s;
}

std::string JfifSegment(Resolution res) {
  auto density = [](double v) {
    long r = std::lround(v);
    return static_cast<uint16_t>(r < 1 ? 1 : r > 65535 ? 65535 : r);
  };
  uint16_t x = density(res.x), y = density(res.y);
  std::string seg("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01", 12);
  seg += static_cast<char>(x >> 8);
  seg += static_cast<char>(x & 0xFF);
  seg += static_cast<char>(y >> 8);
  seg += static_cast<char>(y & 0xFF);
  seg.append("\x00\x00", 2);  // no thumbnail
  return seg;
}

std::string WithJFIF(std::string_view jpeg, Resolution res) {
  if (!res.Known() || jpeg.size() < 2 || jpeg.substr(0, 2) != "\xFF\xD8") return std::string(jpeg);
  std::string out;
  out.reserve(jpeg.size() + 18);
  out.append(jpeg.substr(0, 2));
  out += JfifSegment(res);
  out.append(jpeg.substr(2));
  return out;
}

std::string PhysData(Resolution res) {
  std::string d;
  cli::PutBE32(d, static_cast<uint32_t>(std::lround(res.x * kInchesPerMetre)));
  cli::PutBE32(d, static_cast<uint32_t>(std::lround(res.y * kInchesPerMetre)));
  d += '\x01';
  return d;
}

}  // namespace brindle::images
