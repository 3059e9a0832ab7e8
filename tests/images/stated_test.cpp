// Reading what containers state: the places each format keeps orientation, profile and
// resolution, and damaged or hostile containers that must cost little and claim nothing.
#include "images/stated.h"

#include <gtest/gtest.h>

#include "fidelity_fixtures.h"
#include "image_fixtures.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"

namespace brindle::images {
namespace {

// An EXIF (TIFF) block, big-endian, stating only a resolution in dots per inch.
std::string exifResolution(uint32_t dpi) {
  std::string t("MM\0*\0\0\0\x08", 8);
  auto be16 = [&](uint16_t v) { t += char(v >> 8), t += char(v & 0xFF); };
  auto be32 = [&](uint32_t v) { be16(uint16_t(v >> 16)), be16(uint16_t(v & 0xFFFF)); };
  be16(3);
  const uint32_t values = 8 + 2 + 3 * 12 + 4;
  be16(282), be16(5), be32(1), be32(values);
  be16(283), be16(5), be32(1), be32(values + 8);
  be16(296), be16(3), be32(1), be16(2), be16(0);
  be32(0);
  be32(dpi), be32(1), be32(dpi), be32(1);
  return t;
}

TEST(Stated, ResolutionFromEveryPlace) {
  const Raster img = fixtures::Gradient(6, 4);
  EXPECT_EQ(TiffResolution(exifResolution(300)).x, 300);
  // PNG: pHYs, else the eXIf block's figure.
  std::string png = PngInsertAfterIHDR(fixtures::Png(img), PngChunk("eXIf", exifResolution(240)));
  EXPECT_EQ(ReadStated(PictureFormat::kPNG, png).res.x, 240);
  png = PngInsertAfterIHDR(png, PngChunk("pHYs", PhysData({300, 300})));
  EXPECT_NEAR(ReadStated(PictureFormat::kPNG, png).res.x, 300, 0.01);
  // WebP keeps it in its EXIF chunk only.
  std::string webp = fixtures::WebpWith(fixtures::Webp(img), 6, 4, "", exifResolution(200));
  EXPECT_EQ(ReadStated(PictureFormat::kWebP, webp).res.y, 200);
  // BMP: pixels per metre in its header; the fixture states none.
  std::string bmp = fixtures::Bmp(img);
  EXPECT_FALSE(ReadStated(PictureFormat::kBMP, bmp).res.Known());
  for (size_t at : {38, 42}) bmp.replace(at, 4, std::string("\x23\x2E\0\0", 4));
  EXPECT_NEAR(ReadStated(PictureFormat::kBMP, bmp).res.y, 300, 0.01);
  // JPEG: JFIF first, else EXIF.
  std::string jpeg = fixtures::Jpeg(img);
  std::string exif = std::string("\xFF\xE1") + char(0) + char(2 + 6 + exifResolution(96).size()) +
                     std::string(kExifHeader) + exifResolution(96);
  EXPECT_EQ(ReadStated(PictureFormat::kJPEG, jpeg.substr(0, 2) + exif + jpeg.substr(2)).res.x, 96);
  EXPECT_EQ(
      ReadStated(PictureFormat::kJPEG, WithJFIF(jpeg.substr(0, 2) + exif + jpeg.substr(2), {150, 150})).res.x,
      150);
}

TEST(Stated, WebPChunksInAnyOrderWithPadding) {
  const Raster img = fixtures::Gradient(6, 4);
  const std::string simple = fixtures::Webp(img);
  const std::string icc = "odd-length profile!";  // 19 bytes: the chunk is padded
  // EXIF with the "Exif\0\0" lead some writers put, after an odd-sized ICCP chunk.
  std::string webp = fixtures::WebpWith(simple, 6, 4, icc, std::string(kExifHeader) + fixtures::ExifTiff(8));
  Stated s = ReadStated(PictureFormat::kWebP, webp);
  EXPECT_EQ(s.orientation, 8);
  EXPECT_EQ(s.icc, icc);
  // Only the first EXIF chunk counts.
  webp = fixtures::WebpWith(simple, 6, 4, "", fixtures::ExifTiff(3)) +
         fixtures::RiffChunk("EXIF", fixtures::ExifTiff(6));
  EXPECT_EQ(ReadStated(PictureFormat::kWebP, webp).orientation, 3);
}

TEST(Stated, DamagedContainersClaimNothing) {
  const Raster img = fixtures::Gradient(6, 4);
  std::string webp = fixtures::WebpWith(fixtures::Webp(img), 6, 4, "profile", fixtures::ExifTiff(6));
  // A chunk whose size runs past the end stops the walk there.
  std::string cut = webp;
  cut[12 + 4] = '\xFF';
  cut[12 + 5] = '\xFF';
  cut[12 + 6] = '\xFF';
  cut[12 + 7] = '\x7F';
  Stated s = ReadStated(PictureFormat::kWebP, cut);
  EXPECT_EQ(s.orientation, 0);
  EXPECT_TRUE(s.icc.empty());
  // A million empty chunks are not all walked.
  std::string many = "RIFF\0\0\0\0WEBP";
  for (int i = 0; i < 1'000'000; i++) many += std::string("JUNK\0\0\0\0", 8);
  many += fixtures::RiffChunk("EXIF", fixtures::ExifTiff(6));
  EXPECT_EQ(ReadStated(PictureFormat::kWebP, many).orientation, 0);
  // Short, empty and foreign bytes, for every format.
  for (std::string_view bytes :
       {std::string_view(""), std::string_view("RIFF"), std::string_view("II*\0", 4),
        std::string_view("MM\0*\0\0\0\x08\xFF\xFF", 10), std::string_view("\xFF\xD8", 2)}) {
    for (PictureFormat f :
         {PictureFormat::kPNG, PictureFormat::kWebP, PictureFormat::kTIFF, PictureFormat::kJPEG}) {
      Stated st = ReadStated(f, bytes);
      EXPECT_EQ(st.orientation, 0);
      EXPECT_FALSE(st.res.Known());
      EXPECT_TRUE(st.icc.empty());
    }
  }
  // A TIFF whose profile entry points past the file, and an orientation out of range.
  fixtures::TiffLayout layout{.width = 4, .height = 4, .orientation = 1, .icc = std::string(300, 'p')};
  layout.data.assign(4 * 4 * 3, 7);
  std::string tiff = fixtures::WriteTiff(layout);
  EXPECT_EQ(ReadStated(PictureFormat::kTIFF, tiff).icc, layout.icc);
  size_t at = tiff.find(layout.icc);
  EXPECT_TRUE(ReadStated(PictureFormat::kTIFF, tiff.substr(0, at + 100)).icc.empty());
  std::string png = fixtures::PngWithOrientation(fixtures::Png(img), 9);
  EXPECT_EQ(ReadStated(PictureFormat::kPNG, png).orientation, 0);
}

TEST(Stated, JfifComesFirstAndBeforeTheProfile) {
  std::string jpeg = WithICC(fixtures::Jpeg(fixtures::Gradient(8, 8)), "profile bytes");
  std::string both = WithJFIF(jpeg, {300, 150});
  ASSERT_EQ(both.substr(0, 4), "\xFF\xD8\xFF\xE0");
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(both, info));
  EXPECT_EQ(info.icc, "profile bytes");
  Resolution r = ReadStated(PictureFormat::kJPEG, both).res;
  EXPECT_EQ(r.x, 300);
  EXPECT_EQ(r.y, 150);
  // Densities past what the segment holds are clipped, not wrapped.
  EXPECT_EQ(JfifSegment({99'999, 0.2}).substr(12, 4), std::string("\xFF\xFF\x00\x01", 4));
  EXPECT_EQ(WithJFIF("not a jpeg", {300, 300}), "not a jpeg");
  EXPECT_EQ(WithJFIF(jpeg, {}), jpeg);
}

}  // namespace
}  // namespace brindle::images
