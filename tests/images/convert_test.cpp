#include <gtest/gtest.h>

#include "cli/flags.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "image_fixtures.h"
#include "images/commands.h"
#include "images/picture.h"
#include "images/report_lines.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::FileExists;
using testing::ReadBytes;
using testing::TempDir;

cli::Captured convert(const std::vector<std::string>& args) { return testing::Run(kConvertImage, args); }

// Builds the expected line for one converted picture. It reads the size of out from disk, so call
// it after the run that wrote the file and before a later run replaces it.
std::string line(const std::string& name, size_t width, const std::string& from, const std::string& to,
                 const std::string& out) {
  return "\u2713 " + Pad(name, width) + "  " + from + " → " + to + "  " +
         cli::FormatSize(static_cast<int64_t>(ReadBytes(out).size())) + "  " + cli::BaseName(out) + "\n";
}

TEST(Convert, NamesAndFallbackNames) {
  TempDir dir;
  std::string png = dir.Write("screenshot.png", fixtures::Png(fixtures::Gradient(40, 30)));
  auto r = convert({png, "--to", "jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, line(png, png.size(), "PNG", "JPG", dir / "screenshot.jpg"));
  // The plain name exists now: the next run falls back to -converted; --force replaces instead.
  r = convert({png, "--to", "JPEG"});
  // JPEG is accepted as another spelling of jpg, so this run meets the screenshot.jpg of the first
  // one.
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(dir / "screenshot-converted.jpg"));
  // Keeps the old bytes for comparison: the forced run uses quality 20, so a real replacement must
  // differ from them.
  std::string before = ReadBytes(dir / "screenshot.jpg");
  r = convert({png, "--to", "jpg", "-q", "20", "--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  // With --force the plain name is used again, even though the -converted name exists too.
  EXPECT_EQ(r.out, line(png, png.size(), "PNG", "JPG", dir / "screenshot.jpg"));
  EXPECT_NE(ReadBytes(dir / "screenshot.jpg"), before);
  // Both names taken: the refusal for the -converted name.
  r = convert({png, "--to", "jpg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("screenshot-converted.jpg"), std::string::npos) << r.err;
  // The input itself is never the output.
  std::string jpg = dir.Write("photo.jpg", fixtures::Jpeg(fixtures::Gradient(20, 20)));
  r = convert({jpg, "--to", "jpeg"});
  ASSERT_EQ(r.code, 0) << r.err;
  // photo.jpg is the input, so the fallback name is taken at once, without --force or an earlier
  // output. The format is printed as JPG however it was spelled.
  EXPECT_EQ(r.out, line(jpg, jpg.size(), "JPG", "JPG", dir / "photo-converted.jpg"));
  // --to .PNG is png.
  r = convert({jpg, "--to", ".PNG"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(dir / "photo.png"));
  // With -o there is no second choice.
  r = convert({jpg, "--to", "png", "-o", dir / "photo.png"});
  // photo.png exists from the step before. A name given with -o is refused when taken, with no
  // fallback to -converted.
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(FileExists(dir / "photo-converted.png"));
}

TEST(Convert, TransparencyPerTarget) {
  TempDir dir;
  Raster clear = fixtures::Gradient(64, 32, true);
  std::string in = dir.Write("clear.png", fixtures::Png(clear));
  auto r = convert({in, "--to", "gif"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto gif = Load(brindle::testing::PlainFiles(), dir / "clear.gif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->img.kind, RasterKind::kPaletted);
  EXPECT_EQ(gif->img.palette[0][3], 0);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) {
      uint8_t a = clear.Row(y)[4 * x + 3], idx = gif->img.Row(y)[x];
      EXPECT_EQ(idx == 0, a < 128) << x << "," << y;
    }
  r = convert({in, "--to", "jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto jpg = Load(brindle::testing::PlainFiles(), dir / "clear.jpg");
  ASSERT_TRUE(jpg);
  Raster s = ToStraightRGBA(jpg->img);
  const uint8_t* right = s.Row(16) + 4 * 62;  // nearly transparent: white
  EXPECT_GT(right[0], 230);
  EXPECT_GT(right[2], 230);
  r = convert({in, "--to", "png", "-o", dir / "again.png"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto png = Load(brindle::testing::PlainFiles(), dir / "again.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(ToStraightRGBA(png->img).pix, clear.pix);
}

TEST(Convert, OpaqueTwoColoursGiveATwoColourGif) {
  TempDir dir;
  std::string in =
      dir.Write("two.bmp", fixtures::Bmp(fixtures::Stripes(9, 9, {{255, 0, 0, 255}, {0, 0, 255, 255}})));
  auto r = convert({in, "--to", "gif"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, line(in, in.size(), "BMP", "GIF", dir / "two.gif"));
  auto gif = Load(brindle::testing::PlainFiles(), dir / "two.gif");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->img.palette.size(), 2u);
  EXPECT_FALSE(gif->HasAlpha());
}

TEST(Convert, AnimatedGifKeepsItsFirstFrame) {
  TempDir dir;
  std::vector<Colour> colours = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  Raster first = Raster::Make(RasterKind::kPaletted, 8, 8), second = first;
  first.palette = second.palette = colours;
  std::fill(second.pix.begin(), second.pix.end(), 1);
  std::string a = fixtures::Gif(first), b = fixtures::Gif(second);
  std::string in = dir.Write("anim.gif", a.substr(0, a.size() - 1) + b.substr(6 + 7 + 6));
  auto r = convert({in, "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string plain = line(in, in.size(), "GIF", "PNG", dir / "anim.png");
  EXPECT_EQ(r.out, plain.substr(0, plain.size() - 1) + "  (first frame only)\n");
  auto png = Load(brindle::testing::PlainFiles(), dir / "anim.png");
  ASSERT_TRUE(png);
  for (size_t i = 0; i < png->img.pix.size(); i++) EXPECT_EQ(png->img.palette[png->img.pix[i]][0], 0);
}

TEST(Convert, FailuresAndUsage) {
  TempDir dir;
  std::string bad = dir.Write("notes.png", "not a picture");
  std::string good = dir.Write("good.webp", fixtures::Webp(fixtures::Gradient(10, 10)));
  auto r = convert({bad, good, "--to", "png"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.err,
      "brindle: " + bad +
          " is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)\n");
  EXPECT_EQ(r.out, line(good, bad.size(), "WEBP", "PNG", dir / "good.png"));

  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"a.png"}, "say the new format with --to jpg, --to png or --to gif"},
      {{"a.png", "--to", "bmp"}, "--to must be jpg, png or gif (not \"bmp\")"},
      {{"a.png", "--to", "."}, "--to must be jpg, png or gif (not \".\")"},
      {{"--to", "gif"}, "give at least one picture to convert"},
      {{"a.png", "--to", "gif", "-q", "101"}, "--quality must be between 1 and 100"},
  };
  for (auto& c : cases) {
    auto u = convert(c.args);
    EXPECT_EQ(u.code, 2) << c.message;
    EXPECT_EQ(u.err.rfind(std::string("brindle: ") + c.message + "\n", 0), 0u) << u.err;
  }
}

TEST(Convert, OutputNameMustFitTheFormat) {
  TempDir dir;
  std::string png = dir.Write("shot.png", fixtures::Png(fixtures::Gradient(20, 10)));
  struct Case {
    const char* to;
    const char* name;
    const char* err;  // empty when the name is fine
  };
  const Case cases[] = {
      {"jpg", "conv.png", "would hold a JPG picture; give it the extension .jpg"},
      {"png", "conv.jpeg", "would hold a PNG picture; give it the extension .png"},
      {"gif", "conv.tif", "would hold a GIF picture; give it the extension .gif"},
      {"jpg", "conv.heic", "would hold a JPG picture; give it the extension .jpg"},
      {"png", "conv.avif", "would hold a PNG picture; give it the extension .png"},
      {"png", "conv.jxl", "would hold a PNG picture; give it the extension .png"},
      {"jpg", "conv.JPEG", ""},
      {"png", "conv.PNG", ""},
      {"jpg", "conv.data", ""},
  };
  for (const Case& c : cases) {
    auto r = convert({png, "--to", c.to, "-o", dir / c.name});
    if (*c.err) {
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_EQ(r.err, "brindle: " + (dir / c.name) + " " + c.err + "\n");
      EXPECT_FALSE(FileExists(dir / c.name));
    } else {
      EXPECT_EQ(r.code, 0) << c.name << r.err;
    }
  }
  auto r = testing::Run(kCompressImage, {png, "-o", dir / "out.jpg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "brindle: " + (dir / "out.jpg") + " would hold a PNG picture; give it the extension .png\n");
  EXPECT_FALSE(FileExists(dir / "out.jpg"));
  r = testing::Run(kResizeImage, {png, "--width", "5", "-o", dir / "small.gif"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(FileExists(dir / "small.gif"));
}

}  // namespace
}  // namespace brindle::images
