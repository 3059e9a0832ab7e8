#include "images/heif_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/strip.h"

namespace brindle::images {
namespace {

std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string box(const std::string& type, const std::string& payload) {
  return be32(uint32_t(payload.size() + 8)) + type + payload;
}
std::string fullbox(const std::string& type, uint8_t version, const std::string& payload) {
  return box(type, std::string{char(version), 0, 0, 0} + payload);
}
std::string infe(uint16_t id, const std::string& type, const std::string& content = "") {
  std::string p = be16(id) + be16(0) + type + std::string(1, '\0');
  if (type == "mime") p += content + std::string(1, '\0');
  return fullbox("infe", 2, p);
}

// A TIFF block with only a GPS position: 10 N, 20 E.
std::string gpsTiff() {
  std::string t = "MM" + be16(42) + be32(8);
  t += be16(1) + be16(34853) + be16(4) + be32(1) + be32(26) + be32(0);
  t += be16(4);
  t += be16(1) + be16(2) + be32(2) + std::string("N\0\0\0", 4);
  t += be16(2) + be16(5) + be32(3) + be32(80);
  t += be16(3) + be16(2) + be32(2) + std::string("E\0\0\0", 4);
  t += be16(4) + be16(5) + be32(3) + be32(104);
  t += be32(0);
  t += be32(10) + be32(1) + be32(0) + be32(1) + be32(0) + be32(1);
  t += be32(20) + be32(1) + be32(0) + be32(1) + be32(0) + be32(1);
  return t;
}

const std::string kPicture = "PICTURE-BYTES-HEVC";
const std::string kExifItem = be32(6) + std::string("Exif\0\0", 6) + gpsTiff() + "EXIFMARK";
const std::string kXMPItem = "<x:xmpmeta><rdf:Description exif:GPSLatitude=\"10,0N\"/></x:xmpmeta>";

struct Options {
  bool largeMdat = false;  // the media data box with a 64-bit size
  uint32_t primary = 1;
  bool pictureOutside = false;  // the picture's extent points past the media data
};

// A HEIC as cameras write it: one coded picture (item 1, rotated by irot), its Exif item (2) in
// the media data and its XMP item (3) in idat, both linked to it by cdsc references.
std::string heic(const Options& o = {}) {
  const std::string ftyp = box("ftyp", std::string("heic") + be32(0) + "mif1heic");
  const std::string hdlr =
      fullbox("hdlr", 0, be32(0) + "pict" + std::string(12, '\0') + std::string(1, '\0'));
  const std::string pitm = fullbox("pitm", 0, be16(uint16_t(o.primary)));
  const std::string iinf = fullbox(
      "iinf", 0, be16(3) + infe(1, "hvc1") + infe(2, "Exif") + infe(3, "mime", "application/rdf+xml"));
  const std::string iref =
      fullbox("iref", 0,
              box("cdsc", be16(2) + be16(1) + be16(1)) + box("cdsc", be16(3) + be16(1) + be16(1)) +
                  box("thmb", be16(1) + be16(2) + be16(2) + be16(3)));
  const std::string ipco =
      box("ipco", fullbox("ispe", 0, be32(64) + be32(48)) + box("irot", std::string(1, '\1')));
  // Item 1: ispe and irot (essential); item 2: ispe.
  const std::string ipma = fullbox("ipma", 0, be32(2) + be16(1) + "\x02\x01\x82" + be16(2) + "\x01\x01");
  const std::string iprp = box("iprp", ipco + ipma);
  const std::string idat = box("idat", "pad" + kXMPItem);
  auto iloc = [&](uint32_t mdatPayload) {
    std::string p = std::string("\x44\x00", 2) + be16(3);  // offsets and lengths of 4 bytes, no base
    const uint32_t pictureAt = o.pictureOutside ? 0x7FFFFF00 : mdatPayload + uint32_t(kExifItem.size());
    p += be16(1) + be16(0) + be16(0) + be16(1) + be32(pictureAt) + be32(uint32_t(kPicture.size()));
    p += be16(2) + be16(0) + be16(0) + be16(1) + be32(mdatPayload) + be32(uint32_t(kExifItem.size()));
    p += be16(3) + be16(1) + be16(0) + be16(1) + be32(3) + be32(uint32_t(kXMPItem.size()));
    return fullbox("iloc", 1, p);
  };
  auto meta = [&](uint32_t mdatPayload) {
    return fullbox("meta", 0, hdlr + pitm + iloc(mdatPayload) + iinf + iref + iprp + idat);
  };
  const std::string payload = kExifItem + kPicture;
  const std::string mdatHead = o.largeMdat ? be32(1) + "mdat" + be32(0) + be32(uint32_t(payload.size() + 16))
                                           : be32(uint32_t(payload.size() + 8)) + "mdat";
  const uint32_t at = uint32_t(ftyp.size() + meta(0).size() + mdatHead.size());
  return ftyp + meta(at) + mdatHead + payload;
}

TEST(HeifBoxesTest, ReadsTheItemTable) {
  const std::string file = heic();
  auto layout = ReadHEIF(file);
  ASSERT_TRUE(layout) << layout.error().message();
  ASSERT_EQ(layout->items.size(), 3u);
  EXPECT_EQ(layout->primary, 1u);
  EXPECT_TRUE(layout->items[1].IsExif());
  EXPECT_TRUE(layout->items[2].IsXMP());
  EXPECT_EQ(HeifItemBytes(file, *layout, 1, 1000), kPicture);
  EXPECT_EQ(HeifItemBytes(file, *layout, 2, 1000), kExifItem);
  EXPECT_EQ(HeifItemBytes(file, *layout, 3, 1000), kXMPItem);
  EXPECT_FALSE(HeifItemBytes(file, *layout, 2, 10));  // over the limit
  EXPECT_FALSE(HeifItemBytes(file, *layout, 9, 1000));

  auto r = InspectPhoto("x.heic", file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->container, "heic");
  EXPECT_TRUE(r->exif.hasGPS);
  EXPECT_DOUBLE_EQ(r->exif.lat, 10);
  EXPECT_DOUBLE_EQ(r->exif.lon, 20);
  EXPECT_TRUE(r->gpsInXMP);
  EXPECT_EQ(r->found, (std::vector<std::string>{"Exif", "XMP"}));
}

TEST(HeifBoxesTest, CleaningRemovesTheItemsAndKeepsThePictureAndItsRotation) {
  for (bool large : {false, true}) {
    const std::string file = heic({.largeMdat = large});
    auto clean = StripPhoto("x.heic", file);
    ASSERT_TRUE(clean) << clean.error().message();
    auto layout = ReadHEIF(*clean);
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_EQ(layout->items.size(), 1u);
    EXPECT_EQ(layout->items[0].id, 1u);
    ASSERT_EQ(layout->locations.size(), 1u);
    EXPECT_EQ(HeifItemBytes(*clean, *layout, 1, 1000), kPicture);
    EXPECT_EQ(layout->primary, 1u);
    for (const char* gone : {"EXIFMARK", "GPSLatitude", "Exif", "application/rdf+xml", "cdsc"}) {
      EXPECT_EQ(clean->find(gone), std::string::npos) << gone;
    }
    // The rotation and the size stay, associated with the picture alone; the thumbnail
    // reference keeps only the item that is left.
    EXPECT_NE(clean->find(box("irot", std::string(1, '\1'))), std::string::npos);
    EXPECT_NE(clean->find(fullbox("ipma", 0, be32(1) + be16(1) + "\x02\x01\x82")), std::string::npos);
    EXPECT_EQ(clean->find("thmb"), std::string::npos);  // it pointed only at removed items
    auto again = InspectPhoto("x.heic", *clean);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->found.empty());
    EXPECT_FALSE(again->exif.hasGPS);
    EXPECT_LT(clean->size(), file.size());
  }
}

TEST(HeifBoxesTest, DamagedAndHostileFilesAreRefused) {
  const std::string good = heic();
  auto layout = ReadHEIF(good);
  ASSERT_TRUE(layout);
  struct Case {
    std::string name, bytes, message;
  };
  std::string shortBox = good;
  shortBox.resize(good.size() - 3);  // the media data box claims more than there is
  std::string tinySize = good;
  tinySize.replace(24, 4, be32(4));  // the meta box, smaller than its own header
  const std::string ftyp = box("ftyp", std::string("heic") + be32(0) + "mif1heic");
  std::string manyBoxes = ftyp + be32(12 + 70000 * 8) + "meta" + be32(0);
  for (int i = 0; i < 70000; i++) manyBoxes += box("free", "");
  const std::string noMeta = ftyp + box("mdat", "x");
  const std::string zeroInside = ftyp + fullbox("meta", 0, be32(0) + "hdlr");
  const std::string manyItems = ftyp + fullbox("meta", 0, fullbox("iinf", 1, be32(70000)));
  const std::string badIloc =
      ftyp + fullbox("meta", 0, fullbox("iloc", 1, std::string("\x34\x00", 2) + be16(0)));
  const std::string largeSize = ftyp + be32(1) + "mdat" + be32(0xFFFFFFFF) + be32(0);
  const Case cases[] = {
      {"cut short", shortBox, "x.heic: HEIF box is cut short"},
      {"tiny size", tinySize, "x.heic: HEIF box has an impossible size"},
      {"many boxes", manyBoxes, "x.heic: HEIF has more than 65536 boxes in one box"},
      {"no meta", noMeta, "x.heic: HEIF has no meta box"},
      {"size 0 inside", zeroInside, "x.heic: HEIF box has an impossible size"},
      {"many items", manyItems, "x.heic: HEIF has more than 65536 items"},
      {"3-byte offsets", badIloc, "x.heic: HEIF item table is damaged"},
      {"64-bit size past the end", largeSize, "x.heic: HEIF box is cut short"},
      {"primary is metadata", heic({.primary = 2}), "x.heic: damaged HEIC: it holds no picture data"},
  };
  for (const Case& c : cases) {
    auto r = StripPhoto("x.heic", c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  auto outside = StripPhoto("x.heic", heic({.pictureOutside = true}));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "x.heic: HEIF item 1 lies outside the media data");
}

// Tens of thousands of XMP items that all point at the same megabyte: the report reads a bounded
// amount of it and the cleaner keeps one copy of the picture, each in a few steps an item.
TEST(HeifBoxesTest, ManyItemsOverTheSameDataCostLittle) {
  constexpr uint16_t kItems = 60000;
  const std::string xmp = std::string(1 << 20, 'x') + "GPSLatitude";
  const std::string ftyp = box("ftyp", std::string("heic") + be32(0) + "mif1heic");
  std::string entries = infe(1, "hvc1");
  for (uint16_t id = 2; id <= kItems; id++) entries += infe(id, "mime", "application/rdf+xml");
  const std::string iinf = fullbox("iinf", 0, be16(kItems) + entries);
  auto meta = [&](uint32_t at) {
    std::string p = std::string("\x44\x00", 2) + be16(kItems);
    p += be16(1) + be16(0) + be16(1) + be32(at + uint32_t(xmp.size())) + be32(uint32_t(kPicture.size()));
    for (uint16_t id = 2; id <= kItems; id++)
      p += be16(id) + be16(0) + be16(1) + be32(at) + be32(uint32_t(xmp.size()));
    return fullbox("meta", 0, fullbox("pitm", 0, be16(1)) + fullbox("iloc", 0, p) + iinf);
  };
  const std::string payload = xmp + kPicture;
  const uint32_t at = uint32_t(ftyp.size() + meta(0).size() + 8);
  const std::string file = ftyp + meta(at) + box("mdat", payload);

  auto r = InspectPhoto("x.heic", file);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->found, std::vector<std::string>{"XMP"});
  EXPECT_TRUE(r->gpsInXMP);
  auto clean = StripPhoto("x.heic", file);
  ASSERT_TRUE(clean) << clean.error().message();
  auto layout = ReadHEIF(*clean);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->items.size(), 1u);
  EXPECT_EQ(HeifItemBytes(*clean, *layout, 1, 1000), kPicture);
  EXPECT_LT(clean->size(), size_t(1000));
}

}  // namespace
}  // namespace brindle::images
