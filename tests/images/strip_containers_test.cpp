// remove-photo-location on HEIC, AVIF and WebP photos made by the reference encoders from a JPEG
// that carries a location: nothing of it is left, and the pictures decode to the same pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "images/commands.h"
#include "images/picture.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::TempDir;

cli::Captured strip(const std::vector<std::string>& args) { return testing::Run(kRemovePhotoLocation, args); }

// A JPEG with GPS, camera, a date, XMP and an orientation, written by exiftool.
std::string photoWithLocation(const TempDir& dir, const std::string& name, int orientation = 1) {
  const std::string path =
      dir.Write(name, fixtures::LibJpeg({.width = 64, .height = 48, .quality = 92}, [](int x, int y, int k) {
                  return uint8_t(k == 0 ? x * 4 : k == 1 ? y * 5 : 90);
                }));
  int code = 0;
  testing::Shell(
      "exiftool -q -overwrite_original -GPSLatitude=44.9429 -GPSLatitudeRef=N "
      "-GPSLongitude=123.0351 -GPSLongitudeRef=W -Make=Phone -Model='Phone 15' "
      "-DateTimeOriginal='2026:05:01 10:00:00' -XMP-dc:Creator='Ann Example' "
      "-XMP-exif:GPSLatitude=44.9429 -Orientation#=" +
          std::to_string(orientation) + " " + path,
      &code);
  EXPECT_EQ(code, 0);
  return path;
}

// The pixels a reference decoder makes of a picture, through a PNG.
Raster decoded(const std::string& command) {
  int code = 0;
  testing::Shell(command, &code);
  EXPECT_EQ(code, 0) << command;
  const std::string png = command.substr(command.rfind(' ') + 1);
  auto pic = Load(brindle::testing::PlainFiles(), png);
  EXPECT_TRUE(pic) << command;
  return pic ? pic->img : Raster{};
}

bool samePixels(const Raster& a, const Raster& b) {
  return a.width == b.width && a.height == b.height && a.kind == b.kind && a.pix == b.pix && a.width > 0;
}

const char* const kLeaks[] = {"GPS", "[XMP", "Ann Example", "Phone", "2026:05:01", "[ExifIFD]"};

TEST(StripContainersTest, HEICAndAVIFLoseTheirExifAndXMPItems) {
  for (const char* tool : {"heif-enc", "heif-convert", "heif-info", "exiftool"}) {
    if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Case {
    std::string ext, encoder;
  };
  for (const Case& c : {Case{"heic", "heif-enc -q 90"}, Case{"avif", "heif-enc -A -q 90"}}) {
    TempDir dir;
    const std::string jpg = photoWithLocation(dir, "photo.jpg");
    const std::string path = dir / ("photo." + c.ext);
    int code = 0;
    testing::Shell(c.encoder + " -o " + path + " " + jpg + " >/dev/null 2>&1", &code);
    ASSERT_EQ(code, 0) << c.encoder;
    const std::string before = testing::Shell("exiftool -a -G1 -s " + path);
    ASSERT_NE(before.find("GPSLatitude"), std::string::npos) << before;
    ASSERT_NE(before.find("[XMP"), std::string::npos) << before;

    EXPECT_EQ(strip({"--check", path}).out,
              path +
                  "\n  GPS          yes: 44.942900, -123.035100\n"
                  "  Camera       Phone  15\n  Taken        2026-05-01 10:00:00\n"
                  "  Hidden data  Exif, XMP\n");
    auto r = strip({path});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string clean = dir / ("photo-clean." + c.ext);
    EXPECT_EQ(r.out,
              "\u2713 " + path + "  removed Exif, XMP (with the GPS location)  photo-clean." + c.ext + "\n");

    const std::string after = testing::Shell("exiftool -a -G1 -s " + clean);
    for (const char* leak : kLeaks) EXPECT_EQ(after.find(leak), std::string::npos) << leak << "\n" << after;
    EXPECT_EQ(after.find("Warning"), std::string::npos) << after;
    const std::string info = testing::Shell("heif-info " + clean + " 2>&1");
    EXPECT_NE(info.find("64x48"), std::string::npos) << info;
    EXPECT_EQ(info.find("Exif"), std::string::npos) << info;
    EXPECT_TRUE(samePixels(decoded("heif-convert " + path + " " + (dir / "before.png")),
                           decoded("heif-convert " + clean + " " + (dir / "after.png"))))
        << c.ext;
    EXPECT_EQ(strip({"--check", clean}).out, clean + "\n  GPS          no\n  Hidden data  none\n");
    EXPECT_NE(strip({clean}).out.find("no hidden data found, left alone"), std::string::npos);
  }
}

TEST(StripContainersTest, WebPLosesExifAndXMPAndKeepsItsOrientation) {
  for (const char* tool : {"cwebp", "dwebp", "webpinfo", "exiftool"}) {
    if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  const std::string jpg = photoWithLocation(dir, "photo.jpg", 6);
  const std::string path = dir / "photo.webp";
  int code = 0;
  testing::Shell("cwebp -quiet -metadata all " + jpg + " -o " + path, &code);
  ASSERT_EQ(code, 0);
  const std::string before = testing::Shell("exiftool -a -G1 -s " + path);
  ASSERT_NE(before.find("GPSLatitude"), std::string::npos) << before;
  ASSERT_NE(before.find("[XMP"), std::string::npos) << before;

  EXPECT_EQ(strip({"--check", path}).out, path +
                                              "\n  GPS          yes: 44.942900, -123.035100\n"
                                              "  Camera       Phone  15\n  Taken        2026-05-01 10:00:00\n"
                                              "  Hidden data  Exif, XMP\n");
  auto r = strip({path});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string clean = dir / "photo-clean.webp";
  EXPECT_EQ(r.out, "\u2713 " + path + "  removed Exif, XMP (with the GPS location)  photo-clean.webp\n");
  const std::string after = testing::Shell("exiftool -a -G1 -s " + clean);
  for (const char* leak : kLeaks) EXPECT_EQ(after.find(leak), std::string::npos) << leak << "\n" << after;
  EXPECT_NE(after.find("Orientation                     : Rotate 90 CW"), std::string::npos) << after;
  const std::string valid = testing::Shell("exiftool -validate -warning -a " + clean);
  EXPECT_NE(valid.find("Validate                        : OK"), std::string::npos) << valid;
  const std::string info = testing::Shell("webpinfo " + clean + " 2>&1");
  EXPECT_NE(info.find("No error detected"), std::string::npos) << info;
  EXPECT_NE(info.find("EXIF: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("XMP: 0"), std::string::npos) << info;
  EXPECT_TRUE(samePixels(decoded("dwebp -quiet " + path + " -o " + (dir / "before.png")),
                         decoded("dwebp -quiet " + clean + " -o " + (dir / "after.png"))));
  // The orientation block alone is nothing to hide.
  EXPECT_EQ(strip({"--check", clean}).out, clean + "\n  GPS          no\n  Hidden data  Exif\n");
}

TEST(StripContainersTest, TIFFIsCheckedButNotCleaned) {
  if (!testing::HaveTool("exiftool") || !testing::HaveTool("convert"))
    GTEST_SKIP() << "exiftool or convert missing";
  TempDir dir;
  const std::string jpg = photoWithLocation(dir, "photo.jpg");
  const std::string tif = dir / "photo.tif";
  int code = 0;
  testing::Shell("/usr/bin/convert " + jpg + " " + tif +
                     " && exiftool -q -overwrite_original -tagsFromFile " + jpg + " -all:all " + tif,
                 &code);
  if (code != 0) GTEST_SKIP() << "ImageMagick cannot write TIFF here";
  const std::string out = strip({"--check", tif}).out;
  EXPECT_NE(out.find("  GPS          yes: 44.942900, -123.035100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Hidden data  Exif, XMP"), std::string::npos) << out;
  auto r = strip({tif});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "brindle: " + tif +
          " is a TIFF photo, which can only be checked (convert it first with brindle convert-image)\n");
}

}  // namespace
}  // namespace brindle::images
