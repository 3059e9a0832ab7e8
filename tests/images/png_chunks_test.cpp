/*
 * Tests walking, building and inserting PNG chunks, reading colour profiles back out of them, and
 * reducing rasters to a palette. Small pictures are encoded in memory, then cut short, extended or
 * given hand-built chunks to reach the error paths. Where an edited file must still be valid,
 * libpng decodes it as an independent judge. The broken and oversized profiles are packed with a
 * local zlib helper rather than the library's profile writer. The raster tests look at kind,
 * palette and pixel bytes directly, without encoding.
 */
#include "images/png_chunks.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "images/png_encode.h"

namespace brindle::images {
namespace {

// Most significant byte first, as PNG stores lengths. The braces build the string from four chars,
// so zero bytes survive: be32(100) is three zero bytes and then 'd'.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Pixel values step by 13 and wrap at 256, so pixel 20 holds 260 - 256 = 4. A failed encode is
// recorded and yields an empty string.
std::string greyPNG(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 13);
  auto png = EncodeGreyPNG(w, h, px);
  EXPECT_TRUE(png);
  return png.value_or("");
}

std::vector<std::string> types(const std::string& png) {
  std::vector<std::string> out;
  auto parts = PngParts(png);
  EXPECT_TRUE(parts);
  for (const auto& p : *parts) out.emplace_back(p.Type());
  return out;
}

// True when libpng reads the whole file without complaint (CRCs included).
bool libpngReads(const std::string& data) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return false;
  // Set after the begin call, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
  const bool ok = png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr);
  png_image_free(&img);
  return ok;
}

std::string zlib(const std::string& in) {
  // compressBound gives the worst-case size. compress2 then overwrites len with the real one, and
  // the resize below drops the unused tail, which would otherwise follow the stream as zero bytes.
  uLongf len = compressBound(uLong(in.size()));
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()),
            uLong(in.size()), 1);
  out.resize(len);
  return out;
}

TEST(PngChunksTest, WalkAndErrors) {
  const std::string png = greyPNG(4, 3);
  // The walk has to stop at IEND: the last part ends at png.size(), not 13 bytes later.
  auto parts = PngParts(png + "trailing junk");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->front().Type(), "IHDR");
  // Offsets count from the start of the file, so the first chunk begins after the 8-byte
  // signature. With 13 data bytes and 12 of length, type and CRC, IHDR ends at 33, which is where
  // the cut below is made.
  EXPECT_EQ(parts->front().off, 8);
  EXPECT_EQ(parts->front().Data(png).size(), 13u);
  EXPECT_EQ(parts->back().Type(), "IEND");
  EXPECT_EQ(parts->back().end, int64_t(png.size()));

  const std::string sig(kPNGSignature);
  struct Case {
    std::string data;
    std::string message;
  };
  // The second case is the signature less its last byte. The two "cut short" cases declare more
  // data than follows; with 0xFFFFFFFF, adding the 12 bytes of overhead in 32 bits would wrap to
  // 11 and seem to fit.
  const std::vector<Case> cases = {
      {"", "not a PNG file"},
      {"\x89PNG\r\n\x1a", "not a PNG file"},
      {std::string(png.size(), 'x'), "not a PNG file"},
      {sig, "PNG data ends before its IEND chunk"},
      // Ends right after a chunk other than IEND.
      {png.substr(0, 33), "PNG data ends before its IEND chunk"},
      {sig + be32(100) + "IDAT" + "short" + "crc!", "PNG data is cut short"},
      {sig + be32(0xFFFFFFFF) + "IDAT" + "crc!", "PNG data is cut short"},
  };
  for (const auto& c : cases) {
    auto r = PngParts(c.data);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(PngChunksTest, ChunkBytesAndCRC) {
  // With no data the CRC covers just the type, so these 12 bytes are fixed. The explicit length
  // keeps the leading zeros, which would otherwise end the literal.
  EXPECT_EQ(PngChunk("IEND", ""), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
  const std::string c = PngChunk("tEXt", std::string("Software\0brindle", 16));
  EXPECT_EQ(c.substr(0, 8), be32(16) + "tEXt");
  // 4 length + 4 type + 16 data + 4 CRC.
  EXPECT_EQ(c.size(), 28u);
}

TEST(PngChunksTest, ProfileGoesRightAfterIHDRAndReadsBack) {
  // A palette picture has PLTE before IDAT: the profile must precede both.
  const uint8_t pal[] = {255, 0, 0, 0, 0, 255};
  // Indices are passed one per byte even at depth 1, hence a stride of 2 for two pixels.
  const uint8_t idx[] = {0, 1, 1, 0};
  PngPixels px;
  px.width = 2;
  px.height = 2;
  px.color = PngColor::kPalette;
  px.depth = 1;
  px.data = idx;
  px.stride = 2;
  px.palette = pal;
  auto png = EncodePNGPixels(px);
  ASSERT_TRUE(png);
  std::string profile;
  for (int i = 0; i < 3000; i++) profile += "profile bytes " + std::to_string(i);
  const std::string out = PngInsertAfterIHDR(*png, PngChunk("iCCP", IccpData(profile)));
  const auto t = types(out);
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0], "IHDR");
  EXPECT_EQ(t[1], "iCCP");
  EXPECT_EQ(t[2], "PLTE");
  EXPECT_TRUE(libpngReads(out));
  EXPECT_EQ(PngICC(out), profile);
  // The 11-letter keyword, its terminating zero and the method byte 0 come before the compressed
  // stream.
  EXPECT_EQ(IccpData(profile).substr(0, 13), std::string("ICC Profile\0\0", 13));

  // Data that cannot be walked come back unchanged.
  EXPECT_EQ(PngInsertAfterIHDR("not a png", "chunk"), "not a png");
  // Forty bytes hold the signature, all of IHDR and 7 bytes of the next chunk. A complete IHDR is
  // not enough for an insertion; the whole walk must succeed.
  EXPECT_EQ(PngInsertAfterIHDR(png->substr(0, 40), "chunk"), png->substr(0, 40));
}

TEST(PngChunksTest, ProfileReadingIsForgiving) {
  const std::string png = greyPNG(2, 2);
  // Each insertion lands directly after IHDR and pushes earlier ones back. Going through the list
  // in reverse therefore leaves the chunks in the order given.
  auto with = [&](const std::vector<std::string>& chunks) {
    std::string out = png;
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) out = PngInsertAfterIHDR(out, *it);
    return out;
  };
  const std::string first = PngChunk("iCCP", IccpData("first profile"));
  const std::string second = PngChunk("iCCP", IccpData("second profile"));
  EXPECT_EQ(PngICC(with({first, second})), "first profile");
  EXPECT_EQ(PngICC(png), "");
  // No keyword end, nothing after it, bad zlib, truncated zlib: no profile.
  EXPECT_EQ(PngICC(with({PngChunk("iCCP", "ICC Profile without end")})), "");
  // The keyword ends here, but there is no method byte or stream after it.
  EXPECT_EQ(PngICC(with({PngChunk("iCCP", std::string("ICC\0", 4))})), "");
  EXPECT_EQ(PngICC(with({PngChunk("iCCP", std::string("ICC\0\0", 5) + "garbage")})), "");
  // Dropping 5 bytes removes the 4-byte checksum and the last byte of deflate data. Whatever was
  // inflated before that point must not be returned as a profile.
  const std::string z = zlib(std::string(5000, 'p'));
  EXPECT_EQ(PngICC(with({PngChunk("iCCP", std::string("ICC\0\0", 5) + z.substr(0, z.size() - 5))})), "");
  // The method byte is not examined.
  EXPECT_EQ(PngICC(with({PngChunk("iCCP", std::string("k\0\7", 3) + z)})), std::string(5000, 'p'));
  EXPECT_EQ(PngICC("junk"), "");
}

TEST(PngChunksTest, CompressionBombInProfileIsRefusedWithBoundedWork) {
  // 20 MiB of zeros compress to about 20 KiB; the reader stops after 16 MiB of output.
  const std::string bomb = zlib(std::string(20 << 20, '\0'));
  ASSERT_LT(bomb.size(), 100000u);
  const std::string png =
      PngInsertAfterIHDR(greyPNG(2, 2), PngChunk("iCCP", std::string("ICC Profile\0\0", 13) + bomb));
  // Going over the limit gives no profile at all, not the first 16 MiB of one.
  EXPECT_EQ(PngICC(png), "");
  // Exactly the limit is still read.
  const std::string atLimit = zlib(std::string(kMaxPNGProfile, 'a'));
  const std::string ok =
      PngInsertAfterIHDR(greyPNG(2, 2), PngChunk("iCCP", std::string("ICC Profile\0\0", 13) + atLimit));
  EXPECT_EQ(PngICC(ok).size(), kMaxPNGProfile);
}

// Calls colour with a running pixel index, row by row, and stores four bytes for each pixel. The
// kind is only a label here: for kRGBAP8 the callback's bytes are stored as given, not
// premultiplied.
Raster rgba(RasterKind kind, int w, int h, const std::function<Colour(int)>& colour) {
  Raster r;
  r.kind = kind;
  r.width = w;
  r.height = h;
  r.pix.resize(size_t(w) * h * 4);
  for (int i = 0; i < w * h; i++) {
    Colour c = colour(i);
    std::copy(c.begin(), c.end(), r.pix.begin() + 4 * i);
  }
  return r;
}

TEST(PngChunksTest, PaletteUpTo256Colours) {
  // The index is split over red and green so that more than 256 colours can differ: 0 gives {0, 0,
  // 7, 255} and 256 gives {0, 1, 7, 255}.
  auto distinct = [](int n) {
    return [n](int i) { return Colour{uint8_t(i % n), uint8_t((i % n) >> 8), 7, 255}; };
  };
  Raster r256 = ReducePNG(rgba(RasterKind::kRGBA8, 32, 16, distinct(256)));
  EXPECT_EQ(r256.kind, RasterKind::kPaletted);
  EXPECT_EQ(r256.palette.size(), 256u);
  // A paletted raster has one byte per pixel. Pixel 300 repeats colour 44, and entries are
  // numbered by first appearance, so its index is 44.
  EXPECT_EQ(r256.pix[300], 300 % 256);
  EXPECT_EQ(r256.palette[5], (Colour{5, 0, 7, 255}));

  // One colour too many for a one-byte index, so the raster keeps its four bytes per pixel.
  Raster r257 = ReducePNG(rgba(RasterKind::kRGBA8, 257, 1, distinct(257)));
  EXPECT_EQ(r257.kind, RasterKind::kRGBA8);
  EXPECT_EQ(r257.pix.size(), 257u * 4);

  // Colours in order of first appearance; transparent pixels with different colours stay apart.
  Raster two = ReducePNG(rgba(RasterKind::kRGBA8, 3, 2, [](int i) {
    return i % 2 ? Colour{9, 9, 9, 0} : Colour{1, 2, 3, 0};
  }));
  ASSERT_EQ(two.kind, RasterKind::kPaletted);
  EXPECT_EQ(two.palette, (std::vector<Colour>{{1, 2, 3, 0}, {9, 9, 9, 0}}));
  EXPECT_EQ(two.pix, (std::vector<uint8_t>{0, 1, 0, 1, 0, 1}));
}

TEST(PngChunksTest, TransparentPixelsAfterPremultipliedConversion) {
  auto transparent300 = [](int i) { return Colour{uint8_t(i), uint8_t(i >> 8), 1, 0}; };
  // Straight alpha: 300 distinct keys, not reduced.
  EXPECT_EQ(ReducePNG(rgba(RasterKind::kRGBA8, 300, 1, transparent300)).kind, RasterKind::kRGBA8);
  // Premultiplied: every transparent pixel becomes 0,0,0,0, one palette entry.
  Raster p = ReducePNG(rgba(RasterKind::kRGBAP8, 300, 1, transparent300));
  ASSERT_EQ(p.kind, RasterKind::kPaletted);
  EXPECT_EQ(p.palette, (std::vector<Colour>{{0, 0, 0, 0}}));
  // Half-transparent premultiplied grey un-premultiplies at 16 bits.
  Raster h = ReducePNG(rgba(RasterKind::kRGBAP8, 1, 1, [](int) { return Colour{64, 64, 64, 128}; }));
  ASSERT_EQ(h.kind, RasterKind::kPaletted);
  // 64 and 128 widen to 16448 and 32896; 16448 * 65535 / 32896 is 32767 after truncation, whose
  // high byte is 127. Rounding the same division at 8 bits would give 128.
  EXPECT_EQ(h.palette[0], (Colour{127, 127, 127, 128}));
}

TEST(PngChunksTest, DeepAndCompactRastersPassThrough) {
  for (RasterKind k : {RasterKind::kGrey8, RasterKind::kGrey16, RasterKind::kRGBA16}) {
    Raster r;
    r.kind = k;
    r.width = 2;
    r.height = 1;
    // Both pixels are identical, so a one-entry palette would be possible; these kinds must be
    // left alone even so.
    r.pix.assign(2 * Raster::BytesPerPixel(k), 3);
    Raster out = ReducePNG(r);
    EXPECT_EQ(out.kind, k);
    EXPECT_EQ(out.pix, r.pix);
  }
  Raster rgb;
  rgb.kind = RasterKind::kRGB8;
  rgb.width = 2;
  rgb.height = 1;
  rgb.pix = {10, 20, 30, 40, 50, 60};
  Raster out = ReducePNG(rgb);
  ASSERT_EQ(out.kind, RasterKind::kPaletted);
  // RGB input has no alpha, so its palette entries are opaque.
  EXPECT_EQ(out.palette, (std::vector<Colour>{{10, 20, 30, 255}, {40, 50, 60, 255}}));
}

}  // namespace
}  // namespace brindle::images
