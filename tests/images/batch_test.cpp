#include "images/batch.h"
#include "images/in_order.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "exif_fixtures.h"
#include "image_fixtures.h"
#include "picture_commands.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// Writes the same batch into a folder: pictures of several kinds, a damaged one and a folder in
// the middle, and two inputs that want the same output name (photo.png and photo.jpg become
// photo.jpg; a/x.png and b/x.png both go to out/x.png under -o).
std::vector<std::string> writeBatch(const TempDir& dir) {
  std::vector<std::string> in;
  const std::string exif = testing::ExifTiff("2021:06:01 12:00:00", "2021:06:01 12:00:00");
  for (int i = 0; i < 5; ++i) {
    in.push_back(dir.Write("p" + std::to_string(i) + ".png", fixtures::Png(fixtures::Gradient(60 + i, 40))));
  }
  in.push_back(dir.Write("broken.jpg", "\xFF\xD8\xFF this is not a picture"));
  mkdir((dir / "folder.png").c_str(), 0755);
  in.push_back(dir / "folder.png");
  in.push_back(dir.Write("photo.png", fixtures::Png(fixtures::Noise(50, 30, 7))));
  in.push_back(dir.Write("photo.jpg", fixtures::Jpeg(fixtures::Noise(64, 48, 3), 95)));
  in.push_back(dir.Write("a/x.png", fixtures::Png(fixtures::Noise(30, 30, 9))));
  in.push_back(dir.Write("b/x.png", fixtures::Png(fixtures::Noise(30, 30, 10))));
  in.push_back(dir.Write("tagged.jpg", testing::JpegWithExif(exif)));
  for (int i = 0; i < 4; ++i) {
    in.push_back(
        dir.Write("q" + std::to_string(i) + ".jpg", fixtures::Jpeg(fixtures::Gradient(80, 50 + i), 97)));
  }
  return in;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// A parallel run gives the lines, messages, exit code and files of a one-at-a-time run, byte for
// byte, for every picture command that works through a batch.
TEST(ParallelBatch, SameTextFilesAndOrderAsOneAtATime) {
  struct Case {
    const char* command;
    std::vector<std::string> flags;
    bool intoFolder;  // -o <folder>/out/
  };
  const Case cases[] = {
      {"compress-image", {"-q", "60"}, false},    {"compress-image", {"-q", "60"}, true},
      {"resize-image", {"--width", "20"}, false}, {"resize-image", {"--width", "20"}, true},
      {"convert-image", {"--to", "jpg"}, false},  {"convert-image", {"--to", "gif"}, true},
      {"convert-image", {"--to", "png"}, false},  {"remove-photo-location", {}, false},
      {"remove-photo-location", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.intoFolder ? " -o folder" : ""));
    TempDir one, many;
    ASSERT_EQ(one.path().size(), many.path().size());
    std::vector<std::string> oneArgs = writeBatch(one), manyArgs = writeBatch(many);
    for (const std::string& f : c.flags) {
      oneArgs.push_back(f);
      manyArgs.push_back(f);
    }
    if (c.intoFolder) {
      oneArgs.insert(oneArgs.end(), {"-o", one / "out/"});
      manyArgs.insert(manyArgs.end(), {"-o", many / "out/"});
    }
    oneArgs.insert(oneArgs.end(), {"--jobs", "1"});
    manyArgs.insert(manyArgs.end(), {"--jobs", "4"});
    auto a = testing::Run(kPictureCommands, c.command, oneArgs);
    auto b = testing::Run(kPictureCommands, c.command, manyArgs);
    EXPECT_EQ(a.code, 1) << a.err;  // the damaged picture and the folder fail
    EXPECT_EQ(b.code, a.code);
    EXPECT_EQ(b.out, replaceAll(a.out, one.path(), many.path()));
    EXPECT_EQ(b.err, replaceAll(a.err, one.path(), many.path()));
    ASSERT_EQ(one.List(), many.List());
    for (const std::string& name : one.List()) {
      struct stat st;
      if (stat((one / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      EXPECT_EQ(ReadBytes(one / name), ReadBytes(many / name)) << name;
    }
  }
}

// images-to-pdf reads and prepares its pages on several threads; the document is the same, and a
// damaged picture in the middle still ends the run with the same message and no PDF.
TEST(ParallelBatch, PdfIsTheSameForAnyNumberOfJobs) {
  TempDir dir;
  std::vector<std::string> pages;
  for (int i = 0; i < 7; ++i) {
    pages.push_back(
        i % 2 ? dir.Write("p" + std::to_string(i) + ".jpg", fixtures::Jpeg(fixtures::Gradient(40 + i, 30)))
              : dir.Write("p" + std::to_string(i) + ".png", fixtures::Png(fixtures::Noise(30, 20 + i, i))));
  }
  auto args = [&](const std::string& out, const char* jobs) {
    std::vector<std::string> a = pages;
    a.insert(a.end(), {"-o", out, "--jobs", jobs});
    return a;
  };
  auto one = testing::Run(kImagesToPDF, args(dir / "one.pdf", "1"));
  auto many = testing::Run(kImagesToPDF, args(dir / "many.pdf", "4"));
  ASSERT_EQ(one.code, 0) << one.err;
  ASSERT_EQ(many.code, 0) << many.err;
  EXPECT_EQ(ReadBytes(dir / "one.pdf"), ReadBytes(dir / "many.pdf"));

  pages.insert(pages.begin() + 3, dir.Write("broken.png", "\x89PNG\r\n\x1a\n broken"));
  one = testing::Run(kImagesToPDF, args(dir / "one-broken.pdf", "1"));
  many = testing::Run(kImagesToPDF, args(dir / "many-broken.pdf", "4"));
  EXPECT_EQ(one.code, 1);
  EXPECT_EQ(many.code, one.code);
  EXPECT_EQ(many.err, one.err);
  EXPECT_FALSE(testing::FileExists(dir / "many-broken.pdf"));
}

TEST(ParallelBatch, JobsMustBeAWholeNumberInRange) {
  TempDir dir;
  std::string png = dir.Write("a.png", fixtures::Png(fixtures::Gradient(10, 10)));
  for (const char* bad : {"0", "-2", "65"}) {
    auto r = testing::Run(kCompressImage, {png, "--jobs", bad});
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_EQ(r.err,
              "brindle: --jobs must be a whole number from 1 to 64\n"
              "Try: brindle help compress-image\n")
        << bad;
  }
}

// Workers never run further ahead of the input being finished than one per worker plus a few,
// so a long batch holds a bounded number of pictures at once.
TEST(ParallelBatch, PreparesOnlyAFewInputsAhead) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 60; ++i) inputs.push_back(std::to_string(i));
  std::atomic<int> prepared{0};
  int finished = 0, mostAhead = 0;
  cli::StringSource in("");
  cli::StringSink out, err;
  cli::Ctx ctx(cli::IO{&in, &out, &err, cli::Style{}, false}, "test");
  auto st = ForEachInputAtOnce(ctx, inputs, 3, [&](const std::string& input) -> FinishStep {
    ++prepared;
    return [&, input]() -> cli::Status {
      EXPECT_EQ(input, std::to_string(finished));  // in input order
      ++finished;
      mostAhead = std::max(mostAhead, prepared.load() - finished);
      return {};
    };
  });
  EXPECT_TRUE(st);
  EXPECT_EQ(finished, 60);
  EXPECT_LE(mostAhead, 3 + kPreparedAhead);
}

}  // namespace
}  // namespace brindle::images
