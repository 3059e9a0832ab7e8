#include "qr/qr_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "qr/commands.h"
#include "qr/encode.h"
#include "qr/render.h"
#include "support/testutil.h"

namespace brindle::qr {
namespace {

using brindle::testing::SplitLines;

using brindle::testing::FileExists;
using brindle::testing::HaveTool;
using brindle::testing::ReadBytes;
using brindle::testing::Shell;
using brindle::testing::TempDir;

cli::Captured qr(const std::vector<std::string>& args, const std::string& in = "") {
  return brindle::testing::Run(kQRCodeGenerator, args, in);
}

// The drawing expected on standard output: same text, same level, without colour codes.
std::string terminalFor(const std::string& text, Level level = Level::kM) {
  auto code = Encode(text, level);
  EXPECT_TRUE(code);
  return TerminalText(*code, false);
}

// zbarimg's reading of a picture, or "" when it finds no code.
std::string decode(const std::string& path) {
  // The result rests on the printed text alone; the exit status is collected but not examined.
  int code = 0;
  std::string out = Shell("zbarimg -q --raw '" + path + "' 2>/dev/null", &code);
  // The reader ends its result with a newline. Just one is removed, so a newline belonging to the
  // text itself would survive.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(QRCommand, DrawsInTheTerminalAndReportsTheVersion) {
  auto r = qr({"hello"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, terminalFor("hello"));
  // 21 modules plus a quiet zone of 4 on each side make 29 rows, and at two rows per line that
  // takes 15 lines.
  EXPECT_EQ(SplitLines(r.out).size(), 15u);
  // The report goes to standard error, which leaves standard output holding just the drawing.
  EXPECT_EQ(r.err, "QR version 1, 21 x 21 modules, level M\n");

  r = qr({"--level", "h", "hello"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, terminalFor("hello", Level::kH));
  EXPECT_EQ(r.err, "QR version 1, 21 x 21 modules, level H\n");

  // Several arguments are one text joined by single spaces.
  r = qr({"hello", "big", "world"});
  EXPECT_EQ(r.out, terminalFor("hello big world"));
}

TEST(QRCommand, StandardInputLosesOneLineEnd) {
  // One trailing LF or CRLF is dropped. A lone CR is not a line end here, and a second LF stays
  // part of the text.
  struct Case {
    std::string in, text;
  } cases[] = {
      {"hello\n", "hello"},   {"hello\r\n", "hello"}, {"hello\n\n", "hello\n"},
      {"hello\r", "hello\r"}, {"hello", "hello"},
  };
  for (const auto& c : cases) {
    auto r = qr({}, c.in);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, terminalFor(c.text)) << c.in;
  }
}

TEST(QRCommand, UsageErrors) {
  TempDir dir;
  // Some rows fix which complaint wins: a stray --password is reported before --hidden, and
  // --security before --hidden even when --hidden comes first. The largest 64-bit size must hit
  // the upper limit instead of wrapping round. A lone newline on standard input counts as no text,
  // since its line end is removed first. The output name is judged by how it ends, so ".png" in a
  // folder name does not help.
  struct Case {
    std::vector<std::string> args;
    std::string in, msg;
  } cases[] = {
      {{"--level", "X", "hi"}, "", "--level must be L, M, Q or H"},
      {{"--size", "0", "hi"}, "", "--size must be more than zero"},
      {{"--size", "-3", "hi"}, "", "--size must be more than zero"},
      {{"--size", "10001", "hi"}, "", "--size must be at most 10000"},
      {{"--size", "9223372036854775807", "hi"}, "", "--size must be at most 10000"},
      {{"--password", "secret123", "--hidden", "hi"}, "", "--password needs --wifi"},
      {{"--hidden", "--security", "WEP", "hi"}, "", "--security needs --wifi"},
      {{"--security", "WPA", "hi"}, "", "--security needs --wifi"},
      {{"--hidden", "hi"}, "", "--hidden needs --wifi"},
      {{"--wifi", "Home", "--password", "purple rabbit", "extra"},
       "",
       "Wi-Fi mode takes no text, the code holds the network name and password"},
      {{"--wifi", ""}, "", "type the network name"},
      {{"--wifi", "Home", "--security", "wpa3"}, "", "--security must be WPA, WEP or nopass"},
      {{"--wifi", "Home"}, "", "type the password to make the code"},
      {{"--wifi", "Home", "--password", "short"},
       "",
       "WPA passwords are 8 to 63 characters, or 64 hex digits"},
      {{"--wifi", "Home", "--security", "WEP", "--password", "abcdefghijk"},
       "",
       "WEP keys are 5 or 13 characters, or 10 or 26 hex digits"},
      {{"--wifi", std::string(33, 'n'), "--password", "purple rabbit"},
       "",
       "that network name is longer than 32 bytes, accented letters and emoji take more than one "
       "byte each"},
      {{}, "", "give the text to encode as an argument or on standard input"},
      {{}, "\n", "give the text to encode as an argument or on standard input"},
      {{""}, "", "give the text to encode as an argument or on standard input"},
      {{"hi", "-o", dir / "code.jpg"},
       "",
       "output file \"" + (dir / "code.jpg") + "\" must end in .png or .svg"},
      {{"hi", "-o", dir / "code"}, "", "output file \"" + (dir / "code") + "\" must end in .png or .svg"},
      {{"hi", "-o", dir / "dir.png/code"},
       "",
       "output file \"" + (dir / "dir.png/code") + "\" must end in .png or .svg"},
      {{"hi", "-o", "a.svg\\code"}, "", "output file \"a.svg\\\\code\" must end in .png or .svg"},
  };
  for (const auto& c : cases) {
    auto r = qr(c.args, c.in);
    // Exit code 2 marks a usage error; failures found later, such as text that is too long, give
    // 1.
    EXPECT_EQ(r.code, 2) << c.msg;
    EXPECT_EQ(r.out, "") << c.msg;
    EXPECT_EQ(r.err, "brindle: " + c.msg + "\nTry: brindle help qr-code-generator\n");
  }
  // A rejected command must not have created the output file or anything beside it.
  EXPECT_TRUE(dir.List().empty());
}

TEST(QRCommand, TooLongForTheLevel) {
  // One byte more than level M can take, yet well within level L.
  const std::string letters(2332, 'a');
  auto r = qr({letters});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: text is too long: 2332 bytes at level M, the maximum is 2331 bytes\n");

  r = qr({"--level", "L", letters});
  EXPECT_EQ(r.code, 0);
  // 17 + 4 * 36 = 161 modules a side.
  EXPECT_EQ(r.err, "QR version 36, 161 x 161 modules, level L\n");

  // The count in the message is 100000, not 100001, because the line end is removed before
  // measuring.
  r = qr({"--level", "q"}, std::string(100000, 'x') + "\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: text is too long: 100000 bytes at level Q, the maximum is 1663 bytes\n");

  // Numeric mode holds more digits than the byte limit of the level.
  r = qr({"--level", "L", std::string(4000, '8')});
  EXPECT_EQ(r.code, 0) << r.err;

  // The text is judged before the output name.
  r = qr({letters, "-o", "code.jpg"});
  EXPECT_EQ(r.code, 1);
}

TEST(QRCommand, WritesSvg) {
  TempDir dir;
  const std::string path = dir / "code.svg";
  auto r = qr({"hello", "-o", path});
  ASSERT_EQ(r.code, 0) << r.err;
  auto code = Encode("hello", Level::kM);
  EXPECT_EQ(r.out, TerminalText(*code, false) + "\u2713 wrote " + path + " (29 x 29 modules)\n");
  EXPECT_EQ(r.err, "QR version 1, 21 x 21 modules, level M\n");
  EXPECT_EQ(ReadBytes(path), SvgBytes(*code, 512));
  EXPECT_EQ(dir.List(), std::vector<std::string>({"code.svg"}));
}

TEST(QRCommand, WritesPng) {
  TempDir dir;
  const std::string path = dir / "code.PNG";
  auto r = qr({"-q", "--size", "100", "-o", path, "hello"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 wrote " + path + " (100 x 100 px)\n");
  EXPECT_EQ(r.err, "QR version 1, 21 x 21 modules, level M\n");
  auto png = PngBytes(*Encode("hello", Level::kM), 100);
  EXPECT_EQ(ReadBytes(path), png->bytes);

  // The default size is exactly 512 pixels: 17 per module for version 1, the rest quiet zone.
  r = qr({"--quiet", "-o", dir / "big.png", "hello"});
  EXPECT_EQ(r.out, "\u2713 wrote " + (dir / "big.png") + " (512 x 512 px)\n");
}

TEST(QRCommand, QuietOnlyWithAnOutputFile) {
  // With no file to write, obeying --quiet would leave the user nothing, so the drawing is still
  // printed.
  auto r = qr({"--quiet", "hello"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, terminalFor("hello"));
}

TEST(QRCommand, ExistingOutputNeedsForce) {
  TempDir dir;
  const std::string path = dir.Write("code.png", "old");
  auto r = qr({"hello", "-o", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");  // refused before the terminal drawing
  EXPECT_EQ(r.err, "brindle: " + path + " already exists (use --force to replace it)\n");
  // The refusal must leave the old content untouched.
  EXPECT_EQ(ReadBytes(path), "old");

  r = qr({"hello", "-o", path, "--force", "-q"});
  EXPECT_EQ(r.code, 0) << r.err;
  // A PNG signature starts with the byte 0x89, so the letters begin at index 1.
  EXPECT_EQ(ReadBytes(path).substr(1, 3), "PNG");
}

TEST(QRCommand, FailedWriteComesAfterTheDrawingAndLeavesNothing) {
  TempDir dir;
  // A regular file in place of the parent folder makes the write fail, although the name itself
  // passes the .svg check.
  dir.Write("blocker", "a file where a folder is needed");
  const std::string path = dir / "blocker/code.svg";
  auto r = qr({"hello", "-o", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, terminalFor("hello"));
  // Only the prefix is compared, which leaves the wording of the file error open.
  EXPECT_EQ(r.err.rfind("brindle: ", 0), 0u);
  // The version report is printed after a successful write, so it must be absent here.
  EXPECT_EQ(r.err.find("QR version"), std::string::npos);
  EXPECT_EQ(dir.List(), std::vector<std::string>({"blocker"}));
}

TEST(QRCommand, WifiCodes) {
  // The payload reaches the encoder unchanged: the drawing equals that of the payload text.
  struct Case {
    std::vector<std::string> args;
    std::string payload;
  } cases[] = {
      {{"--wifi", "Home", "--security", "nopass", "--password", "ignored"}, "WIFI:T:nopass;S:Home;;"},
      {{"--wifi", "Home 5G", "--password", "purple rabbit"}, "WIFI:T:WPA;S:Home 5G;P:purple rabbit;;"},
      {{"--wifi=CAFE", "--password", "a;b:c,d\"e\\", "--hidden"},
       "WIFI:T:WPA;S:\"CAFE\";P:a\\;b\\:c\\,d\\\"e\\\\;H:true;;"},
      {{"--wifi", std::string(32, 'n'), "--security", "WEP", "--password", "0123456789"},
       "WIFI:T:WEP;S:" + std::string(32, 'n') + ";P:\"0123456789\";;"},
  };
  for (const auto& c : cases) {
    auto r = qr(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, terminalFor(c.payload)) << c.payload;
  }
}

TEST(QRCommand, PngAndSvgDecode) {
  if (!HaveTool("zbarimg")) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  TempDir dir;
  // The texts cover byte, numeric and alphanumeric content, plus a Wi-Fi payload.
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"hello"}, "hello"},
      {{"--level", "H", "https://brindle.tools/qr-code-generator"},
       "https://brindle.tools/qr-code-generator"},
      {{"--level", "L", "0123456789012345678901234567890123456789"},
       "0123456789012345678901234567890123456789"},
      {{"HELLO WORLD $%*+-./:"}, "HELLO WORLD $%*+-./:"},
      {{"--wifi", "Home 5G", "--password", "purple rabbit"}, "WIFI:T:WPA;S:Home 5G;P:purple rabbit;;"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own file name, since an existing output would be refused without --force.
    const std::string path = dir / ("c" + std::to_string(i++) + ".png");
    auto args = c.args;
    args.insert(args.end(), {"-q", "-o", path});
    auto r = qr(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(decode(path), c.text);
  }
  // A long text at version 36 with one pixel per module still reads.
  std::string longText;
  // The pieces add up to exactly 2300 bytes, just under the 2331 that the default level M accepts.
  for (int k = 0; longText.size() < 2300; ++k) longText += "line " + std::to_string(k) + "; ";
  // A size smaller than the symbol falls back to one pixel per module instead of failing.
  auto r = qr({"-q", "--size", "1", "-o", dir / "v40.png", longText});
  ASSERT_EQ(r.code, 0) << r.err;
  // The picture is enlarged four times first, to give the reader more than one pixel per module.
  auto scaled = Shell("convert '" + (dir / "v40.png") + "' -scale 400% '" + (dir / "v40x4.png") + "' 2>&1");
  // Without a working convert there is no enlarged file, and the decoding check is left out.
  if (FileExists(dir / "v40x4.png")) {
    EXPECT_EQ(decode(dir / "v40x4.png"), longText);
  }
}

}  // namespace
}  // namespace brindle::qr
