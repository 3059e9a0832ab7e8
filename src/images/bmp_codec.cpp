// BMP decoding of our own: OS/2 and Windows headers, 1/4/8-bit palettes (also RLE4/RLE8),
// 16/24/32-bit pixels with or without bit-field masks, bottom-up and top-down rows.
#include <cstring>
#include <vector>

#include "images/codecs.h"

#include "cli/coding.h"

namespace brindle::images {
namespace {

struct BmpInfo {
  int64_t width = 0, height = 0;  // height positive; topDown says the row order
  bool topDown = false;
  uint32_t headerSize = 0, bpp = 0, compression = 0, colours = 0, offset = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t paletteAt = 0;
  size_t paletteEntry = 4;
};

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitfields = 3, kAlphaBitfields = 6;

std::optional<BmpInfo> readInfo(std::string_view d) {
  if (d.size() < 26) return std::nullopt;
  BmpInfo b;
  b.offset = cli::DecodeLE32(d, 10);
  b.headerSize = cli::DecodeLE32(d, 14);
  if (b.headerSize == 12) {
    b.width = cli::DecodeLE16(d, 18);
    b.height = cli::DecodeLE16(d, 20);
    b.bpp = cli::DecodeLE16(d, 24);
    b.paletteEntry = 3;
    b.paletteAt = 14 + 12;
  } else if (b.headerSize >= 40 && b.headerSize <= 124 && d.size() >= 14 + 40) {
    b.width = static_cast<int32_t>(cli::DecodeLE32(d, 18));
    int32_t h = static_cast<int32_t>(cli::DecodeLE32(d, 22));
    b.topDown = h < 0;
    b.height = h < 0 ? -static_cast<int64_t>(h) : h;
    b.bpp = cli::DecodeLE16(d, 28);
    b.compression = cli::DecodeLE32(d, 30);
    b.colours = cli::DecodeLE32(d, 46);
    b.paletteAt = 14 + b.headerSize;
    if (b.compression == kBitfields || b.compression == kAlphaBitfields) {
      size_t n = b.compression == kAlphaBitfields ? 4 : 3;
      size_t at = 14 + 40;
      if (b.headerSize == 40) b.paletteAt += 4 * n;
      if (d.size() < at + 4 * n) return std::nullopt;
      for (size_t i = 0; i < n; i++) b.masks[i] = cli::DecodeLE32(d, at + 4 * i);
      if (b.headerSize >= 56 && d.size() >= 14 + 56) b.masks[3] = cli::DecodeLE32(d, 14 + 52);
    }
  } else {
    return std::nullopt;
  }
  switch (b.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return std::nullopt;
  }
  return b;
}

// Where a mask's bits are and how to scale them to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  uint8_t get(uint32_t v) const {
    if (!mask) return 255;
    return static_cast<uint8_t>(uint64_t{(v & mask) >> shift} * 255u / max);
  }
};

Field field(uint32_t mask) {
  Field f;
  if (!mask) return f;
  f.mask = mask;
  while (!((mask >> f.shift) & 1)) f.shift++;
  f.max = mask >> f.shift;
  // Masks with holes are treated as covering their whole span.
  return f;
}

// Run-length data must code at least this share of the picture's pixels itself (runs and
// literal pixels; the rest are skipped by line ends and moves). Real encoders code every pixel;
// without this floor a file of a few hundred bytes could claim hundreds of millions of pixels.
constexpr int64_t kRLEMinCodedShare = 4;  // one pixel in four

// Walks RLE8/RLE4 data. With img null only checks: true when the data is whole and codes at
// least 1/kRLEMinCodedShare of the pixels. With img, writes the pixels (pixels not reached stay
// at index 0) and returns true.
bool decodeRLE(std::string_view d, const BmpInfo& b, Raster* img) {
  const int64_t w = b.width, h = b.height;
  const bool four = b.compression == kRLE4;
  size_t p = b.offset;
  int64_t x = 0, s = 0, coded = 0;
  auto put = [&](int64_t xx, uint8_t v) {
    if (xx >= w || s >= h) return;
    if (img) {
      img->Row(static_cast<int>(h - 1 - s))[xx] = v;
    } else {
      ++coded;
    }
  };
  while (p + 1 < d.size() && s < h) {
    uint8_t count = static_cast<uint8_t>(d[p]), val = static_cast<uint8_t>(d[p + 1]);
    p += 2;
    if (count > 0) {
      for (int i = 0; i < count; i++, x++)
        put(x, four ? static_cast<uint8_t>(i % 2 == 0 ? val >> 4 : val & 15) : val);
    } else if (val == 0) {
      x = 0;
      s++;
    } else if (val == 1) {
      break;
    } else if (val == 2) {
      if (p + 1 >= d.size()) break;
      x += static_cast<uint8_t>(d[p]);
      s += static_cast<uint8_t>(d[p + 1]);
      p += 2;
    } else {
      size_t bytes = four ? (val + 1u) / 2 : val;
      if (p + bytes > d.size()) return false;
      for (int i = 0; i < val; i++, x++) {
        uint8_t byte = static_cast<uint8_t>(d[p + (four ? i / 2 : i)]);
        put(x, four ? static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
      }
      p += (bytes + 1) & ~size_t{1};
    }
  }
  return img || coded * kRLEMinCodedShare >= w * h;
}

}  // namespace

bool IsBMP(std::string_view data) {
  return data.size() >= 10 && data[0] == 'B' && data[1] == 'M' &&
         std::memcmp(data.data() + 6, "\0\0\0\0", 4) == 0;
}

std::optional<Header> ProbeBMP(std::string_view data) {
  if (!IsBMP(data)) return std::nullopt;
  auto b = readInfo(data);
  if (!b) return std::nullopt;
  return Header{PictureFormat::kBMP, b->width, b->height};
}

cli::Result<Raster> DecodeBMP(std::string_view d) {
  auto info = readInfo(d);
  if (!info) return cli::Errorf("bmp: unsupported header");
  const BmpInfo& b = *info;
  if (b.width <= 0 || b.height <= 0) return cli::Errorf("bmp: bad dimensions");
  int w = static_cast<int>(b.width), h = static_cast<int>(b.height);
  auto rowOf = [&](int64_t stored) { return static_cast<int>(b.topDown ? stored : h - 1 - stored); };
  if (b.offset > d.size()) return cli::Errorf("bmp: pixel data missing");

  if (b.bpp <= 8) {
    if (b.compression != kRGB && b.compression != kRLE8 && b.compression != kRLE4)
      return cli::Errorf("bmp: unsupported compression %u", b.compression);
    if ((b.compression == kRLE8 && b.bpp != 8) || (b.compression == kRLE4 && b.bpp != 4))
      return cli::Errorf("bmp: bad compression for %u bits", b.bpp);
    // Uncompressed rows must all be there before the raster is made: a few bytes can claim
    // millions of rows.
    size_t stride = ((static_cast<size_t>(w) * b.bpp + 31) / 32) * 4;
    if (b.compression == kRGB && d.size() - b.offset < stride * static_cast<size_t>(h))
      return cli::Errorf("bmp: pixel data cut short");
    size_t n = b.colours ? b.colours : (size_t{1} << b.bpp);
    if (n > 256) n = 256;
    // Run-length data is walked once without a raster: a few hundred bytes of runs and skips
    // can claim a picture of hundreds of millions of pixels.
    if (b.compression != kRGB) {
      if (b.topDown) return cli::Errorf("bmp: top-down RLE is not allowed");
      if (!decodeRLE(d, b, nullptr)) return cli::Errorf("bmp: pixel data cut short");
    }
    Raster img = Raster::Make(RasterKind::kPaletted, w, h);
    for (size_t i = 0; i < n; i++) {
      size_t at = b.paletteAt + i * b.paletteEntry;
      if (at + 3 > d.size()) break;
      img.palette.push_back(Colour{static_cast<uint8_t>(d[at + 2]), static_cast<uint8_t>(d[at + 1]),
                                   static_cast<uint8_t>(d[at]), 255});
    }
    if (img.palette.empty()) return cli::Errorf("bmp: palette missing");
    if (b.compression == kRGB) {
      for (int64_t s = 0; s < h; s++) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(d.data()) + b.offset + s * stride;
        uint8_t* dst = img.Row(rowOf(s));
        for (int x = 0; x < w; x++) {
          size_t bit = static_cast<size_t>(x) * b.bpp;
          uint8_t byte = src[bit / 8];
          dst[x] = static_cast<uint8_t>((byte >> (8 - b.bpp - bit % 8)) & ((1u << b.bpp) - 1));
        }
      }
    } else {
      decodeRLE(d, b, &img);
    }
    uint8_t top = 0;
    for (uint8_t v : img.pix) top = v > top ? v : top;
    while (img.palette.size() <= top) img.palette.push_back(Colour{0, 0, 0, 255});
    return img;
  }

  uint32_t masks[4] = {b.masks[0], b.masks[1], b.masks[2], b.masks[3]};
  bool bitfields = b.compression == kBitfields || b.compression == kAlphaBitfields;
  if (!bitfields && b.compression != kRGB)
    return cli::Errorf("bmp: unsupported compression %u", b.compression);
  if (b.bpp == 24 && bitfields) return cli::Errorf("bmp: bit fields need 16 or 32 bits");
  if (!bitfields) {
    if (b.bpp == 16) {
      masks[0] = 0x7C00;
      masks[1] = 0x03E0;
      masks[2] = 0x001F;
    } else {
      masks[0] = 0xFF0000;
      masks[1] = 0xFF00;
      masks[2] = 0xFF;
    }
    masks[3] = 0;
  }
  Field f[4] = {field(masks[0]), field(masks[1]), field(masks[2]), field(masks[3])};
  size_t stride = ((static_cast<size_t>(w) * b.bpp + 31) / 32) * 4;
  if (d.size() - b.offset < stride * static_cast<size_t>(h)) return cli::Errorf("bmp: pixel data cut short");
  bool alpha = masks[3] != 0;
  Raster img = Raster::Make(alpha ? RasterKind::kRGBA8 : RasterKind::kRGB8, w, h);
  size_t bpp = b.bpp / 8;
  bool anyAlpha = false;
  for (int64_t s = 0; s < h; s++) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(d.data()) + b.offset + s * stride;
    uint8_t* dst = img.Row(rowOf(s));
    for (int x = 0; x < w; x++, src += bpp) {
      if (b.bpp == 24) {
        dst[3 * x] = src[2];
        dst[3 * x + 1] = src[1];
        dst[3 * x + 2] = src[0];
        continue;
      }
      uint32_t v = b.bpp == 16 ? uint32_t(src[0] | src[1] << 8)
                               : uint32_t(src[0] | src[1] << 8 | src[2] << 16) | uint32_t(src[3]) << 24;
      if (alpha) {
        uint8_t* q = dst + 4 * x;
        q[0] = f[0].get(v);
        q[1] = f[1].get(v);
        q[2] = f[2].get(v);
        q[3] = f[3].get(v);
        anyAlpha |= q[3] != 0;
      } else {
        uint8_t* q = dst + 3 * x;
        q[0] = f[0].get(v);
        q[1] = f[1].get(v);
        q[2] = f[2].get(v);
      }
    }
  }
  // An alpha mask whose every value is zero is a writer's mistake, not an invisible picture.
  if (alpha && !anyAlpha)
    for (size_t i = 0; i < static_cast<size_t>(img.Pixels()); i++) img.pix[4 * i + 3] = 255;
  return img;
}

}  // namespace brindle::images
