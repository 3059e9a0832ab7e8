// csv-to-json: text decoding, separators, the lenient reader, column names, --types and layouts.
#include "data/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/json_out.h"
#include "data/commands.h"
#include "support/testutil.h"

namespace brindle::data {
namespace {

using testing::TempDir;

cli::Captured csv(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kCsvToJson, args, in);
}

// Every record of a text, fields joined by '|' and records by '/'.
std::string records(const std::string& text, const std::string& sep = ",") {
  CsvRecords r = ReadCSV(text, sep);
  std::string out;
  for (size_t i = 0; i < r.size(); ++i) {
    if (i) out += '/';
    for (size_t j = 0; j < r.count(i); ++j) {
      if (j) out += '|';
      out += r.field(i, j);
    }
  }
  return out;
}

TEST(CsvTest, ArrayAndNdjsonLayouts) {
  const std::string in = "name,age\nAda,36\nAlan,41\n";
  auto r = csv({}, in);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "[\n  {\n    \"name\": \"Ada\",\n    \"age\": \"36\"\n  },\n"
            "  {\n    \"name\": \"Alan\",\n    \"age\": \"41\"\n  }\n]\n");
  r = csv({"--ndjson", "--types"}, in);
  EXPECT_EQ(r.out, "{\"name\":\"Ada\",\"age\":36}\n{\"name\":\"Alan\",\"age\":41}\n");
  // A header without data rows.
  EXPECT_EQ(csv({}, "a,b\n").out, "[]\n");
  r = csv({"-n"}, "a,b\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(CsvTest, TypedCells) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "null"},         {"true", "true"},       {"TRUE", "true"},
      {"False", "false"},   {"null", "null"},       {"NULL", "\"NULL\""},
      {"Null", "\"Null\""}, {"-0.5", "-0.5"},       {"1e5", "1e5"},
      {"1.50", "1.50"},     {"1E+3", "1E+3"},       {"-0", "-0"},
      {".5", "\".5\""},     {"+1", "\"+1\""},       {"01", "\"01\""},
      {"007", "\"007\""},   {"1.", "\"1.\""},       {"1e", "\"1e\""},
      {" 1", "\" 1\""},     {"0x10", "\"0x10\""},   {"12345678901234567890123", "12345678901234567890123"},
      {"-", "\"-\""},       {"truex", "\"truex\""}, {"abc", "\"abc\""},
  };
  for (const Case& c : cases) {
    std::string out;
    ConvertCell(c.in, true).Write(out);
    EXPECT_EQ(out, c.out) << c.in;
    out.clear();
    ConvertCell(c.in, false).Write(out);
    std::string plain;
    cli::AppendJSONString(plain, c.in, cli::JSONText::kUTF8Text);
    EXPECT_EQ(out, plain) << c.in;
  }
}

TEST(CsvTest, JsonStringsEscapeOnlyWhatTheyMust) {
  std::string out;
  cli::AppendJSONString(out, "q\" b\\ \n\r\t\x01\x1f / \x7f \xE2\x80\xA8 é \xFF\xC3",
                        cli::JSONText::kUTF8Text);
  EXPECT_EQ(out,
            "\"q\\\" b\\\\ \\n\\r\\t\\u0001\\u001f / \x7f \xE2\x80\xA8 é "
            "\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(CsvTest, ColumnNames) {
  auto r = csv({"-n"}, "a,a,a\n1,2,3\n");
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"a_2\":\"2\",\"a_3\":\"3\"}\n");
  r = csv({"-n"}, "a,a,a_2\n1,2,3\n");
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"a_2\":\"2\",\"a_2_2\":\"3\"}\n");
  // Empty and missing names; longer rows add columns, shorter rows give empty cells.
  r = csv({"-n"}, "x,, y \n1,2,3,4\n5\n");
  EXPECT_EQ(r.out,
            "{\"x\":\"1\",\"column_2\":\"2\",\" y \":\"3\",\"column_4\":\"4\"}\n"
            "{\"x\":\"5\",\"column_2\":\"\",\" y \":\"\",\"column_4\":\"\"}\n");
  r = csv({"-n", "-t"}, "x,y\n5\n");
  EXPECT_EQ(r.out, "{\"x\":5,\"y\":null}\n");
  // A header that already uses a generated name.
  r = csv({"-n"}, "column_2,\n1,2\n");
  EXPECT_EQ(r.out, "{\"column_2\":\"1\",\"column_2_2\":\"2\"}\n");
}

TEST(CsvTest, LenientReader) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"a,b\n1,2", "a|b/1|2"},
      {"a,b\r\n1,2\r\n", "a|b/1|2"},
      {"a,b\r1,2\r", "a|b/1|2"},
      {"a,b\n\n\n1,2\n\n", "a|b/1|2"},
      {"a,\n,\n", "a|/|"},
      {"a,b,", "a|b|"},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", "x,y|say \"hi\""},
      {"\"line\nbreak\",2\n", "line\nbreak|2"},
      {"\"line\r\nbreak\",2\r\n", "line\nbreak|2"},
      {"\"cr\rinside\",2\n", "cr\rinside|2"},
      {"a\"b,c\n", "a\"b|c"},
      {"\"a\"b\",c\n", "a\"b|c"},
      {"\"abc\n", "abc\n"},
      {"\"abc", "abc"},
      {"\"a\",", "a|"},
      {"\"\"", ""},
      {" a , b \n", " a | b "},
      {"#x,y\n", "#x|y"},
      {"a,\"b\"\n\"c\"", "a|b/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(records(c.in), c.want) << c.in;
  // Separators other than the comma, up to four bytes long.
  EXPECT_EQ(records("a;b,c;\"d;e\"", ";"), "a|b,c|d;e");
  EXPECT_EQ(records("a\xE2\x86\x92"
                    "b\xE2\x86\x92\"c\"\xE2\x86\x92",
                    "\xE2\x86\x92"),
            "a|b|c|");
}

TEST(CsvTest, DelimiterDetection) {
  EXPECT_EQ(DetectDelimiter("a;b;c\n\"1,5\";\"2,5\";x\n\"3,1\";4;5\n"), ';');
  EXPECT_EQ(DetectDelimiter("a\tb\n1\t2\n"), '\t');
  EXPECT_EQ(DetectDelimiter("a|b|c\n1|2|3\n"), '|');
  EXPECT_EQ(DetectDelimiter("just text\nno separators\n"), ',');
  EXPECT_EQ(DetectDelimiter(""), ',');
  // Same share of lines: the larger count wins; then the earlier candidate.
  EXPECT_EQ(DetectDelimiter("a,b;c;d\n"), ';');
  EXPECT_EQ(DetectDelimiter("a,b;c\n"), ',');
  // The steadier separator wins over the more frequent one.
  EXPECT_EQ(DetectDelimiter("a|b|c\n1,2,3,4,5|x|y\n6|7|8\n"), '|');
  // Only the first ten non-empty lines count.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "a;b\n\n";
  for (int i = 0; i < 30; ++i) text += "a,b,c\n";
  EXPECT_EQ(DetectDelimiter(text), ';');

  auto r = csv({"-n"}, "a;b;c\n\"1,5\";\"2,5\";x\n");
  EXPECT_EQ(r.out, "{\"a\":\"1,5\",\"b\":\"2,5\",\"c\":\"x\"}\n");
}

TEST(CsvTest, DelimiterFlag) {
  for (const std::string& d : {std::string("\t"), std::string("tab"), std::string("\\t")}) {
    auto r = csv({"-n", "--delimiter", d}, "a\tb,c\n1\t2\n");
    EXPECT_EQ(r.code, 0) << d;
    EXPECT_EQ(r.out, "{\"a\":\"1\",\"b,c\":\"2\"}\n") << d;
  }
  auto r = csv({"-n", "-d", ":"}, "a:b\n1:2\n");
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"b\":\"2\"}\n");
  r = csv({"-n", "-d", "\xC2\xA7"},
          "a\xC2\xA7"
          "b\n1\xC2\xA7"
          "2\n");
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"b\":\"2\"}\n");
  struct Bad {
    std::string value;
    std::string err;
  };
  const Bad bad[] = {
      {"ab", "brindle: \"ab\" is not one field separator (use , ; | or tab)\n"},
      {"\"", "brindle: \"\\\"\" is not one field separator (use , ; | or tab)\n"},
      {"TAB", "brindle: \"TAB\" is not one field separator (use , ; | or tab)\n"},
      {"\n", "brindle: \"\\n\" is not one field separator (use , ; | or tab)\n"},
      {"\r", "brindle: \"\\r\" is not one field separator (use , ; | or tab)\n"},
      {"\xFF", "brindle: \"\\xff\" is not one field separator (use , ; | or tab)\n"},
  };
  for (const Bad& b : bad) {
    r = csv({"--delimiter", b.value}, "a,b\n1,2\n");
    EXPECT_EQ(r.code, 2) << b.value;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, b.err + "Try: brindle help csv-to-json\n");
  }
}

TEST(CsvTest, SepLine) {
  auto r = csv({"-n"}, "sep=;\na;b\n1,5;2\n");
  EXPECT_EQ(r.out, "{\"a\":\"1,5\",\"b\":\"2\"}\n");
  r = csv({"-n"}, "SEP=|\r\n\r\na|b\r\n1|2\r\n");
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"b\":\"2\"}\n");
  // --delimiter wins, the line is still dropped.
  r = csv({"-n", "-d", ","}, "sep=;\na,b;c\n1,2;3\n");
  EXPECT_EQ(r.out, "{\"a\":\"1\",\"b;c\":\"2;3\"}\n");
  // Not a sep line: another separator byte, a longer line, no line end.
  r = csv({"-n"}, "sep=:\n1\n");
  EXPECT_EQ(r.out, "{\"sep=:\":\"1\"}\n");
  r = csv({"-n"}, "sep=;;\na\n");
  EXPECT_EQ(r.out, "{\"sep=\":\"a\",\"column_2\":\"\",\"column_3\":\"\"}\n");
  // A sep line alone leaves no data.
  r = csv({}, "sep=;\n\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: no data\n");
}

std::string utf16(const std::string& ascii, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (little) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

TEST(CsvTest, TextEncodings) {
  const std::string text = "name;city\r\n\"Ada\";London\r\nAlan;\"Wilmslow\"\r\n";
  const std::string want = csv({}, text).out;
  ASSERT_NE(want, "");
  EXPECT_EQ(csv({}, utf16(text, true)).out, want);
  EXPECT_EQ(csv({}, utf16(text, false)).out, want);
  EXPECT_EQ(csv({}, "\xEF\xBB\xBF" + text).out, want);
  // Characters outside the BMP, and an unpaired surrogate.
  auto dec =
      CsvText(std::string("\xFF\xFE"
                          "a\0\x3D\xD8\x00\xDE"
                          "b\0\x00\xD8"
                          "c\0",
                          14));
  ASSERT_TRUE(dec);
  EXPECT_EQ(*dec,
            "a\xF0\x9F\x98\x80"
            "b\xEF\xBF\xBD"
            "c");
  dec = CsvText(std::string("\xFE\xFF\xD8\x3D", 4));
  ASSERT_TRUE(dec);
  EXPECT_EQ(*dec, "\xEF\xBF\xBD");
  auto r = csv({}, std::string("\xFF\xFE"
                               "a\0b",
                               5));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: incomplete UTF-16 character at the end of the CSV\n");
}

TEST(CsvTest, NoData) {
  for (const std::string& in : {std::string(""), std::string("\n\n\r\n"), std::string(" \t\n "),
                                std::string("\xEF\xBB\xBF"), std::string("\xC2\xA0\n")}) {
    auto r = csv({}, in);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brindle: no data\n");
  }
}

TEST(CsvTest, QuotedLineBreaksAndSeveralFiles) {
  TempDir dir;
  std::string a = dir.Write("a.csv", "id,note\n1,\"two\nlines\"\n");
  // Every file has its own header row: b's first line names b's columns.
  std::string b = dir.Write("b.csv", "code;label\n2;plain\n");
  auto r = csv({"-n", a, b});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "{\"id\":\"1\",\"note\":\"two\\nlines\"}\n{\"code\":\"2\",\"label\":\"plain\"}\n");
  // Each file brings its own encoding, and a last line without a line end stays a line.
  std::string c = dir.Write("c.csv", "id,note\n3,no line end");
  std::string d = dir.Write("d.csv", utf16("id,note\r\n4,utf-16\r\n", true));
  std::string e = dir.Write("e.csv",
                            "\xEF\xBB\xBF"
                            "id,note\n5,marked\n");
  r = csv({"-n", a, c, d, e});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "{\"id\":\"1\",\"note\":\"two\\nlines\"}\n{\"id\":\"3\",\"note\":\"no line end\"}\n"
            "{\"id\":\"4\",\"note\":\"utf-16\"}\n{\"id\":\"5\",\"note\":\"marked\"}\n");
  r = csv({a, dir / "missing.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: " + dir / "missing.csv" + ": no such file or directory\n");
}

TEST(CsvTest, SeveralFilesMakeOneObjectKeyedByName) {
  TempDir dir;
  std::string a = dir.Write("a.csv", "name,qty\npen,2\ncup,1\n");
  std::string b = dir.Write("b.csv", "sku;price\nX1;1.50\n");
  std::string empty = dir.Write("empty.csv", "sku\n");
  // One file: its array, as ever.
  auto r = csv({a});
  EXPECT_EQ(r.code, 0);
  const std::string arrayA =
      "[\n  {\n    \"name\": \"pen\",\n    \"qty\": \"2\"\n  },\n  {\n    \"name\": \"cup\",\n"
      "    \"qty\": \"1\"\n  }\n]\n";
  EXPECT_EQ(r.out, arrayA);
  r = csv({"-t", a, b, empty});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"" + a +
                       "\": [\n    {\n      \"name\": \"pen\",\n      \"qty\": 2\n    },\n    {\n"
                       "      \"name\": \"cup\",\n      \"qty\": 1\n    }\n  ],\n  \"" +
                       b + "\": [\n    {\n      \"sku\": \"X1\",\n      \"price\": 1.50\n    }\n  ],\n  \"" +
                       empty + "\": []\n}\n");
  // Standard input among them is named "-"; a file with no table is reported and left out.
  std::string blank = dir.Write("blank.csv", "\n\n");
  r = csv({"-", blank, b}, "k\nv\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\n  \"-\": [\n    {\n      \"k\": \"v\"\n    }\n  ],\n  \"" + b +
                       "\": [\n    {\n      \"sku\": \"X1\",\n      \"price\": \"1.50\"\n    }\n  ]\n}\n");
  EXPECT_EQ(r.err, "brindle: " + blank + ": no data\n");
}

TEST(CsvTest, LongLinesAndWideHeadersStayLinear) {
  // One 24 MB quoted field without a closing quote or a line end.
  std::string big = "h\n\"";
  big.reserve(24 << 20);
  while (big.size() < (24u << 20)) big += "ab\"\"cd, ";
  CsvRecords rec = ReadCSV(big, ",");
  ASSERT_EQ(rec.size(), 2u);
  ASSERT_EQ(rec.count(1), 1u);
  EXPECT_EQ(rec.field(1, 0).size(), (big.size() - 3) / 8 * 7);
  // 200000 columns all named alike.
  std::string header, row;
  for (int i = 0; i < 200000; ++i) {
    header += i ? ",a" : "a";
    row += i ? ",1" : "1";
  }
  auto r = csv({"-n", "-t"}, header + "\n" + row + "\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"a_200000\":1}\n"), std::string::npos);
}

// An input with no records at all (seen by the fuzzer) writes an empty list instead of looping
// over a row count that wrapped around.
TEST(CsvTable, NoRecordsAtAll) {
  CsvTable table = BuildRows(ReadCSV("", ","), false);
  EXPECT_EQ(table.rows(), 0u);
  cli::StringSink out;
  ASSERT_TRUE(WriteCSVDocument(out, table, false).has_value());
  EXPECT_EQ(out.str(), "[]\n");
  cli::StringSink nd;
  ASSERT_TRUE(WriteCSVDocument(nd, table, true).has_value());
  EXPECT_EQ(nd.str(), "");
  // A header alone, here one long line of empty and repeated names, has no rows to write.
  std::string header;
  for (int i = 0; i < 100000; ++i) header += i % 3 ? "a," : ",";
  EXPECT_EQ(csv({}, header).out, "[]\n");
  auto r = csv({"--ndjson"}, header);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

// The reader keeps four bytes a field beside the text itself, however short the fields: a
// one-line table of one-letter fields costs a few times its size, not tens of times.
TEST(CsvTest, ReaderCostPerFieldIsBounded) {
  struct Case {
    const char* name;
    std::string unit;
  };
  const Case cases[] = {{"one letter", "a,"}, {"empty", ","}, {"quoted", "\"\","}};
  for (const Case& c : cases) {
    std::string text;
    while (text.size() < (4u << 20)) text += c.unit;
    text.shrink_to_fit();
    const size_t n = text.size();
    CsvRecords r = ReadCSV(std::move(text), ",");
    ASSERT_EQ(r.size(), 1u) << c.name;
    const size_t fields = r.count(0);
    EXPECT_EQ(fields, n / c.unit.size() + 1) << c.name;
    EXPECT_LE(r.fieldEnds.capacity() * sizeof(uint32_t), 4 * n + 4096) << c.name;
    EXPECT_LE(r.text.capacity(), n + 64) << c.name;
    EXPECT_EQ(r.field(0, fields - 2), c.unit == "a," ? "a" : "") << c.name;
  }
}

// Fields are packed to the front of the text; mixed quoted, unquoted and empty fields keep
// their own text, and an end past 4 GiB is found through the wrap list.
TEST(CsvTest, PackedFieldsKeepTheirText) {
  EXPECT_EQ(records("a,\"b\"\"c\",,d\n\"\",e,\"f\ng\"\n\nh"), "a|b\"c||d/|e|f\ng/h");
  EXPECT_EQ(records("x;;\"y;z\";", ";"), "x||y;z|");
  CsvRecords r;
  const size_t big = size_t{1} << 32;
  for (size_t end : {size_t{5}, big - 1, big + 3, big + 3, 3 * big + 7}) r.AddEnd(end);
  EXPECT_EQ(r.endOf(0), 5u);
  EXPECT_EQ(r.endOf(1), big - 1);
  EXPECT_EQ(r.endOf(2), big + 3);
  EXPECT_EQ(r.endOf(3), big + 3);
  EXPECT_EQ(r.endOf(4), 3 * big + 7);
}

}  // namespace
}  // namespace brindle::data
