#include "data/checksum_file.h"

#include <string>

#include <gtest/gtest.h>

namespace brindle::data {
namespace {

// Digests of "abc" (FIPS 180-4 and RFC 1321 test vectors).
const char* kMD5abc = "900150983cd24fb0d6963f7d28e17f72";
const char* kSHA1abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const char* kSHA256abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const char* kSHA512abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

TEST(ParseCheckLine, Layouts) {
  std::string d256 = kSHA256abc;
  struct Case {
    std::string line;
    const char* fixed;
    bool ok;
    std::string algo, name;
  } cases[] = {
      {d256 + "  a.txt", nullptr, true, "sha256", "a.txt"},
      {d256 + " *a.txt", nullptr, true, "sha256", "a.txt"},
      {d256 + "  name with  inner and trailing  ", nullptr, true, "sha256",
       "name with  inner and trailing  "},
      {d256 + "   lead", nullptr, true, "sha256", " lead"},
      {d256 + " a.txt", nullptr, false, "", ""},
      {d256 + "  ", nullptr, false, "", ""},
      {d256, nullptr, false, "", ""},
      {" " + d256 + "  a.txt", nullptr, false, "", ""},
      {std::string(kMD5abc) + "  a", nullptr, true, "md5", "a"},
      {std::string(kSHA1abc) + "  a", nullptr, true, "sha1", "a"},
      {std::string(kSHA512abc) + "  a", nullptr, true, "sha512", "a"},
      {std::string(kMD5abc) + "0  a", nullptr, false, "", ""},  // 33 digits
      {"g" + d256.substr(1) + "  a", nullptr, false, "", ""},   // not hex
      {d256 + "  a", "md5", false, "", ""},
      {d256 + "  a", "sha256", true, "sha256", "a"},
      {"SHA256 (a.txt) = " + d256, nullptr, true, "sha256", "a.txt"},
      {"MD5 (x) = y) = " + std::string(kMD5abc), nullptr, true, "md5", "x) = y"},
      {"SHA1 (my file (1).txt) = " + std::string(kSHA1abc), nullptr, true, "sha1", "my file (1).txt"},
      {"sha256 (a.txt) = " + d256, nullptr, false, "", ""},  // tag is case-sensitive
      {"SHA256 () = " + d256, nullptr, false, "", ""},
      {"SHA256 (a.txt) = ", nullptr, false, "", ""},
      {"SHA384 (a.txt) = " + d256, nullptr, false, "", ""},
      {"SHA256 (a.txt)= " + d256, nullptr, false, "", ""},
      {"", nullptr, false, "", ""},
      // Escaped names (a leading backslash) and the --all layout.
      {"\\" + d256 + "  a\\nb", nullptr, true, "sha256", "a\nb"},
      {"\\" + d256 + "  c\\\\d\\re", nullptr, true, "sha256", "c\\d\re"},
      {"\\" + d256 + "  plain", nullptr, true, "sha256", "plain"},
      {"\\SHA256 (a\\nb) = " + d256, nullptr, true, "sha256", "a\nb"},
      {"\\" + d256 + "  a\\tb", nullptr, false, "", ""},   // unknown escape
      {"\\" + d256 + "  a\\", nullptr, false, "", ""},     // lone backslash at the end
      {d256 + "  c\\d", nullptr, true, "sha256", "c\\d"},  // not escaped: taken as written
      {"md5:" + std::string(kMD5abc) + "  a", nullptr, true, "md5", "a"},
      {"sha512:" + std::string(kSHA512abc) + "  a", nullptr, true, "sha512", "a"},
      {"sha256:" + d256 + "  a", "sha256", true, "sha256", "a"},
      {"sha256:" + d256 + "  a", "md5", false, "", ""},  // prefix differs from --algo
      {"md5:" + d256 + "  a", nullptr, false, "", ""},   // length of another algorithm
      {"sha3:" + d256 + "  a", nullptr, false, "", ""},
      {"SHA256:" + d256 + "  a", nullptr, false, "", ""},
      {"md5:  a", nullptr, false, "", ""},
      {"\\md5:" + std::string(kMD5abc) + "  x\\ny", nullptr, true, "md5", "x\ny"},
  };
  for (const auto& c : cases) {
    auto got = ParseCheckLine(c.line, c.fixed ? FindAlgo(c.fixed) : nullptr);
    ASSERT_EQ(got.has_value(), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(got->algo->name, c.algo) << c.line;
    EXPECT_EQ(got->name, c.name) << c.line;
  }
}

}  // namespace
}  // namespace brindle::data
