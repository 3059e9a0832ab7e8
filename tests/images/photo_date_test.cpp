#include "images/photo_date.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "images/exif_fixtures.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::TempDir;

std::string show(const std::optional<TakenTime>& t) {
  if (!t) return "none";
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour, t->minute,
           t->second);
  return buf;
}

TEST(PhotoTaken, EveryFormatAndByteOrder) {
  struct Format {
    const char* name;
    std::function<std::string(const std::string&)> wrap;
  } formats[] = {
      {"photo.jpg", testing::JpegWithExif},
      {"photo.png", testing::PngWithExif},
      {"photo.webp", testing::WebpWithExif},
  };
  TempDir dir;
  for (bool big : {false, true}) {
    std::string tiff = testing::ExifTiff("2019:05:04 07:08:09", "2024:01:02 03:04:05", big);
    for (const auto& f : formats) {
      std::string path = dir.Write(f.name, f.wrap(tiff));
      EXPECT_EQ(show(PhotoTaken(brindle::testing::PlainFiles(), path)), "2019-05-04 07:08:09")
          << f.name << " big=" << big;
    }
    // A TIFF file whose directory follows a megabyte of picture data.
    std::string path = dir.Write("photo.tif", testing::ExifTiff("2019:05:04 07:08:09", "", big, 1 << 20));
    EXPECT_EQ(show(PhotoTaken(brindle::testing::PlainFiles(), path)), "2019-05-04 07:08:09")
        << "tiff big=" << big;
  }
}

TEST(PhotoTaken, DateTimeOriginalElseDateTime) {
  struct Case {
    std::string original, modified, want;
  } cases[] = {
      {"2019:05:04 07:08:09", "2024:01:02 03:04:05", "2019-05-04 07:08:09"},
      {"", "2024:01:02 03:04:05", "2024-01-02 03:04:05"},
      {"0000:00:00 00:00:00", "2024:01:02 03:04:05", "2024-01-02 03:04:05"},  // clock never set
      {"    :  :     :  :  ", "", "none"},
      {"2019:02:29 10:00:00", "", "none"},  // not a leap year
      {"2020:02:29 10:00:00", "", "2020-02-29 10:00:00"},
      {"2019-05-04T07:08:09", "", "2019-05-04 07:08:09"},
      {"2019:05:04", "", "none"},
      {"", "", "none"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::string path = dir.Write("p.jpg", testing::JpegWithExif(testing::ExifTiff(c.original, c.modified)));
    EXPECT_EQ(show(PhotoTaken(brindle::testing::PlainFiles(), path)), c.want)
        << c.original << " / " << c.modified;
  }
}

TEST(PhotoTaken, NothingForOtherFilesAndDamage) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  TempDir dir;
  std::string good = testing::JpegWithExif(testing::ExifTiff("2019:05:04 07:08:09", ""));
  std::vector<std::string> paths = {
      dir.Write("text.jpg", "not a photo at all"),
      dir.Write("empty.jpg", ""),
      dir.Write("cut.jpg", good.substr(0, good.size() / 2)),
      dir.Write("no-exif.png", std::string("\x89PNG\r\n\x1a\n", 8) + testing::PngChunkOf("IEND", "")),
      // A PNG chunk claiming 4 GiB, and a TIFF directory pointing past the end.
      dir.Write("huge.png", std::string("\x89PNG\r\n\x1a\n", 8) + testing::Be32(0xFFFFFFFF) + "eXIf"),
      dir.Write("lost.tif", std::string("II*\0", 4) + testing::Le32(0x7FFFFFF0) + std::string(8, '\0')),
  };
  std::string real = dir.Write("real.jpg", good);
  paths.push_back(dir / "folder.jpg");
  ASSERT_EQ(mkdir(paths.back().c_str(), 0755), 0);
  paths.push_back(dir / "link.jpg");  // a link is not followed
  ASSERT_EQ(symlink(real.c_str(), paths.back().c_str()), 0);
  paths.push_back(dir / "fifo.jpg");  // a pipe with no writer must not hang the read
  ASSERT_EQ(mkfifo(paths.back().c_str(), 0644), 0);
  paths.push_back(dir / "missing.jpg");
  paths.push_back("/dev/zero");
  for (const auto& p : paths) EXPECT_EQ(show(PhotoTaken(brindle::testing::PlainFiles(), p)), "none") << p;
  EXPECT_EQ(show(PhotoTaken(brindle::testing::PlainFiles(), real)), "2019-05-04 07:08:09");
}

TEST(ParseExifTime, Shapes) {
  EXPECT_EQ(show(ParseExifTime("2023:07:14 18:22:05")), "2023-07-14 18:22:05");
  // The offset from UTC is ignored: the clock time stays 18:22:05 and is not shifted by two hours.
  EXPECT_EQ(show(ParseExifTime("2023:07:14 18:22:05+02:00")), "2023-07-14 18:22:05");
  EXPECT_EQ(show(ParseExifTime("2023:13:14 18:22:05")), "none");
  EXPECT_EQ(show(ParseExifTime("2023:07:14 24:00:00")), "none");
  EXPECT_EQ(show(ParseExifTime("2023:07:14/18:22:05")), "none");
  EXPECT_EQ(show(ParseExifTime("2023:07:1a 18:22:05")), "none");
}

}  // namespace
}  // namespace brindle::images
