/*
 * Checks two text formatters: one quotes strings and escapes what would be invisible or malformed,
 * the other prints doubles briefly without losing their value.
 */
#include "cli/format.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(Text, QuoteLikeAProgrammer) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("\n\t\x07\x7f"), "\"\\n\\t\\a\\x7f\"");
  EXPECT_EQ(Quote("héllo ✓"), "\"héllo ✓\"");
  // A byte that is not valid UTF-8 is shown as a byte, an invisible character by its code point.
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\u200b"), "\"\\u200b\"");
  EXPECT_EQ(Quote("\U000e0001"), "\"\\U000e0001\"");
}

TEST(Text, ShortestG) {
  // Exponents start at 1e6 and below 0.0001.
  struct Case {
    double v;
    const char* s;
  } cases[] = {{0, "0"},           {0.5, "0.5"},
               {80, "80"},         {100000, "100000"},
               {1e6, "1e+06"},     {1234567, "1.234567e+06"},
               {0.0001, "0.0001"}, {0.00001, "1e-05"},
               {-2.5, "-2.5"},     {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(FormatG(c.v), c.s) << c.s;
}

}  // namespace
}  // namespace brindle::cli
