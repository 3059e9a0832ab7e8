/*
 * Pins down the encoder by its boundaries: which level names parse, how much text each level
 * takes, which version is chosen and which modules are dark. Capacity is tested on both sides of a
 * limit, so an off-by-one in either direction fails. Results are checked for success before they
 * are dereferenced, because a failed Encode has no code to inspect.
 */
#include "qr/encode.h"

#include <gtest/gtest.h>

namespace brindle::qr {
namespace {

TEST(Level, ParseAndLimits) {
  EXPECT_EQ(*ParseLevel("h"), Level::kH);
  EXPECT_EQ(*ParseLevel("L"), Level::kL);
  EXPECT_EQ(*ParseLevel("q"), Level::kQ);
  // Case is ignored, but the name must be exactly one letter: no trimming, no whole words.
  for (const char* bad : {"X", "", "MM", "medium", " M"}) {
    auto l = ParseLevel(bad);
    ASSERT_FALSE(l) << bad;
    EXPECT_TRUE(l.error().IsUsage());
    EXPECT_EQ(l.error().message(), "--level must be L, M, Q or H");
  }
  EXPECT_EQ(MaxBytes(Level::kL), 2953);
  EXPECT_EQ(MaxBytes(Level::kM), 2331);
  EXPECT_EQ(MaxBytes(Level::kQ), 1663);
  EXPECT_EQ(MaxBytes(Level::kH), 1273);
}

TEST(Encode, SmallestVersionPerMode) {
  struct Case {
    std::string text;
    Level level;
    int version;
  } cases[] = {
      {"hello", Level::kM, 1},
      {std::string(14, 'a'), Level::kM, 1},  // byte mode, version 1-M holds 14
      {std::string(15, 'a'), Level::kM, 2},
      {std::string(20, 'A'), Level::kM, 1},  // alphanumeric, version 1-M holds 20
      {std::string(21, 'A'), Level::kM, 2},
      {std::string(34, '7'), Level::kM, 1},  // numeric, version 1-M holds 34
      {std::string(35, '7'), Level::kM, 2},
      {std::string(17, 'a'), Level::kL, 1},  // level L holds more
      {std::string(7, 'a'), Level::kH, 1},
      {std::string(8, 'a'), Level::kH, 2},
  };
  for (const auto& c : cases) {
    auto code = Encode(c.text, c.level);
    ASSERT_TRUE(code) << c.text;
    EXPECT_EQ(code->Version(), c.version) << c.text;
    // Version 1 gives 21 modules a side and a stride of (21 + 7) / 8 = 3 bytes; version 2 gives 25
    // and 4.
    EXPECT_EQ(code->size, 17 + 4 * c.version);
    EXPECT_EQ(code->stride, (code->size + 7) / 8);
  }
}

TEST(Encode, CapacityLimits) {
  EXPECT_FALSE(Encode(std::string(2332, 'a'), Level::kM));
  auto fits = Encode(std::string(2331, 'a'), Level::kM);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->Version(), 40);
  EXPECT_TRUE(Encode(std::string(2332, 'a'), Level::kL));
  // 4000 digits exceed the 2953-byte limit of level L but fit, because numeric mode packs digits
  // tighter than bytes.
  EXPECT_TRUE(Encode(std::string(4000, '9'), Level::kL));
  EXPECT_TRUE(Encode(std::string(7089, '9'), Level::kL));
  EXPECT_FALSE(Encode(std::string(7090, '9'), Level::kL));
  EXPECT_FALSE(Encode(std::string(1 << 20, 'a'), Level::kL));
  // Bytes that are not text (a NUL, invalid UTF-8) are still byte mode.
  auto raw = Encode(std::string("a\0\xff", 3), Level::kM);
  // The explicit length 3 keeps the NUL and the byte after it in the string.
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->Version(), 1);
}

TEST(Encode, FinderPatternsAndQuietZone) {
  auto code = Encode("hello", Level::kM);
  ASSERT_TRUE(code);
  // For 21 modules the pattern corners are (0,0), (14,0) and (0,14).
  const int n = code->size;
  // The three finder patterns: dark 7x7 ring, light ring, dark 3x3 centre.
  for (auto [ox, oy] : {std::pair{0, 0}, {n - 7, 0}, {0, n - 7}}) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_TRUE(code->IsDark(ox + i, oy));
      EXPECT_TRUE(code->IsDark(ox + i, oy + 6));
      EXPECT_TRUE(code->IsDark(ox, oy + i));
      EXPECT_TRUE(code->IsDark(ox + 6, oy + i));
    }
    EXPECT_FALSE(code->IsDark(ox + 1, oy + 1));
    EXPECT_TRUE(code->IsDark(ox + 3, oy + 3));
  }
  // Coordinates outside the code read as light, and n is already outside.
  EXPECT_FALSE(code->IsDark(-1, 0));
  EXPECT_FALSE(code->IsDark(0, -1));
  EXPECT_FALSE(code->IsDark(n, 0));
  EXPECT_FALSE(code->IsDark(0, n));
  EXPECT_FALSE(code->IsDark(-1000, 1000));
}

}  // namespace
}  // namespace brindle::qr
