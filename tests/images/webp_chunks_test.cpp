#include "images/webp_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/strip.h"

namespace brindle::images {
namespace {

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string chunk(const std::string& type, const std::string& data) {
  return type + le32(uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
std::string riff(const std::string& body) { return "RIFF" + le32(uint32_t(body.size() + 4)) + "WEBP" + body; }

// VP8X flags: ICC, alpha, EXIF and XMP set; a 64 x 48 canvas.
std::string vp8x(uint8_t flags) {
  return chunk("VP8X", std::string{char(flags), 0, 0, 0, 63, 0, 0, 47, 0, 0});
}
const std::string kFrame = chunk("VP8L", std::string("\x2F\x3F\xC0\x0B\x00picture!", 13));  // odd length

TEST(WebpChunksTest, CleaningKeepsThePictureAndFixesFlagsAndSize) {
  const std::string icc = chunk("ICCP", "profile");
  const std::string alpha = chunk("ALPH", "alpha");
  const std::string file = riff(vp8x(0x3C) + icc + alpha + kFrame + chunk("EXIF", "MM\0*GPS") +
                                chunk("XMP ", "<GPSLatitude/>") + chunk("ABCD", "private")) +
                           "trailer";
  auto layout = WebpChunks(file);
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->chunks.size(), 7u);
  EXPECT_EQ(layout->riffEnd, int64_t(file.size() - 7));
  EXPECT_TRUE(HasWebpPicture(*layout));

  const std::string clean = CleanWebP(file, *layout, "");
  EXPECT_EQ(clean, riff(vp8x(0x30) + icc + alpha + kFrame));  // ICC and alpha flags stay

  const std::string oriented = CleanWebP(file, *layout, "TIFF!");
  EXPECT_EQ(oriented, riff(vp8x(0x38) + icc + alpha + kFrame + chunk("EXIF", "TIFF!")));

  auto r = InspectPhoto("x.webp", file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->found,
            (std::vector<std::string>{"Exif", "XMP", "private data",
                                      "7 B of data after the picture (motion-photo video or HDR map)"}));
  EXPECT_TRUE(r->gpsInXMP);
}

TEST(WebpChunksTest, SimpleFilesAndMissingPadding) {
  // The simple format has nowhere to keep an orientation: nothing is added.
  const std::string simple = riff(kFrame);
  auto layout = WebpChunks(simple);
  ASSERT_TRUE(layout);
  EXPECT_EQ(CleanWebP(simple, *layout, "TIFF"), simple);
  auto r = InspectPhoto("x.webp", simple);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->found.empty());

  // A last chunk of odd length without its padding byte is read; the copy has the byte.
  const std::string unpadded = riff(kFrame.substr(0, kFrame.size() - 1));
  auto u = WebpChunks(unpadded);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(CleanWebP(unpadded, *u, ""), simple);
}

TEST(WebpChunksTest, DamagedFilesAreRefused) {
  struct Case {
    std::string name, bytes, message;
  };
  std::string longRiff = riff(kFrame);
  longRiff.replace(4, 4, le32(1000));
  std::string longChunk = riff(kFrame);
  longChunk.replace(16, 4, le32(1000));
  std::string many;
  for (int i = 0; i < (1 << 20) + 1; i++) many += chunk("JUNK", "");
  const Case cases[] = {
      {"riff size past the end", longRiff, "WebP data is cut short"},
      {"chunk size past the end", longChunk, "WebP data is cut short"},
      {"half a chunk header", riff(kFrame + "VP8"), "WebP data is cut short"},
      {"not webp", "RIFF" + le32(4) + "WAVE", "not a WebP file"},
      {"many chunks", riff(many), "WebP has more than 1048576 chunks"},
  };
  for (const Case& c : cases) {
    auto r = WebpChunks(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace brindle::images
