#include "cli/flags.h"
#include "cli/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brindle::cli {
namespace {

// Units step by 1024 with or without the "i", and letter case and surrounding spaces do not
// matter: "1.5M" is 1.5 * 1048576 = 1572864.
TEST(ParseSize, AcceptsTheUsualSpellings) {
  struct Case {
    const char* text;
    int64_t bytes;
  } cases[] = {
      {"200KB", 200 * 1024},
      {"25 mb", 25LL * 1024 * 1024},
      {"1.5M", 1572864},
      {"0.5k", 512},
      {"2KiB", 2048},
      {"100", 100},
      {"100B", 100},
      {"1e3", 1000},
      {"1.5 GiB", 1610612736},
      {"10 kb", 10240},
      {"  7  ", 7},
      {"1_000", 1000},
      {"3T", 3LL << 40},
  };
  for (const auto& c : cases) {
    auto v = ParseSize(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.bytes) << c.text;
  }
}

TEST(ParseSize, RejectsWhatIsNotASize) {
  // "inf" and "NaN" are numbers to ParseFloat but not sizes, and "1e400" is beyond the range of a
  // double.
  for (const char* text : {"", "B", "-1KB", "abc", "5 KBs", "inf", "NaN", "1e400"}) {
    auto v = ParseSize(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().message(), std::string("\"") + text + "\" is not a size (try 200KB or 25MB)");
  }
}

// The unit comes from the exact count, not from the rounded text: 1048575 is one byte short of 1
// MB, so it stays in KB and rounds to "1024 KB". A negative count is scaled by its magnitude.
TEST(FormatSize, ChoosesUnitBeforeRounding) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {
      {0, "0 B"},           {1023, "1023 B"},       {1024, "1.00 KB"},
      {1536, "1.50 KB"},    {10240, "10.0 KB"},     {102400, "100 KB"},
      {1048575, "1024 KB"}, {5LL << 30, "5.00 GB"}, {2048LL << 40, "2048 TB"},
      {-1536, "-1.50 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.n), c.text) << c.n;
}

TEST(ParseNumbers, FollowTheDocumentedSyntax) {
  EXPECT_EQ(*ParseInt("0x1F"), 31);
  EXPECT_EQ(*ParseInt("0o17"), 15);
  // A leading zero means octal, so "017" is 8 + 7 = 15, and "08" below is a parse error because 8
  // is no octal digit.
  EXPECT_EQ(*ParseInt("017"), 15);
  EXPECT_EQ(*ParseInt("0b101"), 5);
  EXPECT_EQ(*ParseInt("-1_000"), -1000);
  // The lowest value has a magnitude one above the highest, so the same digits are accepted with a
  // minus sign and out of range without it.
  EXPECT_EQ(*ParseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt("9223372036854775808").error().message(), "value out of range");
  EXPECT_EQ(ParseInt("1__0").error().message(), "parse error");
  EXPECT_EQ(ParseInt("abc").error().message(), "parse error");
  EXPECT_EQ(ParseInt("08").error().message(), "parse error");
  EXPECT_DOUBLE_EQ(*ParseFloat("1.5e2"), 150);
  // A hexadecimal float with a binary exponent: 1 * 2^-2 = 0.25.
  EXPECT_DOUBLE_EQ(*ParseFloat("0x1p-2"), 0.25);
  EXPECT_DOUBLE_EQ(*ParseFloat(".5"), 0.5);
  EXPECT_TRUE(std::isinf(*ParseFloat("-Inf")));
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN")));
  EXPECT_EQ(ParseFloat("1e400").error().message(), "value out of range");
  EXPECT_EQ(ParseFloat("1.2.3").error().message(), "parse error");
  // Unlike ParseSize, ParseFloat takes no surrounding space.
  EXPECT_EQ(ParseFloat(" 1").error().message(), "parse error");
}

// Specs and HelpText follow the order of these declarations, so the indexes used below (specs[1]
// is quality, specs[4] is scale) break if they are reordered. Each parse gets a fresh instance, so
// no value or Given mark carries over.
struct Declared {
  Flags flags;
  std::string* out;
  int64_t* quality;
  bool* force;
  int64_t* max;
  double* scale;
  Declared() {
    out = flags.Out("where to write");
    // The comma separates two names for one flag. The backquoted part of the usage becomes the
    // placeholder <1-100> in the help and stays in the sentence without its quotes.
    quality = flags.Int("q,quality", 80, "JPEG quality, `1-100`");
    force = flags.Force();
    max = flags.Size("max", "", "largest size");
    scale = flags.Float("scale", 0.5, "scale factor");
  }
};

TEST(Flags, MixedPositionalsAndFlags) {
  Declared d;
  auto pos = d.flags.Parse({"a.jpg", "-q", "50", "b.jpg", "--max=2KB"});
  ASSERT_TRUE(pos.has_value());
  // A positional does not end flag parsing: -q and --max are still recognised after a.jpg and
  // b.jpg.
  EXPECT_EQ(*pos, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(*d.quality, 50);
  EXPECT_EQ(*d.max, 2048);
  EXPECT_TRUE(d.flags.Given("quality"));
  // Either name answers for the flag, whichever was typed, and an undeclared name gives false.
  EXPECT_TRUE(d.flags.Given("q"));
  EXPECT_FALSE(d.flags.Given("force"));
  EXPECT_FALSE(d.flags.Given("nosuch"));
}

TEST(Flags, EverySpellingSetsTheSameValue) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"-q=80"}, {"--q", "80"}, {"-quality", "80"}, {"--quality=80"}}) {
    Declared d;
    ASSERT_TRUE(d.flags.Parse(args).has_value());
    EXPECT_EQ(*d.quality, 80);
    // 80 is also the declared default, so this is the check that shows the flag was really seen.
    EXPECT_TRUE(d.flags.Given("quality"));
  }
}

TEST(Flags, DashAndDoubleDash) {
  Declared d;
  // A lone "-" is a positional. -o takes the next argument even though it looks like a flag, and
  // after "--" everything is positional, so quality keeps its default.
  auto pos = d.flags.Parse({"-", "-o", "-x", "--", "-q", "b"});
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(*d.out, "-x");
  EXPECT_EQ(*pos, (std::vector<std::string>{"-", "-q", "b"}));
  EXPECT_EQ(*d.quality, 80);
}

TEST(Flags, BooleanValues) {
  Declared d;
  ASSERT_TRUE(d.flags.Parse({"--force=false"}).has_value());
  EXPECT_FALSE(*d.force);
  // Given tells that the flag was typed, not that it is true.
  EXPECT_TRUE(d.flags.Given("force"));
  Declared e;
  // A boolean takes a value through "=" alone, so the separate word "false" becomes a positional.
  auto pos = e.flags.Parse({"--force", "false"});
  EXPECT_TRUE(*e.force);
  EXPECT_EQ(*pos, (std::vector<std::string>{"false"}));
}

// The parser's messages are the final ones: the flag as it was typed, a suggestion for a slip of
// the keyboard, and plain words for a value the flag cannot take.
TEST(Flags, ErrorMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-x"}, "unknown flag -x"},
      {{"--x"}, "unknown flag --x"},
      {{"--qualty"}, "unknown flag --qualty (did you mean --quality?)"},
      {{"-qualty", "50"}, "unknown flag -qualty (did you mean --quality?)"},
      {{"--forse"}, "unknown flag --forse (did you mean --force?)"},
      {{"--outp=a"}, "unknown flag --outp (did you mean --output?)"},
      {{"--colour"}, "unknown flag --colour"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-o"}, "-o needs a value"},
      {{"--output"}, "--output needs a value"},
      {{"-q", "abc"}, "-q needs a whole number, not \"abc\""},
      {{"--quality=99999999999999999999"}, "--quality: \"99999999999999999999\" is out of range"},
      {{"--scale", "half"}, "--scale needs a number, not \"half\""},
      {{"--force=maybe"},
       "--force is a switch: give it alone, or --force=true or --force=false (not \"maybe\")"},
      {{"--max", "lots"}, "--max: \"lots\" is not a size (try 200KB or 25MB)"},
  };
  for (const auto& c : cases) {
    Declared d;
    auto r = d.flags.Parse(c.args);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Flags, HelpRequestIsNotAnError) {
  Declared d;
  // Help arrives as an error, so a caller has to ask IsHelp before reporting a failure. Neither -h
  // nor --help is declared by the fixture.
  auto r = d.flags.Parse({"a", "-h"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().IsHelp());
  Declared e;
  EXPECT_TRUE(e.flags.Parse({"--help"}).error().IsHelp());
}

TEST(Flags, HelpRowsAndSpecs) {
  Declared d;
  EXPECT_EQ(d.flags.HelpText(),
            "  -o, --output <text>    where to write\n"
            "  -q, --quality <1-100>  JPEG quality, 1-100 (default 80)\n"
            "  --force                overwrite an output file that already exists\n"
            "  --max <size>           largest size\n"
            "  --scale <n>            scale factor (default 0.5)\n"
            "  -h, --help             show this help\n");
  auto specs = d.flags.Specs();
  // HelpText has six rows but Specs five entries: the row for --help is added to the text and is
  // not a declared flag.
  ASSERT_EQ(specs.size(), 5u);
  EXPECT_EQ(specs[1].names, (std::vector<std::string>{"q", "quality"}));
  EXPECT_EQ(specs[1].meta, "1-100");
  EXPECT_EQ(specs[1].usage, "JPEG quality, 1-100");
  EXPECT_EQ(specs[1].def, "80");
  EXPECT_EQ(specs[1].kind, FlagKind::kInt);
  EXPECT_EQ(specs[2].kind, FlagKind::kBool);
  EXPECT_EQ(specs[3].kind, FlagKind::kSize);
  EXPECT_EQ(specs[4].kind, FlagKind::kNum);
}

TEST(Flags, ShortColumnsAlignAtTen) {
  Flags f;
  f.Bool("a", "first");
  f.Int("n", 0, "count");
  // The names column is as wide as "-h, --help", ten characters, plus two spaces. An integer
  // default of 0 is not shown.
  EXPECT_EQ(f.HelpText(),
            "  -a          first\n"
            "  -n <n>      count\n"
            "  -h, --help  show this help\n");
}

}  // namespace
}  // namespace brindle::cli

namespace brindle::cli {
namespace {

// The declared choices and ranges are checked by the parser, in the declaration's own words.
TEST(Flags, ChoicesAndRangesAreCheckedWhereTheyAreDeclared) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // nullptr: parses
  } cases[] = {
      {{"--to", "png"}, nullptr},
      {{"--to", " PNG "}, nullptr},  // letter case and surrounding space do not matter
      {{"--to", ".jpeg"}, nullptr},  // another accepted spelling
      {{"--to", ""}, nullptr},       // empty where the default is empty: unset
      {{"--to", "  "}, nullptr},
      {{"--to", "bmp"}, "--to must be jpg or png (not \"bmp\")"},
      {{"--level", "q"}, nullptr},
      {{"--level", ""}, "--level must be one of L, Q (not \"\")"},
      {{"-n", "1"}, nullptr},
      {{"-n", "9"}, nullptr},
      {{"-n", "0"}, "-n must be from 1 to 9"},
      {{"-n", "10"}, "-n is at most 9"},
      {{"--scale", "-0.5"}, "--scale cannot be negative"},
      {{"--scale", "1e9"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Flags f;
    f.String("to", "", "the `format`");
    f.Choices({"jpg", "png"}, "--to must be jpg or png (not %s)", {"jpeg", ".jpeg"});
    f.Required();
    f.String("level", "L", "the `level`");
    f.Choices({"L", "Q"});
    f.Int("n", 3, "how many");
    f.Range(1, 9, "-n must be from 1 to 9", "-n is at most 9");
    f.Float("scale", 1, "how much");
    f.Range(0, std::nullopt, "--scale cannot be negative");
    auto r = f.Parse(c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_TRUE(r.error().IsUsage());
    }
  }
  Flags f;
  f.String("to", "", "the `format`");
  f.Choices({"jpg"}, "x");
  f.Required();
  f.Int("n", 3, "how many");
  f.Range(1, std::nullopt, "y");
  auto specs = f.Specs();
  EXPECT_TRUE(specs[0].required);
  EXPECT_EQ(specs[0].choices, std::vector<std::string>{"jpg"});
  EXPECT_EQ(specs[1].min, 1.0);
  EXPECT_FALSE(specs[1].max.has_value());
}

}  // namespace
}  // namespace brindle::cli

namespace brindle::cli {
namespace {

TEST(Flags, RepeatedValuesKeepTheirOrder) {
  Flags f;
  std::vector<std::string>* allow = f.Strings("a,allow", "a `folder` to allow");
  auto rest = f.Parse({"--allow", "x", "in", "-a=y", "--allow", "x"});
  ASSERT_TRUE(rest.has_value()) << rest.error().message();
  EXPECT_EQ(*allow, (std::vector<std::string>{"x", "y", "x"}));
  EXPECT_EQ(*rest, std::vector<std::string>{"in"});
  EXPECT_TRUE(f.Given("allow"));
  const FlagSpec declared = f.Specs()[0];
  EXPECT_TRUE(declared.repeated);
  EXPECT_EQ(declared.meta, "folder");
  EXPECT_EQ(declared.kind, FlagKind::kText);
  EXPECT_EQ(f.Parse({"--allow"}).error().message(), "--allow needs a value");
}

TEST(Flags, FurtherLinesOfAUsageStandUnderItsFirst) {
  Flags f;
  f.Bool("overwrite", "replace outputs. Without it,\nnothing is replaced.");
  f.Int("n", 3, "how many\nat most");
  EXPECT_EQ(f.HelpText(),
            "  --overwrite  replace outputs. Without it,\n"
            "               nothing is replaced.\n"
            "  -n <n>       how many\n"
            "               at most (default 3)\n"
            "  -h, --help   show this help\n");
}

TEST(Flags, ParseLeadingStopsAtTheFirstInput) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rest;
    bool set;
  } cases[] = {
      {{"--on", "x", "--bogus"}, {"x", "--bogus"}, true},
      {{"--", "--on"}, {"--on"}, false},
      {{}, {}, false},
      {{"--on=false", "-"}, {"-"}, false},
  };
  for (const Case& c : cases) {
    Flags f;
    bool* on = f.Bool("on", "a switch");
    auto rest = f.ParseLeading(c.args);
    ASSERT_TRUE(rest.has_value()) << rest.error().message();
    EXPECT_EQ(*rest, c.rest);
    EXPECT_EQ(*on, c.set);
  }
  Flags f;
  f.Bool("on", "a switch");
  EXPECT_EQ(f.ParseLeading({"--of", "x"}).error().message(), "unknown flag --of (did you mean --on?)");
  EXPECT_TRUE(f.ParseLeading({"x", "-h"}).has_value());
  EXPECT_TRUE(f.ParseLeading({"-h", "x"}).error().IsHelp());
}

}  // namespace
}  // namespace brindle::cli
