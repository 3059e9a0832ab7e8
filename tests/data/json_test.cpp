// The source-preserving JSON reader and writer: exact scalars, layouts, sorting, errors, depth.
#include "data/json.h"

#include <gtest/gtest.h>

#include <string>

namespace brindle::data {
namespace {

// Parses and writes in one step. A parse failure comes back as text starting with ERROR, so a
// failed comparison shows the reason instead of crashing on a missing document.
std::string format(const std::string& text, const std::string& indent, bool minify, bool sortKeys = false) {
  auto doc = ParseJSON(text, sortKeys);
  if (!doc) return "ERROR " + doc.error().Error();
  return EncodeJSONDocument(doc->root(), indent, minify);
}

// Returns the full message for a faulty text, or OK if it parses. On a fault it also requires
// ValidateJSON to fail with the same message, so every error case below tests both entry points.
std::string errorText(const std::string& text) {
  auto doc = ParseJSON(text);
  if (doc) return "OK";
  auto v = ValidateJSON(text);
  EXPECT_FALSE(v.has_value());
  if (!v) {
    EXPECT_EQ(v.error().Error(), doc.error().Error());
  }
  return doc.error().Error();
}

TEST(JsonTest, ScalarsKeepTheirSourceTextInEveryLayout) {
  const std::string src =
      R"({"n": 1.50, "e": 1E+2, "z": -0, "big": 1e400, "i": 123456789012345678901234567890,)"
      R"( "s": "\u00e9\"\\\/\b\f\n\r\t\uD83D\ude00", "r": "é", "t": true, "f": false, "u": null})";
  EXPECT_EQ(format(src, "", true),
            R"({"n":1.50,"e":1E+2,"z":-0,"big":1e400,"i":123456789012345678901234567890,)"
            R"("s":"\u00e9\"\\\/\b\f\n\r\t\uD83D\ude00","r":"é","t":true,"f":false,"u":null})");
  EXPECT_EQ(format(src, "  ", false),
            "{\n  \"n\": 1.50,\n  \"e\": 1E+2,\n  \"z\": -0,\n  \"big\": 1e400,\n"
            "  \"i\": 123456789012345678901234567890,\n"
            "  \"s\": \"\\u00e9\\\"\\\\\\/\\b\\f\\n\\r\\t\\uD83D\\ude00\",\n  \"r\": \"é\",\n"
            "  \"t\": true,\n  \"f\": false,\n  \"u\": null\n}");
  // An empty unit with minify off removes only the indentation: line breaks and the space after
  // each colon stay.
  EXPECT_EQ(format(src, "", false),
            "{\n\"n\": 1.50,\n\"e\": 1E+2,\n\"z\": -0,\n\"big\": 1e400,\n"
            "\"i\": 123456789012345678901234567890,\n"
            "\"s\": \"\\u00e9\\\"\\\\\\/\\b\\f\\n\\r\\t\\uD83D\\ude00\",\n\"r\": \"é\",\n"
            "\"t\": true,\n\"f\": false,\n\"u\": null\n}");
  EXPECT_EQ(format(R"(["\u00e9", "é"])", "\t", false), "[\n\t\"\\u00e9\",\n\t\"é\"\n]");
}

// White space inside an empty container is dropped, so it prints as [] or {} in both layouts. A
// bare scalar is a whole document and loses the space around it.
TEST(JsonTest, LayoutOfNestedAndEmptyContainers) {
  const std::string src = "{\"a\": [1, {\"b\": [ \n ], \"c\": {\t}}], \"d\": {}}";
  EXPECT_EQ(format(src, "  ", false),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": [],\n      \"c\": {}\n    }\n  ],\n"
            "  \"d\": {}\n}");
  EXPECT_EQ(format(src, "", true), R"({"a":[1,{"b":[],"c":{}}],"d":{}})");
  EXPECT_EQ(format("[ \n ]", "  ", false), "[]");
  EXPECT_EQ(format("{\t}", "  ", false), "{}");
  EXPECT_EQ(format("  42 \n", "  ", false), "42");
  EXPECT_EQ(format("\"x\"", "  ", true), "\"x\"");
}

TEST(JsonTest, SortKeysByCodePointAtEveryDepth) {
  // Equal names are both kept, in source order.
  EXPECT_EQ(format(R"({"a": 1, "a": 2})", "", true, true), R"({"a":1,"a":2})");
  EXPECT_EQ(format(R"({"a": 1, "B": 2, "\u0041": 3})", "", true, true), R"({"\u0041":3,"B":2,"a":1})");
  // U+FF01 before U+1F600 (UTF-16 order would put the emoji first), escaped or not.
  EXPECT_EQ(format("{\"\xF0\x9F\x98\x80\": 1, \"\xEF\xBC\x81\": 2}", "", true, true),
            "{\"\xEF\xBC\x81\":2,\"\xF0\x9F\x98\x80\":1}");
  EXPECT_EQ(format(R"({"\ud83d\ude00": 1, "\uff01": 2})", "", true, true),
            R"({"\uff01":2,"\ud83d\ude00":1})");
  EXPECT_EQ(format(R"({"z": {"y": 1, "x": [{"b": 1, "a": 2}]}, "m": 0})", "", true, true),
            R"({"m":0,"z":{"x":[{"a":2,"b":1}],"y":1}})");
  // Arrays keep their order; without the switch objects do too.
  EXPECT_EQ(format(R"([3, 1, 2])", "", true, true), "[3,1,2]");
  EXPECT_EQ(format(R"({"b": 1, "a": 2})", "", true, false), R"({"b":1,"a":2})");
}

TEST(JsonTest, ErrorMessagesAndPositions) {
  struct Case {
    std::string src;
    std::string first;  // the first line of the message
  };
  const Case cases[] = {
      {"", "invalid JSON at 1:1: there is no JSON here"},
      {" \n\t ", "invalid JSON at 2:3: there is no JSON here"},
      {"{} {}", "invalid JSON at 1:4: extra text after the end of the JSON"},
      {"[1,]", "invalid JSON at 1:4: there is a comma before the closing ]"},
      {"{\"a\":1,}", "invalid JSON at 1:8: there is a comma before the closing }"},
      {"[1 2]", "invalid JSON at 1:3: expected ',' or ']' after a value"},
      {"[1", "invalid JSON at 1:3: the text ends before the closing ]"},
      {"{", "invalid JSON at 1:2: the text ends before the closing }"},
      {"[", "invalid JSON at 1:2: the text ends before the closing ]"},
      {"{\"a\":1", "invalid JSON at 1:7: the text ends before the closing }"},
      {"{\"a\":", "invalid JSON at 1:6: the text ends before a value"},
      {"{\"a\" 1}", "invalid JSON at 1:6: expected ':' after the name"},
      {"{\"a\"", "invalid JSON at 1:5: expected ':' after the name"},
      {"{a:1}", "invalid JSON at 1:2: expected a name in double quotes"},
      {"[1,x]", "invalid JSON at 1:4: expected a value"},
      {"\"abc", "invalid JSON at 1:1: the text ends inside a string"},
      {"[\"ab\\", "invalid JSON at 1:2: the text ends inside a string"},
      {"[\"ab\\u12", "invalid JSON at 1:2: the text ends inside a string"},
      {"\"a\nb\"", "invalid JSON at 1:3: a line break cannot be inside a string"},
      {"\"a\tb\"", "invalid JSON at 1:3: a control character cannot be inside a string"},
      {"\"\\x\"", "invalid JSON at 1:3: this is not a valid escape"},
      {"\"\\u12G4\"", "invalid JSON at 1:6: this is not a valid \\u escape"},
      {"01", "invalid JSON at 1:2: a number cannot start with a zero"},
      {"-", "invalid JSON at 1:2: expected a digit after '-'"},
      {"-a", "invalid JSON at 1:2: expected a digit after '-'"},
      {"1.", "invalid JSON at 1:3: expected a digit after the decimal point"},
      {"1e+", "invalid JSON at 1:4: expected a digit in the exponent"},
      {"1Ex", "invalid JSON at 1:3: expected a digit in the exponent"},
      {"nul", "invalid JSON at 1:1: expected true, false or null"},
      {"truex", "invalid JSON at 1:5: extra text after the end of the JSON"},
      {"\xEF\xBB\xBF[1]", "invalid JSON at 1:1: expected a value"},
      {"\f1", "invalid JSON at 1:1: expected a value"},
      {"[\"é\" x]", "invalid JSON at 1:5: expected ',' or ']' after a value"},
      {"[\"\xFF\xFE\" x]", "invalid JSON at 1:6: expected ',' or ']' after a value"},
      {"[1,\r\n 2,\r\n x]", "invalid JSON at 3:2: expected a value"},
  };
  for (const Case& c : cases) {
    // Only the first line is compared here; the excerpt and the caret have their own tests below.
    std::string text = errorText(c.src);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first) << "source: " << c.src;
  }
}

TEST(JsonTest, ErrorExcerptAndCaret) {
  // The caret line starts with as many characters as the prefix "  1 | " has, 6, followed by one
  // for each column before the fault. For column 8 that makes 13.
  EXPECT_EQ(errorText(R"({"a": 1 "b": 2})"),
            "invalid JSON at 1:8: expected ',' or '}' after a value\n"
            "  1 | {\"a\": 1 \"b\": 2}\n"
            "             ^");
  EXPECT_EQ(errorText("[1,]"),
            "invalid JSON at 1:4: there is a comma before the closing ]\n"
            "  1 | [1,]\n"
            "         ^");
  // Tabs in front of the fault stay tabs under it; the CR before the LF is not shown.
  EXPECT_EQ(errorText("[\r\n\t\tx]"),
            "invalid JSON at 2:3: expected a value\n"
            "  2 | \t\tx]\n"
            "      \t\t^");
  // A code point counts once; the excerpt holds the characters themselves.
  EXPECT_EQ(errorText("[\"é\" 1]"),
            "invalid JSON at 1:5: expected ',' or ']' after a value\n"
            "  1 | [\"é\" 1]\n"
            "          ^");
  // Faults at the end of the text put the caret after the last character.
  EXPECT_EQ(errorText("[1,"),
            "invalid JSON at 1:4: the text ends before the closing ]\n"
            "  1 | [1,\n"
            "         ^");
}

TEST(JsonTest, LongLinesShowAWindowAroundTheFault) {
  // The x is at column 200, after the bracket and 198 spaces. The window holds 120 code points: 60
  // before the fault, the fault itself and 59 after it. Only the cut in front is marked with an
  // ellipsis, which moves the caret one place, so it follows 7 + 60 spaces.
  std::string src = "[" + std::string(198, ' ') + "x" + std::string(100, ' ') + "]";
  std::string text = errorText(src);
  std::string expect = "invalid JSON at 1:200: expected a value\n  1 | \xE2\x80\xA6" + std::string(60, ' ') +
                       "x" + std::string(59, ' ') + "\n" + std::string(7, ' ') + std::string(60, ' ') + "^";
  EXPECT_EQ(text, expect);
  // Near the start nothing is cut in front, and the window ends 60 code points after the fault.
  src = "[x" + std::string(100, 'a') + "]";
  text = errorText(src);
  EXPECT_EQ(text, "invalid JSON at 1:2: expected a value\n  1 | [x" + std::string(59, 'a') + "\n       ^");
  // Line numbers from 1000 on widen the prefix.
  src = "[" + std::string(1000, '\n') + "x]";
  EXPECT_EQ(errorText(src), "invalid JSON at 1001:1: expected a value\n1001 | x]\n       ^");
}

// Line and column count from 1, but pos is a byte offset from 0: the bracket, the line break and
// two spaces come before the bad byte, which gives 4. The excerpt shows U+FFFD in place of that
// byte, so the message stays valid UTF-8.
TEST(JsonTest, ErrorFieldsAndInvalidUtf8InExcerpt) {
  auto doc = ParseJSON("[\n  \xFF x]");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().msg, "expected a value");
  EXPECT_EQ(doc.error().line, 2);
  EXPECT_EQ(doc.error().col, 3);
  EXPECT_EQ(doc.error().pos, 4u);
  EXPECT_EQ(doc.error().Error(), "invalid JSON at 2:3: expected a value\n  2 |   \xEF\xBF\xBD x]\n        ^");
}

TEST(JsonTest, DeepNestingWithoutRecursion) {
  // Sorting is switched on so that this path is also run at full depth. The second depth is a
  // million levels, far more than one stack frame per level could be expected to fit.
  for (size_t depth : {100000u, 1000000u}) {
    std::string src(depth, '[');
    src.append(depth, ']');
    auto doc = ParseJSON(src, true);
    ASSERT_TRUE(doc) << depth;
    EXPECT_EQ(EncodeJSONDocument(doc->root(), "", true), src);
    // With an empty indentation unit the indented layout stays linear in size.
    std::string lines;
    // The loop runs depth - 1 times because the innermost array is empty and prints as [] on one
    // line. Depth 3 gives two opening lines, then [], then two closing lines.
    for (size_t i = 1; i < depth; ++i) lines += "[\n";
    lines += "[]";
    for (size_t i = 1; i < depth; ++i) lines += "\n]";
    EXPECT_EQ(EncodeJSONDocument(doc->root(), "", false), lines);
    EXPECT_TRUE(ValidateJSON(src));
    std::string objects;
    for (size_t i = 0; i < depth; ++i) objects += "{\"k\":";
    objects += "1";
    objects.append(depth, '}');
    auto obj = ParseJSON(objects, true);
    ASSERT_TRUE(obj);
    EXPECT_EQ(EncodeJSONDocument(obj->root(), "", true), objects);
    // Both documents are freed here, without recursion.
  }
}

// Decoding turns a surrogate pair into one code point and each lone surrogate or invalid byte into
// U+FFFD, without failing. Text that is not one complete literal, or that has a bad escape or a
// raw line break, gives no value.
TEST(JsonTest, DecodeStringLiteral) {
  EXPECT_EQ(*DecodeJSONString(R"("a\"b\\c\/\b\f\n\r\t")"), "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(*DecodeJSONString(R"("\u00e9\uD83D\uDE00")"), "é\xF0\x9F\x98\x80");
  EXPECT_EQ(*DecodeJSONString(R"("\ud800x\udc00")"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // A high surrogate followed by an escape that is no low surrogate must not swallow it, so the A
  // survives. The expected text is split in two because A is a hex digit and would otherwise be
  // read as part of \xBD.
  EXPECT_EQ(*DecodeJSONString(R"("\ud800\u0041")"),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(*DecodeJSONString("\"a\xFFz\""), "a\xEF\xBF\xBDz");
  EXPECT_EQ(*DecodeJSONString(R"("")"), "");
  // These include a text whose last quote is escaped and so closes nothing, and one with a quote
  // in the middle that ends the string too early.
  for (const char* bad : {"", "\"", "abc", "\"a\\\"", "\"\\x\"", "\"\\u12\"", "\"a\nb\"", "\"a\"b\""}) {
    EXPECT_FALSE(DecodeJSONString(bad)) << bad;
  }
}

TEST(JsonTest, FindMembersByDecodedName) {
  auto doc = ParseJSON(R"({"a": 1, "\u0062": "x", "a": 2, "list": [true, null]})");
  ASSERT_TRUE(doc);
  const JsonNode& root = doc->root();
  ASSERT_NE(root.Find("a"), nullptr);
  EXPECT_EQ(root.Find("a")->raw(), "2");
  ASSERT_NE(root.Find("b"), nullptr);
  EXPECT_EQ(root.Find("b")->kind(), JsonNode::kString);
  EXPECT_EQ(root.Find("b")->raw(), "\"x\"");
  EXPECT_EQ(root.Find("c"), nullptr);
  const JsonNode* list = root.Find("list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE(list->vals()[0].IsTrue());
  EXPECT_TRUE(list->vals()[1].IsNull());
  // Looking up a name in a node that is not an object, here the number 1, gives null too.
  EXPECT_EQ(root.vals()[0].Find("a"), nullptr);
  // The keys keep their source spelling, quotes included, so code that reads them directly has to
  // decode them first.
  EXPECT_EQ(root.keys()[1], "\"\\u0062\"");
}

// The source is 388891 bytes long, which is meant to be more than the writer holds at once. The
// pieces must reach the sink complete and in order, so the minified text has to equal the source,
// which contains no spaces.
TEST(JsonTest, WriterSpillsLargeDocumentsToTheSink) {
  std::string src = "[";
  for (int i = 0; i < 50000; ++i) src += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  src += "]";
  auto doc = ParseJSON(src);
  ASSERT_TRUE(doc);
  cli::StringSink sink;
  ASSERT_TRUE(WriteJSONDocument(sink, doc->root(), "", true));
  EXPECT_EQ(sink.str(), src);
}

}  // namespace
}  // namespace brindle::data
