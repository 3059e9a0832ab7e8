// Fixtures for the tests of what pictures state about themselves: the containers' orientation,
// profile and resolution fields written as bytes, a general TIFF writer, a PPM reader for pdftoppm's
// pages, and the CIEDE2000 colour difference.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"
#include "images/raster.h"

namespace brindle::images::fixtures {

// The TIFF structure of the minimal EXIF block (without the APP1 header and "Exif\0\0").
inline std::string ExifTiff(int orientation) { return MinimalExif(orientation).substr(10); }

inline std::string JpegWithOrientation(const std::string& jpeg, int o) {
  return jpeg.substr(0, 2) + MinimalExif(o) + jpeg.substr(2);
}

// A PNG with an eXIf chunk holding the orientation, after IHDR.
inline std::string PngWithOrientation(const std::string& png, int o) {
  return PngInsertAfterIHDR(png, PngChunk("eXIf", ExifTiff(o)));
}

inline void PutLE32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += static_cast<char>(v >> (8 * i) & 0xFF);
}
inline std::string RiffChunk(std::string_view type, std::string_view body) {
  std::string c(type);
  PutLE32(c, static_cast<uint32_t>(body.size()));
  c.append(body);
  if (body.size() % 2) c += '\0';
  return c;
}

// A simple (VP8 or VP8L) WebP turned into the extended form with an ICCP and an EXIF chunk, each
// left out when empty.
inline std::string WebpWith(const std::string& simple, int width, int height, const std::string& icc,
                            const std::string& exif) {
  std::string x(10, '\0');
  x[0] = static_cast<char>((icc.empty() ? 0 : 0x20) | (exif.empty() ? 0 : 0x08));
  for (int i = 0; i < 3; i++) {
    x[4 + i] = static_cast<char>((width - 1) >> (8 * i) & 0xFF);
    x[7 + i] = static_cast<char>((height - 1) >> (8 * i) & 0xFF);
  }
  std::string body = "WEBP" + RiffChunk("VP8X", x);
  if (!icc.empty()) body += RiffChunk("ICCP", icc);
  body += simple.substr(12);  // the image chunk
  if (!exif.empty()) body += RiffChunk("EXIF", exif);
  std::string out = "RIFF";
  PutLE32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// What a TIFF holds: samples as stored (8 or 16 bits, 16-bit ones in the machine's order).
struct TiffLayout {
  int width = 0;
  int height = 0;
  int samples = 3;  // per pixel
  int bits = 8;
  uint16_t photometric = PHOTOMETRIC_RGB;
  bool alpha = false;  // the last sample is unassociated alpha
  int orientation = 1;
  std::string icc = {};
  double dpi = 0;                  // 0: no resolution tags
  std::vector<uint8_t> data = {};  // rows top to bottom, no padding
};

inline std::string WriteTiff(const TiffLayout& s) {
  char name[] = "/tmp/brindle-fixture-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  TIFF* t = TIFFOpen(name, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(s.samples));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(s.bits));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
  if (s.orientation != 1) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(s.orientation));
  if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (s.alpha) {
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!s.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(s.icc.size()), s.icc.data());
  if (s.dpi > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(s.dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(s.dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  }
  const size_t row = size_t(s.width) * s.samples * (s.bits / 8);
  for (int y = 0; y < s.height; y++)
    TIFFWriteScanline(t, const_cast<uint8_t*>(s.data.data() + row * y), uint32_t(y), 0);
  TIFFClose(t);
  return TakeFile(name);
}

// A binary PPM (P6, 8 bits) as pdftoppm and ImageMagick write it, as straight RGBA.
inline Raster ReadPPM(const std::string& data) {
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return {};
  if (data.size() < size_t(used + 1) + size_t(w) * h * 3) return {};
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  const char* p = data.data() + used + 1;
  for (size_t i = 0; i < size_t(w) * h; i++) {
    std::memcpy(&r.pix[4 * i], p + 3 * i, 3);
    r.pix[4 * i + 3] = 255;
  }
  return r;
}

// CIE L*a*b* (D65) of an 8-bit sRGB colour.
struct Lab {
  double L, a, b;
};
inline Lab SRGBToLab(const uint8_t* rgb) {
  double lin[3];
  for (int k = 0; k < 3; k++) {
    double c = rgb[k] / 255.0;
    lin[k] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  double X = 0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2];
  double Y = 0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2];
  double Z = 0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2];
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  double fx = f(X / 0.95047), fy = f(Y), fz = f(Z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// CIEDE2000 (kL = kC = kH = 1).
inline double DeltaE00(Lab p, Lab q) {
  constexpr double kPi = 3.14159265358979323846;
  auto deg = [](double r) { return r * 180 / kPi; };
  auto rad = [](double d) { return d * kPi / 180; };
  double C1 = std::hypot(p.a, p.b), C2 = std::hypot(q.a, q.b), Cm = (C1 + C2) / 2;
  double G = 0.5 * (1 - std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7))));
  double a1 = (1 + G) * p.a, a2 = (1 + G) * q.a;
  double c1 = std::hypot(a1, p.b), c2 = std::hypot(a2, q.b);
  auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    double h = deg(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  double dL = q.L - p.L, dC = c2 - c1, dh = 0;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  double dH = 2 * std::sqrt(c1 * c2) * std::sin(rad(dh / 2));
  double Lm = (p.L + q.L) / 2, cm = (c1 + c2) / 2, hm = h1 + h2;
  if (c1 * c2 != 0) {
    if (std::fabs(h1 - h2) <= 180) {
      hm = (h1 + h2) / 2;
    } else {
      hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
  }
  double T = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
             0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  double Rc = 2 * std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7)));
  double Sl = 1 + 0.015 * std::pow(Lm - 50, 2) / std::sqrt(20 + std::pow(Lm - 50, 2));
  double Sc = 1 + 0.045 * cm, Sh = 1 + 0.015 * cm * T;
  double Rt = -std::sin(rad(2 * dTheta)) * Rc;
  return std::sqrt(std::pow(dL / Sl, 2) + std::pow(dC / Sc, 2) + std::pow(dH / Sh, 2) +
                   Rt * (dC / Sc) * (dH / Sh));
}

// The largest and the mean CIEDE2000 difference of two sRGB pictures of the same size (straight or
// opaque RGBA 8-bit); a huge number when the sizes differ.
struct ColourDifference {
  double max = 1e9;
  double mean = 1e9;
};
inline ColourDifference CompareColours(const Raster& a, const Raster& b) {
  ColourDifference d;
  if (a.width != b.width || a.height != b.height || a.kind != RasterKind::kRGBA8 ||
      b.kind != RasterKind::kRGBA8)
    return d;
  d.max = 0;
  double sum = 0;
  for (size_t i = 0; i < size_t(a.Pixels()); i++) {
    double e = DeltaE00(SRGBToLab(&a.pix[4 * i]), SRGBToLab(&b.pix[4 * i]));
    d.max = std::max(d.max, e);
    sum += e;
  }
  d.mean = sum / double(a.Pixels());
  return d;
}

}  // namespace brindle::images::fixtures
