// TIFF on libtiff, read from memory: header probe (first directory) and decoding through the
// library's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "images/codecs.h"

namespace brindle::images {
namespace {

struct MemFile {
  std::string_view data;
  toff_t pos = 0;
  char message[256] = "";
};

tmsize_t onRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (n <= 0 || f->pos >= f->data.size()) return 0;
  size_t k = std::min(static_cast<size_t>(n), static_cast<size_t>(f->data.size() - f->pos));
  std::memcpy(buf, f->data.data() + f->pos, k);
  f->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t onWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t onSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
  f->pos = base + off;
  return f->pos;
}
int onClose(thandle_t) { return 0; }
toff_t onSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int onMap(thandle_t h, void** base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  *base = const_cast<char*>(f->data.data());
  *size = f->data.size();
  return 1;
}
void onUnmap(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemFile*>(user);
  if (f->message[0] == 0) std::vsnprintf(f->message, sizeof f->message, fmt, ap);
  return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns an open TIFF over memory; library messages go into the MemFile, never to the terminal.
class TiffFile {
 public:
  explicit TiffFile(MemFile* f) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, f);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, f);
    tif_ =
        TIFFClientOpenExt("picture", "rm", f, onRead, onWrite, onSeek, onClose, onSize, onMap, onUnmap, opts);
    TIFFOpenOptionsFree(opts);
  }
  ~TiffFile() {
    if (tif_) TIFFClose(tif_);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  TIFF* get() const { return tif_; }

 private:
  TIFF* tif_ = nullptr;
};

std::string message(const MemFile& f, const char* fallback) {
  return f.message[0] ? std::string(f.message) : std::string(fallback);
}

// The library's reader applies only the mirroring part of orientations 5 to 8 (it takes 6 as
// mirrored left-right, 7 as turned 180 degrees, 8 as mirrored top-bottom) and never swaps the
// axes. That mirroring is undone, and the whole turn made as for EXIF orientations.
Raster upright(Raster rgba, TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < 5 || orientation > 8) return rgba;
  static const int kLibraryMirror[9] = {0, 0, 0, 0, 0, 1, 2, 3, 4};
  return Orient(Orient(std::move(rgba), kLibraryMirror[orientation]), orientation);
}

// How many bytes of pixels one byte of compressed strip data can become, at the most: above what
// deflate (1032), LZW (about 1400) or fax coding of a blank page reach. A small file that claims
// a huge picture is refused against this before memory is set aside for its pixels.
constexpr uint64_t kMaxExpansion = 4096;

// Empty when the file's strips (or tiles) could hold the picture it claims; otherwise why not.
std::string checkStrips(TIFF* tif, uint64_t fileSize, uint32_t w, uint32_t h) {
  uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) return "no picture data";
  unsigned __int128 total = 0;  // 128 bits: no product below can wrap
  for (uint32_t i = 0; i < count; i++) {
    int err = 0;
    uint64_t off = TIFFGetStrileOffsetWithErr(tif, i, &err);
    uint64_t len = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
    if (err || off > fileSize || len > fileSize - off) return "picture data lies outside the file";
    total += len;
  }
  uint16_t spp = 1, bps = 1, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  unsigned __int128 need = (static_cast<unsigned __int128>(w) * h * spp * bps + 7) / 8;
  unsigned __int128 most = compression == COMPRESSION_NONE ? total : total * kMaxExpansion;
  if (need > most) return "picture data cut short";
  return "";
}

// The picture's own orientation tag applied to rows read as stored.
Raster stored(Raster img, TIFF* tif) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return Orient(std::move(img), orientation);
}

// Pictures the library's RGBA reader would cut to 8 bits or convert by formula are read strip by
// strip instead: 16-bit grey, RGB and RGBA (unassociated alpha), and 8-bit CMYK that a profile
// converts. Nothing when the layout is another (tiles, planes, other samples): the RGBA reader
// takes those.
std::optional<cli::Result<Raster>> readStrips(TIFF* tif, const MemFile& f, uint32_t w, uint32_t h,
                                              const CmykToRGB& convert) {
  uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, extra = 0, inkset = INKSET_CMYK;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return std::nullopt;
  RasterKind kind;
  if (bps == 16 && photometric == PHOTOMETRIC_MINISBLACK && spp == 1) {
    kind = RasterKind::kGrey16;
  } else if (bps == 16 && photometric == PHOTOMETRIC_RGB &&
             (spp == 3 || (spp == 4 && extra == 1 && extraTypes[0] == EXTRASAMPLE_UNASSALPHA))) {
    kind = RasterKind::kRGBA16;
  } else if ((bps == 16 || (bps == 8 && convert)) && photometric == PHOTOMETRIC_SEPARATED &&
             inkset == INKSET_CMYK && spp == 4 && extra == 0) {
    // 16-bit CMYK, which the RGBA reader refuses, is read here with or without a profile.
    kind = RasterKind::kRGB8;
  } else {
    return std::nullopt;
  }
  uint32_t rowsPerStrip = h;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > h) rowsPerStrip = h;
  const size_t rowBytes = size_t{w} * spp * (bps / 8);
  if (static_cast<uint64_t>(TIFFStripSize(tif)) < rowBytes * rowsPerStrip) return std::nullopt;
  Raster img = Raster::Make(kind, static_cast<int>(w), static_cast<int>(h));
  std::vector<uint8_t> strip(rowBytes * rowsPerStrip), inks;
  if (kind == RasterKind::kRGB8 && bps == 16) inks.resize(size_t{w} * 4);
  for (uint32_t y0 = 0; y0 < h; y0 += rowsPerStrip) {
    uint32_t rows = std::min(rowsPerStrip, h - y0);
    tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0), strip.data(),
                                        static_cast<tmsize_t>(rowBytes * rows));
    if (got < static_cast<tmsize_t>(rowBytes * rows))
      return cli::Errorf("tiff: %s", message(f, "cannot read the pixels").c_str());
    for (uint32_t r = 0; r < rows; r++) {
      const uint8_t* s = strip.data() + r * rowBytes;
      uint8_t* d = img.Row(static_cast<int>(y0 + r));
      if (kind == RasterKind::kRGB8) {
        const uint8_t* ink = s;
        if (bps == 16) {
          for (size_t i = 0; i < inks.size(); i++) {
            uint16_t v;
            std::memcpy(&v, s + 2 * i, 2);
            inks[i] = static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
          }
          ink = inks.data();
        }
        if (convert) {
          convert(ink, d, static_cast<int>(w));
        } else {
          // Without a profile, the textbook formula, as the library's reader uses for 8 bits.
          for (uint32_t x = 0; x < w; x++, ink += 4, d += 3) {
            const unsigned k = 255u - ink[3];
            for (int c = 0; c < 3; c++) d[c] = static_cast<uint8_t>((255u - ink[c]) * k / 255u);
          }
        }
        continue;
      }
      // The library hands 16-bit samples over in the machine's order; rasters hold them big-endian.
      const int out = kind == RasterKind::kGrey16 ? 1 : 4;
      for (uint32_t x = 0; x < w; x++) {
        for (int k = 0; k < out; k++) {
          uint16_t v = 0xFFFF;  // an opaque alpha for RGB without one
          if (k < spp) std::memcpy(&v, s + (size_t{x} * spp + k) * 2, 2);
          d[(x * out + k) * 2] = static_cast<uint8_t>(v >> 8);
          d[(x * out + k) * 2 + 1] = static_cast<uint8_t>(v & 0xFF);
        }
      }
    }
  }
  return cli::Result<Raster>(stored(std::move(img), tif));
}

}  // namespace

bool IsTIFF(std::string_view data) {
  return data.size() >= 4 && (data.substr(0, 4) == std::string_view("II*\0", 4) ||
                              data.substr(0, 4) == std::string_view("MM\0*", 4));
}

std::optional<Header> ProbeTIFF(std::string_view data) {
  if (!IsTIFF(data)) return std::nullopt;
  MemFile f{data};
  TiffFile t(&f);
  if (!t.get()) return std::nullopt;
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h))
    return std::nullopt;
  return Header{PictureFormat::kTIFF, w, h};
}

cli::Result<Raster> DecodeTIFF(std::string_view data) { return DecodeTIFFThrough(data, CmykToRGB()); }

cli::Result<Raster> DecodeTIFFThrough(std::string_view data, const CmykToRGB& convert) {
  MemFile f{data};
  TiffFile t(&f);
  if (!t.get()) return cli::Errorf("tiff: %s", message(f, "cannot read the header").c_str());
  TIFF* tif = t.get();
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return cli::Errorf("tiff: bad dimensions");
  char why[1024] = "";
  if (!TIFFRGBAImageOK(tif, why)) return cli::Errorf("tiff: %s", why);
  uint16_t spp = 1, photometric = 0, extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  bool alpha = extra > 0;
  bool grey =
      !alpha && spp == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);

  if (std::string why = checkStrips(tif, data.size(), w, h); !why.empty())
    return cli::Errorf("tiff: %s", why.c_str());
  if (auto direct = readStrips(tif, f, w, h, convert)) return std::move(*direct);

  // The library's reader gives premultiplied RGBA, one 32-bit word per pixel, red in the low byte.
  Raster rgba = Raster::Make(RasterKind::kRGBAP8, static_cast<int>(w), static_cast<int>(h));
  if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(rgba.pix.data()), ORIENTATION_TOPLEFT,
                                 0))
    return cli::Errorf("tiff: %s", message(f, "cannot read the pixels").c_str());
  rgba = upright(std::move(rgba), tif);
  if (!alpha) {
    size_t n = static_cast<size_t>(rgba.Pixels());
    Raster out = Raster::Make(grey ? RasterKind::kGrey8 : RasterKind::kRGB8, rgba.width, rgba.height);
    const uint8_t* s = rgba.pix.data();
    uint8_t* d = out.pix.data();
    if (grey) {
      for (size_t i = 0; i < n; i++) d[i] = s[4 * i];
    } else {
      for (size_t i = 0; i < n; i++) std::memcpy(d + 3 * i, s + 4 * i, 3);
    }
    return out;
  }
  return rgba;
}

}  // namespace brindle::images
