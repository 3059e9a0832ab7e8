// Decoded pixels in the form the decoder produced them (grey, palette, RGB, straight or
// premultiplied RGBA, 8 or 16 bits), and the conversions the picture commands need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brindle::images {

enum class RasterKind {
  kGrey8,    // 1 byte per pixel
  kGrey16,   // 2 bytes per pixel, most significant first
  kRGB8,     // 3 bytes per pixel, always opaque (JPEG colour, CMYK after conversion, 24-bit BMP)
  kRGBA8,    // 4 bytes per pixel, straight alpha
  kRGBAP8,   // 4 bytes per pixel, premultiplied alpha: the working form of every pixel step
  kRGBA16,   // 8 bytes per pixel, straight alpha, samples most significant first
  kPaletted  // 1 byte per pixel: an index into `palette`
};

using Colour = std::array<uint8_t, 4>;  // straight red, green, blue, alpha

struct Raster {
  RasterKind kind = RasterKind::kRGBAP8;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pix;     // rows top to bottom, Stride() bytes each, no padding
  std::vector<Colour> palette;  // kPaletted only, at most 256 entries

  static Raster Make(RasterKind kind, int width, int height);
  size_t Stride() const { return static_cast<size_t>(width) * BytesPerPixel(kind); }
  uint8_t* Row(int y) { return pix.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const { return pix.data() + static_cast<size_t>(y) * Stride(); }
  int64_t Pixels() const { return static_cast<int64_t>(width) * height; }

  static size_t BytesPerPixel(RasterKind kind);
};

// True when every pixel is fully opaque.
bool IsOpaque(const Raster& img);

// The working form: 8-bit premultiplied RGBA. A raster already in that form is moved through.
Raster ToRGBA(Raster img);
// A working-form copy, leaving the source alone.
Raster CopyToRGBA(const Raster& img);

// 8-bit straight RGBA (alpha un-premultiplied as 16-bit colour models do).
Raster ToStraightRGBA(const Raster& img);

// Composites onto opaque white (source over); the result is opaque working-form RGBA.
Raster OnWhite(Raster img);

// Turns a raster upright for an EXIF orientation (2-8), keeping its kind and palette; other values
// return it as is.
Raster Orient(Raster rgba, int orientation);

// Un-premultiplies one 8-bit channel the way a 16-bit colour model does.
inline uint8_t Unpremultiply(uint8_t v, uint8_t a) {
  if (a == 255) return v;
  if (a == 0) return 0;
  uint32_t v16 = uint32_t{v} * 0x101, a16 = uint32_t{a} * 0x101;
  return static_cast<uint8_t>((v16 * 0xffff / a16) >> 8);
}
// Premultiplies one 8-bit channel.
inline uint8_t Premultiply(uint8_t v, uint8_t a) {
  if (a == 255) return v;
  uint32_t v16 = uint32_t{v} * 0x101, a16 = uint32_t{a} * 0x101;
  return static_cast<uint8_t>((v16 * a16 / 0xffff) >> 8);
}

}  // namespace brindle::images
