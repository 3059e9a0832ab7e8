// json-formatter: layouts, flags, several inputs, byte-order marks, per-input errors, and
// agreement with jq on what the documents mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::data {
namespace {

using testing::TempDir;

// Hands the command its arguments and standard input and gives back the exit code, output and
// error text. The input defaults to empty, so tests that name files can leave it out.
cli::Captured json(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kJsonFormatter, args, in);
}

TEST(JsonFormatterTest, LayoutsFromTheFlags) {
  const std::string doc = R"({"a": [1, {"b": null}], "c": "x"})";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The rows also fix which flag wins: --tab beats --indent, and --minify beats both. A width of 0
  // still breaks lines and keeps the space after the colon, so it is not the same as --minify.
  // Every result ends with one line break.
  const Case cases[] = {
      {{}, "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": \"x\"\n}\n"},
      {{"--indent", "4"},
       "{\n    \"a\": [\n        1,\n        {\n            \"b\": null\n        }\n    ],\n"
       "    \"c\": \"x\"\n}\n"},
      {{"-i", "0"}, "{\n\"a\": [\n1,\n{\n\"b\": null\n}\n],\n\"c\": \"x\"\n}\n"},
      {{"--tab"}, "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": null\n\t\t}\n\t],\n\t\"c\": \"x\"\n}\n"},
      {{"--tab", "--indent", "8"},
       "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": null\n\t\t}\n\t],\n\t\"c\": \"x\"\n}\n"},
      {{"--minify"}, "{\"a\":[1,{\"b\":null}],\"c\":\"x\"}\n"},
      {{"-m", "--tab"}, "{\"a\":[1,{\"b\":null}],\"c\":\"x\"}\n"},
      {{"--minify", "--indent", "16"}, "{\"a\":[1,{\"b\":null}],\"c\":\"x\"}\n"},
      {{"-s", "-m"}, "{\"a\":[1,{\"b\":null}],\"c\":\"x\"}\n"},
  };
  for (const Case& c : cases) {
    auto r = json(c.args, doc);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "");
  }
}

TEST(JsonFormatterTest, SortKeysExample) {
  auto r = json({"--sort-keys"}, "{\"b\":1,\"a\":[]}\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "{\n  \"a\": [],\n  \"b\": 1\n}\n");
}

// The range is checked even where the width would have no effect, as with --minify or --tab. 17
// and -1 sit just outside the two limits. A usage error exits with 2, while invalid input exits
// with 1.
TEST(JsonFormatterTest, IndentOutOfRangeIsAUsageError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--indent", "17"},
                                               {"--indent=-1"},
                                               {"--indent", "17", "--minify"},
                                               {"--indent=-1", "--tab"}}) {
    auto r = json(args, "[1]");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brindle: --indent must be between 0 and 16\nTry: brindle help json-formatter\n");
  }
}

// Numbers must pass through as text. Reading them as doubles would turn 1.50 into 1.5, overflow on
// 1e400 and lose digits of the 30-digit integer. Strings keep their spelling too: an escaped é
// stays escaped and a plain one stays plain.
TEST(JsonFormatterTest, ScalarsAreKeptExactly) {
  const std::string doc =
      R"({"n": 1.50, "e": 1E+2, "z": -0, "big": 1e400, "i": 123456789012345678901234567890,)"
      R"( "s": "\u00e9 é \ud83d\ude00 \/ \"q\""})";
  auto r = json({"-m"}, doc);
  EXPECT_EQ(r.out, R"({"n":1.50,"e":1E+2,"z":-0,"big":1e400,"i":123456789012345678901234567890,)"
                   R"("s":"\u00e9 é \ud83d\ude00 \/ \"q\""})"
                   "\n");
  r = json({"-i", "1"}, doc);
  EXPECT_EQ(r.out,
            "{\n \"n\": 1.50,\n \"e\": 1E+2,\n \"z\": -0,\n \"big\": 1e400,\n"
            " \"i\": 123456789012345678901234567890,\n"
            " \"s\": \"\\u00e9 é \\ud83d\\ude00 \\/ \\\"q\\\"\"\n}\n");
}

// A faulty or missing input does not stop the run: the inputs after it are still formatted, and
// the exit code becomes 1 at the end. Good results go to standard output in argument order, the
// messages to standard error.
TEST(JsonFormatterTest, SeveralInputsAndPerInputErrors) {
  TempDir dir;
  std::string good = dir.Write("good.json", "[1,2]");
  std::string bad = dir.Write("bad.json", "{\"a\": 1 \"b\": 2}");
  std::string later = dir.Write("later.json", "{\"x\":true}");
  auto r = json({"-m", good, bad, dir / "missing.json", later});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "[1,2]\n{\"x\":true}\n");
  // Column 8 is the space right after the value 1, not the quote at column 9. The caret line has
  // 13 spaces: 6 for the prefix and 7 for the columns before the fault.
  EXPECT_EQ(r.err, "brindle: " + bad +
                       ": invalid JSON at 1:8: expected ',' or '}' after a value\n"
                       "  1 | {\"a\": 1 \"b\": 2}\n"
                       "             ^\n"
                       "brindle: " +
                       dir / "missing.json" + ": no such file or directory\n");
}

TEST(JsonFormatterTest, StandardInputErrorsCarryNoName) {
  auto r = json({}, "[1,]");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "brindle: invalid JSON at 1:4: there is a comma before the closing ]\n"
            "  1 | [1,]\n"
            "         ^\n");
  // The argument - also means standard input. Empty input is an error, and its excerpt is an empty
  // line with the caret in the first column.
  r = json({"-"}, "");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: invalid JSON at 1:1: there is no JSON here\n  1 | \n      ^\n");
}

// The command drops a leading byte-order mark before parsing; ParseJSON itself rejects one, as the
// error table in json_test.cpp shows. Positions count from after the mark, so a file that holds
// nothing else fails at 1:1 like an empty one.
TEST(JsonFormatterTest, ByteOrderMarksAndDocumentCounts) {
  TempDir dir;
  std::string bom = dir.Write("bom.json", "\xEF\xBB\xBF[1,2]");
  std::string only = dir.Write("only.json", "\xEF\xBB\xBF");
  std::string two = dir.Write("two.json", "{\"a\":1}\n{\"a\":2}\n");
  auto r = json({"-m", bom}, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "[1,2]\n");
  r = json({only});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + only + ": invalid JSON at 1:1: there is no JSON here\n  1 | \n      ^\n");
  r = json({two});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + two +
                       ": invalid JSON at 2:1: extra text after the end of the JSON\n"
                       "  2 | {\"a\":2}\n"
                       "      ^\n");
  // A mark inside standard input is dropped too.
  r = json({"-m"}, "\xEF\xBB\xBF {\"k\": [ ]}");
  EXPECT_EQ(r.out, "{\"k\":[]}\n");
}

// A parser or writer that called itself for each level could run out of stack at this depth.
TEST(JsonFormatterTest, DeeplyNestedDocuments) {
  const size_t depth = 100000;
  std::string doc(depth, '[');
  doc.append(depth, ']');
  auto r = json({"--minify"}, doc);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, doc + "\n");
  r = json({"--indent", "0"}, doc);
  EXPECT_EQ(r.code, 0);
  // The innermost pair stays together as [], so only depth - 1 levels add two line breaks each,
  // and the last 1 is the final line break. With depth 3 that is 6 brackets, 4 breaks and 1 more,
  // 11 bytes.
  EXPECT_EQ(r.out.size(), depth * 2 + (depth - 1) * 2 + 1);
}

// Documents jq 1.6 prints back unchanged in its compact form: integers and short decimals in
// canonical form, strings with plain text and the escapes jq itself writes.
const char* kJqDocs[] = {
    R"({"name": "brindle", "version": 3, "tags": ["a", "b", "c"], "nested": {"x": [1, 2.5, -3],)"
    R"( "y": null, "z": true, "w": false}, "empty": {}, "none": []})",
    R"([ {"id": 1, "text": "line\nbreak \"quoted\" back\\slash tab\t"}, {"id": 2, "text": "été ✓ 😀"} ])",
    R"(  "just a string"  )",
    "\n-12\n",
    R"({"z": {"b": [{"d": 4, "c": 3}], "a": 1}, "é": 2, "e": 1, "Z": 0, "\u0001": "ctl"})",
};

// jq's compact reading of a stream of documents, one line each.
std::string jq(const TempDir& dir, const std::string& flags, const std::string& stream) {
  // The file name is the same on every call, so a later call in one test replaces the earlier
  // stream.
  std::string path = dir.Write("stream.json", stream);
  return testing::Shell("jq " + flags + " . " + path);
}

// Both sides have one line per document, because the command ends each result with a line break
// just as jq does. The joined outputs can therefore be compared with a single jq run over the
// whole stream.
TEST(JsonFormatterTest, MinifiedEqualsJqCompact) {
  if (!testing::HaveTool("jq")) GTEST_SKIP() << "jq is not installed";
  TempDir dir;
  std::string all, minified, sorted;
  for (const char* doc : kJqDocs) {
    all += std::string(doc) + "\n";
    minified += json({"--minify"}, doc).out;
    sorted += json({"--minify", "--sort-keys"}, doc).out;
  }
  EXPECT_EQ(minified, jq(dir, "-c", all));
  EXPECT_EQ(sorted, jq(dir, "-cS", all));
}

// Here jq normalizes both the source and the formatted text, so its own rewriting of numbers and
// escapes happens on both sides and cancels out. That is why a document with 1.50 and 1E+2 can
// join the list.
TEST(JsonFormatterTest, FormattedOutputMeansTheSameToJq) {
  if (!testing::HaveTool("jq")) GTEST_SKIP() << "jq is not installed";
  TempDir dir;
  std::vector<std::string> docs(std::begin(kJqDocs), std::end(kJqDocs));
  docs.push_back(R"({"n": 1.50, "e": 1E+2, "z": -0, "i": 123456789012345678901234567890,)"
                 R"( "s": "\u00e9\/\ud83d\ude00", "deep": [[[[{"k": [[]]}]]]]})");
  std::string all;
  for (const std::string& doc : docs) all += doc + "\n";
  const std::string want = jq(dir, "-cS", all);
  // Without this check a jq failure could leave both sides empty and the comparisons below would
  // pass. Five shared documents and the one added above must give 6 lines.
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), static_cast<long>(docs.size()));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--tab"}, {"-i", "0"}, {"-s", "-i", "7"}}) {
    std::string formatted;
    for (const std::string& doc : docs) formatted += json(args, doc).out;
    EXPECT_EQ(jq(dir, "-cS", formatted), want) << ::testing::PrintToString(args);
  }
}

TEST(JsonFormatterTest, LinesFormatsOneDocumentPerLine) {
  TempDir dir;
  // A log with a byte-order mark, CR LF and LF line ends, blank lines, a broken line and a last
  // line without a line end.
  std::string log = dir.Write("app.jsonl",
                              "\xEF\xBB\xBF{\"level\":\"info\",\"n\":1.50}\r\n"
                              "\n"
                              "  \t\r\n"
                              "{\"level\": \"warn\" \"n\": 2}\n"
                              "[1, {\"b\": 1, \"a\": 2}]\n"
                              "\"last\"");
  auto r = json({"--lines", "-m", "-s", log});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\"level\":\"info\",\"n\":1.50}\n[1,{\"a\":2,\"b\":1}]\n\"last\"\n");
  EXPECT_EQ(r.err, "brindle: " + log +
                       ": invalid JSON at 4:17: expected ',' or '}' after a value\n"
                       "  4 | {\"level\": \"warn\" \"n\": 2}\n"
                       "                      ^\n");
  // Indented, every document in turn; standard input names no file.
  r = json({"-l"}, "{\"a\":[1]}\n[]\nnul\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\n  \"a\": [\n    1\n  ]\n}\n[]\n");
  EXPECT_EQ(r.err, "brindle: invalid JSON at 3:1: expected true, false or null\n  3 | nul\n      ^\n");
  // Without --lines the same log is one document with extra text.
  r = json({"-m"}, "{}\n{}\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("extra text after the end of the JSON"), std::string::npos);
  // Only blank lines: nothing to write, nothing wrong.
  r = json({"--lines"}, "\n\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  r = json({"--lines", dir / "missing.jsonl", log, "-m"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("brindle: " + dir / "missing.jsonl" + ": no such file or directory\n", 0), 0u);
}

TEST(JsonFormatterTest, LinesStreamLongLogsAndLongLines) {
  // Lines longer than a read block, and more lines than fit in one block.
  std::string big = "[\"" + std::string(3 << 20, 'x') + "\"]";
  std::string log;
  for (int i = 0; i < 200000; ++i) log += "{\"i\": " + std::to_string(i) + "}\n";
  log += big + "\n";
  auto r = json({"--lines", "-m"}, log);
  EXPECT_EQ(r.code, 0) << r.err.substr(0, 200);
  std::string want;
  for (int i = 0; i < 200000; ++i) want += "{\"i\":" + std::to_string(i) + "}\n";
  want += big + "\n";
  EXPECT_TRUE(r.out == want);
}

TEST(JsonFormatterTest, IndentingTooDeepIsRefused) {
  TempDir dir;
  // A million levels: indented, its indentation alone would be terabytes.
  const size_t depth = 1000000;
  std::string doc(depth, '[');
  doc.append(depth, ']');
  std::string deep = dir.Write("deep.json", doc);
  std::string ok = dir.Write("ok.json", "[[1]]");
  auto r = json({deep, ok});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "[\n  [\n    1\n  ]\n]\n");
  EXPECT_EQ(r.err, "brindle: " + deep +
                       ": the JSON is nested 999999 levels deep, too deep to indent (more than 8192 "
                       "bytes of indentation on a line); use --minify\n");
  // The same document minified, or with no indentation unit, is written.
  EXPECT_EQ(json({"-m", deep}).code, 0);
  EXPECT_EQ(json({"-i", "0", deep}).code, 0);
  // The bound is on the widest line: 4096 levels of two spaces pass, 4097 do not; a tab is one
  // byte a level.
  auto nested = [](size_t levels) {
    std::string s(levels, '[');
    s += "1";
    s.append(levels, ']');
    return s;
  };
  EXPECT_EQ(json({}, nested(4096)).code, 0);
  r = json({}, nested(4097));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("brindle: the JSON is nested 4097 levels deep", 0), 0u) << r.err;
  EXPECT_EQ(json({"--tab"}, nested(8192)).code, 0);
  EXPECT_EQ(json({"--tab"}, nested(8193)).code, 1);
  r = json({"-l"}, "[1]\n" + nested(5000) + "\n[2]\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "[\n  1\n]\n[\n  2\n]\n");
  EXPECT_EQ(r.err.rfind("brindle: line 2: the JSON is nested 5000 levels deep", 0), 0u) << r.err;
}

TEST(JsonFormatterTest, FlushErrorStopsTheCommand) {
  SKIP_WITHOUT_POSIX("a POSIX shell and /dev/full");
  if (!testing::FileExists(BRINDLE_BINARY)) GTEST_SKIP() << "the brindle binary is not built";
  TempDir dir;
  std::string a = dir.Write("a.json", "[1]");
  int code = 0;
  // The order of the redirections matters: standard error is first tied to the pipe that the test
  // reads, and only then does standard output move to /dev/full. The other way round, the message
  // would go to /dev/full as well.
  std::string err =
      testing::Shell(std::string(BRINDLE_BINARY) + " json " + a + " " + a + " 2>&1 >/dev/full", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(err.find("brindle: "), std::string::npos);
  EXPECT_NE(err.find("no space left on device"), std::string::npos) << err;
}

}  // namespace
}  // namespace brindle::data
