#include "content/split.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::content {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;

// Splitting and joining are the same command, and the --join argument switches between them, so
// the join tests call this helper too.
cli::Captured split(const std::vector<std::string>& args) { return testing::Run(kSplitFile, args); }

// sha256sum prints 64 hex digits before the name, so the first 64 characters are the hash. The
// path is put between single quotes for the shell and must not contain one. It must not contain a
// backslash or a line feed either, because sha256sum then starts its line with a backslash and the
// digits shift by one.
std::string sha256Of(const std::string& path) {
  std::string out = testing::Shell("sha256sum '" + path + "'");
  return out.substr(0, 64);
}

// Ten bytes at four a part give 4 + 4 + 2, so the last part is short. The listing shows the parts
// with their folder, but the checksum line carries the bare file name.
TEST(Split, TenBytesInPartsOfFour) {
  TempDir d;
  std::string f = d.Write("data.bin", "0123456789");
  auto r = split({f, "--size", "4"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, f + ".001  4 B\n" + f + ".002  4 B\n" + f + ".003  2 B\nsha256:\n" +
                       "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882  data.bin\n"
                       "\u2713 split data.bin into 3 parts\n");
  EXPECT_EQ(ReadBytes(f + ".001"), "0123");
  EXPECT_EQ(ReadBytes(f + ".002"), "4567");
  EXPECT_EQ(ReadBytes(f + ".003"), "89");
  EXPECT_EQ(ReadBytes(f + ".sha256"),
            "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882  data.bin\n");
  EXPECT_EQ(d.List(), (std::vector<std::string>{"data.bin", "data.bin.001", "data.bin.002", "data.bin.003",
                                                "data.bin.sha256"}));
}

// Nine bytes at three a part divide evenly: the split stops at .003 and adds no empty .004.
TEST(Split, ExactMultipleAndASinglePart) {
  TempDir d;
  std::string f = d.Write("x", "abcdefghi");
  auto r = split({f, "--size", "3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadBytes(f + ".003"), "ghi");
  EXPECT_FALSE(testing::FileExists(f + ".004"));
  std::string g = d.Write("y", "abc");
  // 1KB is more than the three bytes there are, so one part results and the summary says "part" in
  // the singular.
  r = split({g, "--size", "1KB"});
  EXPECT_NE(r.out.find("\u2713 split y into 1 part\n"), std::string::npos);
}

// PartName takes the digit count before the part number and drops the folder. Three digits serve
// up to 999 parts; with 1000 the first part becomes .0001 too, which keeps the names of one split
// equally long.
TEST(Split, DigitsFollowThePartCount) {
  EXPECT_EQ(PartName("dir/big.zip", 3, 7), "big.zip.007");
  EXPECT_EQ(PartName("big.zip", 4, 1000), "big.zip.1000");
  // Two thousand small parts: on a memory file system the per-part sync costs nothing.
  const char* old = getenv("TMPDIR");
  // setenv may invalidate the pointer getenv returned, so the value is copied first. From then on
  // the pointer just tells whether the variable was set.
  std::string saved = old ? old : "";
  bool shm = fs::is_directory("/dev/shm");
  if (shm) setenv("TMPDIR", "/dev/shm", 1);
  // This folder has to be made while TMPDIR points to /dev/shm. The variable belongs to the whole
  // process, so it is put back at once, before a failed ASSERT can leave the test.
  TempDir d;
  if (shm) {
    if (old)
      setenv("TMPDIR", saved.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string f = d.Write("f", std::string(999, 'a'));
  auto r = split({f, "--size", "1", "-o", d / "three"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testing::FileExists(d / "three/f.999"));
  // The listing shows the first five parts and the last two, so 999 - 5 - 2 = 992 are summed up in
  // one line.
  EXPECT_NE(r.out.find("... 992 more parts\n"), std::string::npos);
  // One byte more makes 1000 parts. They go to a folder of their own, so the missing .001 checked
  // below cannot be confused with the three-digit names of the first run.
  testing::WriteBytes(f, std::string(1000, 'a'));
  r = split({f, "--size", "1", "-o", d / "four"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(testing::FileExists(d / "four/f.0001"));
  EXPECT_TRUE(testing::FileExists(d / "four/f.1000"));
  EXPECT_FALSE(testing::FileExists(d / "four/f.001"));
}

// 10000 parts is one more than the limit. The count is refused before the first part is written,
// so the folder still holds just the input.
TEST(Split, TooManyPartsWritesNothing) {
  TempDir d;
  std::string f = d.Write("f", std::string(10000, 'a'));
  auto r = split({f, "--size", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: f would make 10000 parts (the most is 9999); use a bigger --size\n");
  EXPECT_EQ(d.List(), std::vector<std::string>{"f"});
}

// Twelve parts are shown as 5 listed, 5 counted and 2 listed.
TEST(Split, TwelvePartsListFiveAndTwo) {
  TempDir d;
  std::string f = d.Write("f", std::string(12, 'a'));
  auto r = split({f, "--size", "1"});
  std::string want;
  for (int i : {1, 2, 3, 4, 5}) want += f + ".00" + std::to_string(i) + "  1 B\n";
  want += "... 5 more parts\n";
  want += f + ".011  1 B\n" + f + ".012  1 B\n";
  // The hash and the summary come after the listing, so only the front of the output is compared.
  EXPECT_EQ(r.out.substr(0, want.size()), want);
}

// The name already taken is that of the second part. As f.001 is missing afterwards as well, the
// part names must be checked before writing starts, not one by one along the way.
TEST(Split, ChecksRunBeforeAnythingIsWritten) {
  TempDir d;
  std::string f = d.Write("f", "0123456789");
  d.Write("f.002", "old");
  auto r = split({f, "--size", "4"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + f + ".002 already exists (use --force to replace it)\n");
  EXPECT_EQ(d.List(), (std::vector<std::string>{"f", "f.002"}));
  EXPECT_EQ(ReadBytes(f + ".002"), "old");

  r = split({f, "--size", "4", "--force"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadBytes(f + ".002"), "4567");

  // A plain file given as -o counts as wrong usage and not as a name clash, hence code 2 and the
  // hint.
  std::string file = d.Write("not-a-folder", "");
  r = split({f, "--size", "4", "-o", file});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "brindle: with split, -o must be a folder (" + file +
                       " is a file)\nTry: brindle help split-file\n");
}

// --force gets past the check for existing names, so this failure comes in the middle of writing.
// The cleanup takes away f.001, which this run made, and must leave the folder and the file in it
// alone.
TEST(Split, AFailedSplitRemovesThePartsItWrote) {
  TempDir d;
  std::string f = d.Write("f", "0123456789");
  // A folder where the second part must go: the first part is written, the second cannot be.
  d.Write("f.002/keep", "mine");
  auto r = split({f, "--size", "4", "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("brindle: "), std::string::npos);
  EXPECT_EQ(d.List(), (std::vector<std::string>{"f", "f.002", "f.002/keep"}));
  EXPECT_EQ(ReadBytes(f), "0123456789");
}

TEST(Split, InputErrors) {
  TempDir d;
  d.Write("empty", "");
  fs::create_directories(d / "folder");
  // The err field leaves out the "brindle: " prefix, which the loop adds. Where a text is built
  // with d / "...", the folder's path lands in front of the whole message. Arguments are judged
  // before files: the empty file without --size gets the size error, and name.002, which does not
  // exist, gets the error about its ending. A size of 0 is treated like no size.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 2, "give the file to split, or the first part to join\nTry: brindle help split-file\n"},
      {{d / "a", d / "b", "--size", "1"}, 2, "one file at a time (got 2)\nTry: brindle help split-file\n"},
      {{d / "empty"},
       2,
       "give the size of each part with --size, like --size 25MB\nTry: brindle help split-file\n"},
      {{d / "empty", "--size", "0"},
       2,
       "give the size of each part with --size, like --size 25MB\nTry: brindle help split-file\n"},
      {{d / "x.001", "--join", "--size", "1KB"},
       2,
       "drop --size when joining\nTry: brindle help split-file\n"},
      {{d / "empty", "--size", "1"}, 1, "empty is empty, nothing to split\n"},
      {{d / "folder", "--size", "1"}, 1, d / "folder is a folder, not a file\n"},
      {{d / "missing", "--size", "1"}, 1, d / "missing: no such file or directory\n"},
      {{d / "name.002", "--join"},
       2,
       "join needs the first part, a name ending in .001 (got name.002)\nTry: brindle help split-file\n"},
      {{d / "name.01", "--join"},
       2,
       "join needs the first part, a name ending in .001 (got name.01)\nTry: brindle help split-file\n"},
      {{d / "name.001", "--join"}, 1, d / "name.001: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    auto r = split(c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err, "brindle: " + c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Split, SplitThenJoinGivesTheSameBytesAndHash) {
  SKIP_WITHOUT_POSIX("a POSIX shell and sha256sum");
  TempDir d;
  std::string content;
  // The product passes 32 bits, which is well defined for unsigned numbers: it wraps. The 17 bytes
  // beyond 3 MiB force a short fourth part after three full ones of 1048576 bytes.
  for (uint32_t i = 0; i < 3 * 1024 * 1024 + 17; ++i) content += static_cast<char>((i * 7919u) >> 3);
  std::string f = d.Write("big.zip", content);
  auto r = split({f, "--size", "1MB", "-o", d / "parts"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The expected hash comes from a separate tool, so the command's own hashing is not checked
  // against itself.
  std::string hash = sha256Of(f);
  EXPECT_NE(r.out.find("sha256:\n" + hash + "  big.zip\n"), std::string::npos);

  // The slash at the end makes -o a folder, which the join creates, and the file in it gets the
  // part's name without .001.
  auto j = split({"--join", d / "parts/big.zip.001", "-o", d / "joined/"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out, d / "parts/big.zip.001  1.00 MB\n" + d / "parts/big.zip.002  1.00 MB\n" +
                       d / "parts/big.zip.003  1.00 MB\n" + d / "parts/big.zip.004  17 B\n" + "sha256:\n" +
                       hash + "  big.zip\n" + "\u2713 joined 4 parts into big.zip\n");
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 3 MB.
  EXPECT_TRUE(ReadBytes(d / "joined/big.zip") == content);

  // Next to the parts by default, and never over an existing file without --force.
  j = split({"--join", d / "parts/big.zip.001"});
  EXPECT_EQ(j.code, 0);
  EXPECT_TRUE(ReadBytes(d / "parts/big.zip") == content);
  j = split({"--join", d / "parts/big.zip.001"});
  EXPECT_EQ(j.code, 1);
  EXPECT_EQ(j.err, "brindle: " + (d / "parts/big.zip") + " already exists (use --force to replace it)\n");
  // -o naming a file.
  j = split({"--join", d / "parts/big.zip.001", "-o", d / "named.bin"});
  EXPECT_EQ(j.code, 0);
  EXPECT_NE(j.out.find("\u2713 joined 4 parts into named.bin\n"), std::string::npos);
  // A part as the output is refused even with --force.
  j = split({"--join", d / "parts/big.zip.001", "-o", d / "parts/big.zip.002", "--force"});
  EXPECT_EQ(j.code, 1);
  EXPECT_EQ(j.err,
            "brindle: " + (d / "parts/big.zip.002") + " would overwrite an input; choose another -o\n");
}

// Everything below the folder, temporary files included.
std::vector<std::string> everything(const std::string& dir) {
  return testing::SplitLines(testing::Shell("cd '" + dir + "' && find . -mindepth 1 | sort"));
}

// 10000 bytes at 4096 a part give 4096, 4096 and 1808, so .002 is the middle part.
TEST(Split, TheChecksumFileCatchesAFlippedByte) {
  SKIP_WITHOUT_POSIX("a POSIX shell and sha256sum");
  TempDir d;
  std::string content(10000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  std::string f = d.Write("video.mov", content);
  auto r = split({f, "--size", "4KB", "-o", d / "parts"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string sums = d / "parts/video.mov.sha256";
  EXPECT_EQ(ReadBytes(sums), sha256Of(f) + "  video.mov\n");
  // sha256sum verifies the joined file with it, beside the parts.
  auto j = split({"--join", d / "parts/video.mov.001"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(ReadBytes(d / "parts/video.mov"), content);
  int code = -1;
  // sha256sum -c looks up the bare name from the current folder, so it has to run in the folder
  // with the joined file.
  std::string verdict =
      testing::Shell("cd '" + d.path() + "/parts' && sha256sum -c video.mov.sha256 2>&1", &code);
  EXPECT_EQ(code, 0) << verdict;
  // Without this the next join would be refused because its output exists, and would never get as
  // far as the checksum.
  ASSERT_EQ(unlink((d / "parts/video.mov").c_str()), 0);

  // One flipped byte in the middle part: nothing under the final name, no temporary left, the
  // parts as they were.
  std::string part2 = ReadBytes(d / "parts/video.mov.002");
  std::string flipped = part2;
  // The flip keeps the length, so the sizes still add up and the hash alone gives the damage away.
  flipped[100] = static_cast<char>(flipped[100] ^ 0x01);
  testing::WriteBytes(d / "parts/video.mov.002", flipped);
  auto before = everything(d.path());
  j = split({"--join", d / "parts/video.mov.001"});
  EXPECT_EQ(j.code, 1);
  EXPECT_EQ(j.out, "");
  EXPECT_NE(j.err.find("brindle: the joined parts do not match " + sums), std::string::npos) << j.err;
  EXPECT_NE(j.err.find("video.mov was not written"), std::string::npos) << j.err;
  EXPECT_EQ(everything(d.path()), before);
  // An existing output replaced with --force stays as it was when the check fails.
  d.Write("out/video.mov", "older");
  j = split({"--join", d / "parts/video.mov.001", "-o", d / "out/", "--force"});
  EXPECT_EQ(j.code, 1);
  EXPECT_EQ(ReadBytes(d / "out/video.mov"), "older");

  // Without the checksum file there is nothing to check against: the join goes ahead.
  ASSERT_EQ(unlink(sums.c_str()), 0);
  j = split({"--join", d / "parts/video.mov.001"});
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(ReadBytes(d / "parts/video.mov").size(), content.size());
}

TEST(Split, TheChecksumFileIsRefusedAndReadLikeTheParts) {
  SKIP_WITHOUT_POSIX("named pipes");
  TempDir d;
  std::string f = d.Write("f", "0123456789");
  // An existing checksum file is refused before any part is written, and replaced with --force.
  d.Write("f.sha256", "mine");
  auto r = split({f, "--size", "4"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + f + ".sha256 already exists (use --force to replace it)\n");
  EXPECT_EQ(d.List(), (std::vector<std::string>{"f", "f.sha256"}));
  r = split({f, "--size", "4", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Dropping the 64 hex digits leaves two spaces and the name, which shows that the old text is
  // gone.
  EXPECT_EQ(ReadBytes(f + ".sha256").substr(64), "  f\n");

  // A folder in its place even with --force: the parts written are removed again.
  TempDir e;
  std::string g = e.Write("g", "0123456789");
  e.Write("g.sha256/keep", "x");
  // The parts come before the checksum file, so three finished parts have to be undone when it
  // cannot be written.
  r = split({g, "--size", "4", "--force"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(e.List(), (std::vector<std::string>{"g", "g.sha256", "g.sha256/keep"}));

  // A named pipe where the checksum file should be: an error without waiting for a writer, and
  // no joined file.
  TempDir p;
  p.Write("h.001", "ab");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a join that
  // did so would hang the test.
  ASSERT_EQ(mkfifo((p / "h.sha256").c_str(), 0644), 0);
  r = split({"--join", p / "h.001"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + (p / "h.sha256") + " is not a checksum file of a split\n");
  EXPECT_FALSE(testing::FileExists(p / "h"));
}

TEST(Split, NamesThatNeedEscapingRoundTrip) {
  SKIP_WITHOUT_POSIX("file names with line feeds and backslashes, and a POSIX shell");
  TempDir d;
  std::string name = "odd\\name\nwith a feed";
  std::string f = d.Write(name, "0123456789");
  auto r = split({f, "--size", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The hash is taken from piped bytes because sha256Of cannot handle this name. In the file the
  // line starts with a backslash, and the name shows its backslash doubled and its line feed as
  // \n.
  std::string line =
      "\\" + testing::Shell("printf 0123456789 | sha256sum").substr(0, 64) + "  odd\\\\name\\nwith a feed\n";
  EXPECT_EQ(ReadBytes(f + ".sha256"), line);
  EXPECT_NE(r.out.find("sha256:\n" + line), std::string::npos) << r.out;
  // sha256sum reads the line back.
  int code = -1;
  // The pattern odd*.sha256 spares the shell a quoted line feed.
  std::string verdict = testing::Shell("cd '" + d.path() + "' && sha256sum -c odd*.sha256 2>&1", &code);
  EXPECT_EQ(code, 0) << verdict;
  ASSERT_EQ(unlink(f.c_str()), 0);
  auto j = split({"--join", f + ".001"});
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(ReadBytes(f), "0123456789");
}

// The first part sets the digit count: next to .001 the reader looks for .002 and passes over
// .0002. A gap shows because .003 exists. The folder name.004 has the next number but is not taken
// as a part, so the second join yields "abc".
TEST(Split, JoinRefusesAGapAndIgnoresOtherDigitCounts) {
  TempDir d;
  d.Write("name.001", "a");
  d.Write("name.003", "c");
  d.Write("name.0002", "b");
  fs::create_directories(d / "name.004");
  auto r = split({"--join", d / "name.001"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: missing part " + (d / "name.002") + ", cannot join a gap\n");
  EXPECT_FALSE(testing::FileExists(d / "name"));
  d.Write("name.002", "b");
  r = split({"--join", d / "name.001"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadBytes(d / "name"), "abc");
  EXPECT_EQ(FindFirstPart("a/b.0001").stripped, "a/b");
  EXPECT_EQ(FindFirstPart("a/b.0001").digits, 4);
  // The suffix needs at least three characters, digits throughout.
  EXPECT_FALSE(FindFirstPart("a/b.1").ok);
  EXPECT_FALSE(FindFirstPart("a/b.x01").ok);
}

// Part one can be read before part two fails, so the join has to drop what it has already begun.
TEST(Split, AFailedJoinLeavesNoFile) {
  SKIP_WITHOUT_POSIX("a POSIX shell and symbolic links made by the test (Wine cannot make them)");
  TempDir d;
  d.Write("p.001", "a");
  fs::create_directories(d / "folder");
  // A link to a folder is listed as a part but cannot be read.
  ASSERT_EQ(symlink("folder", (d / "p.002").c_str()), 0);
  d.Write("p.003", "c");
  auto r = split({"--join", d / "p.001"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + (d / "p.002") + ": is a directory\n");
  EXPECT_FALSE(testing::FileExists(d / "p"));
  // ls -A also lists names that begin with a dot, so a leftover hidden temporary file would show
  // up here.
  EXPECT_EQ(testing::Shell("ls -A '" + d.path() + "'"), "folder\np.001\np.002\np.003\n");
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One JSON record, an array of one like every command that works through inputs: the parts with
// their sizes and the checksum; for a join, the file made and whether the checksum was checked.
TEST(Split, JsonRecords) {
  TempDir d;
  d.Write("big.bin", std::string(2500, 'x'));
  auto split = testing::Run(kSplitFile, {"--json", "--size", "1KB", d / "big.bin"});
  ASSERT_EQ(split.code, 0) << split.err;
  EXPECT_TRUE(contains(split.out, "\"input\": \"" + (d / "big.bin") + "\",\n    \"status\": \"written\","))
      << split.out;
  EXPECT_TRUE(contains(split.out, "\"output_bytes\": 452")) << split.out;
  auto join = testing::Run(kSplitFile, {"--json", "--join", d / "big.bin.001", "-o", d / "again.bin"});
  ASSERT_EQ(join.code, 0) << join.err;
  EXPECT_TRUE(contains(join.out, "\"output\": \"" + (d / "again.bin") + "\",\n    \"output_bytes\": 2500,"))
      << join.out;
  EXPECT_TRUE(contains(join.out, "\"checked\": true")) << join.out;
}

}  // namespace
}  // namespace brindle::content
