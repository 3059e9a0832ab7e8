#include "images/picture_format.h"

#include <gtest/gtest.h>

namespace brindle::images {
namespace {

TEST(PictureFormat, NamesShownNamesAndExtensions) {
  struct Case {
    PictureFormat format;
    const char* name;
    const char* shown;
    const char* ext;
  } cases[] = {
      {PictureFormat::kJPEG, "jpeg", "JPG", ".jpg"},   {PictureFormat::kPNG, "png", "PNG", ".png"},
      {PictureFormat::kGIF, "gif", "GIF", ".gif"},     {PictureFormat::kBMP, "bmp", "BMP", ".bmp"},
      {PictureFormat::kTIFF, "tiff", "TIFF", ".tiff"}, {PictureFormat::kWebP, "webp", "WEBP", ".webp"},
      {PictureFormat::kHEIC, "heic", "HEIC", ".heic"}, {PictureFormat::kHEIF, "heif", "HEIF", ".heif"},
      {PictureFormat::kAVIF, "avif", "AVIF", ".avif"}, {PictureFormat::kJXL, "jxl", "JXL", ".jxl"},
      {PictureFormat::kPDF, "pdf", "PDF", ".pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatName(c.format), c.name);
    EXPECT_EQ(ShownFormat(c.format), c.shown);
    EXPECT_EQ(OutExt(c.format), c.ext);
    EXPECT_EQ(FormatNamed(c.name), c.format) << c.name;
  }
  // Only the lower-case names: extensions and other spellings are the caller's to map.
  for (const char* other : {"jpg", "JPEG", "tif", ".png", "", "svg"})
    EXPECT_FALSE(FormatNamed(other)) << other;
}

}  // namespace
}  // namespace brindle::images
