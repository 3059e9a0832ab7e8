#include "images/jpeg_segments.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image_fixtures.h"

namespace brindle::images {
namespace {

// The big-endian length counts its own two bytes but not the marker, so 65 payload bytes give 00
// 43. A payload may hold at most 65533 bytes before the field overflows.
std::string seg(uint8_t marker, const std::string& payload) {
  const size_t len = payload.size() + 2;
  std::string s{char(0xFF), char(marker), char(len >> 8), char(len & 0xFF)};
  return s + payload;
}

const std::string kSOI("\xFF\xD8", 2);
const std::string kEOI("\xFF\xD9", 2);

// The explicit 14 is needed because the text contains NUL bytes, at which a plain literal would
// stop.
std::string app0() { return seg(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)); }
std::string dqt() { return seg(0xDB, std::string(65, '\1')); }
// Height goes before width, as the frame header demands. Each component adds three bytes: its
// number, the sampling factors 0x11 (1x1) and quantisation table 0.
std::string sof(uint8_t marker, int precision, int w, int h, int comps) {
  std::string p{char(precision), char(h >> 8), char(h), char(w >> 8), char(w), char(comps)};
  for (int i = 0; i < comps; i++) p += std::string{char(i + 1), 0x11, 0};
  return seg(marker, p);
}
// The entropy bytes follow the segment without being counted in its length, so a walker has to
// search for the end of the scan. The header alone is 10 bytes: marker 2, length 2, payload 6.
std::string sos(const std::string& entropy) {
  return seg(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + entropy;
}
std::string exifApp1(const std::string& tiff) { return seg(0xE1, std::string(kExifHeader) + tiff); }
// Piece number and total take one byte each, after the ICC header.
std::string iccApp2(int n, int total, const std::string& bytes) {
  return seg(0xE2, std::string(kICCHeader) + char(n) + char(total) + bytes);
}

// A real baseline JPEG from libjpeg, for the tests that need genuine scan data.
std::string encodeJPEG(int w, int h, int quality, bool progressive = false) {
  // components keeps its default of 3, so the sample function is asked for k = 0, 1 and 2.
  return fixtures::LibJpeg({.width = w, .height = h, .quality = quality, .progressive = progressive},
                           [](int x, int y, int k) {
                             return uint8_t(k == 0 ? x * 7 + y : k == 1 ? x ^ y : y * 3);
                           });
}

// Decodes with libjpeg; false when it reports an error.
struct DecodeErr {
  // Must stay the first member: error_exit gets a pointer to this field and casts it back to
  // DecodeErr to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// True only when libjpeg reports neither an error nor a warning. The size is stored before the
// warning check, but after an error w and h are left untouched.
bool decodes(const std::string& data, int* w, int* h) {
  jpeg_decompress_struct d{};
  DecodeErr err{};
  d.err = jpeg_std_error(&err.mgr);
  // libjpeg's own error_exit ends the process, and a replacement must not return to the library,
  // hence the jump back to setjmp.
  err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<DecodeErr*>(c->err)->jump, 1); };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  std::vector<uint8_t> row(size_t(d.output_width) * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
  }
  *w = int(d.output_width);
  *h = int(d.output_height);
  // libjpeg patches over damaged scan data and merely counts a warning, so finishing the decode
  // does not prove the data intact.
  const bool clean = err.mgr.num_warnings == 0;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return clean;
}

// The range is half open. For a scan it covers the header and the entropy data after it.
std::string bytesOf(const std::string& data, const Seg& s) {
  return data.substr(size_t(s.off), size_t(s.end - s.off));
}

TEST(JpegSegmentsTest, WalkErrors) {
  struct Case {
    std::string data;
    std::string message;
  };
  // The three cut-short cases differ: one length byte is missing; a length of 1 is less than the
  // field's own two bytes; a length of 0x40 claims 64 bytes where only 6 remain.
  const std::vector<Case> cases = {
      {"", "not a JPEG file"},
      {std::string("\xFF\xD8\xFF", 3), "not a JPEG file"},
      {std::string("\x89PNG\r\n\x1a\n", 8), "not a JPEG file"},
      {kSOI + app0(), "JPEG data ends before the end-of-image marker"},
      {kSOI + "\xFF\xFF\xFF", "JPEG data ends before the end-of-image marker"},
      {kSOI + std::string("\xFF\xE1\x00", 3), "JPEG segment is cut short"},
      {kSOI + std::string("\xFF\xE1\x00\x01", 4) + kEOI, "JPEG segment is cut short"},
      {kSOI + std::string("\xFF\xE1\x00\x40xx", 6) + kEOI, "JPEG segment is cut short"},
      {kSOI + sos("\x12\x34"), "JPEG data ends before the end-of-image marker"},
  };
  for (const auto& c : cases) {
    auto r = JpegSegments(c.data);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(JpegSegmentsTest, ScanDataKeepsStuffingAndRestartMarkers) {
  // FF 00 is a stuffed data byte and FF D3 a restart marker, so neither may end the scan. The two
  // closing FF bytes run into the FF of the end marker.
  const std::string entropy("\x11\xFF\x00\x22\xFF\xD3\x33\xFF\xFF", 9);
  const std::string file = kSOI + dqt() + sos(entropy) + kEOI;
  auto r = JpegSegments(file);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->segs.size(), 2u);
  const Seg& s = r->segs[1];
  EXPECT_EQ(s.marker, 0xDA);
  EXPECT_EQ(s.hdrEnd - s.off, 10);
  // The run FF FF D9: the scan ends at the last FF before D9, which is the end-of-image marker.
  EXPECT_EQ(s.end, int64_t(file.size()) - 2);
  EXPECT_EQ(r->eoi, int64_t(file.size()) - 2);
  EXPECT_EQ(s.Payload(file).size(), 6u);
}

TEST(JpegSegmentsTest, StrayBytesFillAndMarkersWithoutLength) {
  // Two bytes of SOI and four of junk put the fill at offsets 6 to 8. substr(1) drops the table's
  // own FF, so the last fill byte serves as the start of its marker.
  const std::string file =
      kSOI + "junk" + "\xFF\xFF\xFF" + dqt().substr(1) + std::string("\xFF\xD0", 2) + kEOI + "tail";
  auto r = JpegSegments(file);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->segs.size(), 2u);
  EXPECT_EQ(r->segs[0].marker, 0xDB);
  EXPECT_EQ(r->segs[0].off, 8);  // the last fill byte
  EXPECT_EQ(r->segs[1].marker, 0xD0);
  EXPECT_EQ(r->segs[1].end - r->segs[1].off, 2);
  EXPECT_TRUE(r->segs[1].Payload(file).empty());
  // Six bytes from the end: the two of the marker and the four of "tail".
  EXPECT_EQ(r->eoi, int64_t(file.size()) - 6);
}

TEST(JpegSegmentsTest, ReadsFrameAndMetadataFacts) {
  // An orientation-6 EXIF block (MinimalExif's TIFF part), XMP, IPTC, Adobe, a second EXIF block.
  const std::string tiff = MinimalExif(6).substr(10);
  const std::string file = kSOI + app0() + exifApp1(tiff) + exifApp1(MinimalExif(3).substr(10)) +
                           seg(0xE1, std::string(kXMPSignature) + "<x:xmpmeta/>") +
                           seg(0xED,
                               "Photoshop 3.0\0"
                               "8BIM") +
                           seg(0xEE, "Adobe\0\0\0\0\0\0\0") + sof(0xC2, 8, 640, 480, 3) + sos("\1\2\3") +
                           kEOI;
  JpegInfo info;
  auto r = ReadJPEG(file, info);
  ASSERT_TRUE(r);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.precision, 8);
  EXPECT_TRUE(info.dctReady);
  EXPECT_TRUE(info.adobe);
  ASSERT_TRUE(info.exif);
  // The first EXIF block wins, for the bytes here and for the orientation below, which is 6 and
  // not the 3 of the second block.
  EXPECT_EQ(*info.exif, tiff);
  EXPECT_TRUE(info.xmp);
  EXPECT_TRUE(info.iptc);
  EXPECT_EQ(info.orientation, 6);
  EXPECT_TRUE(info.icc.empty());
}

TEST(JpegSegmentsTest, FrameKinds) {
  struct Case {
    uint8_t marker;
    int precision;
    bool ready;
  };
  // Baseline, extended and progressive frames count as ready at 8 bits. 12-bit samples, lossless
  // (C3) and arithmetic coding (C9) do not, though their size is still read.
  for (Case c : {Case{0xC0, 8, true}, Case{0xC1, 8, true}, Case{0xC2, 8, true}, Case{0xC1, 12, false},
                 Case{0xC3, 8, false}, Case{0xC9, 8, false}}) {
    JpegInfo info;
    ASSERT_TRUE(ReadJPEG(kSOI + sof(c.marker, c.precision, 2, 3, 1) + kEOI, info));
    EXPECT_EQ(info.dctReady, c.ready) << int(c.marker);
    EXPECT_EQ(info.width, 2);
  }
  // A short frame header leaves the frame fields unset; an empty EXIF block is still present.
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(kSOI + seg(0xC0, "\x08\x00") + exifApp1("") + kEOI, info));
  EXPECT_EQ(info.width, 0);
  EXPECT_FALSE(info.dctReady);
  ASSERT_TRUE(info.exif);
  EXPECT_TRUE(info.exif->empty());
  EXPECT_EQ(info.orientation, 0);
  // A walk error leaves everything empty.
  info.width = 5;
  // The frame header is complete and only the end marker is missing, so width must become 0,
  // neither the stale 5 nor the 2 in the header.
  EXPECT_FALSE(ReadJPEG(kSOI + sof(0xC0, 8, 2, 3, 1), info));
  EXPECT_EQ(info.width, 0);
}

TEST(JpegSegmentsTest, AssemblesICCPieces) {
  // One info serves all three reads, so each must replace the profile left by the one before
  // instead of adding to it.
  JpegInfo info;
  // Stored 2, 1: the profile is piece 1 then piece 2.
  ASSERT_TRUE(ReadJPEG(kSOI + iccApp2(2, 2, "BBB") + iccApp2(1, 2, "AAA") + kEOI, info));
  EXPECT_EQ(info.icc, "AAABBB");
  // Pieces 1 and 3 of two: only piece 1 counts; a 14-byte ICC segment is ignored.
  ASSERT_TRUE(ReadJPEG(kSOI + iccApp2(1, 2, "AAA") + iccApp2(3, 2, "CCC") + iccApp2(2, 2, "") + kEOI, info));
  EXPECT_EQ(info.icc, "AAA");
  // Duplicates are both kept; number 0 contributes nothing.
  ASSERT_TRUE(ReadJPEG(kSOI + iccApp2(1, 1, "A") + iccApp2(0, 1, "Z") + iccApp2(1, 1, "a") + kEOI, info));
  EXPECT_EQ(info.icc, "Aa");
}

TEST(JpegSegmentsTest, IccSegmentsRoundTrip) {
  // The largest profile that fits one segment: 65535 less 2 length bytes, 12 header bytes and 2
  // numbering bytes. With the marker, each segment adds 18 bytes.
  std::string exact(65519, 'x');
  std::string segs = IccSegments(exact);
  ASSERT_EQ(segs.size(), 65519u + 18);
  EXPECT_EQ(segs.substr(0, 4), std::string("\xFF\xE2\xFF\xFF", 4));
  EXPECT_EQ(segs.substr(4, 14), std::string(kICCHeader) + "\x01\x01");

  std::string longer(65520, 'y');
  longer.back() = 'z';
  segs = IccSegments(longer);
  ASSERT_EQ(segs.size(), 65520u + 36);
  const std::string second = segs.substr(65519 + 18);
  // One byte over the limit starts a second segment of length 0x11, that is 2 + 14 + 1 = 17.
  EXPECT_EQ(second, std::string("\xFF\xE2\x00\x11", 4) + std::string(kICCHeader) + "\x02\x02z");

  const std::string jpeg = encodeJPEG(16, 16, 90);
  const std::string tagged = WithICC(jpeg, longer);
  EXPECT_EQ(tagged.substr(0, 2), kSOI);
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(tagged, info));
  EXPECT_EQ(info.icc, longer);
  int w, h;
  EXPECT_TRUE(decodes(tagged, &w, &h));

  // An empty profile, or data too short to hold SOI, gives the input back unchanged.
  EXPECT_EQ(WithICC(jpeg, ""), jpeg);
  EXPECT_EQ(WithICC("\xFF", "abc"), "\xFF");
  // This size needs 256 pieces, and the one-byte count stops at 255.
  EXPECT_EQ(IccSegments(std::string(255 * 65519 + 1, 'q')), "");  // cannot be numbered
}

TEST(JpegSegmentsTest, MinimalExifLayout) {
  const std::string m = MinimalExif(6);
  // Orientation, then the resolution entries and YCbCrPositioning that validating readers
  // require in IFD0; the two rationals (72/1) after the directory.
  const std::string want(
      "\xFF\xE1\x00\x62"
      "Exif\0\0"
      "MM\x00\x2A\x00\x00\x00\x08"
      "\x00\x05"
      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
      "\x01\x1A\x00\x05\x00\x00\x00\x01\x00\x00\x00\x4A"
      "\x01\x1B\x00\x05\x00\x00\x00\x01\x00\x00\x00\x52"
      "\x01\x28\x00\x03\x00\x00\x00\x01\x00\x02\x00\x00"
      "\x02\x13\x00\x03\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x00\x00\x00\x00"
      "\x00\x00\x00\x48\x00\x00\x00\x01"
      "\x00\x00\x00\x48\x00\x00\x00\x01",
      100);
  EXPECT_EQ(m, want);
  JpegInfo info;
  ASSERT_TRUE(ReadJPEG(kSOI + m + kEOI, info));
  EXPECT_EQ(info.orientation, 6);
}

TEST(JpegSegmentsTest, CleanPlacesOrientationAfterAPP0) {
  const std::string file = kSOI + app0() + exifApp1(MinimalExif(6).substr(10) + "more") + dqt() +
                           iccApp2(1, 1, "PROFILE") + seg(0xE2, std::string(kMPFHeader) + "index") +
                           seg(0xED, "Photoshop 3.0") + seg(0xFE, "comment") + sof(0xC0, 8, 1, 1, 3) +
                           sos("\xAB\xFF\x00") + kEOI + "VIDEO";
  JpegInfo info;
  auto r = ReadJPEG(file, info);
  ASSERT_TRUE(r);
  const std::string clean = CleanJPEG(file, *r, info.orientation);
  // Dropped are the old EXIF block with its extra bytes, the MPF and Photoshop segments and the
  // trailer. The ICC profile, comment, tables, frame and scan stay in their order.
  const std::string want = kSOI + app0() + MinimalExif(6) + dqt() + iccApp2(1, 1, "PROFILE") +
                           seg(0xFE, "comment") + sof(0xC0, 8, 1, 1, 3) + sos("\xAB\xFF\x00") + kEOI;
  EXPECT_EQ(clean, want);

  // Orientation 0 or 1 never adds an APP1 segment.
  for (int o : {0, 1}) {
    // The search covers the whole output, so it also shows that the source's own EXIF block is
    // gone.
    EXPECT_EQ(CleanJPEG(file, *r, o).find("Exif"), std::string::npos);
  }
  // Without any segment but APP0 the block goes just before the end-of-image marker.
  const std::string only = kSOI + app0() + kEOI;
  auto r2 = JpegSegments(only);
  ASSERT_TRUE(r2);
  EXPECT_EQ(CleanJPEG(only, *r2, 8), kSOI + app0() + MinimalExif(8) + kEOI);
}

TEST(JpegSegmentsTest, CleanRealJPEGKeepsScanBytes) {
  // Progressive coding gives several scans, so the comparison below covers more than one.
  const std::string base = encodeJPEG(40, 30, 85, /*progressive=*/true);
  // Splice metadata after SOI and a motion-photo trailer after EOI.
  const std::string file = base.substr(0, 2) + exifApp1(MinimalExif(3).substr(10)) +
                           seg(0xE2, std::string(kMPFHeader) + "xx") + base.substr(2) +
                           std::string(5000, 'V');
  JpegInfo info;
  auto r = ReadJPEG(file, info);
  ASSERT_TRUE(r);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 30);
  // 5000 trailer bytes plus the two of the marker.
  EXPECT_EQ(r->eoi, int64_t(file.size()) - 5002);
  const std::string clean = CleanJPEG(file, *r, info.orientation);
  auto rc = JpegSegments(clean);
  ASSERT_TRUE(rc);
  std::vector<std::string> scansBefore, scansAfter;
  for (const Seg& s : r->segs) {
    if (s.marker == 0xDA) scansBefore.push_back(bytesOf(file, s));
  }
  for (const Seg& s : rc->segs) {
    if (s.marker == 0xDA) scansAfter.push_back(bytesOf(clean, s));
  }
  EXPECT_GT(scansBefore.size(), 1u);
  EXPECT_EQ(scansBefore, scansAfter);
  EXPECT_EQ(clean.substr(clean.size() - 2), kEOI);
  int w, h;
  ASSERT_TRUE(decodes(clean, &w, &h));
  EXPECT_EQ(w, 40);
  // Orientation 3 kept as the 36-byte block right after SOI (this file has no APP0... libjpeg
  // writes JFIF, so it lands after that).
  JpegInfo after;
  ASSERT_TRUE(ReadJPEG(clean, after));
  EXPECT_EQ(after.orientation, 3);
}

TEST(JpegSegmentsTest, ManyTinySegmentsAndTruncation) {
  std::string file = kSOI;
  for (int i = 0; i < 10000; i++) file += seg(0xFE, "");
  // An APP1 with no payload at all: ReadJPEG must get past it without finding a signature to
  // match.
  file += seg(0xE1, "");
  auto r = JpegSegments(file + kEOI);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->segs.size(), 10001u);
  JpegInfo info;
  EXPECT_TRUE(ReadJPEG(file + kEOI, info));

  // A file of nothing but markers without a length: two bytes each, capped instead of costing
  // a record per pair.
  std::string bare = kSOI;
  for (int i = 0; i < (1 << 20) + 1; i++) bare += "\xFF\xD0";
  auto capped = JpegSegments(bare + kEOI);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().message(), "JPEG has more than 1048576 segments");
  // Removing one pair leaves exactly 1048576 segments, which is still allowed.
  bare.resize(bare.size() - 2);
  EXPECT_TRUE(JpegSegments(bare + kEOI));

  const std::string real = encodeJPEG(64, 64, 80);
  // The last cut removes just the final D9, leaving a lone FF that must not pass for an end
  // marker.
  for (size_t cut : {size_t(3), size_t(20), real.size() / 2, real.size() - 1}) {
    auto t = JpegSegments(real.substr(0, cut));
    ASSERT_FALSE(t) << cut;
  }
}

}  // namespace
}  // namespace brindle::images
