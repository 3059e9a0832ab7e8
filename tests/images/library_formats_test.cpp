// HEIC, AVIF and JPEG XL read through libheif and libjxl, on files made here by Debian's own
// encoders (heif-enc, cjxl) and checked against their own decoders (heif-convert, djxl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image_fixtures.h"
#include "images/codecs.h"
#include "images/colour.h"
#include "images/jpeg_segments.h"
#include "images/library_picture.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "picture_commands.h"
#include "support/testutil.h"

#ifndef _WIN32
#include "images/heif_library.h"
#include "images/jxl_library.h"
#include "images/picture_encode.h"
#endif

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

#ifndef _WIN32

cli::Captured run(const std::string& command, const std::vector<std::string>& args) {
  return testing::Run(kPictureCommands, command, args);
}

// Runs a tool, and fails the test with its output when it fails.
void tool(const std::string& command) {
  int code = -1;
  std::string out = testing::Shell(command + " 2>&1", &code);
  ASSERT_EQ(code, 0) << command << "\n" << out;
}

#define NEED_TOOLS(...)               \
  for (const char* t : {__VA_ARGS__}) \
    if (!testing::HaveTool(t))        \
  GTEST_SKIP() << t << " is not installed (scripts/setup --test: libheif-examples, libjxl-tools)"

// The largest difference of one 8-bit channel between two pictures of the same size.
int maxDiff(const Raster& a, const Raster& b) {
  Raster x = ToStraightRGBA(a), y = ToStraightRGBA(b);
  EXPECT_EQ(x.width, y.width);
  EXPECT_EQ(x.height, y.height);
  if (x.pix.size() != y.pix.size()) return 1000;
  int most = 0;
  for (size_t i = 0; i < x.pix.size(); i++) most = std::max(most, std::abs(int(x.pix[i]) - int(y.pix[i])));
  return most;
}

double meanDiff(const Raster& a, const Raster& b) {
  Raster x = ToStraightRGBA(a), y = ToStraightRGBA(b);
  if (x.pix.size() != y.pix.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < x.pix.size(); i++)
    if (i % 4 != 3) sum += std::abs(int(x.pix[i]) - int(y.pix[i]));
  return sum / double(x.Pixels() * 3);
}

// A smooth colourful picture, which lossy encoders keep close.
Raster vivid(int w, int h) {
  Raster r = Raster::Make(RasterKind::kRGBA8, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = r.Row(y) + 4 * x;
      double t = 6.2831853 * (x + 2 * y) / (w + 2 * h);
      p[0] = static_cast<uint8_t>(128 + 120 * std::sin(t));
      p[1] = static_cast<uint8_t>(128 + 120 * std::sin(t + 2.1));
      p[2] = static_cast<uint8_t>(128 + 120 * std::sin(t + 4.2));
      p[3] = 255;
    }
  return r;
}

Picture load(const std::string& path) {
  auto pic = Load(brindle::testing::PlainFiles(), path);
  EXPECT_TRUE(pic) << (pic ? "" : pic.error().message());
  return pic ? std::move(*pic) : Picture{};
}

// The 16-bit samples of a 16-bit RGBA raster, row after row.
uint16_t sample16(const Raster& r, size_t i) {
  return static_cast<uint16_t>(r.pix[2 * i] << 8 | r.pix[2 * i + 1]);
}

// Our decode matches the library's own tool within a small tolerance (both use the same library,
// so only rounding differs), and lossy encoding stays close to the source.
TEST(LibraryFormats, DecodeLikeTheReferenceDecoders) {
  NEED_TOOLS("heif-enc", "heif-convert", "cjxl", "djxl");
  TempDir dir;
  Raster src = vivid(64, 48);
  std::string png = dir.Write("src.png", fixtures::Png(src));
  tool("heif-enc -q 90 -o " + (dir / "a.heic") + " " + png);
  tool("heif-enc -A -q 90 -o " + (dir / "a.avif") + " " + png);
  tool("cjxl -q 90 " + png + " " + (dir / "a.jxl"));
  tool("cjxl -d 0 " + png + " " + (dir / "lossless.jxl"));
  tool("heif-convert " + (dir / "a.heic") + " " + (dir / "heic-ref.png"));
  tool("heif-convert " + (dir / "a.avif") + " " + (dir / "avif-ref.png"));
  tool("djxl " + (dir / "a.jxl") + " " + (dir / "jxl-ref.png"));
  struct Case {
    const char* file;
    const char* ref;
    PictureFormat format;
  } cases[] = {
      {"a.heic", "heic-ref.png", PictureFormat::kHEIC},
      {"a.avif", "avif-ref.png", PictureFormat::kAVIF},
      {"a.jxl", "jxl-ref.png", PictureFormat::kJXL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Picture pic = load(dir / c.file);
    Picture ref = load(dir / c.ref);
    EXPECT_EQ(pic.format, c.format);
    EXPECT_EQ(pic.img.width, 64);
    EXPECT_EQ(pic.img.height, 48);
    EXPECT_TRUE(pic.icc.empty());  // sRGB: nothing to carry
    EXPECT_LE(maxDiff(pic.img, ref.img), 2);
    EXPECT_LT(meanDiff(pic.img, src), 4);
  }
  Picture lossless = load(dir / "lossless.jxl");
  EXPECT_EQ(maxDiff(lossless.img, src), 0);
}

// Every picture command reads them: compress and convert write JPEG, resize and convert PNG,
// images-to-pdf a page each.
TEST(LibraryFormats, EveryPictureCommandReadsThem) {
  NEED_TOOLS("heif-enc", "cjxl");
  TempDir dir;
  std::string png = dir.Write("src.png", fixtures::Png(vivid(64, 48)));
  tool("heif-enc -q 90 -o " + (dir / "a.heic") + " " + png);
  tool("heif-enc -A -q 90 -o " + (dir / "b.avif") + " " + png);
  tool("cjxl -q 90 " + png + " " + (dir / "c.jxl"));
  for (const char* name : {"a.heic", "b.avif", "c.jxl"}) {
    SCOPED_TRACE(name);
    std::string in = dir / name, stem = in.substr(0, in.rfind('.'));
    Picture pic = load(in);
    auto r = run("convert-image", {in, "--to", "png"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_LE(maxDiff(load(stem + ".png").img, pic.img), 0);
    r = run("convert-image", {in, "--to", "jpg"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(ShownFormat(pic.format) + " → JPG"), std::string::npos) << r.out;
    EXPECT_LT(meanDiff(load(stem + ".jpg").img, pic.img), 5);  // JPEG's 4:2:0 on saturated hues
    r = run("resize-image", {in, "--width", "32"});
    ASSERT_EQ(r.code, 0) << r.err;
    Picture small = load(stem + "-32x24.png");
    EXPECT_EQ(small.img.width, 32);
    EXPECT_EQ(small.img.height, 24);
    r = run("compress-image", {in, "-q", "95", "--width", "40"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(load(stem + "-small.jpg").img.width, 40);
  }
  auto r = run("images-to-pdf", {dir / "a.heic", dir / "b.avif", dir / "c.jxl", "-o", dir / "all.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("3 pages"), std::string::npos) << r.out;
  if (testing::HaveTool("pdftoppm")) {
    int code = -1;
    testing::Shell("pdftoppm -r 72 -png " + (dir / "all.pdf") + " " + (dir / "page") + " 2>&1", &code);
    EXPECT_EQ(code, 0);
    Picture page = load(dir / "page-1.png");
    EXPECT_LT(meanDiff(page.img, load(dir / "a.heic").img), 6);  // re-encoded as JPEG at quality 90
  }
}

// Several workers decode at once (each library is opened once, under a lock): the same bytes as
// one at a time.
TEST(LibraryFormats, ManyAtOnceGiveTheSameFiles) {
  NEED_TOOLS("heif-enc", "cjxl");
  TempDir dir;
  std::string png = dir.Write("src.png", fixtures::Png(vivid(48, 32)));
  tool("heif-enc -o " + (dir / "a.heic") + " " + png);
  tool("heif-enc -A -o " + (dir / "a.avif") + " " + png);
  tool("cjxl " + png + " " + (dir / "a.jxl"));
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; i++)
    for (const char* ext : {"heic", "avif", "jxl"}) {
      std::string name = ext + std::to_string(i) + "." + ext;
      inputs.push_back(dir.Write(name, ReadBytes(dir / (std::string("a.") + ext))));
    }
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> args = inputs;
    for (const char* a : {"--to", "png", "--force", "--jobs", jobs, "-o"}) args.push_back(a);
    args.push_back(dir.path() + "/out" + jobs + "/");
    auto r = run("convert-image", args);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  for (int i = 0; i < 4; i++)
    for (const char* ext : {"heic", "avif", "jxl"}) {
      std::string name = ext + std::to_string(i) + ".png";
      EXPECT_EQ(ReadBytes(dir / ("out1/" + name)), ReadBytes(dir / ("out4/" + name))) << name;
    }
}

// A HEIC whose irot box turns it a quarter anticlockwise (written over the pixi property, which
// heif-enc puts last, so no other property moves) loads turned, once, as heif-convert shows it;
// an imir box mirrors it. The EXIF orientation inside a HEIC is never applied on top: the HEIF
// boxes are what count.
TEST(LibraryFormats, HEIFTransformationsAppliedOnce) {
  NEED_TOOLS("heif-enc", "heif-convert");
  TempDir dir;
  Raster src = vivid(64, 48);
  std::string png = dir.Write("src.png", fixtures::Png(src));
  tool("heif-enc -q 95 -o " + (dir / "a.heic") + " " + png);
  std::string heic = ReadBytes(dir / "a.heic");
  size_t pixi = heic.find("pixi");
  ASSERT_NE(pixi, std::string::npos);
  ASSERT_EQ(heic.substr(pixi - 4, 4), std::string("\0\0\0\x10", 4));
  Picture upright = load(dir / "a.heic");

  struct Case {
    const char* name;
    std::string box;  // 16 bytes in place of the pixi property
    int orientation;  // the same turn as an EXIF orientation
  } cases[] = {
      {"rot.heic", std::string("\0\0\0\x10irot\x01", 9) + std::string(7, '\0'), 8},
      {"rot3.heic", std::string("\0\0\0\x10irot\x03", 9) + std::string(7, '\0'), 6},
      {"mirror.heic", std::string("\0\0\0\x10imir\x01", 9) + std::string(7, '\0'), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string edited = heic;
    edited.replace(pixi - 4, 16, c.box);
    std::string path = dir.Write(c.name, edited);
    tool("heif-convert " + path + " " + path + ".png");
    Picture pic = load(path);
    Picture ref = load(path + ".png");
    EXPECT_LE(maxDiff(pic.img, ref.img), 2);
    EXPECT_EQ(maxDiff(pic.img, Orient(CopyToRGBA(upright.img), c.orientation)), 0);
  }

  // A JPEG with EXIF orientation 6 encoded by heif-enc keeps its EXIF but has no irot: it stays
  // as stored.
  if (testing::HaveTool("exiftool")) {
    std::string jpg = dir.Write("o.jpg", *EncodeJPEG(src, 95, ""));
    tool("exiftool -q -overwrite_original -Orientation#=6 " + jpg);
    tool("heif-enc -q 95 -o " + (dir / "o.heic") + " " + jpg);
    Picture pic = load(dir / "o.heic");
    EXPECT_EQ(pic.img.width, 64);
    EXPECT_EQ(pic.img.height, 48);
  }
}

// The JPEG XL orientation field is applied by libjxl, once.
TEST(LibraryFormats, JXLOrientationAppliedOnce) {
  NEED_TOOLS("cjxl", "djxl", "exiftool");
  TempDir dir;
  Raster src = vivid(64, 48);
  std::string jpg = dir.Write("o.jpg", *EncodeJPEG(src, 95, ""));
  tool("exiftool -q -overwrite_original -Orientation#=6 " + jpg);
  // Lossless JPEG recompression keeps the EXIF block, whose orientation becomes the codestream's.
  tool("cjxl " + jpg + " " + (dir / "o.jxl"));
  tool("djxl " + (dir / "o.jxl") + " " + (dir / "ref.png"));
  Picture pic = load(dir / "o.jxl");
  Picture ref = load(dir / "ref.png");
  EXPECT_EQ(pic.img.width, 48);
  EXPECT_EQ(pic.img.height, 64);
  EXPECT_LE(maxDiff(pic.img, ref.img), 2);
  EXPECT_LE(maxDiff(pic.img, load(jpg).img), 2);  // turned as our JPEG reader turns it
}

// 10-bit HEIC (heif-enc's depth for a 16-bit PNG) and 16-bit JPEG XL keep 16-bit samples, and a
// PNG made of them is 16-bit too.
TEST(LibraryFormats, DeepSamplesStaySixteenBit) {
  NEED_TOOLS("heif-enc", "heif-convert", "cjxl");
  TempDir dir;
  Raster deep = Raster::Make(RasterKind::kRGBA16, 64, 48);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++) {
      uint8_t* p = deep.Row(y) + 8 * x;
      uint16_t v[4] = {static_cast<uint16_t>(x * 1000), static_cast<uint16_t>(y * 1300),
                       static_cast<uint16_t>(30000 + x * 300), 65535};
      for (int c = 0; c < 4; c++) {
        p[2 * c] = static_cast<uint8_t>(v[c] >> 8);
        p[2 * c + 1] = static_cast<uint8_t>(v[c]);
      }
    }
  std::string png = dir.Write("deep.png", fixtures::Png(deep));
  tool("heif-enc -L -p chroma=444 --matrix_coefficients=0 -o " + (dir / "deep.heic") + " " + png);
  tool("heif-convert " + (dir / "deep.heic") + " " + (dir / "heic-ref.png"));
  tool("cjxl -d 0 " + png + " " + (dir / "deep.jxl"));
  Picture heic = load(dir / "deep.heic"), ref = load(dir / "heic-ref.png"), jxl = load(dir / "deep.jxl");
  ASSERT_EQ(heic.img.kind, RasterKind::kRGBA16);
  ASSERT_EQ(ref.img.kind, RasterKind::kRGBA16);
  ASSERT_EQ(jxl.img.kind, RasterKind::kRGBA16);
  int heicMost = 0, jxlMost = 0;
  for (size_t i = 0; i < deep.pix.size() / 2; i++) {
    heicMost = std::max(heicMost, std::abs(int(sample16(heic.img, i)) - int(sample16(ref.img, i))));
    jxlMost = std::max(jxlMost, std::abs(int(sample16(jxl.img, i)) - int(sample16(deep, i))));
  }
  EXPECT_LE(heicMost, 64);  // one 10-bit step, widened either way
  EXPECT_EQ(jxlMost, 0);
  auto r = run("convert-image", {dir / "deep.jxl", "--to", "png"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string out = ReadBytes(dir / "deep.png");
  EXPECT_EQ(static_cast<uint8_t>(out[24]), 16);  // IHDR bit depth
}

// A grey JPEG XL stays grey (8 and 16 bits); grey with transparency becomes RGBA.
TEST(LibraryFormats, GreyJXLStaysGrey) {
  NEED_TOOLS("cjxl");
  TempDir dir;
  Raster grey = Raster::Make(RasterKind::kGrey8, 40, 30);
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = static_cast<uint8_t>(i * 7);
  Raster grey16 = Raster::Make(RasterKind::kGrey16, 40, 30);
  for (size_t i = 0; i < grey16.pix.size(); i++) grey16.pix[i] = static_cast<uint8_t>(i * 13);
  tool("cjxl -d 0 " + dir.Write("g.png", fixtures::Png(grey)) + " " + (dir / "g.jxl"));
  tool("cjxl -d 0 " + dir.Write("g16.png", fixtures::Png(grey16)) + " " + (dir / "g16.jxl"));
  Picture g = load(dir / "g.jxl"), g16 = load(dir / "g16.jxl");
  EXPECT_EQ(g.img.kind, RasterKind::kGrey8);
  EXPECT_EQ(g.img.pix, grey.pix);
  EXPECT_TRUE(g.icc.empty());
  EXPECT_EQ(g16.img.kind, RasterKind::kGrey16);
  EXPECT_EQ(g16.img.pix, grey16.pix);
  Raster withAlpha = Raster::Make(RasterKind::kRGBA8, 40, 30);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      uint8_t* p = withAlpha.Row(y) + 4 * x;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 6);
      p[3] = static_cast<uint8_t>(y * 8);
    }
  tool("cjxl -d 0 " + dir.Write("ga.png", fixtures::Png(withAlpha)) + " " + (dir / "ga.jxl"));
  Picture ga = load(dir / "ga.jxl");
  EXPECT_EQ(maxDiff(ga.img, withAlpha), 0);
}

// An embedded profile travels like a JPEG's or PNG's: kept with RGB output. A lossy JPEG XL of a
// profiled picture comes out in sRGB (libjxl cannot decode into an arbitrary profile), with the
// colours the profile gave. A HEIF colour description (nclx) other than sRGB becomes a profile.
TEST(LibraryFormats, ProfilesHonoured) {
  NEED_TOOLS("heif-enc", "cjxl");
  TempDir dir;
  Raster src = vivid(64, 48);
  std::string adobe = fixtures::AdobeRGBProfile();
  std::string png = dir.Write("adobe.png", *EncodePNG(src, adobe));
  ASSERT_EQ(PngICC(ReadBytes(png)), adobe);
  tool("heif-enc -q 95 -o " + (dir / "adobe.heic") + " " + png);
  tool("cjxl -d 0 " + png + " " + (dir / "adobe.jxl"));
  tool("cjxl -q 95 " + png + " " + (dir / "lossy.jxl"));
  for (const char* name : {"adobe.heic", "adobe.jxl"}) {
    SCOPED_TRACE(name);
    Picture pic = load(dir / name);
    EXPECT_EQ(SpaceOf(pic.icc), ProfileSpace::kRGB);
    if (std::string(name) == "adobe.heic") {
      EXPECT_EQ(pic.icc, adobe);
    }
    std::string in = dir / name;
    auto r = run("convert-image", {in, "--to", "png", "-o", in + ".png"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(SpaceOf(PngICC(ReadBytes(in + ".png"))), ProfileSpace::kRGB);
  }
  Raster inSRGB = CopyToRGBA(src);
  ASSERT_TRUE(ConvertToSRGB(inSRGB, adobe));
  Picture lossy = load(dir / "lossy.jxl");
  EXPECT_TRUE(lossy.icc.empty());
  EXPECT_LT(meanDiff(lossy.img, inSRGB), 4);
  EXPECT_GT(meanDiff(lossy.img, src), 8);  // the colours were converted, not left as they were

  // Display P3 described by code points (primaries 12, sRGB curve) in the nclx colour box: a
  // profile that moves the colours as P3 does. heif-enc 1.15 writes the box but leaves its code
  // points unspecified whatever it is told, so they are set here.
  tool("heif-enc -A -q 95 -o " + (dir / "plain.avif") + " " + dir.Write("plain.png", fixtures::Png(src)));
  std::string avif = ReadBytes(dir / "plain.avif");
  size_t nclx = avif.find("colrnclx");
  ASSERT_NE(nclx, std::string::npos);
  auto described = [&](const std::string& name, char primaries, char transfer) {
    std::string edited = avif;
    edited.replace(nclx + 8, 4, std::string{'\0', primaries, '\0', transfer});
    return load(dir.Write(name, edited));
  };
  Picture p3 = described("p3.avif", 12, 13);
  ASSERT_EQ(SpaceOf(p3.icc), ProfileSpace::kRGB);
  Raster fromP3 = CopyToRGBA(p3.img);
  ASSERT_TRUE(ConvertToSRGB(fromP3, p3.icc));
  EXPECT_GT(meanDiff(fromP3, p3.img), 2);  // wider than sRGB: the colours move
  auto r = run("convert-image", {dir / "p3.avif", "--to", "jpg"});
  ASSERT_EQ(r.code, 0) << r.err;
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(ReadBytes(dir / "p3.jpg"), info));
  EXPECT_EQ(info.icc, p3.icc);
  EXPECT_TRUE(described("srgb.avif", 1, 13).icc.empty());
  EXPECT_TRUE(described("unspecified.avif", 2, 2).icc.empty());
}

// Without the library the picture is refused with the package to install; the next picture that
// needs it finds it again once it is there.
TEST(LibraryFormats, MissingLibraryNamesThePackage) {
  NEED_TOOLS("heif-enc", "cjxl");
  TempDir dir;
  std::string png = dir.Write("src.png", fixtures::Png(vivid(16, 16)));
  tool("heif-enc -o " + (dir / "a.heic") + " " + png);
  tool("heif-enc -A -o " + (dir / "a.avif") + " " + png);
  tool("cjxl " + png + " " + (dir / "a.jxl"));
  SetHeifLibraryNameForTesting("libheif-not-installed.so.1");
  SetJxlLibraryNameForTesting("libjxl-not-installed.so.0.7");
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"a.heic", "a.heic: reading HEIC needs libheif1: apt install libheif1"},
      {"a.avif", "a.avif: reading AVIF needs libheif1: apt install libheif1"},
      {"a.jxl", "a.jxl: reading JPEG XL needs libjxl0.7: apt install libjxl0.7"},
  };
  for (const auto& c : cases) {
    auto pic = LoadBytes(c.name, ReadBytes(dir / c.name));
    ASSERT_FALSE(pic);
    EXPECT_EQ(pic.error().message(), c.message);
  }
  auto r = run("convert-image", {dir / "a.heic", png, "--to", "jpg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + (dir / "a.heic") + ": reading HEIC needs libheif1: apt install libheif1\n");
  SetHeifLibraryNameForTesting("libheif.so.1");
  SetJxlLibraryNameForTesting("libjxl.so.0.7");
  EXPECT_TRUE(LoadBytes("a.heic", ReadBytes(dir / "a.heic")));
  EXPECT_TRUE(LoadBytes("a.jxl", ReadBytes(dir / "a.jxl")));
}

// The program links neither library: the loader maps libheif only for a HEIF picture and libjxl
// only for a JPEG XL one (its own trace of what it loads shows it), so other runs start as before.
TEST(LibraryFormats, TheProgramOpensEachLibraryOnlyWhenAPictureNeedsIt) {
  NEED_TOOLS("heif-enc", "cjxl");
  TempDir dir;
  std::string png = dir.Write("src.png", fixtures::Png(vivid(16, 16)));
  tool("heif-enc -o " + (dir / "a.heic") + " " + png);
  tool("cjxl " + png + " " + (dir / "a.jxl"));
  struct Case {
    const char* input;
    bool heif, jxl;
  } cases[] = {{"src.png", false, false}, {"a.heic", true, false}, {"a.jxl", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto p =
        testing::RunBinary({"convert-image", "--to", "jpg", "-o", dir / "out.jpg", "--force", dir / c.input},
                           "", "", {"LD_DEBUG=libs"});
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.err.find("libheif.so") != std::string::npos, c.heif);
    EXPECT_EQ(p.err.find("libjxl.so") != std::string::npos, c.jxl);
  }
}

// A damaged JPEG XL gives brindle's one line on standard error and nothing of libjxl's own trace.
TEST(LibraryFormats, DamagedJXLIsOneLineOnStandardError) {
  NEED_TOOLS("cjxl");
  TempDir dir;
  std::string png = dir.Write("src.png", fixtures::Png(vivid(64, 48)));
  tool("cjxl -q 80 " + png + " " + (dir / "a.jxl"));
  std::string good = ReadBytes(dir / "a.jxl");
  std::string bad = good;
  for (size_t i = 40; i < bad.size(); i += 7) bad[i] = static_cast<char>(bad[i] ^ 0x5a);
  std::string in = dir.Write("bad.jxl", bad);
  auto p = testing::RunBinary({"convert-image", "--to", "png", in});
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.err.rfind("brindle: " + in + " is damaged: jxl: ", 0), 0u) << p.err;
  EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
}

// Hostile and broken files: cut short anywhere, bytes changed, wrong brands, sizes over the
// limit. None crashes; each is refused in the loader's words.
TEST(LibraryFormats, MalformedFilesAreRefused) {
  NEED_TOOLS("heif-enc", "cjxl");
  TempDir dir;
  std::string png = dir.Write("src.png", fixtures::Png(vivid(64, 48)));
  tool("heif-enc -o " + (dir / "a.heic") + " " + png);
  tool("heif-enc -A -o " + (dir / "a.avif") + " " + png);
  tool("cjxl -q 80 " + png + " " + (dir / "a.jxl") + " 2>/dev/null");
  auto refused = [](const std::string& bytes) {
    auto pic = LoadBytes("x", bytes);
    if (pic) return std::string();
    return pic.error().message();
  };
  auto readable = [](const std::string& m) {
    return m.empty() || m.rfind("x is not a picture brindle can read", 0) == 0 ||
           m.rfind("x is damaged: ", 0) == 0 || m.rfind("x is too large to open", 0) == 0;
  };
  for (const char* name : {"a.heic", "a.avif", "a.jxl"}) {
    SCOPED_TRACE(name);
    std::string good = ReadBytes(dir / name);
    for (size_t n :
         {size_t{12}, size_t{24}, size_t{40}, good.size() / 4, good.size() / 2, good.size() - 10}) {
      std::string m = refused(good.substr(0, n));
      EXPECT_FALSE(m.empty()) << n;
      EXPECT_TRUE(readable(m)) << m;
    }
    uint32_t s = 7;
    for (int round = 0; round < 40; round++) {
      std::string bad = good;
      for (int k = 0; k < 4; k++) {
        s = s * 1664525u + 1013904223u;
        bad[12 + (s >> 8) % (bad.size() - 12)] = static_cast<char>(s >> 24);
      }
      EXPECT_TRUE(readable(refused(bad)));
    }
  }
  // Brands alone, or a brand with nothing HEIF after it.
  EXPECT_EQ(refused(std::string("\0\0\0\x14"
                                "ftypheic\0\0\0\0mif1",
                                20)),
            "x is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)");
  EXPECT_EQ(refused(std::string("\0\0\0\x0c"
                                "ftypavif",
                                12) +
                    std::string(500, 'x')),
            "x is not a picture brindle can read (JPEG, PNG, GIF, BMP, TIFF, WebP, HEIC, AVIF or JPEG XL)");
  // An MP4 brand is not a picture brand.
  EXPECT_FALSE(
      LibraryFormatOf(std::string("\0\0\0\x10"
                                  "ftypisom\0\0\0\0",
                                  16)));
  EXPECT_EQ(LibraryFormatOf(std::string("\0\0\0\x14"
                                        "ftypmif1\0\0\0\0heic",
                                        20)),
            PictureFormat::kHEIC);
  EXPECT_EQ(LibraryFormatOf(std::string("\0\0\0\x14"
                                        "ftypheic\0\0\0\0avif",
                                        20)),
            PictureFormat::kAVIF);
  EXPECT_EQ(LibraryFormatOf(std::string("\0\0\0\x10"
                                        "ftypmif1\0\0\0\0",
                                        16)),
            PictureFormat::kHEIF);
  // A compatible brand past the box's end does not count.
  EXPECT_FALSE(
      LibraryFormatOf(std::string("\0\0\0\x10"
                                  "ftypisom\0\0\0\0heic",
                                  20)));

  // The picture's size (ispe) raised past the pixel limit: refused before any decoding.
  std::string heic = ReadBytes(dir / "a.heic");
  for (size_t at = heic.find("ispe"); at != std::string::npos; at = heic.find("ispe", at + 4)) {
    heic.replace(at + 8, 8, std::string("\0\0\x4e\x20\0\0\x4e\x20", 8));  // 20000 x 20000
  }
  std::string m = refused(heic);
  EXPECT_EQ(m, "x is too large to open (20000 x 20000 pixels)");
}

#else

// The Windows program has neither library: it says so.
TEST(LibraryFormats, WindowsProgramSaysTheFormatIsUnavailable) {
  auto pic = LoadBytes("x.heic", std::string("\0\0\0\x14"
                                             "ftypheic\0\0\0\0mif1",
                                             20));
  ASSERT_FALSE(pic);
  EXPECT_EQ(pic.error().message(),
            "x.heic: reading HEIC is not available in the Windows program (it is built without libheif)");
  pic = LoadBytes("x.jxl", "\xff\x0a rest");
  ASSERT_FALSE(pic);
  EXPECT_EQ(pic.error().message(),
            "x.jxl: reading JPEG XL is not available in the Windows program (it is built without libjxl)");
}

#endif

}  // namespace
}  // namespace brindle::images
