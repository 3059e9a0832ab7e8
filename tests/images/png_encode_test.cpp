/*
 * Encodes pixel buffers to PNG in memory and uses libpng to check that the files hold what was put
 * in. One helper reads header facts and pixels expanded to 8-bit RGBA; the other returns samples
 * at their stored depth, which an exact comparison needs. Both feed libpng from a string through a
 * shared cursor and callback, and report a libpng error as a test failure. The last test covers
 * input that the encoder must refuse.
 */
#include "images/png_encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace brindle::images {
namespace {

struct Decoded {
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0;
  int paletteSize = 0, trnsSize = 0;
  std::vector<uint8_t> rgba;  // always expanded to 8-bit RGBA
};

// Borrows the string, which must outlive the read. libpng hands the cursor back through its io
// pointer, and pos carries on from one callback to the next.
struct ReadCursor {
  const std::string* data;
  size_t pos;
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in the calling helper, so the copy below
  // never runs past the end of the string.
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
  // Returns 0 when first called and nonzero when libpng jumps back here on an error. It must come
  // before the reading calls, since an error without a jump target would abort the program.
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
  // A return of 0 means the chunk is absent, and the size is then set to 0. The transparency count
  // below follows the same rule.
  if (png_get_PLTE(png, info, &plte, &d.paletteSize) == 0) d.paletteSize = 0;
  png_bytep trns;
  png_color_16p tv;
  if (png_get_tRNS(png, info, &trns, &d.trnsSize, &tv) == 0) d.trnsSize = 0;
  png_destroy_read_struct(&png, &info, nullptr);

  png_image img;
  // A second, separate read from the start of the data. The simplified API needs a zeroed struct
  // with the version set before it begins.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
  // Asks for 8-bit RGBA whatever the file stores, so 16-bit samples lose precision here; use
  // decodeSamples to compare those.
  img.format = PNG_FORMAT_RGBA;
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr));
  return d;
}

// The samples as stored: 16-bit samples most significant byte first, samples below 8 bits one a
// byte, rows packed tightly.
std::vector<uint8_t> decodeSamples(const std::string& bytes) {
  std::vector<uint8_t> out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadCursor cur{&bytes, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng failed to read";
    return {};
  }
  png_set_read_fn(png, &cur, readBytes);
  png_read_info(png, info);
  // Unpacks small samples to one per byte without scaling them: a 4-bit 15 stays 15 and does not
  // become 255.
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  // Has to follow png_set_packing and precede png_get_rowbytes, so that the row size reflects the
  // unpacking. For 61 one-bit pixels it is 61 bytes, not 8.
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  png_uint_32 h = png_get_image_height(png, info);
  out.resize(rowBytes * h);
  // The row pointers point into out, so it must have its final size before this loop.
  for (png_uint_32 y = 0; y < h; ++y) rows.push_back(out.data() + y * rowBytes);
  png_read_image(png, rows.data());
  // Reads on through IEND, so damage after the pixel data is noticed too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// Every colour type and depth comes back sample for sample, on content that makes the encoder
// pick different row filters: smooth ramps, flat runs, noise, and rows narrower than a pixel group.
TEST(PngEncode, LosslessForEveryLayoutAndFilterChoice) {
  struct Layout {
    PngColor color;
    int depth;
    int samples;
  };
  const Layout layouts[] = {
      {PngColor::kGrey, 1, 1},       {PngColor::kGrey, 2, 1},    {PngColor::kGrey, 4, 1},
      {PngColor::kGrey, 8, 1},       {PngColor::kGrey, 16, 1},   {PngColor::kGreyAlpha, 8, 2},
      {PngColor::kGreyAlpha, 16, 2}, {PngColor::kRGB, 8, 3},     {PngColor::kRGB, 16, 3},
      {PngColor::kRGBA, 8, 4},       {PngColor::kRGBA, 16, 4},   {PngColor::kPalette, 1, 1},
      {PngColor::kPalette, 4, 1},    {PngColor::kPalette, 8, 1},
  };
  uint32_t seed = 12345;
  // A fixed seed makes each run use the same bytes. Bits 16 to 23 are taken because the low bits
  // of this kind of generator repeat after short periods.
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  // Odd widths leave the last byte of a row partly filled at low depths: 61 one-bit pixels take 7
  // bytes and 5 bits.
  for (int width : {1, 3, 61}) {
    for (const Layout& l : layouts) {
      const int height = 24;
      const size_t sampleBytes = l.depth == 16 ? 2 : 1;
      const size_t stride = static_cast<size_t>(width) * l.samples * sampleBytes + 5;  // padded
      // Largest value of a sample below 8 bits, such as 15 at depth 4. From 8 bits up the buffer
      // is filled byte by byte, so the limit is 255.
      const unsigned top = l.depth >= 8 ? 255u : (1u << l.depth) - 1;
      // The 5 padding bytes of each row keep 0xEE. An encoder that ignored the stride would take
      // them for pixels, and the comparison would fail from the second row on.
      std::vector<uint8_t> px(stride * height, 0xEE);
      for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < static_cast<size_t>(width) * l.samples * sampleBytes; ++i) {
          uint8_t v = y % 3 == 0   ? static_cast<uint8_t>(i * 5 + y)  // ramp
                      : y % 3 == 1 ? static_cast<uint8_t>(y * 40)     // flat
                                   : noise();                         // noise
          px[static_cast<size_t>(y) * stride + i] = l.depth < 8 ? static_cast<uint8_t>(v & top) : v;
        }
      }
      std::vector<uint8_t> palette;
      // Has top + 1 entries, so any masked index is in range.
      for (unsigned k = 0; k <= top; ++k) palette.insert(palette.end(), {uint8_t(k), uint8_t(k * 3), 7});
      PngPixels p;
      p.width = width;
      p.height = height;
      p.color = l.color;
      p.depth = l.depth;
      p.data = px.data();
      p.stride = stride;
      if (l.color == PngColor::kPalette) p.palette = palette;
      SCOPED_TRACE("width " + std::to_string(width) + " type " + std::to_string(int(l.color)) + " depth " +
                   std::to_string(l.depth));
      auto png = EncodePNGPixels(p);
      ASSERT_TRUE(png) << png.error().message();
      std::vector<uint8_t> back = decodeSamples(*png);
      const size_t rowBytes = static_cast<size_t>(width) * l.samples * sampleBytes;
      // Must hold before the rows are compared, as memcmp would otherwise read past the end of a
      // short result. An empty vector from a failed decode stops here.
      ASSERT_EQ(back.size(), rowBytes * height);
      for (int y = 0; y < height; ++y) {
        // The two sides step differently: decoded rows are packed tightly, source rows are padded.
        ASSERT_EQ(0, std::memcmp(back.data() + y * rowBytes, px.data() + y * stride, rowBytes))
            << "row " << y;
      }
    }
  }
}

TEST(PngEncode, GreyShortcutRoundTrips) {
  std::vector<uint8_t> px(7 * 5);
  // The largest value is 34 * 7 = 238, so nothing wraps and all 35 pixels differ; a swapped pair
  // would show.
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
    // Shorter than the palette from depth 2 up; entries without an alpha are opaque. At depth 1 it
    // covers both colours.
    alphas = {0, 128};
    std::vector<uint8_t> idx(13 * 3);
    // At depth 8 the 39 pixels reach only index 38, yet the file must still carry all 256 palette
    // entries.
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
      // Colour is compared for opaque entries only, so at depth 1 the loop checks just alpha.
      if (k >= 2) {
        EXPECT_EQ(d.rgba[4 * i], palette[3 * k]);
      }
    }
  }
}

TEST(PngEncode, SixteenBitRGBAKeepsDepth) {
  // Four pixels of four 2-byte samples. The two bytes of each sample differ, the first being
  // 0x1011.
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
  // Taken from the header, since the expanded pixels are 8-bit for any file. The layout test
  // compares 16-bit RGBA values.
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
  // Exactly one row of 4 * 3 bytes, so the depth is the only thing wrong in this call.
  p.stride = 12;
  EXPECT_FALSE(EncodePNGPixels(p));
  // The depth is made valid first, leaving the stride of 5 against a 12-byte row as the sole
  // reason to refuse.
  p.depth = 8;
  p.stride = 5;  // shorter than a row
  EXPECT_FALSE(EncodePNGPixels(p));
  // Three bytes for a 16-pixel picture.
  EXPECT_FALSE(EncodeGreyPNG(4, 4, std::span<const uint8_t>(px).subspan(0, 3)));
}

}  // namespace
}  // namespace brindle::images
