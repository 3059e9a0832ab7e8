#include "text/dedupe.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.h"
#include "text/commands.h"

namespace brindle::text {
namespace {

cli::Captured dedupe(const std::vector<std::string>& args, const std::string& in) {
  return testing::Run(kRemoveDuplicateLines, args, in);
}

// Joined again, the pieces give the input, so line ends survive unchanged. A final line feed
// closes the last line and opens no empty one.
TEST(SplitLines, EachLineKeepsItsLineFeed) {
  EXPECT_TRUE(SplitLines("").empty());
  EXPECT_EQ(SplitLines("a"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(SplitLines("a\n"), (std::vector<std::string_view>{"a\n"}));
  EXPECT_EQ(SplitLines("a\r\n\nb"), (std::vector<std::string_view>{"a\r\n", "\n", "b"}));
}

// With --keep-empty, a line whose key is empty is never dropped. Trimming comes before that check,
// so "   \n" is empty only if --trim is given too; otherwise its spaces are an ordinary key.
// Ignoring case must keep malformed bytes apart: if \xff and \xfe both became a replacement
// character, they would merge.
TEST(Dedupe, Cases) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    std::string in, out, err;
  } cases[] = {
      {"first occurrences in order", {}, "a\nb\na\nb\nc\n", "a\nb\nc\n", "removed 2 duplicate lines\n"},
      {"nothing repeated", {}, "a\nb\n", "a\nb\n", "no duplicate lines\n"},
      {"one repeat", {}, "a\na\n", "a\n", "removed 1 duplicate line\n"},
      {"empty input", {}, "", "", "no duplicate lines\n"},
      {"CR LF and LF lines are duplicates, the first line end stays",
       {},
       "x\r\ny\nx\n",
       "x\r\ny\n",
       "removed 1 duplicate line\n"},
      {"LF first, CR LF later", {}, "x\nx\r\n", "x\n", "removed 1 duplicate line\n"},
      {"only one carriage return is removed", {}, "x\r\r\nx\r\n", "x\r\r\nx\r\n", "no duplicate lines\n"},
      {"kept last line without line feed stays so",
       {},
       "a\nb\na\nc",
       "a\nb\nc",
       "removed 1 duplicate line\n"},
      {"dropped last line without line feed", {}, "a\nb\na", "a\nb\n", "removed 1 duplicate line\n"},
      {"case matters by default", {}, "Apple\nAPPLE\n", "Apple\nAPPLE\n", "no duplicate lines\n"},
      {"ignore case", {"-i"}, "Apple\nAPPLE\napple\n", "Apple\n", "removed 2 duplicate lines\n"},
      {"ignore case beyond ASCII",
       {"--ignore-case"},
       "ÉCOLE\nécole\nΣΟΦΙΑ\nσοφια\n",
       "ÉCOLE\nΣΟΦΙΑ\n",
       "removed 2 duplicate lines\n"},
      {"dotted capital I lowers to i", {"-i"}, "\xC4\xB0\ni\n", "\xC4\xB0\n", "removed 1 duplicate line\n"},
      {"malformed bytes never merge",
       {"-i"},
       "\xff\n\xfe\n\xff\n",
       "\xff\n\xfe\n",
       "removed 1 duplicate line\n"},
      {"spaces matter by default", {}, "x \nx\n", "x \nx\n", "no duplicate lines\n"},
      {"trim", {"--trim"}, "x \nx\n\tx\n", "x \n", "removed 2 duplicate lines\n"},
      {"trim Unicode white space",
       {"--trim"},
       "\xC2\xA0x\xE3\x80\x80\nx\n",
       "\xC2\xA0x\xE3\x80\x80\n",
       "removed 1 duplicate line\n"},
      {"trim keeps inner space", {"--trim"}, "a b\na  b\n", "a b\na  b\n", "no duplicate lines\n"},
      {"ignore case and trim", {"-i", "--trim"}, " X\nx\n", " X\n", "removed 1 duplicate line\n"},
      {"second empty line dropped", {}, "a\n\nb\n\n", "a\n\nb\n", "removed 1 duplicate line\n"},
      {"keep empty", {"--keep-empty"}, "a\n\nb\n\na\n", "a\n\nb\n\n", "removed 1 duplicate line\n"},
      {"CR LF empty line is empty", {"--keep-empty"}, "\r\n\n\r\n", "\r\n\n\r\n", "no duplicate lines\n"},
      {"a line of spaces is empty with trim",
       {"--trim", "--keep-empty"},
       "   \n\n   \n",
       "   \n\n   \n",
       "no duplicate lines\n"},
      {"spaces without trim are a key", {"--keep-empty"}, "  \n  \n", "  \n", "removed 1 duplicate line\n"},
  };
  for (const auto& c : cases) {
    auto r = dedupe(c.flags, c.in);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.code, 0) << c.what;
  }
}

TEST(Dedupe, FilesAreReadAsOneText) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "one\ntwo");  // no final line feed: runs into the next file
  std::string b = dir.Write("b.txt", "\none\nthree\n");
  // The joined text is "one\ntwo\none\nthree\n": the line feed that opens b.txt ends "two" instead
  // of making an empty line.
  auto r = dedupe({a, b}, "");
  EXPECT_EQ(r.out, "one\ntwo\nthree\n");
  EXPECT_EQ(r.err, "removed 1 duplicate line\n");

  // Standard input is inserted where "-" stands, so "two" and "two\n" fuse into the line "twotwo",
  // and the line feed of b.txt is now an empty line.
  auto mixed = dedupe({a, "-", b}, "two\n");
  EXPECT_EQ(mixed.out, "one\ntwotwo\n\nthree\n");
  EXPECT_EQ(mixed.err, "removed 1 duplicate line\n");
}

// The first file is readable and has a duplicate, yet neither its text nor a count appears: output
// must wait until every input has been read.
TEST(Dedupe, UnreadableInputWritesNothing) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "a\na\n");
  std::string missing = dir / "missing.txt";
  auto r = dedupe({a, missing}, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: " + missing + ": no such file or directory\n");
  EXPECT_EQ(r.code, 1);
}

TEST(Dedupe, ManyLines) {
  std::string in, want;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i % 5000) + "\n";
    in += line;
    // The 5000 distinct lines come round four times, so the first round is all that stays and
    // 20000 - 5000 = 15000 go.
    if (i < 5000) want += line;
  }
  DedupeResult res = Dedupe(in, {});
  EXPECT_EQ(res.kept, want);
  EXPECT_EQ(res.removed, 15000);
}

}  // namespace
}  // namespace brindle::text

namespace brindle::text {
namespace {

TEST(Dedupe, LinesCutBetweenReadBlocks) {
  // Lines of all lengths, some longer than a read block, repeated: the output is that of the
  // whole text at once.
  std::string text;
  for (int i = 0; text.size() < (5u << 20); ++i) {
    text += std::string(static_cast<size_t>(i * 977 % 5000), static_cast<char>('a' + i % 3));
    text += i % 2 ? "\r\n" : "\n";
    if (i % 50 == 0) text += std::string((1u << 20) + 17, 'L') + "\n";
  }
  text += "last line without an end";
  auto r = dedupe({}, text + "\n" + text);
  ASSERT_EQ(r.code, 0);
  DedupeResult whole = Dedupe(text + "\n" + text, {});
  EXPECT_TRUE(r.out == whole.kept);
  // Case-folded keys are kept as their own copies.
  r = dedupe({"-i", "--trim"}, "Apple\n  APPLE \napple\r\nPear");
  EXPECT_EQ(r.out, "Apple\nPear");
  EXPECT_EQ(r.err, "removed 2 duplicate lines\n");
}

}  // namespace
}  // namespace brindle::text
