#include "images/strip.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/strings.h"
#include "image_fixtures.h"
#include "images/commands.h"
#include "images/exif.h"
#include "images/jpeg_segments.h"
#include "images/picture.h"
#include "images/png_chunks.h"
#include "images/png_encode.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::TempDir;

cli::Captured strip(const std::vector<std::string>& args) { return testing::Run(kRemovePhotoLocation, args); }

// The braces pick the initializer-list constructor, so zero bytes stay in the string: be16(42) is
// the two bytes 00 2A.
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return be16(uint16_t(v >> 16)) + be16(uint16_t(v)); }

// The length field counts its own two bytes but not the marker: the payload "x" gives length 3 and
// five bytes in all. A payload may have at most 65533 bytes, or the 16-bit length wraps.
std::string seg(uint8_t marker, const std::string& payload) {
  return std::string{char(0xFF), char(marker)} + be16(uint16_t(payload.size() + 2)) + payload;
}

// A real JPEG from libjpeg: a smooth gradient, 48 x 32, three components.
std::string baseJPEG() {
  // The largest values are 47 * 5 = 235 and 31 * 7 = 217, so nothing wraps in the byte and the
  // gradient stays smooth.
  return fixtures::LibJpeg({.width = 48, .height = 32, .quality = 85}, [](int x, int y, int k) {
    return uint8_t(k == 0 ? x * 5 : k == 1 ? y * 7 : 128);
  });
}

// A big-endian TIFF block: IFD0 entries, an optional GPS directory. Values longer than four
// bytes go after their directory.
struct Entry {
  uint16_t tag, typ;
  // Counts values of the given type, not bytes; value holds them already encoded big-endian.
  uint32_t count;
  std::string value;
};
// Type 2 is ASCII, whose count includes the closing NUL: "N" has count 2 and still fits inside the
// entry.
Entry ascii(uint16_t tag, const std::string& s) { return {tag, 2, uint32_t(s.size() + 1), s + '\0'}; }
// Type 5 is a pair of 32-bit numbers, numerator first. Even one pair takes eight bytes, so the
// data is placed after the directory.
Entry rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> rs) {
  std::string v;
  for (auto [n, d] : rs) v += be32(n) + be32(d);
  return {tag, 5, uint32_t(rs.size()), v};
}
// Offsets in a TIFF block count from its start, so the caller must pass in "at" the position where
// this directory will really stand.
std::string directory(const std::vector<Entry>& es, size_t at) {
  std::string head = be16(uint16_t(es.size())), tail;
  // Where the first long value goes: past the two-byte entry count, 12 bytes per entry and the
  // four-byte link to a next directory. Five entries at offset 8 give 8 + 2 + 60 + 4 = 74.
  const size_t extra = at + 2 + 12 * es.size() + 4;
  for (const auto& e : es) {
    head += be16(e.tag) + be16(e.typ) + be32(e.count);
    if (e.value.size() <= 4) {
      // Short values sit at the left of the four-byte field: the 16-bit number 6 becomes 00 06 00
      // 00.
      head += e.value + std::string(4 - e.value.size(), '\0');
    } else {
      head += be32(uint32_t(extra + tail.size()));
      tail += e.value;
    }
  }
  // A zero link says that no further directory follows.
  return head + be32(0) + tail;
}
// The eight-byte header is the byte order mark, the number 42 and the offset 8 of IFD0, which
// follows directly. ifd0 is taken by value because the GPS pointer may be added to it.
std::string tiff(std::vector<Entry> ifd0, const std::vector<Entry>& gps = {}) {
  std::string out = "MM" + be16(42) + be32(8);
  if (!gps.empty()) {
    std::string probe = directory(ifd0, 8);  // size without the pointer entry
    // The pointer's value is stored inside its entry, so adding it lengthens the directory by
    // exactly 12 bytes. For kPhoneTiff the probe is 93 bytes and the GPS directory starts at 8 +
    // 93 + 12 = 113. The entry goes last, which keeps the tags ascending as long as the others are
    // below 34853.
    ifd0.push_back({34853, 4, 1, be32(uint32_t(8 + probe.size() + 12))});
  }
  // Built anew instead of reusing the probe, since the extra entry moves the long values and their
  // offsets by 12.
  out += directory(ifd0, 8);
  if (!gps.empty()) out += directory(gps, out.size());
  return out;
}

// The position is 51 degrees 30 minutes north and 0 degrees 7 minutes 39.6 seconds west. The
// latter is 7 / 60 + 39.6 / 3600 = 0.127667, negative for west. Tag 274 is the orientation, 6.
const std::string kPhoneTiff = tiff({ascii(271, "Canon"),
                                     ascii(272, "Canon EOS R5"),
                                     {274, 3, 1, be16(6)},
                                     ascii(306, "2023:07:14 18:22:05")},
                                    {ascii(1, "N"), rationals(2, {{51, 1}, {30, 1}, {0, 1}}), ascii(3, "W"),
                                     rationals(4, {{0, 1}, {7, 1}, {396, 10}}), rationals(6, {{35, 1}})});

const std::string kXMP = std::string(kXMPSignature) +
                         "<x:xmpmeta><rdf:Description exif:GPSLatitude=\"51,30.0N\" "
                         "exif:GPSLongitude=\"0,7.66W\"/></x:xmpmeta>";
// A Photoshop resource block holding one IPTC record: City = London.
const std::string kIPTC = std::string("Photoshop 3.0\0", 14) + "8BIM" + be16(0x0404) + be16(0) + be32(11) +
                          std::string("\x1c\x02\x5a\x00\x06", 5) + "London" + '\0';

// Splices segments right after the JFIF APP0 of a libjpeg file and appends a trailer.
std::string splice(const std::string& jpeg, const std::string& segments, const std::string& trailer = "") {
  // Start-of-image marker, APP0 marker, then the APP0 length, which includes its own two bytes.
  // The input must have APP0 as its first segment. The casts keep length bytes above 127 from
  // turning negative.
  const size_t app0End = 2 + 2 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
  return jpeg.substr(0, app0End) + segments + jpeg.substr(app0End) + trailer;
}

// A tiny well-formed ICC profile: the 128-byte header and one copyright tag.
std::string profile() {
  // The size 156 is the 128-byte header, a four-byte tag count, one 12-byte table entry and 12
  // bytes of tag data, which therefore start at 144. "acsp" has to land at offset 36.
  std::string p = be32(156) + "none" + be32(0x02100000) + "mntrRGB XYZ " + std::string(12, '\0') + "acsp";
  p.resize(128, '\0');
  return p + be32(1) + "cprt" + be32(144) + be32(12) + "text" + be32(0) + std::string("ab\0\0", 4);
}
std::string iccSeg() { return IccSegments(profile()); }

// EXIF and XMP share the marker APP1, and the MPF index and ICC profile share APP2, so the command
// must tell them apart by how the payload begins. The 5000 trailing bytes are the 4.88 KB in the
// report.
std::string phoneJPEG() {
  return splice(baseJPEG(),
                seg(0xE1, std::string(kExifHeader) + kPhoneTiff) + seg(0xE1, kXMP) + seg(0xED, kIPTC) +
                    seg(0xE2, std::string(kMPFHeader) + "MM\0*index") + iccSeg(),
                std::string(5000, 'V'));
}

// Copies the bytes of each start-of-scan segment. Equal results before and after show that the
// picture data was carried over and not encoded again.
std::vector<std::string> scans(const std::string& data) {
  std::vector<std::string> out;
  auto layout = JpegSegments(data);
  EXPECT_TRUE(layout);
  for (const Seg& s : layout->segs) {
    if (s.marker == 0xDA) out.push_back(data.substr(size_t(s.off), size_t(s.end - s.off)));
  }
  return out;
}

TEST(StripTest, CheckReportsPhoneJPEG) {
  TempDir dir;
  const std::string path = dir.Write("phone.jpg", phoneJPEG());
  auto r = strip({"--check", path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            path + "\n" +
                "  GPS          yes: 51.500000, -0.127667 (35 m altitude)\n"
                "  Camera       Canon  EOS R5\n"
                "  Taken        2023-07-14 18:22:05\n"
                "  Hidden data  Exif, XMP, IPTC, multi-picture index, 4.88 KB of data after the picture "
                "(motion-photo video or HDR map)\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"phone.jpg"});
}

TEST(StripTest, StripsPhoneJPEGKeepingPictureAndOrientation) {
  TempDir dir;
  const std::string original = phoneJPEG();
  const std::string path = dir.Write("phone.jpg", original);
  auto r = strip({path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\u2713 " + path +
                "  removed Exif, XMP, IPTC, multi-picture index, trailing data (with the GPS location)  "
                "phone-clean.jpg\n");
  const std::string clean = testing::ReadBytes(dir / "phone-clean.jpg");

  JpegInfo info;
  auto layout = ReadJPEG(clean, info);
  ASSERT_TRUE(layout);
  EXPECT_EQ(info.orientation, 6);
  EXPECT_EQ(info.icc, profile());
  EXPECT_FALSE(info.xmp);
  EXPECT_FALSE(info.iptc);
  ASSERT_TRUE(info.exif);
  EXPECT_EQ(*info.exif, MinimalExif(6).substr(10));
  int app1 = 0;
  for (const Seg& s : layout->segs) {
    if (s.marker == 0xE1) app1++;
    EXPECT_NE(s.marker, 0xED);
    EXPECT_NE(s.Payload(clean).substr(0, 4), kMPFHeader);
  }
  EXPECT_EQ(app1, 1);
  EXPECT_EQ(layout->eoi + 2, int64_t(clean.size()));
  EXPECT_EQ(scans(clean), scans(original));
  EXPECT_EQ(clean.find("GPS"), std::string::npos);
  EXPECT_EQ(clean.find("London"), std::string::npos);

  // Loaded again, the copy is turned upright just like the original.
  auto pic = Load(brindle::testing::PlainFiles(), dir / "phone-clean.jpg");
  ASSERT_TRUE(pic) << pic.error().message();
  EXPECT_EQ(pic->img.width, 32);
  EXPECT_EQ(pic->img.height, 48);
}

TEST(StripTest, ExiftoolFindsNothingLeft) {
  if (!testing::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir dir;
  const std::string path = dir.Write("phone.jpg", phoneJPEG());
  const std::string before = testing::Shell("exiftool -a -G1 -s " + path);
  ASSERT_NE(before.find("GPSLatitude"), std::string::npos) << before;
  ASSERT_NE(before.find("[XMP"), std::string::npos) << before;
  ASSERT_NE(before.find("[IPTC]"), std::string::npos) << before;
  ASSERT_EQ(strip({path}).code, 0);
  const std::string after = testing::Shell("exiftool -a -G1 -s " + dir / "phone-clean.jpg");
  for (const char* gone : {"GPS", "[XMP", "[IPTC", "Trailer", "[MPF", "Canon", "2023:07:14"}) {
    EXPECT_EQ(after.find(gone), std::string::npos) << gone << "\n" << after;
  }
  EXPECT_NE(after.find("Orientation                     : Rotate 90 CW"), std::string::npos) << after;
  EXPECT_NE(after.find("[ICC_Profile]"), std::string::npos) << after;
  EXPECT_EQ(after.find("Warning"), std::string::npos) << after;
  const std::string valid = testing::Shell("exiftool -validate -warning -a " + dir / "phone-clean.jpg");
  EXPECT_NE(valid.find("Validate                        : OK"), std::string::npos) << valid;
}

TEST(StripTest, NothingHiddenIsLeftAlone) {
  TempDir dir;
  // JFIF and an ICC profile only.
  const std::string plain = dir.Write("plain.jpg", splice(baseJPEG(), iccSeg()));
  auto r = strip({plain});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "- " + plain + "  no hidden data found, left alone\n");
  EXPECT_EQ(dir.List().size(), 1u);

  auto c = strip({"--check", plain});
  EXPECT_EQ(c.out, plain + "\n  GPS          no\n  Hidden data  none\n");
}

std::string pngWith(const std::vector<std::string>& chunks) {
  std::vector<uint8_t> px(16 * 8);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 3);
  auto png = EncodeGreyPNG(16, 8, px);
  EXPECT_TRUE(png);
  std::string out = *png;
  // Every chunk is inserted directly after IHDR, ahead of those put in before it. Going backwards
  // therefore leaves them in the order of the list.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) out = PngInsertAfterIHDR(out, *it);
  return out;
}

TEST(StripTest, PNGTextTimeAndExifChunks) {
  TempDir dir;
  const std::string iccp = PngChunk("iCCP", IccpData("profile"));
  const std::string text = PngChunk("tEXt", std::string("Software\0GIMP", 13));
  // The year in two bytes, then month, day, hour, minute and second: 07 E7 is 2023, and the rest
  // reads 07-14 18:22:05, the same moment as in kPhoneTiff.
  const std::string time = PngChunk("tIME", std::string("\x07\xE7\x07\x0E\x12\x16\x05", 7));
  // A PNG stores the bare TIFF block, without the header that a JPEG segment puts in front.
  const std::string exif = PngChunk("eXIf", kPhoneTiff);
  const std::string original = pngWith({iccp, text, time, exif});
  // Bytes after IEND do not appear in the report, yet the exact comparison of the clean file below
  // requires them to be dropped.
  const std::string path = dir.Write("shot.png", original + "junk after IEND");

  auto c = strip({"--check", path});
  EXPECT_EQ(c.out, path + "\n" +
                       "  GPS          yes: 51.500000, -0.127667 (35 m altitude)\n"
                       "  Camera       Canon  EOS R5\n"
                       "  Taken        2023-07-14 18:22:05\n"
                       "  Hidden data  time stamp, Exif, text notes (XMP, comments)\n");

  auto r = strip({path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 " + path +
                       "  removed time stamp, Exif, text notes (with the GPS location)  shot-clean.png\n");
  const std::string clean = testing::ReadBytes(dir / "shot-clean.png");
  // The orientation (6) stays, as the only entry of the EXIF block, where the block was.
  EXPECT_EQ(clean, pngWith({iccp, PngChunk("eXIf", MinimalExif(6).substr(10))}));
  EXPECT_EQ(PngICC(clean), "profile");
}

TEST(StripTest, PNGContentCredentialsAreRemoved) {
  TempDir dir;
  const std::string cabx =
      PngChunk("caBX", be32(40) + "jumb" + be32(32) + "json" + "{\"where\": \"Salem, OR\"}");
  const std::string path = dir.Write("c2pa.png", pngWith({cabx}));
  EXPECT_EQ(strip({"--check", path}).out, path + "\n  GPS          no\n  Hidden data  C2PA/JUMBF\n");
  auto r = strip({path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 " + path + "  removed C2PA/JUMBF  c2pa-clean.png\n");
  EXPECT_EQ(testing::ReadBytes(dir / "c2pa-clean.png"), pngWith({}));
}

TEST(StripTest, PNGWithGPSInXMPOnly) {
  TempDir dir;
  // The 17-letter keyword is followed by five zero bytes: its terminator, the compression flag and
  // method, and the ends of an empty language tag and an empty translated keyword. The explicit
  // length 22 keeps them.
  const std::string itxt =
      PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + "<rdf exif:GPSLatitude=\"1\"/>");
  const std::string path = dir.Write("x.png", pngWith({itxt}));
  auto c = strip({"--check", path});
  EXPECT_EQ(c.out,
            path + "\n  GPS          yes, in the XMP data\n  Hidden data  text notes (XMP, comments)\n");
  auto r = strip({path});
  EXPECT_EQ(r.out, "\u2713 " + path + "  removed text notes (with the GPS location)  x-clean.png\n");
}

TEST(StripTest, EmptyLocationBlockAndNameWithoutExtension) {
  TempDir dir;
  // The GPS directory holds just the four-byte version entry and no position. Such a block counts
  // as Exif to remove, but the report must not claim that a location was removed.
  const std::string t = tiff({}, {{0, 1, 4, std::string("\2\3\0\0", 4)}});
  const std::string path = dir.Write("IMG_0001", splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + t)));
  auto c = strip({"--check", path});
  EXPECT_EQ(c.out, path + "\n  GPS          no coordinates (an empty location block)\n  Hidden data  Exif\n");
  auto r = strip({path});
  EXPECT_EQ(r.code, 0) << r.err;
  // With no extension to put it before, "-clean" goes at the end of the name. The format has to be
  // recognised from the content.
  EXPECT_EQ(r.out, "\u2713 " + path + "  removed Exif  IMG_0001-clean\n");
  EXPECT_TRUE(testing::FileExists(dir / "IMG_0001-clean"));
}

TEST(StripTest, FailuresAreReportedAndTheRestGoesOn) {
  TempDir dir;
  const std::string gif = dir.Write("anim.gif", "GIF89a\1\0\1\0\0\0\0;");
  const std::string cut = dir.Write("cut.jpg", baseJPEG().substr(0, baseJPEG().size() - 100));
  const std::string good = dir.Write("good.jpg", phoneJPEG());
  const std::string missing = dir / "missing.jpg";
  auto c = strip({"--check", gif, cut, missing, good});
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(
      c.err,
      "brindle: " + gif +
          " is not a JPEG, PNG, WebP, HEIC or AVIF photo (convert it first with brindle convert-image)\n" +
          "brindle: " + cut + ": JPEG data ends before the end-of-image marker\n" + "brindle: " + missing +
          ": no such file or directory\n");
  EXPECT_NE(c.out.find(good + "\n  GPS"), std::string::npos);

  // An existing output is refused without --force and replaced with it.
  testing::WriteBytes(dir / "good-clean.jpg", "old");
  auto r = strip({good});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("good-clean.jpg"), std::string::npos) << r.err;
  EXPECT_EQ(testing::ReadBytes(dir / "good-clean.jpg"), "old");
  EXPECT_EQ(strip({"--force", good}).code, 0);
  EXPECT_NE(testing::ReadBytes(dir / "good-clean.jpg"), "old");

  // Into a folder with -o.
  auto o = strip({"-o", dir / "out/", good});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(testing::FileExists(dir / "out/good.jpg")) << o.out;

  const std::string badPNG = dir.Write("bad.png", std::string(kPNGSignature) + be32(10) + "IHDR" + "1234");
  auto p = strip({badPNG});
  EXPECT_EQ(p.err, "brindle: " + badPNG + ": PNG data is cut short\n");
}

TEST(StripTest, UsageWithoutPhotos) {
  auto r = strip({});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("brindle: give at least one JPEG, PNG, WebP, HEIC or AVIF photo\n"), std::string::npos)
      << r.err;
}

TEST(StripTest, HostileJPEGsCostLittle) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 10000; i++) many += seg(0xE1, "x");
  const std::string path = dir.Write("many.jpg", splice(baseJPEG(), many));
  auto r = strip({path});
  EXPECT_EQ(r.code, 0) << r.err;
  // Ten thousand APP1 segments that are neither EXIF nor XMP: one kind, named once.
  EXPECT_NE(r.out.find("  removed APP1 data  many-clean.jpg"), std::string::npos) << r.out;
  const std::string ff = dir.Write("ff.jpg", "\xFF\xD8" + std::string(100000, '\xFF'));
  auto f = strip({"--check", ff});
  EXPECT_EQ(f.err, "brindle: " + ff + ": JPEG data ends before the end-of-image marker\n");
}

// Phones that write GPS coordinates as text (the HTC One M8 among them) still give a location.
TEST(StripTest, TextCoordinatesAreALocation) {
  struct Case {
    std::string lat, lon, gpsLine;
  };
  // Commas separate degrees, minutes and seconds, and each part may be a fraction: 33 + 51 / 60 +
  // 54.4 / 3600 is 33.865111. The reference entries are N and E throughout, so the minus in
  // "-0.25" must hold against the E.
  const Case cases[] = {
      {"52 deg 0' 50\" N", "11 deg 0' 10\" E", "yes: 52.013889, 11.002778"},
      {"52,0,50", "11,0,10", "yes: 52.013889, 11.002778"},
      {"33/1,51/1,544/10", "151/1,12/1,0/1", "yes: 33.865111, 151.200000"},
      {"52.5", "-0.25", "yes: 52.500000, -0.250000"},
      {"not a place", "11,0,10", "yes, but its coordinates cannot be read"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string t = tiff({ascii(271, "HTC"), ascii(272, "One_M8")},
                               {ascii(1, "N"), ascii(2, c.lat), ascii(3, "E"), ascii(4, c.lon)});
    const std::string path =
        dir.Write("htc.jpg", splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + t)));
    auto r = strip({"--check", path});
    EXPECT_EQ(r.out,
              path + "\n  GPS          " + c.gpsLine + "\n  Camera       HTC One_M8\n  Hidden data  Exif\n")
        << c.lat;
    // Each round writes the same htc.jpg, so from the second one on htc-clean.jpg already exists
    // and would be refused without --force.
    r = strip({path, "--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Text that cannot be read as a place still counts as a location that was removed.
    EXPECT_EQ(r.out, "\u2713 " + path + "  removed Exif (with the GPS location)  htc-clean.jpg\n") << c.lat;
  }
  // An entry of a type no reader expects is still a location that is there.
  const std::string odd = tiff({}, {{2, 1, 3, std::string("\x34\x00\x32", 3)}, ascii(4, "11,0,10")});
  const std::string path =
      dir.Write("odd.jpg", splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + odd)));
  EXPECT_EQ(strip({"--check", path}).out,
            path + "\n  GPS          yes, but its coordinates cannot be read\n  Hidden data  Exif\n");
  // A zero denominator makes the pair unreadable, not absent; 0, 0 read fine is no place.
  struct Pair {
    std::vector<std::pair<uint32_t, uint32_t>> lat;
    std::string gpsLine;
  };
  for (const Pair& p : {Pair{{{51, 1}, {30, 1}, {0, 0}}, "yes, but its coordinates cannot be read"},
                        Pair{{{0, 1}, {0, 1}, {0, 1}}, "no coordinates (an empty location block)"}}) {
    // Longitude is a readable zero in both cases, so the latitude alone decides between unreadable
    // and empty.
    const std::string t = tiff({}, {rationals(2, p.lat), rationals(4, {{0, 1}, {0, 1}, {0, 1}})});
    const std::string f = dir.Write("pair.jpg", splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + t)));
    EXPECT_EQ(strip({"--check", f}).out, f + "\n  GPS          " + p.gpsLine + "\n  Hidden data  Exif\n");
  }
}

TEST(StripTest, TextCoordinateForms) {
  struct Case {
    const char* text;
    std::optional<double> degrees;
  };
  // S and W make the result negative, and the letter may stand before or after the number. Refused
  // are text without a number, more than three parts, a value beyond 180 and a zero denominator.
  const Case cases[] = {
      {"52 deg 0' 50\" N", 52 + 50 / 3600.0},
      {"33 deg 51' 54\" S", -(33 + 51 / 60.0 + 54 / 3600.0)},
      {"52/1,30/1,0/1", 52.5},
      {"52.5  ", 52.5},
      {"W 0.1", -0.1},
      {"", std::nullopt},
      {"north", std::nullopt},
      {"1,2,3,4", std::nullopt},
      {"181", std::nullopt},
      {"5/0", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = TextCoordinate(c.text);
    // Stops unless both sides agree on having a value, so the expected degrees can be read below.
    ASSERT_EQ(v.has_value(), c.degrees.has_value()) << c.text;
    if (v) {
      EXPECT_NEAR(*v, *c.degrees, 1e-9) << c.text;
    }
  }
}

// Every kind of metadata segment is removed and named; the scan bytes stay as they were.
TEST(StripTest, EveryKindOfMetadataSegmentIsRemovedAndNamed) {
  // A JUMBF box as C2PA writes it into APP11: "JP", instance, sequence, then the box.
  const std::string jumbf = std::string("JP\0\1\0\0\0\1", 8) + be32(48) + "jumb" + be32(40) + "json" +
                            "{\"cai.location.broad\": \"Salem, Oregon\"}";
  struct Case {
    std::string segment, name, secret;
  };
  const Case cases[] = {
      {seg(0xEB, jumbf), "C2PA/JUMBF", "Salem, Oregon"},
      {seg(0xE5, std::string("RMETA\0", 6) + "Location: Roundabout"), "maker notes", "Roundabout"},
      {seg(0xE6, std::string("GoPro\0", 6) + "CAMSERIAL C3131326543210"), "maker notes", "C3131326543210"},
      {seg(0xEC, "[picture info] SerialNumber=AB12345"), "picture info", "AB12345"},
      {seg(0xEC, std::string("Ducky\0\1\0\4\0\0\0\x50", 13)), "Ducky", "Ducky"},
      {seg(0xE2, std::string("FPXR\0\0\1", 7) + "Audio note: meet me at home; preview"), "FlashPix",
       "meet me"},
      {seg(0xE1, std::string("QVCI\0", 5) + "Casio serial 998877"), "maker notes", "998877"},
      {seg(0xFE, "shot in Grandma's garden"), "comment", "Grandma"},
      {seg(0xE2, std::string(kMPFHeader) + "MM\0*index"), "multi-picture index", "index"},
      {seg(0xE3, "META camera serial 424242"), "maker notes", "424242"},
      {seg(0xE9, "private vendor data 31337"), "APP9 data", "31337"},
      {seg(0xE0, std::string("JFXX\0\x13\x01\x01", 8) + "THUMBPIXEL"), "JFIF thumbnail", "THUMBPIXEL"},
  };
  TempDir dir;
  const bool exiftool = testing::HaveTool("exiftool");
  for (const Case& c : cases) {
    const std::string original = splice(baseJPEG(), c.segment);
    const std::string path = dir.Write("kind.jpg", original);
    auto check = strip({"--check", path});
    EXPECT_EQ(check.out, path + "\n  GPS          no\n  Hidden data  " + c.name + "\n") << c.name;
    auto r = strip({"--force", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "\u2713 " + path + "  removed " + c.name + "  kind-clean.jpg\n");
    const std::string clean = testing::ReadBytes(dir / "kind-clean.jpg");
    EXPECT_EQ(clean.find(c.secret), std::string::npos) << c.name;
    EXPECT_EQ(scans(clean), scans(original)) << c.name;
    EXPECT_EQ(strip({"--check", dir / "kind-clean.jpg"}).out,
              dir / "kind-clean.jpg" + "\n  GPS          no\n  Hidden data  none\n");
    if (exiftool) {
      const std::string after = testing::Shell("exiftool -a -G1 -s " + dir / "kind-clean.jpg");
      for (const char* gone : {"[APP", "[FlashPix", "[JUMBF", "[Ricoh", "[GoPro", "[Casio", "Comment", "[MPF",
                               "[PictureInfo", "[Ducky", "Serial", "Warning"}) {
        EXPECT_EQ(after.find(gone), std::string::npos) << c.name << ": " << gone << "\n" << after;
      }
    }
  }
  // All of them at once, with a JFIF thumbnail: each kind named once, in file order.
  std::string all;
  for (const Case& c : cases) all += c.segment;
  const std::string thumb =
      seg(0xE0, std::string("JFIF\0\1\2\1\0\x48\0\x48\1\1", 14) + std::string("\xFF\x00\x00", 3));
  const std::string original = baseJPEG().substr(0, 2) + thumb + splice(baseJPEG(), all).substr(2);
  const std::string path = dir.Write("all.jpg", original);
  EXPECT_EQ(strip({"--check", path}).out,
            path +
                "\n  GPS          no\n  Hidden data  JFIF thumbnail, C2PA/JUMBF, maker notes, picture info, "
                "Ducky, FlashPix, comment, multi-picture index, APP9 data\n");
  ASSERT_EQ(strip({path}).code, 0);
  const std::string clean = testing::ReadBytes(dir / "all-clean.jpg");
  // The first JFIF header stays, at 72 dpi and without its thumbnail.
  EXPECT_EQ(clean.substr(0, 20), "\xFF\xD8" + seg(0xE0, std::string("JFIF\0\1\2\1\0\x48\0\x48\0\0", 14)));
  EXPECT_EQ(scans(clean), scans(original));
  for (const Case& c : cases) EXPECT_EQ(clean.find(c.secret), std::string::npos) << c.name;
}

// GPS pointers and orientations stored with a signed or directory type are read like any other.
TEST(StripTest, SignedAndDirectoryTypedEntriesAreRead) {
  struct Case {
    uint16_t orientationType;
    std::string orientationValue;
    uint16_t pointerType;
  };
  const Case cases[] = {
      {9, be32(6), 9},               // SLONG orientation, SLONG pointer
      {8, be16(6), 13},              // SSHORT orientation, IFD pointer
      {4, be32(6), 4},               // LONG, as before
      {1, std::string(1, '\6'), 9},  // BYTE orientation
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string t = tiff({{274, c.orientationType, 1, c.orientationValue}},
                         {ascii(1, "N"), rationals(2, {{44, 1}, {56, 1}, {0, 1}}), ascii(3, "W"),
                          rationals(4, {{123, 1}, {2, 1}, {0, 1}})});
    // The helper writes the pointer as a LONG: give it the type under test.
    const size_t at = t.find(std::string("\x88\x25\x00\x04", 4));
    ASSERT_NE(at, std::string::npos);
    t[at + 2] = char(c.pointerType >> 8);
    t[at + 3] = char(c.pointerType);
    const std::string original = splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + t));
    const std::string path = dir.Write("signed.jpg", original);
    EXPECT_EQ(strip({"--check", path}).out,
              path + "\n  GPS          yes: 44.933333, -123.033333\n  Hidden data  Exif\n")
        << c.orientationType << "/" << c.pointerType;
    auto r = strip({"--force", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "\u2713 " + path + "  removed Exif (with the GPS location)  signed-clean.jpg\n");
    JpegInfo info;
    const std::string clean = testing::ReadBytes(dir / "signed-clean.jpg");
    ASSERT_TRUE(ReadJPEG(clean, info));
    EXPECT_EQ(info.orientation, 6) << c.orientationType;
    EXPECT_EQ(scans(clean), scans(original));
    auto pic = Load(brindle::testing::PlainFiles(), dir / "signed-clean.jpg");
    ASSERT_TRUE(pic) << pic.error().message();
    EXPECT_EQ(pic->img.width, 32);  // turned upright, as the original
  }
  // A negative signed value is no orientation and no pointer; a pointer of a type that cannot
  // hold one is still a location that is there.
  const std::string neg = tiff({{274, 9, 1, be32(0xFFFFFFFA)}});
  EXPECT_EQ(ParseTIFF(neg).orientation, 0);
  std::string odd = tiff({}, {ascii(1, "N")});
  odd[odd.find(std::string("\x88\x25\x00\x04", 4)) + 3] = 7;  // UNDEFINED
  const std::string path =
      dir.Write("odd.jpg", splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + odd)));
  EXPECT_EQ(strip({"--check", path}).out,
            path + "\n  GPS          yes, but its coordinates cannot be read\n  Hidden data  Exif\n");
}

// A file whose structure is sound but holds no picture is damaged: nothing is written for it.
TEST(StripTest, FilesWithoutPictureDataAreRefused) {
  const std::string soi("\xFF\xD8", 2), eoi("\xFF\xD9", 2);
  const std::string base = baseJPEG();
  JpegInfo info;
  auto layout = ReadJPEG(base, info);
  ASSERT_TRUE(layout);
  std::string tables;  // everything before the first scan
  for (const Seg& s : layout->segs) {
    if (s.marker == 0xDA) break;
    tables += base.substr(size_t(s.off), size_t(s.end - s.off));
  }
  const std::string sos = seg(0xDA, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
  struct Case {
    std::string name, bytes, kind;
  };
  const Case cases[] = {
      {"only-markers.jpg", soi + eoi, "JPEG"},
      {"only-exif.jpg", soi + MinimalExif(6) + eoi, "JPEG"},
      {"no-scan.jpg", soi + tables + eoi, "JPEG"},
      {"empty-scan.jpg", soi + tables + sos + eoi, "JPEG"},
      {"no-frame.jpg", soi + sos + "\x12\x34" + eoi, "JPEG"},
      {"no-idat.png",
       std::string(kPNGSignature) + PngChunk("IHDR", std::string(13, '\1')) + PngChunk("IEND", ""), "PNG"},
      {"no-frame.webp",
       "RIFF" + std::string("\x16\0\0\0", 4) + "WEBPVP8X" + std::string("\x0A\0\0\0", 4) +
           std::string("\x08\0\0\0\0\0\0\0\0\0", 10),
       "WebP"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.bytes);
    for (bool check : {false, true}) {
      auto r = check ? strip({"--check", path}) : strip({path});
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_EQ(r.err, "brindle: " + path + ": damaged " + c.kind + ": it holds no picture data\n") << c.name;
      EXPECT_EQ(r.out.find("\u2713"), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(dir.List().size(), std::size(cases));
}

// The block written back is a valid EXIF block, in JPEG and PNG alike, and keeps the resolution.
TEST(StripTest, OrientationBlockIsValidExif) {
  if (!testing::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  TempDir dir;
  const std::string t = tiff({{274, 3, 1, be16(8)},
                              rationals(282, {{300, 1}}),
                              rationals(283, {{300, 1}}),
                              {296, 3, 1, be16(2)},
                              ascii(271, "Canon")});
  const std::string jpg = dir.Write("o.jpg", splice(baseJPEG(), seg(0xE1, std::string(kExifHeader) + t)));
  const std::string png = dir.Write("o.png", pngWith({PngChunk("eXIf", t)}));
  ASSERT_EQ(strip({jpg, png}).code, 0);
  for (const std::string& f : {dir / "o-clean.jpg", dir / "o-clean.png"}) {
    const std::string v = testing::Shell("exiftool -validate -warning -a " + f);
    EXPECT_NE(v.find("Validate                        : OK"), std::string::npos) << f << "\n" << v;
    EXPECT_EQ(v.find("Warning"), std::string::npos) << f << "\n" << v;
    const std::string tags = testing::Shell("exiftool -a -G1 -s " + f);
    EXPECT_NE(tags.find("Orientation                     : Rotate 270 CW"), std::string::npos) << tags;
    EXPECT_NE(tags.find("XResolution                     : 300"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("Canon"), std::string::npos) << tags;
  }
}

TEST(StripTest, OutputNameMustFitTheFormat) {
  TempDir dir;
  const std::string path = dir.Write("photo.jpg", phoneJPEG());
  // The copy keeps the JPEG data, so a .png name would give it the wrong extension. It is refused
  // before anything is written, while .jpeg is accepted as well as .jpg.
  auto r = strip({path, "-o", dir / "clean.png"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "brindle: " + (dir / "clean.png") + " would hold a JPG picture; give it the extension .jpg\n");
  EXPECT_FALSE(testing::FileExists(dir / "clean.png"));
  r = strip({path, "-o", dir / "clean.jpeg"});
  EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
}  // namespace brindle::images
