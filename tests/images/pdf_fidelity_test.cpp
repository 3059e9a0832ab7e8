// images-to-pdf keeps photos as they are: a JPEG that needs only a turn goes in unchanged and the
// page turns; pages are sized by the stated resolution; PNGs go in losslessly unless asked.
#include <gtest/gtest.h>

#include <regex>

#include "cli/coding.h"
#include "fidelity_fixtures.h"
#include "image_fixtures.h"
#include "images/jpeg_segments.h"
#include "images/pdf.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "images/stated.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

cli::Captured img2pdf(const std::vector<std::string>& args) { return testing::Run(kImagesToPDF, args); }

std::string mediaBox(const std::string& pdf) {
  std::smatch m;
  if (!std::regex_search(pdf, m, std::regex("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))) return "";
  return m[1].str() + " " + m[2].str();
}

// A phone-like photo: smooth light over the frame, fine texture, a dark corner at the top left
// of the stored picture so that any wrong turn shows.
std::string phonePhoto(int w, int h) {
  uint32_t seed = 7;
  return fixtures::LibJpeg({.width = w, .height = h, .quality = 92}, [&](int x, int y, int k) {
    seed = seed * 1664525u + 1013904223u;
    int v = 40 + (x * 150 / w) + (y * 60 / h) + k * 10 + int(seed >> 28);
    if (x < w / 4 && y < h / 3) v = 20 + int(seed >> 29);
    return uint8_t(std::min(v, 255));
  });
}

TEST(PdfFidelity, TurnedPhoneJpegGoesInUnchangedAndShowsUpright) {
  TempDir dir;
  const std::string stored = phonePhoto(1008, 756);
  const std::string path = dir.Write("phone.jpg", fixtures::JpegWithOrientation(stored, 6));
  auto r = img2pdf({path, "-o", dir / "phone.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pdf = ReadBytes(dir / "phone.pdf");
  EXPECT_LT(double(pdf.size()), 1.02 * double(ReadBytes(path).size()));
  EXPECT_NE(pdf.find(stored.substr(2)), std::string::npos);  // the picture data byte for byte
  EXPECT_NE(pdf.find("/MediaBox [0 0 1008 756] /Rotate 90 "), std::string::npos);
  if (!testing::HaveTool("pdftoppm") || !testing::HaveTool("/usr/bin/convert"))
    GTEST_SKIP() << "poppler-utils and ImageMagick are needed to look at the page";
  int code = 0;
  testing::Shell("pdftoppm -r 18 '" + dir / "phone.pdf" + "' > '" + dir / "page.ppm" + "'", &code);
  ASSERT_EQ(code, 0);
  testing::Shell("/usr/bin/convert '" + path + "' -auto-orient -resize 189x252! '" + dir / "ref.ppm" + "'",
                 &code);
  ASSERT_EQ(code, 0);
  const Raster page = fixtures::ReadPPM(ReadBytes(dir / "page.ppm")),
               ref = fixtures::ReadPPM(ReadBytes(dir / "ref.ppm"));
  ASSERT_EQ(page.width, 189);
  ASSERT_EQ(page.height, 252);
  EXPECT_LT(fixtures::CompareColours(page, ref).mean, 3);
  EXPECT_GT(fixtures::CompareColours(page, ToStraightRGBA(Orient(ToRGBA(ref), 3))).mean, 10);

  // On A4 the page is portrait as shown: stored landscape, turned a quarter.
  r = img2pdf({path, "--page", "a4", "-o", dir / "a4.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadBytes(dir / "a4.pdf").find("/MediaBox [0 0 841.89 595.28] /Rotate 90 "), std::string::npos);
  testing::Shell("pdftoppm -r 18 '" + dir / "a4.pdf" + "' > '" + dir / "a4.ppm" + "'", &code);
  ASSERT_EQ(code, 0);
  const Raster a4 = fixtures::ReadPPM(ReadBytes(dir / "a4.ppm"));
  ASSERT_NEAR(a4.width, 149, 1);  // 595.28 points at 18 dpi
  ASSERT_NEAR(a4.height, 210, 1);
  // The stored top-left corner is dark; turned clockwise it lies at the top right of the picture.
  auto at = [&](int x, int y) { return int(a4.Row(y)[4 * x]); };
  EXPECT_LT(at(125, 20), 60);
  EXPECT_GT(at(25, 20), 60);
  EXPECT_GT(at(125, 190), 60);
}

TEST(PdfFidelity, MirroredOrientationsMirrorTheContent) {
  TempDir dir;
  const std::string stored = phonePhoto(64, 48);
  struct Case {
    int orientation;
    const char* page;
  } cases[] = {
      {2, "/MediaBox [0 0 64 48] /Contents"},
      {4, "/MediaBox [0 0 64 48] /Rotate 180 /Contents"},
      {5, "/MediaBox [0 0 64 48] /Rotate 270 /Contents"},
      {7, "/MediaBox [0 0 64 48] /Rotate 90 /Contents"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("m.jpg", fixtures::JpegWithOrientation(stored, c.orientation));
    auto r = img2pdf({path, "-o", dir / "m.pdf", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string pdf = ReadBytes(dir / "m.pdf");
    EXPECT_NE(pdf.find(c.page), std::string::npos) << c.orientation;
    EXPECT_NE(pdf.find("q -64 0 0 48 64 0 cm /Im0 Do Q"), std::string::npos) << c.orientation;
  }
}

// A white A4 page scanned at 300 dpi with a little text-like grey, as PNG with pHYs.
std::string a4ScanPNG() {
  Raster page = Raster::Make(RasterKind::kGrey8, 2480, 3508);
  std::fill(page.pix.begin(), page.pix.end(), uint8_t{255});
  for (int y = 300; y < 3200; y += 40)
    for (int x = 250; x < 2200; x++) page.Row(y)[x] = uint8_t(x % 7 ? 40 : 255);
  return PngInsertAfterIHDR(fixtures::Png(page), PngChunk("pHYs", PhysData({300, 300})));
}

TEST(PdfFidelity, PageSizeComesFromTheStatedResolution) {
  TempDir dir;
  const std::string png = dir.Write("scan.png", a4ScanPNG());
  const std::string jpg = dir.Write(
      "scan.jpg",
      WithJFIF(fixtures::LibJpeg({.width = 2480, .height = 3508, .components = 1},
                                 [](int x, int y, int) { return uint8_t(y % 40 || x % 7 == 0 ? 255 : 40); }),
               {300, 300}));
  for (const std::string& in : {png, jpg}) {
    SCOPED_TRACE(in);
    auto r = img2pdf({in, "-o", dir / "scan.pdf", "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string pdf = ReadBytes(dir / "scan.pdf");
    EXPECT_EQ(mediaBox(pdf), "595.2 841.92");
    EXPECT_NE(pdf.find("q 595.2 0 0 841.92 0 0 cm /Im0 Do Q"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 2480 /Height 3508 "), std::string::npos);  // every pixel kept
    if (testing::HaveTool("pdfinfo")) {
      std::string info = testing::Shell("pdfinfo '" + dir / "scan.pdf" + "'");
      EXPECT_NE(info.find("595.2 x 841.92 pts (A4)"), std::string::npos) << info;
    }
  }
  // On an A4 page the scan fills the box inside the margin, as any picture does.
  auto r = img2pdf({png, "--page", "a4", "--margin", "0", "-o", dir / "a4.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(mediaBox(ReadBytes(dir / "a4.pdf")), "595.28 841.89");
  // One point a pixel when the file states nothing, or 72 dpi.
  Raster small = fixtures::Gradient(30, 20);
  r = img2pdf({dir.Write("plain.png", fixtures::Png(small)), "-o", dir / "plain.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(mediaBox(ReadBytes(dir / "plain.pdf")), "30 20");
  // A turned JPEG with a different resolution across and down: the sides follow the turn.
  std::string wide = fixtures::Jpeg(small);
  wide = wide.substr(0, 2) + std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x90\x00\x48\x00\x00", 18) +
         MinimalExif(6) + wide.substr(2);
  r = img2pdf({dir.Write("wide.jpg", wide), "-o", dir / "wide.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pdf = ReadBytes(dir / "wide.pdf");
  EXPECT_NE(pdf.find("/MediaBox [0 0 15 20] /Rotate 90 "), std::string::npos) << pdf.substr(0, 300);
}

TEST(PdfFidelity, PngGoesInLosslesslyUnlessAQualityIsGiven) {
  TempDir dir;
  const std::string photo = dir.Write("photo.png", fixtures::Png(fixtures::Noise(200, 150)));
  auto r = img2pdf({photo, "-o", dir / "a.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadBytes(dir / "a.pdf").find("/Filter /FlateDecode"), std::string::npos);
  r = img2pdf({photo, "-q", "70", "-o", dir / "b.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(ReadBytes(dir / "b.pdf").find("/Filter /DCTDecode"), std::string::npos);
  // Other photos are still encoded as JPEG, at the quality asked for.
  const std::string tif = dir.Write("photo.tif", fixtures::Tiff(fixtures::Noise(200, 150)));
  r = img2pdf({tif, "-o", dir / "c.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string c = ReadBytes(dir / "c.pdf");
  EXPECT_NE(c.find("/Filter /DCTDecode"), std::string::npos);
  r = img2pdf({tif, "-q", "30", "-o", dir / "d.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_LT(ReadBytes(dir / "d.pdf").size(), c.size() / 2);
  r = img2pdf({tif, "-q", "0", "-o", dir / "e.pdf"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "brindle: --quality must be between 1 and 100\n");
}

}  // namespace
}  // namespace brindle::images
