#include "images/exif.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "cli/coding.h"
#include "cli/strings.h"
#include "images/exif_date.h"

namespace brindle::images {

namespace {

constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagModel = 272;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagDateTime = 306;
constexpr uint16_t kTagYCbCrPositioning = 531;
constexpr uint16_t kTagExifIFD = 34665;
constexpr uint16_t kTagGPSIFD = 34853;
constexpr uint16_t kTagDateTimeOriginal = 36867;

constexpr uint16_t kGPSLatitudeRef = 1;
constexpr uint16_t kGPSLatitude = 2;
constexpr uint16_t kGPSLongitudeRef = 3;
constexpr uint16_t kGPSLongitude = 4;
constexpr uint16_t kGPSAltitudeRef = 5;
constexpr uint16_t kGPSAltitude = 6;

constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeASCII = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
constexpr uint16_t kTypeSByte = 6;
constexpr uint16_t kTypeSShort = 8;
constexpr uint16_t kTypeSLong = 9;
constexpr uint16_t kTypeIFD = 13;  // a directory offset, stored like a LONG (TIFF Technical Note 1)

constexpr std::array<int, 14> kTypeSizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Degrees, minutes and seconds of a GPSLatitude or GPSLongitude entry: three rationals as the
// standard has them, fewer rationals (degrees, or degrees and minutes), or the same as text.
// A text coordinate comes back as degrees with its sign in the first value.
std::optional<std::vector<double>> coordinate(const TiffReader& r, const IfdEntry& e) {
  if (e.typ == kTypeRational) {
    // An entry with more than three rationals passes here too, using the first three. Shorter ones
    // are padded below: 4852/100 alone becomes 48.52, 0, 0.
    if (auto v = r.Rationals(3, e)) return v;
    for (size_t n : {size_t{2}, size_t{1}}) {
      if (e.count != n) continue;
      auto v = r.Rationals(n, e);
      if (!v) return std::nullopt;
      v->resize(3, 0.0);
      return v;
    }
    return std::nullopt;
  }
  if (e.typ == kTypeASCII) {
    auto d = r.Data(e);
    if (!d) return std::nullopt;
    auto deg = TextCoordinate(*d);
    if (!deg) return std::nullopt;
    return std::vector<double>{*deg, 0.0, 0.0};
  }
  return std::nullopt;
}

}  // namespace

// Collects up to three numbers as degrees, minutes and seconds, and makes the result negative for
// a minus sign or a lone S or W anywhere in the text. "33 52 10 S" gives 33 + 52/60 + 10/3600,
// returned as about -33.8694.
std::optional<double> TextCoordinate(std::string_view text) {
  // The longest text taken as a coordinate; anything longer is not one.
  constexpr size_t kMaxCoordinateText = 64;
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxCoordinateText) return std::nullopt;
  std::vector<double> parts;
  bool negative = false;
  size_t i = 0;
  auto number = [&](double& out) {
    const char* begin = text.data() + i;
    // Fixed notation stops at the E in 2E30, which would otherwise be read as an exponent.
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out, std::chars_format::fixed);
    if (ec != std::errc() || end == begin) return false;
    i += static_cast<size_t>(end - begin);
    return true;
  };
  while (i < text.size()) {
    char c = text[i];
    if ((c >= '0' && c <= '9') || c == '.') {
      double v = 0;
      if (!number(v)) return std::nullopt;
      if (i < text.size() && text[i] == '/') {
        i++;
        double den = 0;
        if (!number(den) || den == 0) return std::nullopt;
        v /= den;
      }
      if (parts.size() == 3 || !std::isfinite(v)) return std::nullopt;
      parts.push_back(v);
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t start = i;
      while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) i++;
      std::string_view word = text.substr(start, i - start);
      // Only a word of one letter counts, so the s of sec does not flip the sign.
      if (word == "S" || word == "s" || word == "W" || word == "w") negative = true;
    } else if (c == '-' || c == '+') {
      if (c == '-') negative = true;
      i++;
    } else {
      i++;
    }
  }
  if (parts.empty()) return std::nullopt;
  parts.resize(3, 0.0);
  double deg = parts[0] + parts[1] / 60 + parts[2] / 3600;
  // The axis is not known here, so latitude gets the same bound of 180 as longitude.
  if (!(deg <= 180)) return std::nullopt;
  return negative ? -deg : deg;
}

int TiffTypeSize(uint16_t typ) { return typ < kTypeSizes.size() ? kTypeSizes[typ] : 0; }

uint16_t TiffReader::U16(const uint8_t* p) const { return cli::Decode16(p, big_); }

uint32_t TiffReader::U32(const uint8_t* p) const { return cli::Decode32(p, big_); }

std::vector<IfdEntry> TiffReader::Ifd(uint64_t offset) const {
  std::vector<IfdEntry> out;
  const uint64_t size = data_.size();
  // offset is 64 bits wide, so adding 2 to a 32-bit file offset cannot wrap, and past this test
  // the subtraction below cannot go under zero.
  if (offset + 2 > size) return out;
  const uint8_t* d = bytes(data_);
  const uint16_t n = U16(d + offset);
  // Only the entries that fit are read, so a lying count costs nothing.
  const uint64_t fit = (size - offset - 2) / 12;
  // With 50 bytes and offset 8, (50 - 8 - 2) / 12 leaves room for 3 entries, even if the count
  // says 10.
  const uint64_t count = n < fit ? n : fit;
  out.reserve(count);
  for (uint64_t i = 0; i < count; i++) {
    const uint8_t* p = d + offset + 2 + 12 * i;
    IfdEntry e;
    e.tag = U16(p);
    e.typ = U16(p + 2);
    e.count = U32(p + 4);
    // Kept in file byte order, because Data decides from the size whether these four bytes are the
    // value or an offset.
    std::memcpy(e.raw.data(), p + 8, 4);
    out.push_back(e);
  }
  return out;
}

std::optional<std::string_view> TiffReader::Data(const IfdEntry& e) const {
  const int unit = TiffTypeSize(e.typ);
  if (unit == 0) return std::nullopt;
  const uint64_t size = uint64_t(unit) * e.count;
  // Values of up to four bytes sit in the entry itself, so the view points into e and must not
  // outlive it. Two shorts fit; one rational takes 8 bytes and is found at an offset from the
  // start of the data.
  if (size <= 4) return std::string_view(reinterpret_cast<const char*>(e.raw.data()), size);
  const uint64_t off = U32(e.raw.data());
  if (off + size > data_.size()) return std::nullopt;
  return data_.substr(off, size);
}

std::optional<uint32_t> TiffReader::Uint(const IfdEntry& e) const {
  auto d = Data(e);
  if (!d) return std::nullopt;
  const uint8_t* p = bytes(*d);
  switch (e.typ) {
    case kTypeShort:
      if (d->size() >= 2) return U16(p);
      break;
    case kTypeLong:
    case kTypeIFD:
      if (d->size() >= 4) return U32(p);
      break;
    case kTypeByte:
      if (!d->empty()) return p[0];
      break;
    // Signed values count when they are not negative: writers that pick a signed type still mean
    // the same orientation or offset.
    case kTypeSByte:
      if (!d->empty() && int8_t(p[0]) >= 0) return p[0];
      break;
    case kTypeSShort:
      if (d->size() >= 2 && int16_t(U16(p)) >= 0) return U16(p);
      break;
    case kTypeSLong:
      if (d->size() >= 4 && int32_t(U32(p)) >= 0) return U32(p);
      break;
  }
  return std::nullopt;
}

std::string TiffReader::Text(const IfdEntry& e) const {
  if (e.typ != kTypeASCII) return "";
  auto d = Data(e);
  if (!d) return "";
  std::string_view s = *d;
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.remove_suffix(1);
  return std::string(cli::TrimSpace(s));
}

std::optional<std::vector<double>> TiffReader::Rationals(size_t n, const IfdEntry& e) const {
  if (e.typ != kTypeRational) return std::nullopt;
  auto d = Data(e);
  if (!d || d->size() < 8 * n) return std::nullopt;
  const uint8_t* p = bytes(*d);
  std::vector<double> out(n);
  for (size_t i = 0; i < n; i++) {
    const uint32_t num = U32(p + 8 * i);
    const uint32_t den = U32(p + 8 * i + 4);
    // One zero denominator voids the whole list, not just this value.
    if (den == 0) return std::nullopt;
    out[i] = double(num) / double(den);
  }
  return out;
}

std::optional<TiffHead> ReadTiffHead(std::string_view tiff) {
  if (tiff.size() < 8) return std::nullopt;
  bool big;
  if (tiff.substr(0, 2) == "II") {
    big = false;
  } else if (tiff.substr(0, 2) == "MM") {
    big = true;
  } else {
    return std::nullopt;
  }
  TiffReader r(tiff, big);
  const uint8_t* d = bytes(tiff);
  if (r.U16(d + 2) != 42) return std::nullopt;
  return TiffHead{r, r.U32(d + 4)};
}

ExifInfo ParseTIFF(std::string_view tiff) {
  ExifInfo info;
  auto head = ReadTiffHead(tiff);
  if (!head) return info;
  const TiffReader& r = head->reader;

  uint32_t exifPtr = 0;
  uint32_t gpsPtr = 0;
  bool gpsPtrUnreadable = false;
  // Numerator and denominator of each resolution; {0, 0} while none is read (a zero is never a
  // resolution).
  std::pair<uint32_t, uint32_t> xres{0, 0}, yres{0, 0};
  uint16_t unit = 2;
  auto resolution = [&](const IfdEntry& e) -> std::pair<uint32_t, uint32_t> {
    auto v = e.typ == kTypeRational ? r.Data(e) : std::nullopt;
    if (!v || v->size() < 8) return {0, 0};
    const uint32_t num = r.U32(bytes(*v)), den = r.U32(bytes(*v) + 4);
    if (num == 0 || den == 0) return {0, 0};
    return {num, den};
  };
  for (const IfdEntry& e : r.Ifd(head->firstIfd)) {
    switch (e.tag) {
      case kTagMake:
        info.make = r.Text(e);
        break;
      case kTagModel:
        info.model = r.Text(e);
        break;
      case kTagOrientation:
        if (auto v = r.Uint(e); v && *v >= 1 && *v <= 8) info.orientation = int(*v);
        break;
      case kTagDateTime:
        if (info.taken.empty()) info.taken = NiceDate(r.Text(e));
        break;
      case kTagExifIFD:
        exifPtr = r.Uint(e).value_or(0);
        break;
      case kTagGPSIFD:
        gpsPtr = r.Uint(e).value_or(0);
        gpsPtrUnreadable = !r.Uint(e);
        break;
      case kTagXResolution:
        xres = resolution(e);
        break;
      case kTagYResolution:
        yres = resolution(e);
        break;
      case kTagResolutionUnit:
        if (auto v = r.Uint(e); v && *v >= 1 && *v <= 3) unit = uint16_t(*v);
        break;
      case kTagYCbCrPositioning:
        if (auto v = r.Uint(e); v && (*v == 1 || *v == 2)) info.ycbcrPositioning = int(*v);
        break;
    }
  }
  if (xres.first != 0 && yres.first != 0)
    info.resolution = ExifResolution{xres.first, xres.second, yres.first, yres.second, unit};
  // A location pointer that cannot be followed still says that a location is there.
  info.gpsUnreadable = gpsPtrUnreadable;

  if (exifPtr != 0) {
    for (const IfdEntry& e : r.Ifd(exifPtr)) {
      if (e.tag != kTagDateTimeOriginal) continue;
      std::string t = NiceDate(r.Text(e));
      if (t.empty()) continue;
      info.taken = std::move(t);  // the first real one, as rename takes it
      break;
    }
  }

  if (gpsPtr != 0) {
    const std::vector<IfdEntry> gps = r.Ifd(gpsPtr);
    info.gpsBlock = !gps.empty();
    std::string latRef, lonRef;
    std::optional<std::vector<double>> lat, lon;
    uint32_t altRef = 0;
    bool coordinateSeen = false;
    for (const IfdEntry& e : gps) {
      switch (e.tag) {
        case kGPSLatitudeRef:
          latRef = r.Text(e);
          break;
        case kGPSLongitudeRef:
          lonRef = r.Text(e);
          break;
        case kGPSLatitude:
          coordinateSeen = true;
          lat = coordinate(r, e);
          break;
        case kGPSLongitude:
          coordinateSeen = true;
          lon = coordinate(r, e);
          break;
        case kGPSAltitudeRef:
          if (auto v = r.Uint(e)) altRef = *v;
          break;
        case kGPSAltitude:
          if (auto v = r.Rationals(1, e)) {
            info.alt = (*v)[0];
            info.hasAlt = true;
          }
          break;
      }
    }
    if (lat && lon) {
      info.lat = (*lat)[0] + (*lat)[1] / 60 + (*lat)[2] / 3600;
      info.lon = (*lon)[0] + (*lon)[1] / 60 + (*lon)[2] / 3600;
      // A text coordinate may carry its own hemisphere as a sign, which the reference cannot undo.
      if (!latRef.empty() && (latRef[0] == 'S' || latRef[0] == 's')) info.lat = -std::fabs(info.lat);
      if (!lonRef.empty() && (lonRef[0] == 'W' || lonRef[0] == 'w')) info.lon = -std::fabs(info.lon);
      info.hasGPS = info.lat != 0 || info.lon != 0;
    }
    info.gpsUnreadable = info.gpsUnreadable || (coordinateSeen && !(lat && lon));
    if (info.hasAlt && altRef == 1) info.alt = -info.alt;
  }
  return info;
}

KeptExif KeptFrom(const ExifInfo& info) {
  KeptExif k;
  k.orientation = info.orientation >= 1 ? info.orientation : 1;
  if (info.resolution) k.resolution = *info.resolution;
  if (info.ycbcrPositioning != 0) k.ycbcrPositioning = uint16_t(info.ycbcrPositioning);
  return k;
}

std::string MinimalTiff(const KeptExif& kept) {
  constexpr uint16_t kEntries = 5;
  // Header, the entry count, five entries, the next-directory offset, then the two rationals.
  constexpr uint32_t kRationals = 8 + 2 + 12 * kEntries + 4;
  std::string out = std::string("MM\0\x2A", 4);
  cli::PutBE32(out, 8);
  auto put16 = [&](uint16_t v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v & 0xFF));
  };
  auto entry = [&](uint16_t tag, uint16_t typ, uint32_t value, bool shortValue) {
    put16(tag);
    put16(typ);
    cli::PutBE32(out, 1);
    if (shortValue) {
      put16(uint16_t(value));
      put16(0);
    } else {
      cli::PutBE32(out, value);
    }
  };
  put16(kEntries);
  entry(kTagOrientation, kTypeShort, uint16_t(kept.orientation), true);
  entry(kTagXResolution, kTypeRational, kRationals, false);
  entry(kTagYResolution, kTypeRational, kRationals + 8, false);
  entry(kTagResolutionUnit, kTypeShort, kept.resolution.unit, true);
  entry(kTagYCbCrPositioning, kTypeShort, kept.ycbcrPositioning, true);
  cli::PutBE32(out, 0);
  cli::PutBE32(out, kept.resolution.xNum);
  cli::PutBE32(out, kept.resolution.xDen);
  cli::PutBE32(out, kept.resolution.yNum);
  cli::PutBE32(out, kept.resolution.yDen);
  return out;
}

}  // namespace brindle::images
