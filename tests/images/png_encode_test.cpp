#include "images/png_encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

namespace brindle::images {
namespace {

struct Decoded {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  int paletteSize = 0, trnsSize = 0;
  std::vector<uint8_t> rgba;  // always expanded to 8-bit RGBA
};

struct ReadCursor {
  const std::string* data;
  size_t pos;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (c->pos + n > c->data->size()) png_error(png, "short");
  std::memcpy(out, c->data->data() + c->pos, n);
  c->pos += n;
}

// Reads the header facts with the low-level API and the pixels through png_image.
Decoded decode(const std::string& bytes) {
  Decoded d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadCursor cur{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng failed to read";
    return d;
  }
  png_set_read_fn(png, &cur, readBytes);
  png_read_info(png, info);
  d.width = png_get_image_width(png, info);
  d.height = png_get_image_height(png, info);
  d.depth = png_get_bit_depth(png, info);
  d.colorType = png_get_color_type(png, info);
  png_colorp plte;
  if (png_get_PLTE(png, info, &plte, &d.paletteSize) == 0) d.paletteSize = 0;
  png_bytep trns;
  png_color_16p tv;
  if (png_get_tRNS(png, info, &trns, &d.trnsSize, &tv) == 0) d.trnsSize = 0;
  png_destroy_read_struct(&png, &info, nullptr);

  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
  img.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr));
  return d;
}

TEST(PngEncode, GreyShortcutRoundTrips) {
  std::vector<uint8_t> px(7 * 5);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>(i * 7);
  auto png = EncodeGreyPNG(7, 5, px);
  ASSERT_TRUE(png) << png.error().message();
  Decoded d = decode(*png);
  EXPECT_EQ(d.width, 7u);
  EXPECT_EQ(d.height, 5u);
  EXPECT_EQ(d.depth, 8);
  EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_GRAY);
  for (size_t i = 0; i < px.size(); i++) {
    EXPECT_EQ(d.rgba[4 * i], px[i]);
    EXPECT_EQ(d.rgba[4 * i + 3], 255);
  }
}

TEST(PngEncode, PaletteAtLowDepthsWithTransparency) {
  for (int depth : {1, 2, 4, 8}) {
    int colours = 1 << depth;
    std::vector<uint8_t> palette, alphas;
    for (int i = 0; i < colours; i++) {
      palette.push_back(static_cast<uint8_t>(i * 3));
      palette.push_back(static_cast<uint8_t>(255 - i));
      palette.push_back(static_cast<uint8_t>(i));
    }
    alphas = {0, 128};
    std::vector<uint8_t> idx(13 * 3);
    for (size_t i = 0; i < idx.size(); i++) idx[i] = static_cast<uint8_t>(i % colours);
    PngPixels px;
    px.width = 13;
    px.height = 3;
    px.color = PngColor::kPalette;
    px.depth = depth;
    px.data = idx.data();
    px.stride = 13;
    px.palette = palette;
    px.alphas = alphas;
    auto png = EncodePNGPixels(px);
    ASSERT_TRUE(png) << png.error().message();
    Decoded d = decode(*png);
    EXPECT_EQ(d.depth, depth);
    EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(d.paletteSize, colours);
    EXPECT_EQ(d.trnsSize, 2);
    for (size_t i = 0; i < idx.size(); i++) {
      int k = idx[i];
      EXPECT_EQ(d.rgba[4 * i + 3], k == 0 ? 0 : k == 1 ? 128 : 255) << "depth " << depth;
      if (k >= 2) {
        EXPECT_EQ(d.rgba[4 * i], palette[3 * k]);
      }
    }
  }
}

TEST(PngEncode, SixteenBitRGBAKeepsDepth) {
  std::vector<uint8_t> px(2 * 2 * 8);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>(0x10 + i);
  PngPixels p;
  p.width = 2;
  p.height = 2;
  p.color = PngColor::kRGBA;
  p.depth = 16;
  p.data = px.data();
  p.stride = 16;
  auto png = EncodePNGPixels(p);
  ASSERT_TRUE(png) << png.error().message();
  Decoded d = decode(*png);
  EXPECT_EQ(d.depth, 16);
  EXPECT_EQ(d.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
}

TEST(PngEncode, RefusesBadShapes) {
  std::vector<uint8_t> px(16);
  PngPixels p;
  p.width = 4;
  p.height = 1;
  p.color = PngColor::kRGB;
  p.depth = 4;  // not allowed for truecolour
  p.data = px.data();
  p.stride = 12;
  EXPECT_FALSE(EncodePNGPixels(p));
  p.depth = 8;
  p.stride = 5;  // shorter than a row
  EXPECT_FALSE(EncodePNGPixels(p));
  EXPECT_FALSE(EncodeGreyPNG(4, 4, std::span<const uint8_t>(px).subspan(0, 3)));
}

}  // namespace
}  // namespace brindle::images
