/*
 * Checks the fixed-width integer readers and PutBE32 against values worked out by hand, through
 * pointers and through string offsets.
 */
#include "cli/coding.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(Coding, ReadsEachWidthInEachOrder) {
  // High bits set in every byte, so that a reader that widens a signed char shows up.
  const std::string bytes = "\x01\x82\xF3\x04\x95\xA6\x07\xF8";
  // Results are widened to 64 bits, so stray sign bits above a narrower value would show. For LE16
  // the bytes 01 82 give 0x82 shifted left by 8, plus 0x01, which is 0x8201.
  struct Case {
    const char* name;
    uint64_t got;
    uint64_t want;
  } cases[] = {
      {"LE16", DecodeLE16(bytes.data()), 0x8201},
      {"BE16", DecodeBE16(bytes.data()), 0x0182},
      {"LE32", DecodeLE32(bytes.data()), 0x04F38201},
      {"BE32", DecodeBE32(bytes.data()), 0x0182F304},
      {"LE64", DecodeLE64(bytes.data()), 0xF807A69504F38201},
      {"LE16 at 6", DecodeLE16(bytes, 6), 0xF807},
      {"BE16 at 6", DecodeBE16(bytes, 6), 0x07F8},
      {"LE32 at 4", DecodeLE32(bytes, 4), 0xF807A695},
      {"BE32 at 4", DecodeBE32(bytes, 4), 0x95A607F8},
      {"LE64 at 0", DecodeLE64(bytes, 0), 0xF807A69504F38201},
      {"16 big", Decode16(bytes.data() + 1, true), 0x82F3},
      {"16 little", Decode16(bytes.data() + 1, false), 0xF382},
      {"32 big", Decode32(bytes.data() + 3, true), 0x0495A607},
      {"32 little", Decode32(bytes.data() + 3, false), 0x07A69504},
      {"all ones", DecodeBE32("\xFF\xFF\xFF\xFF"), 0xFFFFFFFF},
      {"unsigned bytes", DecodeLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), 0xF807A695},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Coding, PutBE32ReadsBack) {
  std::string out = "x";
  for (uint32_t v : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    PutBE32(out, v);
    // PutBE32 appends, so the newest value is the last four bytes.
    EXPECT_EQ(DecodeBE32(out, out.size() - 4), v);
  }
  EXPECT_EQ(out.size(), 1u + 5 * 4);
  // The length 4 is needed because a string built from the literal alone would stop at its first
  // zero byte.
  EXPECT_EQ(out.substr(1, 4), std::string("\0\0\0\0", 4));
}

}  // namespace
}  // namespace brindle::cli
