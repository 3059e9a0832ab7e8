#include "images/exif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "images/exif_date.h"

namespace brindle::images {
namespace {

// Builds small TIFF blocks: IFD0 at offset 8, then the EXIF and GPS directories, each followed by
// the out-of-line values of its entries.
class Tiff {
 public:
  // Nothing checks count against the length of value, so a test must keep the two in step itself.
  struct Entry {
    uint16_t tag;
    uint16_t typ;
    uint32_t count;
    std::string value;  // the value bytes in file order; placed inline when 4 bytes or fewer
  };

  explicit Tiff(bool big = true) : big_(big) {}

  std::string u16(uint16_t v) const {
    return big_ ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
  }
  // Swaps the two halves, and u16 then orders the bytes within each. For 0x01020304 in
  // little-endian order, the halves 0x0304 and 0x0102 give 04 03 02 01.
  std::string u32(uint32_t v) const {
    std::string s = u16(big_ ? uint16_t(v >> 16) : uint16_t(v));
    std::string t = u16(big_ ? uint16_t(v) : uint16_t(v >> 16));
    return s + t;
  }
  // The count includes the closing NUL, as TIFF requires for text.
  Entry ascii(uint16_t tag, const std::string& s) const { return {tag, 2, uint32_t(s.size() + 1), s + '\0'}; }
  // The value is only two bytes long; dir() pads it at the end, which puts a SHORT in the first
  // half of the field in both byte orders.
  Entry shortv(uint16_t tag, uint16_t v) const { return {tag, 3, 1, u16(v)}; }
  Entry longv(uint16_t tag, uint32_t v) const { return {tag, 4, 1, u32(v)}; }
  Entry rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> rs) const {
    std::string v;
    for (auto [n, d] : rs) v += u32(n) + u32(d);
    return {tag, 5, uint32_t(rs.size()), v};
  }

  std::vector<Entry> ifd0, exif, gps;

  // Works on a copy of ifd0, so a test can change the lists and call Build again without old
  // pointer entries piling up.
  std::string Build() const {
    std::string out = big_ ? "MM" : "II";
    out += u16(42) + u32(8);
    // Layout: IFD0, EXIF, GPS; the pointer entries are appended to IFD0 with their final offsets.
    std::vector<Entry> first = ifd0;
    // The pointer entries are counted before they are added, because each takes 12 bytes and so
    // moves everything behind IFD0.
    const size_t n0 = first.size() + (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
    // With one 20-byte date in IFD0 and an EXIF directory, n0 is 2 and pos is 8 + 2 + 24 + 4 + 20
    // = 58. That is the offset stored in the EXIF pointer.
    size_t pos = 8 + size(n0, first);
    if (!exif.empty()) {
      first.push_back(longv(34665, uint32_t(pos)));
      pos += size(exif.size(), exif);
    }
    if (!gps.empty()) first.push_back(longv(34853, uint32_t(pos)));
    out += dir(first, 8);
    // Here out.size() must equal the offset already stored in the pointer entry. This holds only
    // while size() and dir() agree on which values go out of line.
    if (!exif.empty()) out += dir(exif, out.size());
    if (!gps.empty()) out += dir(gps, out.size());
    return out;
  }

 private:
  // n is passed separately because IFD0 is measured before its pointer entries exist. Those hold 4
  // bytes each, so they never add to the out-of-line part.
  static size_t size(size_t n, const std::vector<Entry>& es) {
    size_t s = 2 + 12 * n + 4;
    for (const auto& e : es) {
      if (e.value.size() > 4) s += e.value.size();
    }
    return s;
  }
  // at is the directory's offset from the start of the block, since TIFF offsets count from there
  // and not from the directory.
  std::string dir(const std::vector<Entry>& es, size_t at) const {
    std::string head = u16(uint16_t(es.size()));
    std::string tail;
    size_t extra = at + 2 + 12 * es.size() + 4;
    for (const auto& e : es) {
      head += u16(e.tag) + u16(e.typ) + u32(e.count);
      if (e.value.size() <= 4) {
        std::string v = e.value;
        v.resize(4, '\0');
        head += v;
      } else {
        head += u32(uint32_t(extra + tail.size()));
        tail += e.value;
      }
    }
    // The zero is the offset of the next directory and ends the chain; the out-of-line values come
    // after it.
    return head + u32(0) + tail;
  }
  bool big_;
};

TEST(ExifTest, RejectsBadHeaders) {
  // In turn: one byte short of the 8-byte header, an unknown byte order mark, '+' (43) where the
  // 42 belongs, and an empty block. Explicit lengths keep the NULs in the strings.
  for (std::string bad : {std::string("MM\0*\0\0\0", 7), std::string("XX\0*\0\0\0\x08", 8),
                          std::string("MM\0+\0\0\0\x08\0\0", 10), std::string()}) {
    ExifInfo info = ParseTIFF(bad);
    EXPECT_EQ(info.orientation, 0);
    EXPECT_FALSE(info.gpsBlock);
    EXPECT_TRUE(info.make.empty());
  }
}

TEST(ExifTest, ReadsCameraDateAndOrientationInBothByteOrders) {
  for (bool big : {true, false}) {
    Tiff t(big);
    t.ifd0 = {t.ascii(271, "Canon"), t.ascii(272, "Canon EOS R5  "), t.shortv(274, 6),
              t.ascii(306, "2020:01:01 10:00:00")};
    t.exif = {t.ascii(36867, "2019:12:31 23:59:59")};
    ExifInfo info = ParseTIFF(t.Build());
    EXPECT_EQ(info.make, "Canon");
    EXPECT_EQ(info.model, "Canon EOS R5");
    EXPECT_EQ(info.orientation, 6);
    // Both dates are present and DateTimeOriginal wins over DateTime.
    EXPECT_EQ(info.taken, "2019-12-31 23:59:59");
  }
}

TEST(ExifTest, RejectedOriginalDateKeepsDateTime) {
  Tiff t;
  t.ifd0 = {t.ascii(306, "2020:01:01 10:00:00")};
  // The blank date has the right length but holds no digits, so it must not replace the good date
  // from IFD0.
  t.exif = {t.ascii(36867, std::string(19, ' '))};
  EXPECT_EQ(ParseTIFF(t.Build()).taken, "2020-01-01 10:00:00");
}

TEST(ExifTest, OrientationOutOfRangeIsIgnored) {
  Tiff t;
  // Valid orientations run from 1 to 8, so 9 and 0 are both read as none. SHORT, LONG and BYTE are
  // all accepted as the type.
  t.ifd0 = {t.shortv(274, 9)};
  EXPECT_EQ(ParseTIFF(t.Build()).orientation, 0);
  t.ifd0 = {t.longv(274, 0)};
  EXPECT_EQ(ParseTIFF(t.Build()).orientation, 0);
  t.ifd0 = {t.longv(274, 3)};
  EXPECT_EQ(ParseTIFF(t.Build()).orientation, 3);
  t.ifd0 = {{274, 1, 1, "\x08"}};  // BYTE
  EXPECT_EQ(ParseTIFF(t.Build()).orientation, 8);
}

TEST(ExifTest, GpsCoordinatesAndAltitude) {
  Tiff t;
  // Degrees, minutes and seconds: 51 + 30/60 = 51.5 north, and 7/60 + 39.6/3600 = 0.12767,
  // negative because it is west. The altitude reference 1 means below sea level, so 12 becomes
  // -12. It stands after the altitude, so the reader cannot rely on tag order.
  t.gps = {t.ascii(1, "N"),           t.rationals(2, {{51, 1}, {30, 1}, {0, 1}}),
           t.ascii(3, "W"),           t.rationals(4, {{0, 1}, {7, 1}, {396, 10}}),
           t.rationals(6, {{12, 1}}), {5, 1, 1, "\x01"}};
  ExifInfo info = ParseTIFF(t.Build());
  EXPECT_TRUE(info.gpsBlock);
  EXPECT_TRUE(info.hasGPS);
  EXPECT_DOUBLE_EQ(info.lat, 51.5);
  EXPECT_NEAR(info.lon, -0.127666666, 1e-8);
  EXPECT_TRUE(info.hasAlt);
  EXPECT_DOUBLE_EQ(info.alt, -12);

  // A lower-case reference letter counts as well.
  t.gps[0] = t.ascii(1, "s");
  t.gps.pop_back();  // no altitude reference: above sea level
  info = ParseTIFF(t.Build());
  EXPECT_DOUBLE_EQ(info.lat, -51.5);
  EXPECT_DOUBLE_EQ(info.alt, 12);
}

TEST(ExifTest, GpsWithoutUsableCoordinates) {
  Tiff t;
  t.gps = {{0, 1, 4, std::string("\x02\x03\x00\x00", 4)}};  // GPSVersionID only
  ExifInfo info = ParseTIFF(t.Build());
  // gpsBlock says that a GPS directory exists, hasGPS that it gave usable coordinates.
  EXPECT_TRUE(info.gpsBlock);
  EXPECT_FALSE(info.hasGPS);

  // Well-formed, but 0, 0 is treated as no position.
  t.gps = {t.rationals(2, {{0, 1}, {0, 1}, {0, 1}}), t.rationals(4, {{0, 1}, {0, 1}, {0, 1}})};
  EXPECT_FALSE(ParseTIFF(t.Build()).hasGPS);

  // A zero denominator in the seconds loses the coordinates altogether.
  t.gps = {t.rationals(2, {{10, 1}, {0, 1}, {5, 0}}), t.rationals(4, {{3, 1}, {0, 1}, {0, 1}})};
  info = ParseTIFF(t.Build());
  EXPECT_FALSE(info.hasGPS);
  // The valid 10 degrees must not be left behind as a partial result.
  EXPECT_EQ(info.lat, 0);

  // Signed rationals are not accepted.
  t.gps = {{2, 10, 3, std::string(24, '\1')}, t.rationals(4, {{3, 1}, {0, 1}, {0, 1}})};
  EXPECT_FALSE(ParseTIFF(t.Build()).hasGPS);
}

TEST(ExifTest, LyingCountsAndOffsetsStayInBounds) {
  // IFD0 claims 500 entries in a 100-byte block: only the ones that fit are read.
  Tiff t;
  std::string b = "MM" + t.u16(42) + t.u32(8) + t.u16(500);
  b += t.u16(274) + t.u16(3) + t.u32(1) + t.u16(3) + t.u16(0);
  b += t.u16(271) + t.u16(2) + t.u32(0xFFFFFFFF) + t.u32(0xFFFFFFF0);  // huge, out of bounds
  b += t.u16(34853) + t.u16(4) + t.u32(1) + t.u32(0xFFFFFFFE);         // GPS far away
  b += t.u16(34665) + t.u16(4) + t.u32(1) + t.u32(8);                  // EXIF points at IFD0
  b.resize(100, '\0');
  ExifInfo info = ParseTIFF(b);
  EXPECT_EQ(info.orientation, 3);
  EXPECT_EQ(info.make, "");
  EXPECT_FALSE(info.gpsBlock);

  TiffReader r(b, true);
  EXPECT_EQ(r.Ifd(8).size(), 7u);  // (100 - 10) / 12
  EXPECT_TRUE(r.Ifd(99).empty());
  EXPECT_TRUE(r.Ifd(0xFFFFFFFFull).empty());
  IfdEntry unknown{1, 14, 1, {}};  // 13 is IFD, a pointer
  EXPECT_FALSE(r.Data(unknown));
  EXPECT_FALSE(r.Uint(IfdEntry{1, 3, 0, {}}));
}

TEST(ExifTest, NiceDate) {
  EXPECT_EQ(NiceDate("2023:07:14 18:22:05"), "2023-07-14 18:22:05");
  EXPECT_EQ(NiceDate("2023:07:14 18:22:05+02:00"), "2023-07-14 18:22:05+02:00");
  EXPECT_EQ(NiceDate("2023-07-14 18:22:05"), "2023-07-14 18:22:05");
  // What rename does not take for a date is no date here either.
  EXPECT_EQ(NiceDate("2023:07:14"), "");
  EXPECT_EQ(NiceDate("2023:07:1"), "");
  EXPECT_EQ(NiceDate(std::string(19, ' ')), "");   // the blank EXIF date
  EXPECT_EQ(NiceDate("0000:00:00 00:00:00"), "");  // a clock never set
  EXPECT_EQ(NiceDate("2023:02:29 10:00:00"), "");  // not a leap year
}

TEST(ExifTest, TextTrimsNulsAndSpaces) {
  Tiff t;
  // The ten bytes end in a space, two NULs and another space, so trimming has to remove both kinds
  // in any mix, and the space in front as well.
  t.ifd0 = {{271, 2, 10, std::string(" Nikon \0\0 \0", 10)}, {272, 7, 5, "XYZ\0\0"}};
  ExifInfo info = ParseTIFF(t.Build());
  EXPECT_EQ(info.make, "Nikon");
  EXPECT_EQ(info.model, "");  // not ASCII-typed
}

}  // namespace
}  // namespace brindle::images
