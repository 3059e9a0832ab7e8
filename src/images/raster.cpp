#include "images/raster.h"

#include <cstring>

#include "cli/coding.h"

namespace brindle::images {

size_t Raster::BytesPerPixel(RasterKind kind) {
  switch (kind) {
    case RasterKind::kGrey8:
      return 1;
    case RasterKind::kGrey16:
      return 2;
    case RasterKind::kRGB8:
      return 3;
    case RasterKind::kRGBA8:
      return 4;
    case RasterKind::kRGBAP8:
      return 4;
    case RasterKind::kRGBA16:
      return 8;
    case RasterKind::kPaletted:
      return 1;
  }
  return 4;
}

// Kind and width are set before Stride() is asked for, as the row size comes from them. Filling
// the palette is left to the caller.
Raster Raster::Make(RasterKind kind, int width, int height) {
  Raster r;
  r.kind = kind;
  r.width = width;
  r.height = height;
  r.pix.resize(r.Stride() * static_cast<size_t>(height));
  return r;
}

bool IsOpaque(const Raster& img) {
  const uint8_t* p = img.pix.data();
  size_t n = static_cast<size_t>(img.Pixels());
  switch (img.kind) {
    case RasterKind::kGrey8:
    case RasterKind::kGrey16:
    case RasterKind::kRGB8:
      return true;
    case RasterKind::kRGBA8:
    case RasterKind::kRGBAP8:
      for (size_t i = 0; i < n; i++)
        if (p[4 * i + 3] != 255) return false;
      return true;
    case RasterKind::kRGBA16:
      // Both alpha bytes must be 255: 0xfffe counts as translucent even though its high byte alone
      // would look opaque.
      for (size_t i = 0; i < n; i++)
        if (p[8 * i + 6] != 255 || p[8 * i + 7] != 255) return false;
      return true;
    case RasterKind::kPaletted: {
      // Only entries that pixels refer to count, so an unused transparent colour does not matter.
      // A used index with no palette entry makes the picture not opaque, in line with ToRGBA,
      // which renders it as transparent.
      bool used[256] = {};
      for (size_t i = 0; i < n; i++) used[p[i]] = true;
      for (size_t k = 0; k < 256; k++) {
        if (!used[k]) continue;
        if (k >= img.palette.size() || img.palette[k][3] != 255) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// 16-bit straight sample to 8-bit premultiplied, through 16-bit premultiplied values.
inline uint8_t premul16(uint32_t v16, uint32_t a16) {
  // The largest product, 0xffff * 0xffff, still fits in 32 bits. A sample of 0x8000 at alpha
  // 0x8000 gives 16384, and its high byte is 64.
  return static_cast<uint8_t>((v16 * a16 / 0xffff) >> 8);
}

}  // namespace

Raster ToRGBA(Raster img) {
  // img is taken by value, so a caller that moves in a raster already in this form gets it back
  // without a conversion.
  if (img.kind == RasterKind::kRGBAP8) return img;
  Raster out = Raster::Make(RasterKind::kRGBAP8, img.width, img.height);
  size_t n = static_cast<size_t>(img.Pixels());
  const uint8_t* s = img.pix.data();
  uint8_t* d = out.pix.data();
  switch (img.kind) {
    case RasterKind::kGrey8:
      for (size_t i = 0; i < n; i++) {
        d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s[i];
        d[4 * i + 3] = 255;
      }
      break;
    case RasterKind::kGrey16:
      for (size_t i = 0; i < n; i++) {
        // Samples are stored high byte first, so taking the first byte reduces 16 bits to 8 by
        // truncation: 0x12ff becomes 0x12.
        d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s[2 * i];
        d[4 * i + 3] = 255;
      }
      break;
    case RasterKind::kRGB8:
      for (size_t i = 0; i < n; i++) {
        d[4 * i] = s[3 * i];
        d[4 * i + 1] = s[3 * i + 1];
        d[4 * i + 2] = s[3 * i + 2];
        d[4 * i + 3] = 255;
      }
      break;
    case RasterKind::kRGBA8:
      for (size_t i = 0; i < n; i++) {
        uint8_t a = s[4 * i + 3];
        d[4 * i] = Premultiply(s[4 * i], a);
        d[4 * i + 1] = Premultiply(s[4 * i + 1], a);
        d[4 * i + 2] = Premultiply(s[4 * i + 2], a);
        d[4 * i + 3] = a;
      }
      break;
    case RasterKind::kRGBA16:
      for (size_t i = 0; i < n; i++) {
        const uint8_t* q = s + 8 * i;
        uint32_t a = cli::DecodeBE16(q + 6);
        d[4 * i] = premul16(cli::DecodeBE16(q), a);
        d[4 * i + 1] = premul16(cli::DecodeBE16(q + 2), a);
        d[4 * i + 2] = premul16(cli::DecodeBE16(q + 4), a);
        d[4 * i + 3] = static_cast<uint8_t>(a >> 8);
      }
      break;
    case RasterKind::kPaletted: {
      // Premultiplies each colour once instead of once per pixel. All 256 slots start as
      // transparent black, so an index past the end of the palette still reads a defined value.
      uint8_t lut[256][4] = {};
      for (size_t k = 0; k < img.palette.size() && k < 256; k++) {
        const Colour& c = img.palette[k];
        lut[k][0] = Premultiply(c[0], c[3]);
        lut[k][1] = Premultiply(c[1], c[3]);
        lut[k][2] = Premultiply(c[2], c[3]);
        lut[k][3] = c[3];
      }
      for (size_t i = 0; i < n; i++) std::memcpy(d + 4 * i, lut[s[i]], 4);
      break;
    }
    // Already returned at the top; listed so that the switch names every kind.
    case RasterKind::kRGBAP8:
      break;
  }
  return out;
}

// Leaves img untouched at the cost of duplicating its pixels, where ToRGBA consumes its argument.
Raster CopyToRGBA(const Raster& img) {
  if (img.kind == RasterKind::kRGBAP8) return img;
  // ToRGBA never keeps the source for other kinds, so a shallow copy is not needed here; the
  // conversion reads from img and builds a fresh raster.
  Raster tmp;
  tmp.kind = img.kind;
  tmp.width = img.width;
  tmp.height = img.height;
  tmp.palette = img.palette;
  tmp.pix = img.pix;
  return ToRGBA(std::move(tmp));
}

Raster ToStraightRGBA(const Raster& img) {
  // Returned as it is, so colours stored under zero alpha survive here, while the branches below
  // clear them.
  if (img.kind == RasterKind::kRGBA8) return img;
  size_t n = static_cast<size_t>(img.Pixels());
  const uint8_t* s = img.pix.data();
  if (img.kind == RasterKind::kRGBAP8) {
    Raster out = Raster::Make(RasterKind::kRGBA8, img.width, img.height);
    uint8_t* d = out.pix.data();
    for (size_t i = 0; i < n; i++) {
      uint8_t a = s[4 * i + 3];
      // A fully transparent pixel has no colour to recover and would mean dividing by zero, so it
      // becomes four zero bytes.
      if (a == 0) {
        std::memset(d + 4 * i, 0, 4);
        continue;
      }
      d[4 * i] = Unpremultiply(s[4 * i], a);
      d[4 * i + 1] = Unpremultiply(s[4 * i + 1], a);
      d[4 * i + 2] = Unpremultiply(s[4 * i + 2], a);
      d[4 * i + 3] = a;
    }
    return out;
  }
  if (img.kind == RasterKind::kRGBA16) {
    Raster out = Raster::Make(RasterKind::kRGBA8, img.width, img.height);
    uint8_t* d = out.pix.data();
    for (size_t i = 0; i < n; i++) {
      const uint8_t* q = s + 8 * i;
      uint32_t a = cli::DecodeBE16(q + 6);
      if (a == 0) {
        std::memset(d + 4 * i, 0, 4);
        continue;
      }
      for (int k = 0; k < 3; k++) {
        uint32_t v = cli::DecodeBE16(q + 2 * k);
        // Goes through the premultiplied value and back, which keeps the rounding loss of that
        // form: 0x8000 at alpha 2 becomes 1, then 32767, and ends as 127, not 128. The
        // premultiplied value never exceeds a, so the result stays within 16 bits.
        if (a != 0xffff) v = (v * a / 0xffff) * 0xffff / a;
        d[4 * i + k] = static_cast<uint8_t>(v >> 8);
      }
      d[4 * i + 3] = static_cast<uint8_t>(a >> 8);
    }
    return out;
  }
  if (img.kind == RasterKind::kPaletted) {
    Raster out = Raster::Make(RasterKind::kRGBA8, img.width, img.height);
    uint8_t* d = out.pix.data();
    Colour lut[256] = {};
    for (size_t k = 0; k < img.palette.size() && k < 256; k++) {
      lut[k] = img.palette[k];
      if (lut[k][3] == 0) lut[k] = Colour{0, 0, 0, 0};
    }
    for (size_t i = 0; i < n; i++) std::memcpy(d + 4 * i, lut[s[i]].data(), 4);
    return out;
  }
  // Opaque kinds: the working form is already straight.
  Raster out = CopyToRGBA(img);
  // Only grey and RGB kinds get here, all with alpha 255, so changing the label is enough. A new
  // kind with transparency would need its own branch above.
  out.kind = RasterKind::kRGBA8;
  return out;
}

Raster OnWhite(Raster img) {
  // With nothing to show through, blending is skipped and the colours pass unchanged.
  if (IsOpaque(img)) return ToRGBA(std::move(img));
  Raster out = ToRGBA(std::move(img));
  uint8_t* d = out.pix.data();
  size_t n = static_cast<size_t>(out.Pixels());
  for (size_t i = 0; i < n; i++) {
    // Multiplying by 0x101 widens 8 bits to 16 so that 255 maps exactly to 0xffff.
    uint32_t sa = uint32_t{d[4 * i + 3]} * 0x101;
    uint32_t keep = 0xffff * (0xffff - sa) / 0xffff;  // white under the pixel, 16-bit
    for (int k = 0; k < 3; k++) {
      uint32_t sv = uint32_t{d[4 * i + k]} * 0x101;
      // The colour is already premultiplied, so the white share is simply added. Black at alpha
      // 128 gives keep = 32639 and ends as 127. The clamp below matters only if a colour value
      // exceeds its alpha.
      uint32_t v = keep + sv;
      d[4 * i + k] = static_cast<uint8_t>((v > 0xffff ? 0xffff : v) >> 8);
    }
    d[4 * i + 3] = 255;
  }
  return out;
}

Raster Orient(Raster rgba, int orientation) {
  if (orientation < 2 || orientation > 8) return rgba;
  int W = rgba.width, H = rgba.height;
  bool swap = orientation >= 5;
  const size_t bpp = Raster::BytesPerPixel(rgba.kind);
  Raster out = Raster::Make(rgba.kind, swap ? H : W, swap ? W : H);
  out.palette = rgba.palette;
  const uint8_t* src = rgba.pix.data();
  uint8_t* dst = out.pix.data();
  int ow = out.width, oh = out.height;
  for (int y = 0; y < oh; y++) {
    uint8_t* drow = dst + static_cast<size_t>(y) * ow * bpp;
    for (int x = 0; x < ow; x++) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = W - 1 - x;
          sy = y;
          break;
        case 3:
          sx = W - 1 - x;
          sy = H - 1 - y;
          break;
        case 4:
          sx = x;
          sy = H - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = H - 1 - x;
          break;
        case 7:
          sx = W - 1 - y;
          sy = H - 1 - x;
          break;
        case 8:
          sx = W - 1 - y;
          sy = x;
          break;
      }
      std::memcpy(drow + bpp * static_cast<size_t>(x), src + bpp * (static_cast<size_t>(sy) * W + sx), bpp);
    }
  }
  return out;
}

}  // namespace brindle::images
