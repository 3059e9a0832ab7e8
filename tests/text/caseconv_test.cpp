#include "text/caseconv.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/format.h"
#include "cli/strings.h"
#include "support/testutil.h"
#include "text/commands.h"

namespace brindle::text {
namespace {

cli::Captured convert(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kCaseConverter, args, in);
}

const char* kStyles = "upper, lower, title, sentence, camel, pascal, snake, kebab, constant";

TEST(CaseConverterCommand, Styles) {
  struct Case {
    std::string in;
    const char* style;
    std::string out;
  } cases[] = {
      {"Hello World", "upper", "HELLO WORLD"},
      {"Hello World", "lower", "hello world"},
      {"Hello World", "title", "Hello World"},
      {"Hello World", "sentence", "Hello world"},
      {"Hello World", "snake", "hello_world"},
      {"Hello World", "camel", "helloWorld"},
      {"Hello World", "pascal", "HelloWorld"},
      {"Hello World", "kebab", "hello-world"},
      {"Hello World", "constant", "HELLO_WORLD"},
      {"user_id", "camel", "userId"},
      {"userID", "camel", "userId"},
      {"user_id", "constant", "USER_ID"},
      {"userID", "constant", "USER_ID"},
      {"parseJSONValue", "snake", "parse_json_value"},
      {"XMLParserFactory", "kebab", "xml-parser-factory"},
      {"iPhone", "snake", "i_phone"},
      {"JSON2Value", "snake", "json2value"},
      {"base64Encode", "snake", "base64encode"},
      {"2fa code", "pascal", "2FaCode"},
      {"ÜberCool naïve café", "snake", "über_cool_naïve_café"},
      {"some.dotted-name/with spaces", "camel", "someDottedNameWithSpaces"},
      {"straße", "upper", "STRASSE"},
      {"straße", "constant", "STRASSE"},
      {"straße", "title", "Straße"},
      {"ßa", "title", "ßa"},
      {"ßa", "pascal", "ßa"},
      {"STRAẞE", "lower", "straße"},
      {"привет мир", "upper", "ПРИВЕТ МИР"},
      {"ΣΟΦΙΑ", "lower", "σοφια"},
      {"ǅ", "upper", "Ǆ"},
      {"ǅ", "lower", "ǆ"},
      {"İ", "lower", "i"},
      {"istanbul", "upper", "ISTANBUL"},
      {"école e\xCC\x81t\xC3\xA9", "title", "École E\xCC\x81t\xC3\xA9"},
      // Title case.
      {"don't stop", "title", "Don't Stop"},
      {"rock-and-roll", "title", "Rock-and-roll"},
      {"o'neil", "title", "O'neil"},
      {"o’neil", "title", "O’neil"},
      {"jean-luc", "title", "Jean-luc"},
      {"hello.world", "title", "Hello.World"},
      {"(note)", "title", "(Note)"},
      {"3rd place", "title", "3rd Place"},
      {"HELLO\xE3\x80\x80WORLD", "title", "Hello\xE3\x80\x80World"},
      {"two\nlines here\n", "title", "Two\nLines Here\n"},
      // Sentence case.
      {"HELLO. HOW ARE YOU? FINE", "sentence", "Hello. How are you? Fine"},
      {"FIRST LINE\nSECOND. THIRD", "sentence", "First line\nSecond. Third"},
      {"  \"QUOTED\" START", "sentence", "  \"Quoted\" start"},
      {"3 APPLES. OK", "sentence", "3 apples. Ok"},
      // Line ends.
      {"a\r\nb\r\n", "upper", "A\r\nB\r\n"},
      {"hello world\r\nfoo\r\n", "title", "Hello World\r\nFoo\r\n"},
      {"ONE\r\nTWO", "sentence", "One\r\nTwo"},
      // Identifier styles: one identifier a line, each line end kept as it was.
      {"Hello World\nfoo bar\n", "snake", "hello_world\nfoo_bar\n"},
      {"Hello World\r\n", "snake", "hello_world\r\n"},
      {"first name\r\nlast name\ne-mail address\r\nzip code", "snake",
       "first_name\r\nlast_name\ne_mail_address\r\nzip_code"},
      {"first name\nlast name\n", "camel", "firstName\nlastName\n"},
      {"first name\nlast name\n", "pascal", "FirstName\nLastName\n"},
      {"first name\nlast name\n", "kebab", "first-name\nlast-name\n"},
      {"first name\nlast name\n", "constant", "FIRST_NAME\nLAST_NAME\n"},
      {"a\n\n--\r\nparseJSON\n", "snake", "a\n\n\r\nparse_json\n"},
      {"one\rtwo\n", "snake", "one_two\n"},
      {"---\n", "snake", "\n"},
      {"", "upper", ""},
      {"", "camel", ""},
      // Bytes that are not UTF-8.
      {"a\xFF"
       "b",
       "upper",
       "A\xEF\xBF\xBD"
       "B"},
      {"\xFF"
       "abc",
       "title",
       "\xEF\xBF\xBD"
       "Abc"},
      {"a\xFF"
       "b",
       "snake", "a_b"},
      {"\xC3", "lower", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cli::Quote(c.in) + " " + c.style);
    auto r = convert({"--to", c.style}, c.in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CaseConverterCommand, Turkish) {
  struct Case {
    std::string in;
    const char* style;
    std::string out;
  } cases[] = {
      {"istanbul", "upper", "İSTANBUL"},
      {"ISPARTA", "lower", "ısparta"},
      {"izmir", "title", "İzmir"},
      {"ISPARTA izmir", "title", "Isparta İzmir"},
      {"ılık", "upper", "ILIK"},
      {"İSTANBUL", "lower", "istanbul"},
      {"izmir ili", "constant", "İZMİR_İLİ"},
      {"Istanbul izmir", "camel", "ıstanbulİzmir"},
      {"straße", "upper", "STRASSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " " + c.style);
    auto r = convert({"--to", c.style, "--lang", "tr"}, c.in);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The language code ignores case but is not trimmed: UsageErrors expects tr with a space before
  // it to be refused.
  EXPECT_EQ(convert({"--to", "upper", "--lang", "TR"}, "i").out, "İ");
  EXPECT_EQ(convert({"--to", "upper", "--lang", "Tr"}, "i").out, "İ");
}

TEST(CaseConverterCommand, StyleNameIsTrimmedAndLowered) {
  EXPECT_EQ(convert({"--to", "Snake"}, "Hello World").out, "hello_world");
  EXPECT_EQ(convert({"--to", " snake "}, "Hello World").out, "hello_world");
  // The first three bytes are the ideographic space, so trimming reaches beyond ASCII white space.
  EXPECT_EQ(convert({"--to", "\xE3\x80\x80UPPER\t"}, "a").out, "A");
}

TEST(CaseConverterCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, std::string("brindle: choose the case to convert to with --to: ") + kStyles},
      {{"--to", "  "}, std::string("brindle: choose the case to convert to with --to: ") + kStyles},
      {{"--to", "screaming"}, std::string("brindle: unknown case \"screaming\"; choose one of: ") + kStyles},
      {{"--to", " Screaming "},
       std::string("brindle: unknown case \" Screaming \"; choose one of: ") + kStyles},
      {{"--to", "upper", "--lang", "de"}, "brindle: --lang only supports tr (Turkish)"},
      {{"--to", "upper", "--lang", " tr"}, "brindle: --lang only supports tr (Turkish)"},
      // Usage problems come before any input is read.
      {{"--to", "nope", "/nonexistent/input.txt"},
       std::string("brindle: unknown case \"nope\"; choose one of: ") + kStyles},
  };
  for (const auto& c : cases) {
    auto r = convert(c.args, "text");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "\nTry: brindle help case-converter\n");
  }
}

TEST(CaseConverterCommand, InputsAreJoined) {
  testing::TempDir dir;
  std::string a = dir.Write("a.txt", "one two\n");
  std::string b = dir.Write("b.txt", "three\n");
  EXPECT_EQ(convert({"--to", "upper", a, b}).out, "ONE TWO\nTHREE\n");
  EXPECT_EQ(convert({"--to", "kebab", a, "-", b}, "Std In\n").out, "one-two\nstd-in\nthree\n");
  auto r = convert({"--to", "upper", a, dir / "missing.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: " + (dir / "missing.txt") + ": no such file or directory\n");
}

TEST(CaseConversion, SplitWordsAndCamel) {
  EXPECT_EQ(SplitWords("parseJSONValue"), (std::vector<std::string>{"parse", "JSON", "Value"}));
  EXPECT_EQ(SplitWords("XMLParserFactory"), (std::vector<std::string>{"XML", "Parser", "Factory"}));
  EXPECT_EQ(SplitWords("iPhone"), (std::vector<std::string>{"i", "Phone"}));
  EXPECT_EQ(SplitWords("JSON2Value base64Encode"), (std::vector<std::string>{"JSON2Value", "base64Encode"}));
  EXPECT_EQ(SplitWords("--a__b  c\n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitWords("ÀBcD"), (std::vector<std::string>{"À", "Bc", "D"}));
  // A combining accent with no letter before it stays in the word instead of splitting it off.
  EXPECT_EQ(SplitWords("\xCC\x81"
                       "Abc"),
            (std::vector<std::string>{"\xCC\x81"
                                      "Abc"}));
  EXPECT_TRUE(SplitWords(" - ").empty());
  // SplitCamel returns the positions where words start. In ABc a small letter follows B, so B
  // opens the second word; in AB none does, so it stays one run.
  EXPECT_EQ(SplitCamel(U"aB"), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(SplitCamel(U"ABc"), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(SplitCamel(U"AB"), (std::vector<size_t>{0}));
}

TEST(CaseConversion, CapitalizeAndRunes) {
  // Capitalize passes over the digit to the first letter. ß is a letter without a single capital
  // here, so it stays as it is and the a after it is not raised in its place.
  EXPECT_EQ(Capitalize("2fa", false), "2Fa");
  EXPECT_EQ(Capitalize("ßa", false), "ßa");
  EXPECT_EQ(Capitalize("istanbul", true), "İstanbul");
  EXPECT_EQ(Capitalize("", false), "");
  // UpperRune maps one code point to one, so it can't give SS; MapUpper works on strings and can.
  EXPECT_EQ(UpperRune(U'ß', false), U'ß');
  EXPECT_EQ(UpperRune(U'ß', true), U'ß');
  EXPECT_EQ(UpperRune(U'i', true), U'İ');
  EXPECT_EQ(UpperRune(U'ı', false), U'I');
  EXPECT_EQ(LowerRune(U'I', true), U'ı');
  EXPECT_EQ(LowerRune(U'İ', false), U'i');
  EXPECT_EQ(LowerRune(U'ẞ', false), U'ß');
  EXPECT_EQ(MapUpper("ß", false), "SS");
  EXPECT_EQ(MapUpper("ß", true), "SS");
}

// The byte-table path and the growing buffer must agree with mapping every code point on its own,
// also when results are longer than their inputs (ɐ -> Ɐ takes three bytes for two).
TEST(CaseConversion, WholeTextMatchesCodePointMapping) {
  // Ⱥ grows from two bytes to three when lowered, which tests growth in the other direction, and ſ
  // shrinks to S when raised. Two pieces are broken UTF-8, so bad bytes turn up between good ones.
  const std::vector<std::string> pieces = {"a", "Z",  "i", "I",    " ",        "\n", "\r\n", "ß", "ẞ",
                                           "ı", "İ",  "ɐ", "Ɐ",    "ſ",        "ǅ",  "Σ",    "ς", "я",
                                           "Я", "漢", "😀", "\xFF", "\xE4\xB8", "ⱥ",  "Ⱥ",    "1", "-"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 500; ++round) {
    std::string s;
    for (int k = 0; k < 40; ++k) s += pieces[pick(rng)];
    for (bool turkish : {false, true}) {
      std::string up, low;
      for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        char32_t r = cli::DecodeRune(s, i, &len);
        i += len;
        if (r == U'ß') {
          up += "SS";
        } else {
          cli::AppendRune(up, UpperRune(r, turkish));
        }
        cli::AppendRune(low, LowerRune(r, turkish));
      }
      ASSERT_EQ(MapUpper(s, turkish), up) << cli::Quote(s);
      ASSERT_EQ(MapLower(s, turkish), low) << cli::Quote(s);
    }
  }
  // 40000 bytes go in and 60000 must come out, so the result can't fit a buffer sized to the
  // input.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "ɐ";
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "Ɐ";
  EXPECT_EQ(MapUpper(many, false), expected);
}

TEST(CaseConverterCommand, LongTextGoesOutInPiecesWithoutSeams) {
  // One mebibyte ends inside "é" and, further on, right after a hyphen: the sequence must stay
  // whole and the word state must carry over.
  std::string upperIn = std::string((1 << 20) - 1, 'a') + "é end\n";
  // The first byte of é is the last one of the mebibyte, and its second byte is the first one
  // after it.
  auto r = convert({"--to", "upper"}, upperIn);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string((1 << 20) - 1, 'A') + "É END\n");
  // The hyphen sits at offset 1048575, so b is the first byte past the boundary. It has to stay
  // small, since a hyphen starts no new word; c follows a space and rises.
  std::string titleIn = std::string((1 << 20) - 1, 'x') + "-b c";
  r = convert({"--to", "title"}, titleIn);
  EXPECT_EQ(r.out, "X" + std::string((1 << 20) - 2, 'x') + "-b C");
  EXPECT_EQ(r.out, LineCase(titleIn, "title", false));
}

// Any bytes at all: every style gives valid UTF-8 and keeps the line feeds of prose.
TEST(CaseConversion, ArbitraryBytesGiveValidUTF8) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 300; ++round) {
    std::string s;
    for (int k = 0; k < 64; ++k) s += static_cast<char>(byte(rng));
    for (std::string_view style : kCaseStyles) {
      for (bool turkish : {false, true}) {
        std::string out =
            IsIdentifierStyle(style) ? IdentifierCase(s, style, turkish) : LineCase(s, style, turkish);
        ASSERT_TRUE(cli::ValidUTF8(out)) << cli::Quote(s) << " " << style;
        // Identifier styles join lines into one name, so the count of line feeds is checked for
        // prose styles alone.
        if (!IsIdentifierStyle(style)) {
          ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(s.begin(), s.end(), '\n'));
        }
      }
    }
  }
}

TEST(CaseConversion, LinesKeepTheirEnds) {
  EXPECT_EQ(LineCase("one\r\n\r\ntwo three\n", "title", false), "One\r\n\r\nTwo Three\n");
  EXPECT_EQ(TitleLine("ÉCOLE NORMALE", false), "École Normale");
  EXPECT_EQ(SentenceLine("WHY? BECAUSE", false), "Why? Because");
  // Text without words gives an empty name, not a leftover separator.
  EXPECT_EQ(IdentifierCase("  ", "camel", false), "");
}

}  // namespace
}  // namespace brindle::text

namespace brindle::text {
namespace {

TEST(CaseConverterCommand, StateCarriesAcrossReadBlocks) {
  // Inputs of a few megabytes are read in 1 MiB blocks: a multi-byte character, a word, a
  // sentence and a CR LF pair fall on every kind of boundary somewhere in them.
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) {
    text += i % 7 == 0 ? "ÉCOLE straße. ıİ " : "camelCaseWord mot-composé, end? yes\r\n";
    if (i % 11 == 0) text += "parseJSONValue\n";
  }
  for (const char* style : {"upper", "lower", "title", "sentence"}) {
    EXPECT_TRUE(convert({"--to", style}, text).out == LineCase(text, style, false)) << style;
    EXPECT_TRUE(convert({"--to", style, "--lang", "tr"}, text).out == LineCase(text, style, true)) << style;
  }
  for (const char* style : {"camel", "pascal", "snake", "kebab", "constant"}) {
    // Line by line, each line on its own.
    std::string want;
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      size_t end = nl == std::string::npos ? text.size() : nl + 1;
      std::string line = text.substr(at, end - at), ending;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        ending = "\n";
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
          ending = "\r\n";
        }
      }
      want += IdentifierCase(line, style, false) + ending;
      at = end;
    }
    EXPECT_TRUE(convert({"--to", style}, text).out == want) << style;
  }
}

}  // namespace
}  // namespace brindle::text
