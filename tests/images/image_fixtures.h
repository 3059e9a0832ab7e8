// Picture fixtures for the image tests, built with the same libraries the program reads them
// with: rasters with known pixels, and their JPEG, PNG, GIF, BMP, TIFF and WebP files.
#pragma once

#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "images/codecs.h"
#include "images/png_encode.h"
#include "images/raster.h"

namespace brindle::images::fixtures {

// A smooth straight-RGBA gradient; alpha falls to the right when transparent.
inline Raster Gradient(int w, int h, bool transparent = false) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = r.Row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = static_cast<uint8_t>((x + y) * 127 / (w + h));
      p[3] = transparent ? static_cast<uint8_t>(255 - x * 255 / (w > 1 ? w - 1 : 1)) : 255;
    }
  return r;
}

// Busy pixels that JPEG cannot squeeze much (a deterministic pseudo-random texture).
inline Raster Noise(int w, int h, uint32_t seed = 1) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  uint32_t s = seed;
  for (size_t i = 0; i < r.pix.size(); i++) {
    s = s * 1664525u + 1013904223u;
    r.pix[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(s >> 24);
  }
  return r;
}

// A picture made of the given straight colours in vertical stripes.
inline Raster Stripes(int w, int h, const std::vector<Colour>& colours) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      std::memcpy(r.Row(y) + 4 * x, colours[static_cast<size_t>(x) % colours.size()].data(), 4);
  return r;
}

// Colour profiles made with lcms2 at test time.
inline std::string SaveProfile(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string out(size, '\0');
  cmsSaveProfileToMem(p, out.data(), &size);
  cmsCloseProfile(p);
  return out;
}
inline std::string SRGBProfile() { return SaveProfile(cmsCreate_sRGBProfile()); }
// Adobe RGB (1998): wider primaries than sRGB and a plain 2.2 gamma.
inline std::string AdobeRGBProfile() {
  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(g);
  return SaveProfile(p);
}
// Grey with a gamma of 1.0, far from sRGB's curve, so that applying it shows.
inline std::string LinearGreyProfile() {
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  return SaveProfile(p);
}
// A CMYK printer profile whose black ink is weak (full K prints a mid grey), so that its colours
// differ plainly from the textbook CMYK formula.
inline std::string WeakBlackCMYKProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // a bare CLUT is a lut16 table in version 2
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(
      clut,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        double k = 1 - 0.5 * in[3] / 65535.0;
        double rgb[3] = {(1 - in[0] / 65535.0) * k, (1 - in[1] / 65535.0) * k, (1 - in[2] / 65535.0) * k};
        cmsCIELab l;
        cmsDoTransform(cargo, rgb, &l, 1);
        cmsFloat2LabEncoded(out, &l);
        return TRUE;
      },
      toLab, 0);
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipelineInsertStage(a2b, cmsAT_BEGIN, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(a2b);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return SaveProfile(p);
}

inline std::string Jpeg(const Raster& img, int quality = 90) {
  Raster flat = OnWhite(CopyToRGBA(img));
  return *EncodeJPEGRaster(flat, quality);
}

// How LibJpeg writes its file.
struct LibJpegOptions {
  int width = 64;
  int height = 48;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK (with libjpeg's Adobe marker, as Adobe software writes)
  int quality = 90;
  bool ycck = false;  // CMYK stored as YCCK
  bool progressive = false;
  bool arithmetic = false;
};

// A baseline (SOF0) JPEG of Gradient(w, h) written by libjpeg itself, for tests that rewrite its
// frame header (brindle's own encoder writes progressive files).
inline std::string BaselineJpeg(int w, int h);

// A JPEG written by libjpeg itself, for tests that need genuine scan data. sample(x, y, k) gives
// component k of pixel (x, y); it is called row by row, left to right, so it may keep state.
inline std::string LibJpeg(const LibJpegOptions& o, const std::function<uint8_t(int, int, int)>& sample) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(o.width);
  c.image_height = static_cast<JDIMENSION>(o.height);
  c.input_components = o.components;
  c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  if (o.ycck) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  if (o.arithmetic) c.arith_code = TRUE;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(o.width) * o.components);
  while (c.next_scanline < c.image_height) {
    int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < o.width; x++) {
      for (int k = 0; k < o.components; k++) row[static_cast<size_t>(x) * o.components + k] = sample(x, y, k);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

inline std::string BaselineJpeg(int w, int h) {
  const Raster g = Gradient(w, h);
  return LibJpeg({.width = w, .height = h}, [&](int x, int y, int k) { return g.Row(y)[4 * x + k]; });
}

// A CMYK JPEG as Adobe software writes it (inverted samples, Adobe marker); ink(x, y) gives the
// ink amounts 0-255 of each pixel.
inline std::string CmykJpeg(int w, int h, const std::function<std::array<uint8_t, 4>(int, int)>& ink,
                            int quality = 95, bool ycck = false) {
  LibJpegOptions o{.width = w, .height = h, .components = 4, .quality = quality, .ycck = ycck};
  return LibJpeg(o, [&](int x, int y, int k) { return static_cast<uint8_t>(255 - ink(x, y)[k]); });
}

// A PNG of the raster in exactly its own kind (no palette reduction).
inline std::string Png(const Raster& img) { return *EncodePNGRaster(img); }

inline std::string Gif(const Raster& paletted) { return *EncodeGIFRaster(paletted); }

// A bottom-up 24-bit BMP (or 32-bit with an alpha mask when alpha is set).
inline std::string Bmp(const Raster& straight, bool alpha = false) {
  int w = straight.width, h = straight.height, bpp = alpha ? 32 : 24;
  size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  uint32_t header = alpha ? 108 : 40;
  uint32_t offset = 14 + header;
  std::string b(offset + stride * h, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = char(v & 255);
    b[at + 1] = char(v >> 8 & 255);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, offset);
  put32(14, header);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  put16(26, 1);
  put16(28, static_cast<uint32_t>(bpp));
  put32(30, alpha ? 3 : 0);
  if (alpha) {
    put32(54, 0x00FF0000);
    put32(58, 0x0000FF00);
    put32(62, 0x000000FF);
    put32(66, 0xFF000000);
  }
  for (int y = 0; y < h; y++) {
    const uint8_t* s = straight.Row(h - 1 - y);
    char* d = &b[offset + y * stride];
    for (int x = 0; x < w; x++) {
      d[0] = char(s[4 * x + 2]);
      d[1] = char(s[4 * x + 1]);
      d[2] = char(s[4 * x]);
      if (alpha) d[3] = char(s[4 * x + 3]);
      d += bpp / 8;
    }
  }
  return b;
}

// The bytes of a scratch file a library wrote, and the file gone.
inline std::string TakeFile(const char* name) {
  FILE* f = std::fopen(name, "rb");
  std::string out;
  char buf[65536];
  size_t n;
  while (f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  if (f != nullptr) std::fclose(f);
  std::remove(name);
  return out;
}

// An RGB (or RGBA, unassociated alpha) TIFF written with libtiff through a temporary file.
inline std::string Tiff(const Raster& straight, bool alpha = false, int orientation = 1) {
  char name[] = "/tmp/brindle-fixture-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  TIFF* t = TIFFOpen(name, "w");
  int spp = alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(straight.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(straight.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
  if (orientation != 1) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(orientation));
  if (alpha) {
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<uint8_t> row(static_cast<size_t>(straight.width) * spp);
  for (int y = 0; y < straight.height; y++) {
    for (int x = 0; x < straight.width; x++)
      std::memcpy(&row[static_cast<size_t>(x) * spp], straight.Row(y) + 4 * x, static_cast<size_t>(spp));
    TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(t);
  return TakeFile(name);
}

// A lossless WebP of a straight RGBA raster.
inline std::string Webp(const Raster& straight) {
  uint8_t* out = nullptr;
  size_t n =
      WebPEncodeLosslessRGBA(straight.pix.data(), straight.width, straight.height, straight.width * 4, &out);
  std::string s(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return s;
}

// A PNG header (signature + RGBA IHDR with a valid CRC) claiming the given size, then a short
// IDAT and IEND: enough for every header reader, far from enough pixels.
inline std::string PngHeaderOnly(uint32_t w, uint32_t h) {
  auto be = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16 & 255), char(v >> 8 & 255), char(v & 255)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string td = type + data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size())));
    return be(static_cast<uint32_t>(data.size())) + td + be(crc);
  };
  std::string ihdr = be(w) + be(h) + std::string{8, 6, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00", 4)) + chunk("IEND", "");
}

}  // namespace brindle::images::fixtures
