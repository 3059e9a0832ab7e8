/*
 * Checks the command line's text helpers against fixed expected strings: quoting, number
 * formatting, padding, trimming, ASCII case folding, JSON output and wildcard expansion. Apart
 * from the expansion test, which fills a temporary directory, the tests are pure calls with
 * literal input. Expand works on whole argument lists and needs real files, while MatchPattern is
 * tested on plain strings, so pattern syntax can be checked without a disk. Many inputs hold bytes
 * that are not UTF-8, because the helpers must take them without failing.
 */
#include "cli/text.h"

#include <gtest/gtest.h>

#include "cli/json_out.h"
#include "cli/run.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

TEST(Text, QuoteLikeAProgrammer) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("\n\t\x07\x7f"), "\"\\n\\t\\a\\x7f\"");
  EXPECT_EQ(Quote("héllo ✓"), "\"héllo ✓\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\u200b"), "\"\\u200b\"");
  EXPECT_EQ(Quote("\U000e0001"), "\"\\U000e0001\"");
}

TEST(Text, ShortestG) {
  // Plain notation runs from 0.0001 up to below a million; outside that the exponent form takes
  // over, with at least two exponent digits. The last case needs 17 digits, because fewer would
  // not read back as the same double.
  struct Case {
    double v;
    const char* s;
  } cases[] = {{0, "0"}, {0.5, "0.5"}, {80, "80"}, {100000, "100000"}, {1e6, "1e+06"},
               {1234567, "1.234567e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"},
               {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(FormatG(c.v), c.s) << c.s;
}

TEST(Text, PaddingCountsCodePoints) {
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("日本", 4), "日本  ");
  EXPECT_EQ(PadRight("toolong", 3), "toolong");
  // The stray byte 0xFF counts as one code point of its own: a, the bad byte and é make 3.
  EXPECT_EQ(RuneCount("a\xffé"), 3u);
}

TEST(Text, UnicodeSpaceTrim) {
  EXPECT_EQ(TrimUnicodeSpace("\xE3\x80\x80 x y\xC2\x85\t"), "x y");
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x8A\xE2\x81\x9Fz\xE1\x9A\x80"), "z");
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x8B" "z"), "\xE2\x80\x8B" "z");  // zero width is not space
  EXPECT_EQ(TrimUnicodeSpace("   "), "");
  EXPECT_EQ(TrimUnicodeSpace(" \x80\xA0"), "\x80\xA0");  // a stray continuation byte is not U+00A0
  EXPECT_EQ(TrimUnicodeSpace("x\xC2"), "x\xC2");
}

TEST(Text, EqualFoldASCII) {
  EXPECT_TRUE(EqualFoldASCII("SeP=", "sep="));
  EXPECT_TRUE(EqualFoldASCII("", ""));
  EXPECT_FALSE(EqualFoldASCII("sep", "sep="));
  EXPECT_FALSE(EqualFoldASCII("\xC3\x89", "\xC3\xA9"));  // only ASCII letters fold
  EXPECT_FALSE(EqualFoldASCII("[", "{"));
}

TEST(JSONOut, RecordsMapsAndEscapes) {
  JValue rec = JValue::Object();
  rec.Set("name", "a<b>&\"c\"\n\x01\xff\u2028").Set("size", 12).Set("ratio", 0.5).Set("none", JValue());
  JValue m = JValue::Map();
  // Objects keep the order of their Set calls, but a map is written sorted by key: b is set first
  // here and a comes out first.
  m.Set("b", true).Set("a", JValue::Array());
  rec.Set("map", m).Set("empty", JValue::Map());
  JValue list = JValue::Array();
  // JSON numbers follow other limits than FormatG: 123456789 stays plain, 1e21 switches to an
  // exponent, and 1e-7 has no padding zero in its exponent.
  list.Push(1).Push(1e21).Push(1e-7).Push(123456789.0);
  rec.Set("list", list);
  EXPECT_EQ(EncodeJSON(rec),
            "{\n"
            "  \"name\": \"a<b>&\\\"c\\\"\\n\\u0001\\ufffd\\u2028\",\n"
            "  \"size\": 12,\n"
            "  \"ratio\": 0.5,\n"
            "  \"none\": null,\n"
            "  \"map\": {\n"
            "    \"a\": [],\n"
            "    \"b\": true\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    1e+21,\n"
            "    1e-7,\n"
            "    123456789\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(EncodeJSON(list, false), "[1,1e+21,1e-7,123456789]");
}

TEST(Expand, WildcardsThatMatchAndThoseThatDoNot) {
  testing::TempDir dir;
  dir.Write("b.jpg", "");
  dir.Write("a.jpg", "");
  dir.Write(".hidden.jpg", "");
  dir.Write("c.png", "");
  dir.Write("lit*.jpg", "");
  dir.Write("sub/d.jpg", "");
  std::string p = dir.path();
  EXPECT_EQ(Expand({p + "/*.jpg"}),
            (std::vector<std::string>{p + "/.hidden.jpg", p + "/a.jpg", p + "/b.jpg", p + "/lit*.jpg"}));
  EXPECT_EQ(Expand({p + "/?.png", "-", p + "/*/d.jpg"}),
            (std::vector<std::string>{p + "/c.png", "-", p + "/sub/d.jpg"}));
  // Existing names, no matches and malformed patterns stay as they are.
  EXPECT_EQ(Expand({p + "/lit*.jpg"}), (std::vector<std::string>{p + "/lit*.jpg"}));
  EXPECT_EQ(Expand({p + "/*.gif"}), (std::vector<std::string>{p + "/*.gif"}));
  EXPECT_EQ(Expand({p + "/[*.jpg"}), (std::vector<std::string>{p + "/[*.jpg"}));
  // A bracket set alone does not start an expansion: a.jpg and b.jpg would both fit, yet the
  // argument comes back unchanged. The patterns below also hold * or ? and are expanded.
  EXPECT_EQ(Expand({p + "/[ab].jpg"}), (std::vector<std::string>{p + "/[ab].jpg"}));
  EXPECT_EQ(Expand({p + "/[a-b]*.jpg"}), (std::vector<std::string>{p + "/a.jpg", p + "/b.jpg"}));
  EXPECT_EQ(Expand({p + "/[^a]?jpg"}), (std::vector<std::string>{p + "/b.jpg"}));
}

TEST(Expand, PatternSyntax) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},         {"*.jpg", "a.jpg", true}, {"a?c", "abc", true},   {"a?c", "ac", false},
      {"?", "é", true},        {"[a-c]x", "bx", true},   {"[^a-c]x", "bx", false}, {"[!]", "!", true},
      {"a*b*c", "aXbYc", true}, {"a*b", "aXbYc", false}, {"\\*", "*", true},     {"*x", "abc", false},
  };
  for (const auto& c : cases) {
    // The result has three states: no value for a malformed pattern, otherwise true or false for
    // the match.
    auto m = MatchPattern(c.pattern, c.name);
    ASSERT_TRUE(m.has_value()) << c.pattern;
    EXPECT_EQ(*m, c.match) << c.pattern << " ~ " << c.name;
  }
  // The pattern x followed by a lone backslash already differs from the name at its first
  // character, but must still be reported as malformed and not as a mismatch.
  for (const char* bad : {"[", "[]", "a[b", "x\\", "[a-]"}) EXPECT_FALSE(MatchPattern(bad, "a").has_value()) << bad;
}

}  // namespace
}  // namespace brindle::cli
