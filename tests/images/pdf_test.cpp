#include "images/pdf.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "image_fixtures.h"
#include "images/commands.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"
#include "images/png_encode.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::TempDir;

cli::Captured img2pdf(const std::vector<std::string>& args) { return testing::Run(kImagesToPDF, args); }

struct JpegOptions {
  int width = 64;
  int height = 48;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  bool progressive = false;
  bool arithmetic = false;
  bool noisy = true;  // grain everywhere, so a decoded copy looks like a photo; else flat bands
};

// A JPEG from libjpeg. CMYK files carry libjpeg's Adobe marker, as Adobe software writes them.
std::string makeJPEG(const JpegOptions& o) {
  uint32_t seed = 12345;
  return fixtures::LibJpeg({.width = o.width,
                            .height = o.height,
                            .components = o.components,
                            .progressive = o.progressive,
                            .arithmetic = o.arithmetic},
                           [&](int x, int y, int k) {
                             seed = seed * 1103515245 + 12345;
                             return o.noisy ? uint8_t(seed >> 16) : uint8_t((x / 16) * 60 + k * 20);
                           });
}

// High byte first, the order of JPEG length fields: 258 becomes the bytes 1 and 2.
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
// The length field counts its own two bytes but not the marker, so an empty payload gives FF,
// marker, 00, 02. A payload may have at most 65533 bytes, or the 16-bit length wraps.
std::string app(uint8_t marker, const std::string& payload) {
  return std::string{char(0xFF), char(marker)} + be16(uint16_t(payload.size() + 2)) + payload;
}
// The Exif segment goes in behind the first two bytes, because the start marker FF D8 has to stay
// at the front of the file.
std::string withOrientation(const std::string& jpeg, int o) {
  return jpeg.substr(0, 2) + MinimalExif(o) + jpeg.substr(2);
}

// Pixels are stored row after row without padding, four bytes each: in a picture 6 wide, pixel (2,
// 1) starts at byte (1 * 6 + 2) * 4 = 32. px is called once for each pixel, from the top left.
std::string rgbaPNG(int w, int h, const std::function<Colour(int, int)>& px) {
  std::vector<uint8_t> data(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      Colour c = px(x, y);
      std::copy(c.begin(), c.end(), data.begin() + (size_t(y) * w + x) * 4);
    }
  }
  PngPixels p;
  p.width = w;
  p.height = h;
  p.color = PngColor::kRGBA;
  // This refers to the bytes in data, so data must stay alive and unchanged until EncodePNGPixels
  // has returned.
  p.data = data.data();
  p.stride = size_t(w) * 4;
  auto png = EncodePNGPixels(p);
  EXPECT_TRUE(png);
  return *png;
}

// Every cross-reference entry must point at its object's header; returns the table's entries.
std::vector<int64_t> checkXref(const std::string& pdf) {
  std::smatch m;
  // As a PDF reader does, this starts at the end of the file: the number after startxref is the
  // byte offset of the table.
  EXPECT_TRUE(std::regex_search(pdf, m, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
  const size_t at = std::stoul(m[1]);
  EXPECT_EQ(pdf.compare(at, 5, "xref\n"), 0);
  const size_t nl = pdf.find('\n', at + 5);
  // Seven bytes, "xref\n0 ", come before the count. The count includes entry 0, so "0 7" covers
  // objects 1 to 6 and the loop below stops before 7.
  const int count = std::stoi(pdf.substr(at + 7, nl - at - 7));
  size_t pos = nl + 1;
  // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, a letter, a space and
  // a newline. Readers jump to an entry by multiplying, so one missing byte would shift all later
  // ones. Entry 0 is the head of the free list, with generation 65535.
  EXPECT_EQ(pdf.substr(pos, 20), "0000000000 65535 f \n");
  std::vector<int64_t> offsets;
  for (int obj = 1; obj < count; obj++) {
    pos += 20;
    const std::string entry = pdf.substr(pos, 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n");
    const int64_t off = std::stoll(entry.substr(0, 10));
    // The header is built from the loop's number, so two exchanged offsets fail here even though
    // both lead to real objects.
    const std::string header = std::to_string(obj) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(size_t(off), header.size(), header), 0) << obj;
    offsets.push_back(off);
  }
  // pos still stands on the last entry, so the table must end 20 bytes further on. A count that is
  // too small would find another entry here.
  EXPECT_EQ(pdf.compare(pos + 20, 8, "trailer\n"), 0);
  return offsets;
}

// Second opinion from outside tools; a tool that is not installed is skipped without a failure.
// The path is put between single quotes for the shell, so it must not contain one itself.
void checkWithTools(const std::string& path, int pages) {
  if (testing::HaveTool("qpdf")) {
    // Starting at -1 keeps the variable from passing as success before Shell has set it.
    int code = -1;
    const std::string out = testing::Shell("qpdf --check '" + path + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  }
  if (testing::HaveTool("pdftoppm")) {
    // pdftoppm writes one picture per page into a folder of its own, so the number of files there
    // is the number of pages it could draw.
    TempDir out;
    int code = -1;
    const std::string log =
        testing::Shell("pdftoppm -r 10 -png '" + path + "' '" + out / "p" + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << log;
    // A warning counts as a failure too: 2>&1 brings the error stream into the log, and the log
    // has to be empty even when the exit code is 0.
    EXPECT_TRUE(log.empty()) << log;
    EXPECT_EQ(int(out.List().size()), pages);
  }
}

// The stream of the image object of page i (0-based).
std::string imageObject(const std::string& pdf, int page, std::string* dict = nullptr) {
  // The picture is the third of its page's objects: page 0 has it in object 6, page 2 in object
  // 12.
  const std::string header = std::to_string(3 * page + 6) + " 0 obj\n";
  const size_t start = pdf.find(header);
  EXPECT_NE(start, std::string::npos);
  const size_t s = pdf.find(">>\nstream\n", start);
  // The dictionary handed back starts behind the object header and ends with its closing ">>",
  // hence s + 2.
  if (dict) *dict = pdf.substr(start + header.size(), s + 2 - start - header.size());
  std::smatch m;
  const std::string d = pdf.substr(start, s - start);
  // The size is read from the dictionary. Searching for "endstream" could stop too early, as
  // compressed data may contain any bytes.
  EXPECT_TRUE(std::regex_search(d, m, std::regex("/Length (\\d+) ")));
  // Ten is the length of ">>\nstream\n", which brings s to the first byte of the data.
  return pdf.substr(s + 10, std::stoul(m[1]));
}

// Unpacks into a fixed buffer of 1 MiB, which is ample for the small pictures here. uncompress
// takes the room available in len and puts the real size there; a larger result would return an
// error and fail the check.
std::string inflate(const std::string& z) {
  std::string out(1 << 20, '\0');
  uLongf len = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(z.data()),
                       z.size()),
            Z_OK);
  out.resize(len);
  return out;
}

TEST(PdfTest, NumFormatting) {
  struct Case {
    double v;
    const char* want;
  };
  // Two decimals at most, with trailing zeros and a bare point removed. -0.001 must come out as 0
  // and not as -0. The double nearest to 0.005 lies slightly above it, so it rounds up to 0.01.
  for (Case c : {Case{612, "612"}, Case{595.28, "595.28"}, Case{14.50, "14.5"}, Case{0, "0"},
                 Case{-0.001, "0"}, Case{0.004, "0"}, Case{0.005, "0.01"}, Case{-2.5, "-2.5"},
                 Case{100.00000000000001, "100"}, Case{28.346456692913385, "28.35"}}) {
    EXPECT_EQ(Num(c.v), c.want) << c.v;
  }
}

TEST(PdfTest, LayoutTable) {
  // Ten millimetres in points, at 72 points to an inch of 25.4 mm: about 28.35.
  const double m = 72 * 10 / 25.4;
  // Margins leave 538.59 x 785.20 points. The factors would be 1.795 for the width and 1.963 for
  // the height; the smaller one wins and makes the picture 538.59 x 718.12. The spare height is
  // shared evenly: (841.89 - 718.12) / 2 = 61.89.
  PageLayout a4 = Layout("a4", 300, 400, m);
  EXPECT_EQ(Num(a4.pageWidth) + " " + Num(a4.pageHeight), "595.28 841.89");
  EXPECT_EQ(Num(a4.width) + " " + Num(a4.height) + " " + Num(a4.x) + " " + Num(a4.y),
            "538.59 718.12 28.35 61.89");
  // A picture wider than tall turns the page, so 612 x 792 becomes 792 x 612. The width limits
  // here: 735.31 * 3 / 4 = 551.48, which leaves 30.26 above and below.
  PageLayout letter = Layout("letter", 400, 300, m);
  EXPECT_EQ(Num(letter.pageWidth) + " " + Num(letter.pageHeight), "792 612");
  EXPECT_EQ(Num(letter.width) + " " + Num(letter.height) + " " + Num(letter.x) + " " + Num(letter.y),
            "735.31 551.48 28.35 30.26");
  // One pixel is one point on a fit page, and the page grows around the picture by a margin on
  // both sides: 400 + 2 * 28.35 = 456.69.
  PageLayout fit = Layout("fit", 400, 300, m);  // fit never turns the page
  EXPECT_EQ(Num(fit.pageWidth) + " " + Num(fit.pageHeight), "456.69 356.69");
  EXPECT_EQ(Num(fit.width) + " " + Num(fit.x), "400 28.35");
  // The factor may exceed 1: ten pixels grow to the short side of the page, a factor of 59.528.
  PageLayout up = Layout("a4", 10, 10, 0);  // small pictures are scaled up
  EXPECT_NEAR(up.width, 595.28, 1e-9);
}

// Builds the expected PDF piece by piece and compares the whole file, so a change in any byte of
// the layout shows up here. Objects lie in the file in the order 4, 5, 6, 1, 2, 3, while the table
// lists them by number.
TEST(PdfTest, OneJPEGIsPassedThroughInAnExactLayout) {
  TempDir dir;
  const std::string base = makeJPEG({});
  // Metadata and a trailer around the picture; none of it may reach the PDF.
  const std::string file =
      base.substr(0, 2) + app(0xE1, std::string("Exif\0\0junk", 10)) + base.substr(2) + "TRAILER";
  const std::string path = dir.Write("a.jpg", file);
  auto r = img2pdf({path, "-o", dir / "out.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pdf = testing::ReadBytes(dir / "out.pdf");
  EXPECT_EQ(r.out, "\u2713 " + dir / "out.pdf" + "  1 page, " + cli::FormatSize(int64_t(pdf.size())) + "\n");

  const std::string data = base;  // CleanJPEG of a libjpeg file with the EXIF APP1 removed
  // The second line is a comment of four bytes above 127, the customary sign that tells other
  // programs the file is binary.
  std::string want = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // Indexed by object number; entry 0 stays unused. Each offset is noted just before its object is
  // appended, so the order of these statements matters.
  std::vector<int64_t> off(7);
  off[4] = int64_t(want.size());
  want +=
      "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 48] /Contents 5 0 R /Resources << "
      "/XObject << /Im0 6 0 R >> >> >>\nendobj\n";
  off[5] = int64_t(want.size());
  // The length 29 covers the 28 characters of the drawing commands and the newline behind them.
  // The matrix stretches the picture, which PDF draws in a square of 1 x 1, to 64 x 48 points.
  want += "5 0 obj\n<< /Length 29 >>\nstream\nq 64 0 0 48 0 0 cm /Im0 Do Q\nendstream\nendobj\n";
  off[6] = int64_t(want.size());
  // Unlike the drawing commands, the picture's length leaves out the newline before endstream: it
  // counts exactly the JPEG's bytes.
  want +=
      "6 0 obj\n<< /Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
      std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  off[1] = int64_t(want.size());
  want += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  off[2] = int64_t(want.size());
  want += "2 0 obj\n<< /Type /Pages /Count 1 /Kids [4 0 R] >>\nendobj\n";
  off[3] = int64_t(want.size());
  ASSERT_EQ(pdf.compare(off[3], 8, "3 0 obj\n"), 0);
  // The info object is checked at its start alone, its first 27 characters, and is then copied
  // from the PDF itself. The rest of the producer text may therefore change without breaking this
  // test. Seven is the length of "endobj\n".
  const size_t infoEnd = pdf.find("endobj\n", size_t(off[3])) + 7;
  EXPECT_EQ(pdf.substr(size_t(off[3]), 27), "3 0 obj\n<< /Producer (brind");
  want += pdf.substr(size_t(off[3]), infoEnd - size_t(off[3]));
  const size_t xref = want.size();
  want += "xref\n0 7\n0000000000 65535 f \n";
  // Offsets are padded with zeros to ten digits to keep the entries at 20 bytes.
  for (int i = 1; i <= 6; i++) want += cli::Format("%010lld 00000 n \n", static_cast<long long>(off[i]));
  // Size is one more than the highest object number, because entry 0 counts too.
  want += "trailer\n<< /Size 7 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(pdf, want);
  checkXref(pdf);
  checkWithTools(dir / "out.pdf", 1);
}

TEST(PdfTest, ScanBytesSurviveAndPagesKeepArgumentOrder) {
  TempDir dir;
  // The names run c, a, b and the three sizes differ, so a command that sorted its arguments would
  // put the pages in a visibly different order.
  const std::string a = dir.Write("c.jpg", makeJPEG({.width = 30, .height = 20, .progressive = true}));
  const std::string b = dir.Write("a.png", rgbaPNG(40, 10, [](int x, int y) {
                                    return Colour{uint8_t(x * 6), 0, 0, 255};
                                  }));
  const std::string c = dir.Write("b.jpg", makeJPEG({.width = 8, .height = 64, .components = 1}));
  auto r = img2pdf({a, b, c, "-o", dir / "three.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  3 pages, "), std::string::npos) << r.out;
  const std::string pdf = testing::ReadBytes(dir / "three.pdf");
  EXPECT_NE(pdf.find("/Count 3 /Kids [4 0 R 7 0 R 10 0 R]"), std::string::npos);
  // Three shared objects and three for each of the three pages make 12, and entry 0 brings the
  // size to 13.
  EXPECT_NE(pdf.find("/Size 13 "), std::string::npos);
  EXPECT_EQ(checkXref(pdf).size(), 12u);
  const std::regex box("/MediaBox \\[0 0 (\\d+) (\\d+)\\]");
  std::vector<std::string> boxes;
  // Matches come in file order. Pages are written one after the other, so this is also their order
  // in the document.
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator(); ++it) {
    boxes.push_back((*it)[1].str() + "x" + (*it)[2].str());
  }
  EXPECT_EQ(boxes, (std::vector<std::string>{"30x20", "40x10", "8x64"}));

  // Progressive and grey JPEGs go in unchanged: every scan, byte for byte.
  for (const auto& [path, page] : std::vector<std::pair<std::string, int>>{{a, 0}, {c, 2}}) {
    // The PNG on page 1 is left out, as its bytes are not copied. For the two JPEGs the stream
    // must equal the input file from the first byte to the last.
    const std::string jpeg = testing::ReadBytes(path);
    std::string dict;
    EXPECT_EQ(imageObject(pdf, page, &dict), jpeg);
    EXPECT_NE(dict.find(page == 0 ? "/DeviceRGB" : "/DeviceGray"), std::string::npos);
  }
  checkWithTools(dir / "three.pdf", 3);
}

TEST(PdfTest, CMYKFromAdobeCarriesTheDecodeArray) {
  TempDir dir;
  const std::string path = dir.Write("cmyk.jpg", makeJPEG({.components = 4}));
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(testing::ReadBytes(path), info));
  // Makes sure the input really has the Adobe marker; without it the check of the decode array
  // below would say nothing about such files.
  ASSERT_TRUE(info.adobe);
  ASSERT_EQ(img2pdf({path, "-o", dir / "c.pdf"}).code, 0);
  std::string dict;
  imageObject(testing::ReadBytes(dir / "c.pdf"), 0, &dict);
  // JPEGs with this marker store CMYK inverted, 255 meaning no ink. The pairs "1 0" turn each of
  // the four channels round; without them the page would appear as a negative.
  EXPECT_NE(dict.find("/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode "
                      "/Decode [1 0 1 0 1 0 1 0] /Length "),
            std::string::npos)
      << dict;
  checkWithTools(dir / "c.pdf", 1);
}

TEST(PdfTest, PicturesThatCannotPassThroughAreDecoded) {
  TempDir dir;
  // Orientation 6 needs only a turn: the data go in unchanged and the page turns a quarter.
  const std::string stored = makeJPEG({.width = 64, .height = 48});
  const std::string turned = dir.Write("turned.jpg", withOrientation(stored, 6));
  // Arithmetic coding (SOF9) is not passed through.
  const std::string arith = dir.Write("arith.jpg", makeJPEG({.arithmetic = true}));
  // A picture of flat bands goes in losslessly even as a JPEG input.
  const std::string flat = dir.Write("flat.jpg", makeJPEG({.arithmetic = true, .noisy = false}));
  auto r = img2pdf({turned, arith, flat, "-o", dir / "d.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pdf = testing::ReadBytes(dir / "d.pdf");
  std::string d0, d1, d2;
  const std::string s0 = imageObject(pdf, 0, &d0);
  imageObject(pdf, 1, &d1);
  imageObject(pdf, 2, &d2);
  EXPECT_NE(
      d0.find("/Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length"),
      std::string::npos)
      << d0;
  EXPECT_EQ(s0, stored);
  EXPECT_NE(pdf.find("/MediaBox [0 0 64 48] /Rotate 90 /Contents 5 0 R"), std::string::npos);
  EXPECT_NE(d1.find("/Filter /DCTDecode"), std::string::npos) << d1;
  EXPECT_NE(d2.find("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 "
                    "/Columns 64 >> /Length"),
            std::string::npos)
      << d2;
  checkWithTools(dir / "d.pdf", 3);
}

TEST(PdfTest, TransparentLogoGoesOnWhiteWithTheUpPredictor) {
  TempDir dir;
  // Left half transparent, right half opaque blue; a half-transparent black pixel in the corner.
  const std::string path = dir.Write("logo.png", rgbaPNG(6, 3, [](int x, int y) {
                                       // The corner has to be asked for first, because x = 0 also
                                       // belongs to the transparent half below.
                                       if (x == 0 && y == 2) return Colour{0, 0, 0, 128};
                                       // The transparent pixels hide a strong red. If the alpha
                                       // were just dropped, red would appear where white is
                                       // expected.
                                       return x < 3 ? Colour{255, 0, 0, 0} : Colour{0, 0, 255, 255};
                                     }));
  ASSERT_EQ(img2pdf({path, "-o", dir / "l.pdf"}).code, 0);
  const std::string pdf = testing::ReadBytes(dir / "l.pdf");
  std::string dict;
  const std::string rows = inflate(imageObject(pdf, 0, &dict));
  EXPECT_NE(dict.find("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << "
                      "/Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 6 >> /Length"),
            std::string::npos)
      << dict;
  // Each row is one filter byte and 6 * 3 colour bytes, 19 in all.
  ASSERT_EQ(rows.size(), 3u * 19);
  // The row above the first one counts as zeros, so the first row is stored as its own values.
  std::vector<uint8_t> px(3 * 18), above(18, 0);
  for (int y = 0; y < 3; y++) {
    // Filter type 2 is Up: each byte holds the difference to the byte above it.
    EXPECT_EQ(rows[size_t(y) * 19], 2);
    for (int i = 0; i < 18; i++) {
      // Adding modulo 256 undoes the filter. In the first column the rows hold 255, 255 and 127,
      // stored as 255, 0 and 128; the last gives 255 + 128 = 383, which wraps to 127.
      above[i] = uint8_t(above[i] + uint8_t(rows[size_t(y) * 19 + 1 + i]));
      px[size_t(y) * 18 + i] = above[i];
    }
  }
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 3), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + 9, px.begin() + 12), (std::vector<uint8_t>{0, 0, 255}));
  // Index 36 is the first byte of the third row, the half-transparent corner: 255 - 128 = 127,
  // with one step allowed for rounding.
  EXPECT_NEAR(px[36], 127, 1);  // half-transparent black on white: mid grey
  checkWithTools(dir / "l.pdf", 1);
}

TEST(PdfTest, GreyPNGIsDeviceGray) {
  TempDir dir;
  std::vector<uint8_t> grey(20 * 10);
  // Values run from 0 to 199, so with rows of 20 each pixel is exactly 20 above the one over it.
  for (size_t i = 0; i < grey.size(); i++) grey[i] = uint8_t(i);
  const std::string path = dir.Write("g.png", *EncodeGreyPNG(20, 10, grey));
  ASSERT_EQ(img2pdf({path, "-o", dir / "g.pdf"}).code, 0);
  std::string dict;
  const std::string rows = inflate(imageObject(testing::ReadBytes(dir / "g.pdf"), 0, &dict));
  EXPECT_NE(dict.find("/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 "
                      "/Colors 1 /BitsPerComponent 8 /Columns 20 >> "),
            std::string::npos)
      << dict;
  ASSERT_EQ(rows.size(), 10u * 21);
  // rows[0] is the filter byte, so rows[2] is the second pixel.
  EXPECT_EQ(uint8_t(rows[2]), 1);    // first row: the values themselves
  // Rows take 21 bytes, so rows[21] is the second filter byte and rows[22] the first difference,
  // 20 - 0.
  EXPECT_EQ(uint8_t(rows[22]), 20);  // second row: the difference to the row above
}

TEST(PdfTest, HostileInputsCostLittle) {
  TempDir dir;
  // Ten thousand empty comment segments: passed through, comments and all.
  const std::string base = makeJPEG({});
  std::string many;
  // Each segment is the four bytes FF FE 00 02, so this adds 40000 bytes that a reader has to step
  // through.
  for (int i = 0; i < 10000; i++) many += app(0xFE, "");
  const std::string jpeg = base.substr(0, 2) + many + base.substr(2);
  const std::string a = dir.Write("many.jpg", jpeg);
  // A PNG whose colour profile inflates past 16 MiB: the profile is dropped, the picture kept.
  std::string zeros(20 << 20, '\0');
  // compressBound gives room for the worst case, and compress2 then sets len to the bytes really
  // used. Level 1 is enough for zeros and keeps the test quick.
  uLongf len = compressBound(uLong(zeros.size()));
  std::string bomb(len, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(bomb.data()), &len,
                      reinterpret_cast<const Bytef*>(zeros.data()), uLong(zeros.size()), 1),
            Z_OK);
  bomb.resize(len);
  const std::string png = rgbaPNG(4, 4, [](int x, int y) { return Colour{uint8_t(x * 60), 0, 0, 255}; });
  // The profile chunk starts with a name, its closing zero and a zero for the compression method,
  // 13 bytes in all. The explicit length keeps both zeros in the string.
  const std::string b = dir.Write(
      "bomb.png", PngInsertAfterIHDR(png, PngChunk("iCCP", std::string("ICC Profile\0\0", 13) + bomb)));
  auto r = img2pdf({a, b, "-o", dir / "h.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pdf = testing::ReadBytes(dir / "h.pdf");
  EXPECT_EQ(imageObject(pdf, 0), jpeg);
  checkWithTools(dir / "h.pdf", 2);
}

// JPEGs that no decoder would take are not copied into a PDF as they are: without a scan, or
// beyond the pixel limit, they go to the decoder, which reports them.
TEST(PdfTest, JPEGsWithoutPictureDataAreNotPassedThrough) {
  TempDir dir;
  // 23 bytes: start, a frame of 65535 x 65535 with one component, end; no scan at all.
  const std::string frame = std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\xFF\xFF\xFF\xFF\x01\x01\x11\x00", 15);
  // Fifteen bytes of frame, two of end marker and six zeros behind it make 23.
  const std::string tiny = dir.Write("huge.jpg", frame + "\xFF\xD9\x00\x00\x00\x00\x00\x00");
  // A real picture with its start-of-scan segment and the picture data behind it taken out.
  std::string real = makeJPEG({});
  // The first start-of-scan marker and the last end marker enclose the picture data, so joining
  // what lies outside them leaves a well-formed list of segments without a scan.
  size_t sos = real.find("\xFF\xDA");
  size_t eoi = real.rfind("\xFF\xD9");
  ASSERT_NE(sos, std::string::npos);
  const std::string noScan = dir.Write("noscan.jpg", real.substr(0, sos) + real.substr(eoi));
  const std::string good = dir.Write("good.jpg", real);
  // The good picture comes first, so the failure happens on the second page; even then no PDF with
  // just the first page may remain.
  for (const std::string& bad : {tiny, noScan}) {
    auto r = img2pdf({good, bad, "-o", dir / "p.pdf", "--force"});
    EXPECT_EQ(r.code, 1) << bad;
    // Searching backwards from position 0 can match only there, so this tests that the message
    // begins with the name of the bad file.
    EXPECT_EQ(r.err.rfind("brindle: " + bad + " ", 0), 0u) << r.err;
    EXPECT_FALSE(testing::FileExists(dir / "p.pdf"));
  }
  // The whole picture still goes in untouched.
  auto ok = img2pdf({good, "-o", dir / "p.pdf"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(imageObject(testing::ReadBytes(dir / "p.pdf"), 0), real);
}

TEST(PdfTest, LooksLikePhoto) {
  Raster grey = Raster::Make(RasterKind::kGrey8, 256, 256);
  // 7919 is odd, so 256 neighbouring pixels take on all 256 greys. Even the fullest use of grey
  // must not count as a photo.
  for (size_t i = 0; i < grey.pix.size(); i++) grey.pix[i] = uint8_t(i * 7919);
  EXPECT_FALSE(LooksLikePhoto(grey));
  Raster noise = Raster::Make(RasterKind::kRGB8, 200, 200);
  uint32_t seed = 1;
  // Each channel byte advances the seed by itself, so the 40000 pixels have a great many different
  // colours.
  for (auto& b : noise.pix) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
  EXPECT_TRUE(LooksLikePhoto(noise));
  Raster flat = Raster::Make(RasterKind::kRGB8, 200, 200);
  EXPECT_FALSE(LooksLikePhoto(flat));
}

TEST(PdfTest, PageSizesAndMargins) {
  TempDir dir;
  const std::string portrait = dir.Write("p.jpg", makeJPEG({.width = 300, .height = 400}));
  const std::string landscape = dir.Write("l.jpg", makeJPEG({.width = 400, .height = 300}));
  // The page name is accepted in upper case. No margin is given, yet the numbers below match the
  // 10 mm rows of LayoutTable, which makes 10 mm the default for a named page.
  auto r = img2pdf({"--page", "A4", portrait, "-o", dir / "a4.pdf"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string pdf = testing::ReadBytes(dir / "a4.pdf");
  EXPECT_NE(pdf.find("/MediaBox [0 0 595.28 841.89]"), std::string::npos);
  EXPECT_NE(pdf.find("q 538.59 0 0 718.12 28.35 61.89 cm /Im0 Do Q\n"), std::string::npos);

  ASSERT_EQ(img2pdf({"--page", "letter", landscape, "-o", dir / "letter.pdf"}).code, 0);
  pdf = testing::ReadBytes(dir / "letter.pdf");
  EXPECT_NE(pdf.find("/MediaBox [0 0 792 612]"), std::string::npos);

  // Without a margin the factor is 792 / 400 = 1.98, so the picture is 792 x 594. The 18 points
  // left over are split into 9 above and 9 below.
  ASSERT_EQ(img2pdf({"--page", "letter", "--margin", "0", landscape, "-o", dir / "m0.pdf"}).code, 0);
  EXPECT_NE(testing::ReadBytes(dir / "m0.pdf").find("q 792 0 0 594 0 9 cm"), std::string::npos);

  // Without --page the page fits the picture: 5 mm are 14.17 points, and 400 + 2 * 14.17 = 428.35.
  ASSERT_EQ(img2pdf({"--margin", "5", landscape, "-o", dir / "fit.pdf"}).code, 0);
  EXPECT_NE(testing::ReadBytes(dir / "fit.pdf").find("/MediaBox [0 0 428.35 328.35]"), std::string::npos);

  // Margins of 200 mm on both sides need 400 mm, but A4 is 210 mm wide. The value itself is valid
  // and just does not suit this page, so the exit code is 1 and not the 2 of a usage error.
  auto bad = img2pdf({"--margin", "200", "--page", "a4", portrait, "-o", dir / "none.pdf"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "brindle: --margin leaves no room on the page\n");
  EXPECT_FALSE(testing::FileExists(dir / "none.pdf"));
  // Neither the successful runs nor the failed one may leave a file with .brindle- in its name in
  // the output folder.
  for (const auto& name : dir.List()) EXPECT_EQ(name.find(".brindle-"), std::string::npos) << name;
  checkWithTools(dir / "a4.pdf", 1);
}

TEST(PdfTest, PicturesAreDrawnToThePageNotResampled) {
  // A one-pixel checkerboard on an A4 page: the page scales it when drawing, and the PDF holds
  // the picture's own pixels (resampling them would turn it grey).
  TempDir dir;
  Raster board = Raster::Make(RasterKind::kGrey8, 64, 48);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++) board.Row(y)[x] = (x + y) % 2 ? 255 : 0;
  const std::string path = dir.Write("board.png", fixtures::Png(board));
  ASSERT_EQ(img2pdf({"--page", "a4", path, "-o", dir / "b.pdf"}).code, 0);
  std::string dict;
  const std::string rows = inflate(imageObject(testing::ReadBytes(dir / "b.pdf"), 0, &dict));
  EXPECT_NE(dict.find("/Width 64 /Height 48 "), std::string::npos) << dict;
  ASSERT_EQ(rows.size(), 48u * 65);
  std::vector<uint8_t> above(64, 0);
  for (int y = 0; y < 48; y++) {
    ASSERT_EQ(rows[size_t(y) * 65], 2);  // each row the difference to the row above
    for (int x = 0; x < 64; x++) {
      above[size_t(x)] = uint8_t(above[size_t(x)] + uint8_t(rows[size_t(y) * 65 + 1 + size_t(x)]));
      ASSERT_EQ(above[size_t(x)], board.Row(y)[x]) << x << "," << y;
    }
  }
}

TEST(PdfTest, UsageErrors) {
  TempDir dir;
  const std::string p = dir.Write("p.jpg", makeJPEG({}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The order of the checks shows in the messages: -inf is reported as negative, not as infinite.
  // 1e308 is still a finite number of millimetres, but in points it would be about 2.8e308, beyond
  // the largest double of about 1.8e308.
  const std::vector<Case> cases = {
      {{}, "give at least one picture, in the order the pages should have"},
      {{"--page", "a5", p}, "--page must be fit, a4 or letter"},
      {{"--margin", "-1", p}, "--margin cannot be negative"},
      {{"--margin", "-inf", p}, "--margin cannot be negative"},
      {{"--margin", "nan", p}, "--margin must be a finite number of millimetres"},
      {{"--margin", "inf", "--page", "a4", p}, "--margin must be a finite number of millimetres"},
      {{"--margin", "1e308", p}, "--margin must be a finite number of millimetres"},
  };
  for (const auto& c : cases) {
    auto r = img2pdf(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    // Nine is the length of "brindle: " and the 1 is for the newline. The first line is compared
    // exactly; more text may follow it.
    EXPECT_EQ(r.err.substr(0, 9 + c.message.size() + 1), "brindle: " + c.message + "\n") << r.err;
  }
  // None of the rejected calls may leave a file next to the input.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"p.jpg"});
}

TEST(PdfTest, OutputRulesAndFailures) {
  TempDir dir;
  const std::string p = dir.Write("p.jpg", makeJPEG({}));
  // A folder given with a slash, or an existing folder, receives images.pdf.
  auto r = img2pdf({p, "-o", dir / "scans/"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testing::FileExists(dir / "scans/images.pdf"));
  // Now the folder exists and is named without a slash. It already holds images.pdf from the run
  // before, hence --force.
  r = img2pdf({p, "-o", dir / "scans", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\u2713 " + dir / "scans/images.pdf  1 page, ", 0), 0u) << r.out;

  // No overwriting without --force, never over an input.
  testing::WriteBytes(dir / "old.pdf", "old");
  r = img2pdf({p, "-o", dir / "old.pdf"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + dir / "old.pdf" + " already exists (use --force to replace it)\n");
  // --force does not lift this rule. The input also ends in .jpg, so the case shows too that the
  // overwrite message comes before the one about the extension.
  r = img2pdf({p, "-o", p, "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("would overwrite an input"), std::string::npos) << r.err;

  // A picture's extension on the PDF is refused before anything is written; others pass.
  r = img2pdf({p, "-o", dir / "scan.jpg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + dir / "scan.jpg" + " would hold a PDF; give it the extension .pdf\n");
  EXPECT_FALSE(testing::FileExists(dir / "scan.jpg"));
  r = img2pdf({p, "-o", dir / "scan.PDF"});
  EXPECT_EQ(r.code, 0) << r.err;

  // One bad picture abandons the whole document; the old file stays as it was.
  const std::string junk = dir.Write("junk.png", "not a picture at all");
  // --force would allow old.pdf to be replaced, so if it still reads "old" afterwards, the failure
  // came before the file was touched.
  r = img2pdf({p, junk, "-o", dir / "old.pdf", "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(junk), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadBytes(dir / "old.pdf"), "old");
  r = img2pdf({p, dir / "missing.jpg", "-o", dir / "new.pdf"});
  EXPECT_EQ(r.err, "brindle: " + dir / "missing.jpg" + ": no such file or directory\n");
  EXPECT_FALSE(testing::FileExists(dir / "new.pdf"));

  // A frame header without a height (left to a DNL marker) is not passed through as an empty page.
  std::string dnl = makeJPEG({});
  const size_t sof = dnl.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Behind the marker follow two bytes of length and one of precision, so the height is in bytes 5
  // and 6.
  dnl[sof + 5] = dnl[sof + 6] = '\0';
  r = img2pdf({dir.Write("dnl.jpg", dnl), "-o", dir / "dnl.pdf"});
  EXPECT_EQ(r.code, 1);
  // A height of 0 is a fault of the picture, so a message about the margin would send the user to
  // the wrong place.
  EXPECT_EQ(r.err.find("--margin"), std::string::npos) << r.err;
  EXPECT_FALSE(testing::FileExists(dir / "dnl.pdf"));

  // A truncated JPEG is not passed through; the decoder decides.
  const std::string whole = makeJPEG({});
  // A single full quantisation table segment takes 69 bytes, so 40 bytes end long before the scan.
  const std::string cut = dir.Write("cut.jpg", whole.substr(0, 40));
  r = img2pdf({cut, "-o", dir / "cut.pdf"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(testing::FileExists(dir / "cut.pdf"));
}

}  // namespace
}  // namespace brindle::images
