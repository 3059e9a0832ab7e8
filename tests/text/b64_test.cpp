#include "text/b64.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testutil.h"
#include "text/commands.h"

namespace brindle::text {
namespace {

using testing::TempDir;

cli::Captured b64(const std::vector<std::string>& args, const std::string& in = "") {
  return testing::Run(kBase64EncodeDecode, args, in);
}

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // Unsigned arithmetic wraps, so any seed is fine to multiply. The + 1 gives seed 0 a start of 1;
  // from 0 the xorshift steps would give nothing but zeros.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 7);
  }
  return s;
}

TEST(Base64, Encode) {
  // The standard form pads to a multiple of four; the URL form has no padding and writes - and _
  // for + and /.
  struct Case {
    std::string in;
    std::string std, url;
  } cases[] = {
      {"", "", ""},
      {"a", "YQ==", "YQ"},
      {"ab", "YWI=", "YWI"},
      {"abc", "YWJj", "YWJj"},
      {"hello\n", "aGVsbG8K", "aGVsbG8K"},
      {"hi?", "aGk/", "aGk_"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.in, false), c.std) << c.in;
    EXPECT_EQ(EncodeBase64(c.in, true), c.url) << c.in;
  }
}

TEST(Base64, CommandEncodesOnOneLine) {
  auto r = b64({}, "hello\n");
  EXPECT_EQ(r.out, "aGVsbG8K\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(b64({"--url"}, "hello\n").out, "aGVsbG8K\n");
  EXPECT_EQ(b64({}, "hi?").out, "aGk/\n");
  EXPECT_EQ(b64({"--url"}, "hi?").out, "aGk_\n");
  EXPECT_EQ(b64({}, "").out, "\n");
  std::string longIn(1000, 'x');
  std::string out = b64({}, longIn).out;
  EXPECT_EQ(out.find('\n'), out.size() - 1);  // no wrapping
}

TEST(Base64, Decode) {
  // Padding may be absent or short: YQ, YQ= and YQ== all give a. In the last row x and y stand for
  // 49 and 50, or 110001 110010; the first eight bits are 0xc7 and the four left over are dropped.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"aGVsbG8K", "hello\n"},
      {"aGVs\nbG8K\n", "hello\n"},
      {"aG\r\nVs bG\t8K\v\f", "hello\n"},
      {"aGk", "hi"},
      {"aGk=", "hi"},
      {"aGk_", "hi?"},
      {"aGk/", "hi?"},
      {"-_-_+/+/", "\xfb\xff\xbf\xfb\xff\xbf"},
      {"YQ", "a"},
      {"YQ=", "a"},
      {"YQ==", "a"},
      {"aGl=", "hi"},  // leftover bits need not be zero
      {"YR==", "a"},
      {"", ""},
      {" \n\t", ""},
      {"AAAAAA==", std::string("\0\0\0\0", 4)},
      {"aGk=\n", "hi"},
      {"aGk= \r\n\t", "hi"},
      {"aG=", "h"},
      {"a G V s b G 8 K", "hello\n"},
      {"aGVsbG8Kx y", "hello\n\xc7"},
  };
  for (const auto& c : cases) {
    auto got = DecodeBase64(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
}

TEST(Base64, DecodeRejects) {
  // A single leftover character holds six bits, too few for a byte, so aGVsb fails. Padding can't
  // exceed what the group needs, and only white space may follow it. The last entry has an
  // explicit length so that its null byte is part of the input.
  for (const std::string& bad :
       std::vector<std::string>{"aGVsb",    "a",        "=",        "aGk==",       "YQ===",
                                "====",     "==",       "a===",     "aG=k",        "aGk*",
                                "aGk=aGk=", "YQ==YQ==", "aGk=\nYQ", "aGk= =",      "a=",
                                "a==",      "aGk.",     "=aGk",     "aGV\xc3\xa9", std::string("aG\0k", 4)}) {
    auto got = DecodeBase64(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().message(), "input is not valid base64");
  }
  auto r = b64({"-d"}, "aGVsb");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: input is not valid base64\n");
  EXPECT_EQ(r.code, 1);
}

TEST(Base64, RoundTripsEveryLengthAndBothAlphabets) {
  for (size_t n = 0; n < 200; ++n) {
    std::string data = noise(n, static_cast<uint32_t>(n));
    for (bool url : {false, true}) {
      auto back = DecodeBase64(EncodeBase64(data, url));
      ASSERT_TRUE(back) << n;
      EXPECT_EQ(*back, data) << n << " url=" << url;
    }
  }
  // White space anywhere, and URL-safe characters mixed with standard ones, change nothing.
  for (uint32_t seed = 1; seed < 60; ++seed) {
    std::string data = noise(seed * 7, seed);
    std::string enc = EncodeBase64(data, seed % 2 == 0), messy;
    std::string r = noise(enc.size() * 2, seed + 100);
    for (size_t i = 0; i < enc.size(); ++i) {
      // One noise byte steers each step: multiples of 5 insert white space, multiples of 3 swap
      // the character to the other alphabet.
      unsigned char x = static_cast<unsigned char>(r[2 * i]);
      if (x % 5 == 0) messy += " \t\n\v\f\r"[x % 6];
      char c = enc[i];
      if (x % 3 == 0 && c == '+') c = '-';
      if (x % 3 == 0 && c == '_') c = '/';
      messy += c;
    }
    messy += "\r\n";
    auto back = DecodeBase64(messy);
    ASSERT_TRUE(back) << messy;
    EXPECT_EQ(*back, data) << messy;
  }

  // Just past one mebibyte: 1048578 bytes divide by 3, so the text ends without padding, and
  // --decode has to skip the line feed that the command added.
  std::string big = noise((1 << 20) + 2, 7);
  auto enc = b64({}, big);
  auto dec = b64({"--decode"}, enc.out);
  EXPECT_EQ(dec.out, big);
  EXPECT_EQ(dec.code, 0);
}

TEST(Base64, EqualsCoreutils) {
  if (!testing::HaveTool("base64")) GTEST_SKIP() << "base64 not installed";
  TempDir dir;
  // 57 bytes fill exactly one 76-character line of coreutils' wrapped output; 58 bytes need a
  // second line.
  for (size_t n : {0, 1, 2, 3, 57, 58, 59, 100000}) {
    std::string f = dir.Write("in" + std::to_string(n), noise(n, static_cast<uint32_t>(n) + 3));
    // Shell leaves code alone if it can't open its pipe, so starting at -1 makes the check below
    // fail then.
    int code = -1;
    std::string want = testing::Shell("base64 -w0 '" + f + "'", &code);
    ASSERT_EQ(code, 0);
    auto r = b64({f});
    EXPECT_EQ(r.out, want + "\n") << n;

    // coreutils' wrapped output decodes back to the same bytes.
    std::string wrapped = testing::Shell("base64 '" + f + "'");
    EXPECT_EQ(b64({"-d"}, wrapped).out, testing::ReadBytes(f)) << n;

    if (testing::HaveTool("basenc")) {
      // basenc pads its URL form and --url does not, so the padding is cut before comparing.
      std::string url = testing::Shell("basenc --base64url -w0 '" + f + "'");
      while (!url.empty() && url.back() == '=') url.pop_back();
      EXPECT_EQ(b64({"--url", f}).out, url + "\n") << n;
    }
  }
}

TEST(Base64, WritesToAFile) {
  TempDir dir;
  std::string in = dir.Write("notes.txt", "hello\n");
  std::string out = dir / "out.b64";
  auto r = b64({in, "-o", out});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(testing::ReadBytes(out), "aGVsbG8K\n");

  std::string bin = dir / "out.bin";
  testing::WriteBytes(bin, "old");
  auto refused = b64({"-d", "-o", bin}, "aGk=");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "brindle: " + bin + " already exists (use --force to replace it)\n");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(testing::ReadBytes(bin), "old");

  auto forced = b64({"-d", "-o", bin, "--force"}, "aGk=");
  EXPECT_EQ(forced.code, 0);
  EXPECT_EQ(testing::ReadBytes(bin), "hi");

  // --force permits replacing an old file, but not one that is also an input.
  auto over = b64({in, "-o", in, "--force"});
  EXPECT_EQ(over.out, "");
  EXPECT_EQ(over.err, "brindle: " + in + " would overwrite an input; choose another -o\n");
  EXPECT_EQ(over.code, 1);
  EXPECT_EQ(testing::ReadBytes(in), "hello\n");
}

TEST(Base64, FailuresLeaveNoFile) {
  TempDir dir;
  std::string out = dir / "out.bin";
  auto bad = b64({"-d", "-o", out}, "aGVsb");
  EXPECT_EQ(bad.err, "brindle: input is not valid base64\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_FALSE(testing::FileExists(out));

  std::string missing = dir / "missing.txt";
  auto r = b64({missing, "-o", out});
  EXPECT_EQ(r.err, "brindle: " + missing + ": no such file or directory\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

}  // namespace
}  // namespace brindle::text

namespace brindle::text {
namespace {

TEST(Base64, StreamsAcrossReadBlocks) {
  // Inputs longer than a read block, of lengths that leave one and two bytes over, encode as
  // one text; wrapped base64 with groups cut between blocks decodes back.
  for (size_t n : {(3u << 20) + 1, (3u << 20) + 2, (1u << 20) + 3}) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    for (bool url : {false, true}) {
      std::string enc = EncodeBase64(data, url);
      auto r = b64(url ? std::vector<std::string>{"--url"} : std::vector<std::string>{}, data);
      ASSERT_EQ(r.code, 0);
      EXPECT_TRUE(r.out == enc + "\n") << n;
      std::string wrapped;
      for (size_t i = 0; i < enc.size(); i += 76) wrapped += enc.substr(i, 76) + "\r\n";
      r = b64({"-d"}, wrapped);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(r.out == data) << n;
    }
  }
  // Something wrong past the first block: nothing is written, for a file or standard input (the
  // first 16 MiB decoded are held back).
  testing::TempDir dir;
  std::string bad = EncodeBase64(std::string(3 << 20, 'x'), false) + "*";
  auto r = b64({"-d", dir.Write("bad.b64", bad)});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: input is not valid base64\n");
  r = b64({"-d"}, bad);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace brindle::text
