#include "cli/strings.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(Text, PaddingCountsCodePoints) {
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("日本", 4), "日本  ");
  EXPECT_EQ(PadRight("toolong", 3), "toolong");
  EXPECT_EQ(RuneCount("a\xffé"), 3u);
}

TEST(Text, UnicodeSpaceTrim) {
  EXPECT_EQ(TrimUnicodeSpace("\xE3\x80\x80 x y\xC2\x85\t"), "x y");
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x8A\xE2\x81\x9Fz\xE1\x9A\x80"), "z");
  EXPECT_EQ(TrimUnicodeSpace("\xE2\x80\x8B"
                             "z"),
            "\xE2\x80\x8B"
            "z");  // zero width is not space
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

TEST(Text, UnicodeLowerCaseKeepsBytesThatAreNotUTF8) {
  EXPECT_EQ(ToLowerUnicode("PHOTO.JPG"), "photo.jpg");
  EXPECT_EQ(ToLowerUnicode("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(ToLowerUnicode("A\xFF"
                           "B"),
            "a\xFF"
            "b");
  // The buffer form replaces what the buffer held.
  std::string out = "left over";
  ToLowerUnicodeInto("\xCE\xA3X", out);
  EXPECT_EQ(out, "\xCF\x83x");  // ΣX
}

}  // namespace
}  // namespace brindle::cli
