// The picture commands' JSON records (one per input, one shape for all) and their use of the
// standard streams: "-o -" and "-" as the only input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "images/commands.h"
#include "picture_commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::images {
namespace {

using testing::FileExists;
using testing::ReadBytes;
using testing::RunBinary;
using testing::TempDir;

const cli::Command& named(const std::string& name) {
  for (const cli::Command* c : kPictureCommands) {
    if (c->name == name) return *c;
  }
  ADD_FAILURE() << name;
  return *kPictureCommands[0];
}

std::string photo() { return fixtures::Jpeg(fixtures::Noise(96, 64), 95); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every picture command gives one record per input with the shared fields first, a failed input
// included, and an array even for one input.
TEST(PictureRecords, OneShapeForEveryCommand) {
  struct Case {
    std::string command;
    std::vector<std::string> flags;
    std::string output;  // what the first record's output is
  } cases[] = {
      {"compress-image", {"-q", "40"}, "a-small.jpg"},
      {"resize-image", {"--width", "48"}, "a-48x32.jpg"},
      {"convert-image", {"--to", "png"}, "a.png"},
      {"images-to-pdf", {"-o"}, "book.pdf"},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.Write("a.jpg", photo());
    std::vector<std::string> args = c.flags;
    if (args.back() == "-o") args.push_back(d / c.output);
    args.push_back("--json");
    args.push_back(d / "a.jpg");
    auto r = testing::Run(named(c.command), args);
    ASSERT_EQ(r.code, 0) << c.command << r.err;
    EXPECT_EQ(
        r.out.rfind("[\n  {\n    \"input\": \"" + (d / "a.jpg") + "\",\n    \"status\": \"written\",\n", 0),
        0u)
        << c.command << "\n"
        << r.out;
    EXPECT_TRUE(has(r.out, "\"output\": \"" + (d / c.output))) << c.command << r.out;
    EXPECT_TRUE(has(r.out, "\"input_bytes\": ")) << r.out;
    EXPECT_TRUE(has(r.out, "\"output_bytes\": ")) << r.out;
    EXPECT_FALSE(has(r.out, "\u2713")) << r.out;
  }
  // A failed input among good ones: its record says so, the others are written, exit 1.
  for (const std::string command : {"compress-image", "resize-image", "convert-image"}) {
    TempDir d;
    d.Write("a.jpg", photo());
    d.Write("bad.jpg", "not a picture at all");
    std::vector<std::string> args = {"--json", d / "a.jpg", d / "bad.jpg"};
    if (command == "resize-image") args.insert(args.begin(), {"--width", "10"});
    if (command == "convert-image") args.insert(args.begin(), {"--to", "png"});
    auto r = testing::Run(named(command), args);
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_TRUE(
        has(r.out, "\"input\": \"" + (d / "bad.jpg") + "\",\n    \"status\": \"failed\",\n    \"error\": "))
        << command << r.out;
    EXPECT_TRUE(has(r.out, "\"status\": \"written\"")) << command << r.out;
  }
}

TEST(PictureRecords, StripAndItsCheck) {
  TempDir d;
  d.Write("a.jpg", photo());
  auto clean = testing::Run(kRemovePhotoLocation, {"--json", d / "a.jpg"});
  ASSERT_EQ(clean.code, 0) << clean.err;
  // Nothing hidden in it: left alone, which is a skipped record.
  EXPECT_TRUE(has(clean.out, "\"status\": \"skipped\",\n    \"note\": \"no hidden data found, left alone\""))
      << clean.out;
  auto check = testing::Run(kRemovePhotoLocation, {"--check", "--json", d / "a.jpg"});
  ASSERT_EQ(check.code, 0) << check.err;
  EXPECT_TRUE(has(check.out, "\"status\": \"checked\",\n    \"gps\": false,")) << check.out;
  EXPECT_TRUE(has(check.out, "\"hidden\": []")) << check.out;
}

// "-o -" writes the picture itself to standard output and nothing else; "-" reads it from standard
// input; the report line goes to standard error.
TEST(PictureStreams, StandardOutputAndInput) {
  TempDir d;
  const std::string jpeg = photo();
  d.Write("a.jpg", jpeg);
  auto file = RunBinary({"compress", "-q", "50", d / "a.jpg"});
  ASSERT_EQ(file.code, 0) << file.err;
  const std::string written = ReadBytes(d / "a-small.jpg");
  auto out = RunBinary({"compress", "-q", "50", d / "a.jpg", "-o", "-"});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out, written);
  EXPECT_TRUE(has(out.err, "standard output")) << out.err;
  EXPECT_FALSE(FileExists(d / "-"));
  auto in = RunBinary({"compress", "-q", "50", "-"}, jpeg, d.path());
  ASSERT_EQ(in.code, 0) << in.err;
  EXPECT_EQ(in.out, written);
  auto resized = RunBinary({"resize", "--width", "20", "-", "-o", d / "small.png"},
                           fixtures::Png(fixtures::Noise(40, 40)));
  ASSERT_EQ(resized.code, 0) << resized.err;
  EXPECT_EQ(ReadBytes(d / "small.png").substr(1, 3), "PNG");
  auto pdf = RunBinary({"img2pdf", d / "a.jpg", "-o", "-"});
  ASSERT_EQ(pdf.code, 0) << pdf.err;
  EXPECT_EQ(pdf.out.substr(0, 5), "%PDF-");
}

TEST(PictureStreams, Refusals) {
  TempDir d;
  d.Write("a.jpg", photo());
  d.Write("b.jpg", photo());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"compress", d / "a.jpg", d / "b.jpg", "-o", "-"}, "standard input and output take one picture"},
      {{"compress", "-", d / "b.jpg"}, "standard input and output take one picture"},
      {{"convert", "--to", "png", d / "a.jpg", "-o", "-", "--json"},
       "--json and a picture on standard output"},
      {{"img2pdf", "-", "-o", d / "x.pdf"}, "read from files, not standard input"},
  };
  for (const auto& c : cases) {
    auto r = RunBinary(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A terminal never gets the picture's bytes.
  SKIP_WITHOUT_POSIX("a pseudo-terminal through script(1)");
  if (!testing::HaveTool("script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  int code = 0;
  const std::string onTerminal = testing::Shell(
      "script -qec '" + std::string(BRINDLE_BINARY) + " compress " + (d / "a.jpg") + " -o -' /dev/null",
      &code);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(has(onTerminal, "standard output is a terminal")) << onTerminal;
  EXPECT_FALSE(has(onTerminal, "\xff\xd8"));
}

// With every output already there, compress refuses each before decoding it: a picture whose
// pixels are broken is refused for its taken name, not for its pixels.
TEST(CompressOutputs, TakenBeforeAnyWorkAndEarlierOutputsLeftOut) {
  TempDir d;
  std::string broken = photo();
  broken.resize(broken.size() / 3);  // the header is whole, the scan is cut short
  d.Write("cut.jpg", broken);
  d.Write("cut-small.jpg", "taken");
  auto taken = testing::Run(kCompressImage, {d / "cut.jpg"});
  EXPECT_EQ(taken.code, 1);
  EXPECT_TRUE(has(taken.err, "cut-small.jpg already exists")) << taken.err;

  TempDir e;
  e.Write("a.jpg", photo());
  e.Write("b.jpg", photo());
  ASSERT_EQ(testing::Run(kCompressImage, {e / "a.jpg", e / "b.jpg"}).code, 0);
  // The second run over everything: the -small files are outputs of the first, left out.
  auto again = testing::Run(kCompressImage,
                            {"--force", e / "a.jpg", e / "a-small.jpg", e / "b.jpg", e / "b-small.jpg"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(has(again.err, "left out 2 outputs of an earlier run")) << again.err;
  EXPECT_EQ(e.List(), (std::vector<std::string>{"a-small.jpg", "a.jpg", "b-small.jpg", "b.jpg"}));
}

}  // namespace
}  // namespace brindle::images
