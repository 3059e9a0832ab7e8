#include "images/picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>

#include "image_fixtures.h"
#include "images/jpeg_segments.h"
#include "images/output_extension.h"
#include "images/picture_encode.h"
#include "images/png_chunks.h"
#include "images/report_lines.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using fixtures::Gradient;

// Largest per-channel difference between two rasters, compared premultiplied.
int maxDiff(const Raster& a, const Raster& b) {
  // Both rasters are brought into one layout first, so a palette picture can be compared with a
  // truecolour one.
  Raster x = CopyToRGBA(a), y = CopyToRGBA(b);
  // Bytes differ by 255 at most, so 1000 exceeds any tolerance a test would set and marks a wrong
  // size.
  if (x.width != y.width || x.height != y.height) return 1000;
  int worst = 0;
  for (size_t i = 0; i < x.pix.size(); i++) {
    worst = std::max(worst, std::abs(int(x.pix[i]) - int(y.pix[i])));
  }
  return worst;
}

// The indices run round the palette, 0, 1, 2, 0 and so on with three colours, so each entry is
// used. The palette must not be empty, as its size is the divisor.
Raster paletted(int w, int h, std::vector<Colour> palette) {
  Raster r = Raster::Make(RasterKind::kPaletted, w, h);
  r.palette = std::move(palette);
  for (size_t i = 0; i < r.pix.size(); i++) r.pix[i] = static_cast<uint8_t>(i % r.palette.size());
  return r;
}

TEST(Picture, LoadsEveryFormatKeepingItsKind) {
  Raster opaque = Gradient(23, 17), clear = Gradient(23, 17, true);
  Raster grey = Raster::Make(RasterKind::kGrey8, 23, 17);
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = static_cast<uint8_t>(i * 3);
  Raster grey16 = Raster::Make(RasterKind::kGrey16, 5, 4);
  // pix is filled byte by byte, so the two halves of a 16-bit sample differ.
  for (size_t i = 0; i < grey16.pix.size(); i++) grey16.pix[i] = static_cast<uint8_t>(i * 11);
  Raster deep = Raster::Make(RasterKind::kRGBA16, 5, 4);
  for (size_t i = 0; i < deep.pix.size(); i++) deep.pix[i] = static_cast<uint8_t>(200 - i);
  Raster pal = paletted(9, 7, {{255, 0, 0, 255}, {0, 0, 255, 128}, {0, 255, 0, 0}});
  // GIF knows just fully transparent or opaque, so this palette has no half-transparent entry like
  // the one above.
  Raster gifPal = paletted(9, 7, {{0, 0, 0, 0}, {255, 0, 0, 255}, {0, 0, 255, 255}});

  // The tolerance follows the format: 12 for lossy JPEG, 2 for the rounding of premultiplied
  // colours in the TIFF with alpha, and 0 where the pixels must come back exactly.
  struct Case {
    const char* name;
    std::string bytes;
    const char* format;
    RasterKind kind;
    const Raster* want;
    int tolerance;
  } cases[] = {
      {"jpeg colour", fixtures::Jpeg(opaque, 95), "jpeg", RasterKind::kRGB8, &opaque, 12},
      {"png rgba", fixtures::Png(clear), "png", RasterKind::kRGBA8, &clear, 0},
      {"png rgb", fixtures::Png(ToStraightRGBA(opaque)), "png", RasterKind::kRGB8, &opaque, 0},
      {"png grey", fixtures::Png(grey), "png", RasterKind::kGrey8, &grey, 0},
      {"png grey16", fixtures::Png(grey16), "png", RasterKind::kGrey16, &grey16, 0},
      {"png rgba16", fixtures::Png(deep), "png", RasterKind::kRGBA16, &deep, 0},
      {"png palette", fixtures::Png(pal), "png", RasterKind::kPaletted, &pal, 0},
      {"gif", fixtures::Gif(gifPal), "gif", RasterKind::kPaletted, &gifPal, 0},
      {"bmp 24", fixtures::Bmp(opaque), "bmp", RasterKind::kRGB8, &opaque, 0},
      {"bmp 32 alpha", fixtures::Bmp(clear, true), "bmp", RasterKind::kRGBA8, &clear, 0},
      {"tiff", fixtures::Tiff(opaque), "tiff", RasterKind::kRGB8, &opaque, 0},
      {"tiff alpha", fixtures::Tiff(clear, true), "tiff", RasterKind::kRGBAP8, &clear, 2},
      {"webp", fixtures::Webp(clear), "webp", RasterKind::kRGBA8, &clear, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t size = static_cast<int64_t>(c.bytes.size());
    auto pic = LoadBytes("in", c.bytes);
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(FormatName(pic->format), c.format);
    EXPECT_EQ(pic->size, size);
    EXPECT_EQ(pic->raw.size(), c.bytes.size());
    EXPECT_EQ(pic->img.kind, c.kind);
    EXPECT_LE(maxDiff(pic->img, *c.want), c.tolerance);
  }
}

TEST(Picture, GifLoadsItsFirstFrameOnly) {
  std::vector<Colour> colours = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  Raster first = Raster::Make(RasterKind::kPaletted, 8, 8), second = first;
  first.palette = second.palette = colours;
  // The second frame is all white over a black first one, so drawing it, even in part, would give
  // a large difference.
  std::fill(second.pix.begin(), second.pix.end(), 1);
  std::string a = fixtures::Gif(first), b = fixtures::Gif(second);
  // Both files share header, screen and colour table; the second image block follows the first.
  size_t blocks = 6 + 7 + 3 * 2;
  // The first file loses its last byte, the trailer. The second loses 19 bytes: 6 of signature, 7
  // of screen description and two colours of 3 bytes.
  std::string anim = a.substr(0, a.size() - 1) + b.substr(blocks);
  auto pic = LoadBytes("anim.gif", anim);
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(maxDiff(pic->img, first), 0);
}

// A little-endian TIFF whose only directory claims w x h grey pixels in one tiny strip.
std::string tiffClaiming(uint32_t w, uint32_t h) {
  // The header: "II" for little-endian, 42 as "*" and a zero, then the offset of the directory, 8.
  std::string t("II*\0\x08\0\0\0", 8);
  auto u16 = [&](uint32_t v) {
    t += char(v & 255);
    t += char(v >> 8 & 255);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  // Entries stand in rising order of their ids, as TIFF demands. Type 3 is a 16-bit value and type
  // 4 a 32-bit one. The single strip is said to hold all h rows in 16 bytes at offset 200.
  struct Tag {
    uint16_t id, type;
    uint32_t value;
  } tags[] = {{256, 4, w},   {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
              {273, 4, 200}, {277, 3, 1}, {278, 4, h}, {279, 4, 16}};
  u16(sizeof tags / sizeof tags[0]);
  for (const Tag& tag : tags) {
    u16(tag.id);
    u16(tag.type);
    u32(1);
    // The value field has four bytes. A 16-bit value fills the first two, so two zero bytes must
    // follow to keep the entry at 12.
    if (tag.type == 3) {
      u16(tag.value);
      u16(0);
    } else {
      u32(tag.value);
    }
  }
  u32(0);
  // Pads the file to 200 + 16 bytes, so the strip lies inside it and the claimed size is what gets
  // refused.
  t.resize(216, '\0');
  return t;
}

TEST(Picture, RefusesHostileHeadersBeforeDecoding) {
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      // 2^31 does not fit a PNG dimension: the header is unreadable.
      {fixtures::PngHeaderOnly(0x80000000u, 0x80000000u),
       "x is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)"},
      {fixtures::PngHeaderOnly(0x7fffffffu, 0x7fffffffu),
       "x is too large to open (2147483647 x 2147483647 pixels)"},
      {fixtures::PngHeaderOnly(250000001u, 1u), "x is too large to open (250000001 x 1 pixels)"},
      {std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00", 13) + std::string(6, '\0') + ";",
       "x is too large to open (65535 x 65535 pixels)"},
      {std::string("GIF89a\x00\x00\x10\x00\x00\x00\x00;", 14), "x is too large to open (0 x 16 pixels)"},
      {tiffClaiming(3000000, 3000000), "x is too large to open (3000000 x 3000000 pixels)"},
      {tiffClaiming(20000, 20000), "x is too large to open (20000 x 20000 pixels)"},
      {"plain text, not a picture",
       "x is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)"},
      {std::string("\x89PNG\r\n\x1a\n", 8),
       "x is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)"},
  };
  for (auto& c : cases) {
    auto pic = LoadBytes("x", c.bytes);
    ASSERT_FALSE(pic);
    EXPECT_EQ(pic.error().message(), c.message);
  }
  // Exactly at the limit the header passes and the (missing) pixels are what fails.
  auto edge = LoadBytes("x", fixtures::PngHeaderOnly(25000, 10000));
  ASSERT_FALSE(edge);
  EXPECT_EQ(edge.error().message().rfind("x is damaged: ", 0), 0u) << edge.error().message();
}

TEST(Picture, DamagedFilesSayWhy) {
  std::string jpeg = fixtures::Jpeg(fixtures::Noise(64, 64));
  // The data of a noise picture is far larger than its headers, so half of the file ends within
  // the scan.
  auto cut = LoadBytes("p.jpg", jpeg.substr(0, jpeg.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message().rfind("p.jpg is damaged: ", 0), 0u) << cut.error().message();
  std::string png = fixtures::Png(Gradient(30, 30));
  // The closing IEND chunk takes the last 12 bytes, so cutting 30 also reaches into the chunk
  // before it.
  auto cutPng = LoadBytes("p.png", png.substr(0, png.size() - 30));
  ASSERT_FALSE(cutPng);
  EXPECT_EQ(cutPng.error().message().rfind("p.png is damaged: ", 0), 0u);
  // A 1-bit BMP of 70 bytes claiming 8 x 16777208 pixels (seen by the fuzzer): refused for the
  // missing rows before a 134 MB raster is made for it.
  std::string bmp(70, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) bmp[at + i] = static_cast<char>(v >> (8 * i) & 255);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // Pixel data starts at 62: 14 bytes of file header, 40 of picture header and two colours of four
  // bytes. The 8 bytes left are just two rows, since even a row of 8 one-bit pixels is padded to
  // four bytes.
  put32(10, 62);
  put32(14, 40);
  put32(18, 8);
  // A negative height says that the rows are stored from the top down.
  put32(22, static_cast<uint32_t>(-16777208));
  bmp[26] = 1;
  bmp[28] = 1;
  put32(58, 0xFFFFFF);
  auto tall = LoadBytes("t.bmp", bmp);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error().message(), "t.bmp is damaged: bmp: pixel data cut short");
}

// Little-endian byte writers for the hand-made files below.
void put16(std::string& b, size_t at, uint32_t v) {
  // The string grows as needed and the gap is filled with zeros, so fields can be appended or
  // overwritten through the same call.
  if (b.size() < at + 2) b.resize(at + 2);
  for (int i = 0; i < 2; i++) b[at + i] = static_cast<char>(v >> (8 * i) & 255);
}
void put32(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>(v >> (8 * i) & 255);
}

// A grey TIFF of 132 bytes claiming 15000 x 16000 pixels in one strip of stripBytes bytes at
// stripAt, with the given compression.
std::string claimingTiff(uint16_t compression, uint32_t stripAt, uint32_t stripBytes) {
  std::string t = std::string("II*\0", 4);
  put32(t, 4, 8);
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const Entry entries[] = {{256, 4, 15000},       {257, 4, 16000}, {258, 3, 8},
                           {259, 3, compression}, {262, 3, 1},     {273, 4, stripAt},
                           {277, 3, 1},           {278, 4, 16000}, {279, 4, stripBytes}};
  put16(t, 8, 9);
  size_t at = 10;
  for (const Entry& e : entries) {
    put16(t, at, e.tag);
    put16(t, at + 2, e.type);
    put32(t, at + 4, 1);
    if (e.type == 3) {
      put16(t, at + 8, e.value);
      put16(t, at + 10, 0);
    } else {
      put32(t, at + 8, e.value);
    }
    at += 12;
  }
  put32(t, at, 0);
  // The directory ends at 8 + 2 + 9 * 12 + 4 = 122, so the file has ten more bytes, and a strip at
  // 122 with 10 bytes just fits.
  t.resize(132, '\x55');
  return t;
}

// An RLE8 BMP: header, a palette of black and white, then the run-length data.
std::string rle8Bmp(int32_t w, int32_t h, const std::string& data) {
  // 14 bytes of file header, 40 of picture header and two palette entries of four bytes make 62.
  std::string b(62, '\0');
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 10, 62);
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(w));
  put32(b, 22, static_cast<uint32_t>(h));
  put16(b, 26, 1);
  put16(b, 28, 8);
  put32(b, 30, 1);  // RLE8
  put32(b, 46, 2);
  // The second colour becomes white; the first keeps its zeros and is black.
  put32(b, 58, 0x00FFFFFF);
  return b + data;
}

// Small files that claim huge pictures are refused before memory is set aside for the pixels:
// the data must be able to fill the picture first.
TEST(Picture, SmallFilesClaimingHugePicturesAreRefusedFirst) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  std::string deltas;
  for (int i = 0; i < 254; i++) deltas += std::string("\0\2\xFF\xFF", 4);
  deltas += std::string("\0\1", 2);
  std::string runs;
  for (int i = 0; i < 500; i++) runs += std::string("\xFF\1", 2);
  // A real JPEG of 16 x 16 whose frame says 15000 x 16000: its scan is a few hundred bytes.
  std::string bigFrame = fixtures::BaselineJpeg(16, 16);
  size_t sof = bigFrame.find("\xFF\xC0");
  bigFrame.replace(sof + 5, 4, std::string("\x3E\x80\x3A\x98", 4));
  const Case cases[] = {
      {"JPEG frame far beyond its scan", bigFrame, "jpeg: picture data cut short"},
      // The library cuts one big uncompressed strip into many, which reach past the end.
      {"uncompressed strip of 10 bytes", claimingTiff(1, 122, 10),
       "tiff: picture data lies outside the file"},
      {"LZW strip of 10 bytes", claimingTiff(5, 122, 10), "tiff: picture data cut short"},
      {"strip beyond the end", claimingTiff(5, 100000, 10), "tiff: picture data lies outside the file"},
      {"RLE8 made of moves", rle8Bmp(15000, 16000, deltas), "bmp: pixel data cut short"},
      {"RLE8 of a few long runs", rle8Bmp(15000, 16000, runs), "bmp: pixel data cut short"},
      // 33 bytes claiming a lossy frame of 8712 x 15127 (found by the fuzzer).
      {"VP8 frame header alone",
       std::string("RIFF8\0\0\0WEBPVP8 ,\0\0\0\x90\x01\0\x9d\x01\x2a\x08\xe2\x17\x7b\x20\x30\0", 33),
       "webp: cannot decode the picture"},
  };
  for (const Case& c : cases) {
    auto pic = LoadBytes("x", c.bytes);
    ASSERT_FALSE(pic) << c.name;
    EXPECT_EQ(pic.error().message(), std::string("x is damaged: ") + c.why) << c.name;
  }
}

TEST(Picture, RunLengthBMPStillDecodes) {
  // Bottom row: four white pixels; top row: two black, two white, then the end of the picture.
  auto pic = LoadBytes("r.bmp", rle8Bmp(4, 2, std::string("\4\1\0\0\2\0\2\1\0\1", 10)));
  ASSERT_TRUE(pic) << pic.error().message();
  ASSERT_EQ(pic->img.width, 4);
  ASSERT_EQ(pic->img.height, 2);
  ASSERT_EQ(pic->img.kind, RasterKind::kPaletted);
  // The file stores the bottom row first and the raster the top row first, so the row coded second
  // comes out first.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pic->img.pix.data()), 8),
            std::string("\0\0\1\1\1\1\1\1", 8));
  // A picture with a skipped stretch (a move) still loads when most of it is coded.
  std::string moved = std::string("\4\1\0\0\0\2\2\0\2\1\0\1", 12);
  // The move skips two pixels of the top row, which leaves 6 of 8 coded.
  auto skip = LoadBytes("s.bmp", rle8Bmp(4, 2, moved));
  EXPECT_TRUE(skip) << skip.error().message();
}

TEST(Picture, MissingFileIsAPathError) {
  testing::TempDir dir;
  auto pic = Load(brindle::testing::PlainFiles(), dir / "none.jpg");
  ASSERT_FALSE(pic);
  EXPECT_EQ(pic.error().message(), dir / "none.jpg" + ": no such file or directory");
}

TEST(Picture, JpegOrientationSixTurnsTheRaster) {
  // Stored 32 x 16: the top half red, the bottom half blue.
  Raster stored = Raster::Make(RasterKind::kRGBA8, 32, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++)
      std::memcpy(stored.Row(y) + 4 * x, (y < 8 ? Colour{255, 0, 0, 255} : Colour{0, 0, 255, 255}).data(), 4);
  std::string jpeg = fixtures::Jpeg(stored, 100);
  jpeg = jpeg.substr(0, 2) + MinimalExif(6) + jpeg.substr(2);
  auto pic = LoadBytes("r.jpg", jpeg);
  ASSERT_TRUE(pic) << pic.error().message();
  ASSERT_EQ(pic->img.width, 16);
  ASSERT_EQ(pic->img.height, 32);
  // The first row is the left column read bottom to top: blue first, then red.
  Raster s = ToStraightRGBA(pic->img);
  // After the turn blue fills columns 0 to 7 and red 8 to 15. Columns 1 and 14 are read because
  // JPEG blurs colours near the border between them.
  const uint8_t* left = s.Row(0) + 4 * 1;
  const uint8_t* right = s.Row(0) + 4 * 14;
  EXPECT_GT(left[2], 220);
  EXPECT_LT(left[0], 40);
  EXPECT_GT(right[0], 220);
  EXPECT_LT(right[2], 40);
}

TEST(Picture, OrientTable) {
  // 3 x 2 source with distinct pixels 0..5 (in the red channel).
  Raster src = Raster::Make(RasterKind::kRGBAP8, 3, 2);
  for (int i = 0; i < 6; i++) src.pix[4 * i] = static_cast<uint8_t>(i);
  // Writes the red channel as digits with a slash after each row, so a whole raster compares as
  // one short text.
  auto red = [](const Raster& r) {
    std::string s;
    for (int y = 0; y < r.height; y++) {
      for (int x = 0; x < r.width; x++) s += char('0' + r.Row(y)[4 * x]);
      s += '/';
    }
    return s;
  };
  // The index is the orientation. 0 and 9 are outside the defined range and leave the picture as
  // it is. From 5 on the sides swap and 3 x 2 becomes 2 x 3: orientation 6 starts with the left
  // column read from below, 3 and then 0.
  const char* want[] = {"012/345/",  "012/345/",  "210/543/",  "543/210/",  "345/012/",
                        "03/14/25/", "30/41/52/", "52/41/30/", "25/14/03/", "012/345/"};
  for (int o = 0; o <= 9; o++) EXPECT_EQ(red(Orient(src, o)), want[o]) << o;
}

TEST(Picture, TiffOrientationsTurnTheRaster) {
  // The same 3 x 2 pixels as the table above (0..5 in red, times 40 to survive the file), stored
  // with each TIFF orientation tag: the loaded picture is upright as for EXIF.
  Raster src = Raster::Make(RasterKind::kRGBA8, 3, 2);
  for (int i = 0; i < 6; i++) {
    src.pix[4 * i] = static_cast<uint8_t>(40 * i);
    src.pix[4 * i + 3] = 255;
  }
  // Entry 0 is a filler, so that the orientation can serve as the index; the loop starts at 1.
  const char* want[] = {"",          "012/345/",  "210/543/",  "543/210/", "345/012/",
                        "03/14/25/", "30/41/52/", "52/41/30/", "25/14/03/"};
  for (int o = 1; o <= 8; o++) {
    auto pic = LoadBytes("t.tif", fixtures::Tiff(src, false, o));
    ASSERT_TRUE(pic) << o;
    Raster s = ToStraightRGBA(pic->img);
    std::string got;
    for (int y = 0; y < s.height; y++) {
      // Dividing by 40 turns the stored 0 to 200 back into the digits 0 to 5.
      for (int x = 0; x < s.width; x++) got += char('0' + s.Row(y)[4 * x] / 40);
      got += '/';
    }
    EXPECT_EQ(got, want[o]) << "orientation " << o;
  }
}

TEST(Picture, CmykJpegDecodesToRGB) {
  // Pure cyan ink on the left half, pure black ink on the right.
  std::string jpeg = fixtures::CmykJpeg(
      16, 8,
      [](int x, int) {
        return x < 8 ? std::array<uint8_t, 4>{255, 0, 0, 0} : std::array<uint8_t, 4>{0, 0, 0, 255};
      },
      100, true);
  auto pic = LoadBytes("cmyk.jpg", jpeg);
  ASSERT_TRUE(pic) << pic.error().message();
  Raster s = ToStraightRGBA(pic->img);
  // Columns 2 and 13 lie well away from the border at 8. Cyan ink takes away red and leaves green
  // and blue, so the first channel is dark and the other two are bright.
  const uint8_t* cyan = s.Row(4) + 4 * 2;
  const uint8_t* black = s.Row(4) + 4 * 13;
  EXPECT_LT(cyan[0], 20);
  EXPECT_GT(cyan[1], 235);
  EXPECT_GT(cyan[2], 235);
  EXPECT_LT(black[0] + black[1] + black[2], 40);
}

TEST(Picture, EncodersKeepProfilesAndTransparency) {
  std::string icc = fixtures::AdobeRGBProfile();
  Raster clear = Gradient(40, 30, true);
  auto png = EncodePNG(clear, icc);
  ASSERT_TRUE(png);
  EXPECT_EQ(PngICC(*png), icc);
  auto back = LoadBytes("t.png", *png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->icc, icc);
  EXPECT_TRUE(back->HasAlpha());
  EXPECT_LE(maxDiff(back->img, clear), 0);

  // JPEG has no transparency, so the picture has to be laid on white while it is encoded; the last
  // check of this test looks at the result.
  auto jpeg = EncodeJPEG(clear, 90, icc);
  ASSERT_TRUE(jpeg);
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(*jpeg, info));
  EXPECT_EQ(info.icc, icc);
  EXPECT_EQ(jpeg->substr(0, 4), "\xff\xd8\xff\xe2");  // the profile right after the start marker
  auto flat = LoadBytes("t.jpg", *jpeg);
  ASSERT_TRUE(flat);
  EXPECT_FALSE(flat->HasAlpha());
  // The right edge was nearly transparent: it turns (nearly) white.
  Raster s = ToStraightRGBA(flat->img);
  EXPECT_GT(s.Row(15)[4 * 39 + 1], 230);
}

TEST(Picture, JpegOutputIsProgressiveWithoutMarkersOfItsOwn) {
  auto jpeg = EncodeJPEG(Gradient(64, 48), 75, "");
  ASSERT_TRUE(jpeg);
  auto layout = JpegSegments(*jpeg);
  ASSERT_TRUE(layout);
  bool sof2 = false;
  for (const Seg& s : layout->segs) {
    EXPECT_FALSE(s.marker >= 0xE0 && s.marker <= 0xEF) << "APPn marker " << int(s.marker);
    if (s.marker == 0xC2) {  // progressive, Huffman-coded
      sof2 = true;
      std::string_view p = s.Payload(*jpeg);
      ASSERT_GE(p.size(), 15u);
      EXPECT_EQ(p[5], 3);               // three components
      EXPECT_EQ(uint8_t(p[7]), 0x22);   // luma sampled 2 x 2: a smooth ramp is photo-like
      EXPECT_EQ(uint8_t(p[10]), 0x11);  // chroma 1 x 1
    }
  }
  EXPECT_TRUE(sof2);
}

TEST(Picture, PngOutputForms) {
  // Two opaque colours: a 1-bit palette without tRNS.
  auto two = EncodePNG(fixtures::Stripes(10, 3, {{255, 0, 0, 255}, {0, 0, 255, 255}}), "");
  ASSERT_TRUE(two);
  // Signature, chunk length, chunk type, width and height take 8 + 4 + 4 + 4 + 4 = 24 bytes, which
  // puts the bit depth at 24 and the colour type at 25.
  EXPECT_EQ(uint8_t((*two)[24]), 1);  // bit depth
  EXPECT_EQ(uint8_t((*two)[25]), 3);  // palette
  EXPECT_EQ(two->find("tRNS"), std::string::npos);
  // Many colours, opaque: truecolour without alpha.
  auto rgb = EncodePNG(fixtures::Noise(40, 40), "");
  ASSERT_TRUE(rgb);
  // Type 2 is truecolour. 1600 pixels of noise have more colours than the 256 a palette can hold.
  EXPECT_EQ(uint8_t((*rgb)[25]), 2);
  // Grey stays grey.
  Raster grey = Raster::Make(RasterKind::kGrey8, 20, 20);
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = static_cast<uint8_t>(i);
  auto g = EncodePNG(grey, "");
  ASSERT_TRUE(g);
  EXPECT_EQ(uint8_t((*g)[25]), 0);
  EXPECT_EQ(uint8_t((*g)[24]), 8);
}

TEST(Picture, NamingAndReportHelpers) {
  EXPECT_EQ(FileExt("dir/photo.jpg"), ".jpg");
  EXPECT_EQ(FileExt("a.b/c"), "");
  // A backslash ends a folder name as well, so the dot before it is not taken for the start of an
  // extension.
  EXPECT_EQ(FileExt("a.b\\c"), "");
  EXPECT_EQ(FileExt("noext"), "");
  EXPECT_EQ(OutExt(PictureFormat::kJPEG), ".jpg");
  EXPECT_EQ(OutExt(PictureFormat::kGIF), ".gif");
  struct {
    const char* in;
    const char* format;
    const char* want;
  } ext[] = {{"photo.JPG", "jpeg", ".jpg"}, {"photo.jpeg", "jpeg", ".jpeg"}, {"scan.jpe", "jpeg", ".jpe"},
             {"x.tif", "png", ".png"},      {"x.PNG", "png", ".png"},        {"a.b/c", "jpeg", ".jpg"},
             {"s.bmp", "jpeg", ".jpg"},     {"x.jpg", "png", ".png"}};
  // An extension that already suits the format is kept, in lower case, so .jpe stays .jpe.
  // Otherwise the format's usual one is used: s.bmp saved as JPEG gets .jpg.
  for (auto& e : ext) EXPECT_EQ(KeepExt(e.in, *FormatNamed(e.format)), e.want) << e.in;

  // Percentages are rounded to whole numbers: 5 of 1000 is 0.5% and becomes 1, while 4 is 0.4% and
  // becomes 0.
  EXPECT_EQ(Smaller(1000, 995), "1% smaller");
  EXPECT_EQ(Smaller(1000, 996), "0% smaller");
  EXPECT_EQ(Smaller(1000, 1300), "30% larger");
  EXPECT_EQ(Smaller(1000, 1005), "1% larger");
  // A size of 0 before would be a division by zero, so it has a fixed answer.
  EXPECT_EQ(Smaller(0, 10), "0% smaller");
  EXPECT_EQ(Smaller(1000, 1000), "0% smaller");
  EXPECT_EQ(SizeLine(2048, 1024), "  2.00 KB → 1.00 KB   50% smaller");

  EXPECT_EQ(Pad("abc", 5), "abc  ");
  // Pad adds spaces but does not shorten a text that is too long.
  EXPECT_EQ(Pad("abcdef", 3), "abcdef");
  // Characters are counted, not bytes: the three accented letters take six bytes in UTF-8. The
  // next check shows the limit, as a name of 50 characters counts as 42.
  EXPECT_EQ(NameWidth({"a", "ééé"}), 3u);
  EXPECT_EQ(NameWidth({std::string(50, 'x')}), 42u);
  EXPECT_EQ(JoinNote("", "b"), "b");
  EXPECT_EQ(JoinNote("a", "b"), "a, b");
  EXPECT_EQ(Plural(1, "file"), "file");
  EXPECT_EQ(Plural(2, "file"), "files");
}

TEST(Picture, OnWhite) {
  Raster r = Raster::Make(RasterKind::kRGBA8, 2, 1);
  r.pix = {10, 20, 30, 0, 0, 0, 0, 128};  // fully transparent; half-transparent black
  Raster w = OnWhite(r);
  EXPECT_EQ(w.pix[0], 255);
  EXPECT_EQ(w.pix[1], 255);
  EXPECT_EQ(w.pix[3], 255);
  // Black at alpha 128 lets 255 - 128 = 127 of the white through.
  EXPECT_NEAR(w.pix[4], 127, 1);
  EXPECT_EQ(w.pix[7], 255);
}

}  // namespace
}  // namespace brindle::images

namespace brindle::images {
namespace {

// Damaged copies of every format (bytes flipped, files cut) load or fail cleanly, never crash.
TEST(Picture, MutatedFilesFailCleanly) {
  Raster clear = fixtures::Gradient(24, 16, true);
  Raster pal = Raster::Make(RasterKind::kPaletted, 24, 16);
  pal.palette = {{0, 0, 0, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}};
  for (size_t i = 0; i < pal.pix.size(); i++) pal.pix[i] = static_cast<uint8_t>(i % 3);
  std::string seeds[] = {fixtures::Jpeg(clear),       fixtures::Png(clear), fixtures::Png(pal),
                         fixtures::Gif(pal),          fixtures::Bmp(clear), fixtures::Bmp(clear, true),
                         fixtures::Tiff(clear, true), fixtures::Webp(clear)};
  // A fixed seed makes the same damage in each run, so a failure can be repeated.
  uint32_t s = 12345;
  // Advances the seed and returns it without its low eight bits, which vary least.
  auto next = [&] { return s = s * 1103515245u + 12345u, s >> 8; };
  int loaded = 0, failed = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 150; round++) {
      std::string m = seed;
      int flips = 1 + static_cast<int>(next() % 4);
      // Overwrites one to four positions. A position may come up twice or receive the value it
      // had, so some copies stay intact and load.
      for (int f = 0; f < flips; f++) m[next() % m.size()] = static_cast<char>(next());
      // One round in five also cuts the file, to any length from 0 up to one byte less than
      // before.
      if (round % 5 == 0) m.resize(next() % m.size());
      auto pic = LoadBytes("m", m);
      if (pic) {
        loaded++;
        EXPECT_GT(pic->img.width, 0);
        // The buffer must hold exactly the pixels of the reported size, without padding; otherwise
        // code that walks the raster by width and height would run past its end.
        EXPECT_EQ(pic->img.pix.size(),
                  Raster::BytesPerPixel(pic->img.kind) * static_cast<size_t>(pic->img.Pixels()));
      } else {
        failed++;
        EXPECT_EQ(pic.error().message().rfind("m ", 0), 0u);
      }
    }
  }
  EXPECT_GT(loaded + failed, 0);
}

}  // namespace
}  // namespace brindle::images
