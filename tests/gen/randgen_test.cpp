#include "gen/randgen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/run.h"

namespace brindle::gen {
namespace {

// A scripted source: hands out the given bytes in order (zeros after them) and records every read.
struct Script {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  std::vector<size_t> reads;
  int failAfter = -1;  // fail on this read (0-based), never when negative

  RandomSource Source() {
    return [this](uint8_t* buf, size_t n) -> cli::Status {
      if (failAfter >= 0 && static_cast<int>(reads.size()) == failAfter) {
        return cli::Fail(cli::Error::Plain("device gone"));
      }
      reads.push_back(n);
      for (size_t i = 0; i < n; ++i) buf[i] = pos < bytes.size() ? bytes[pos++] : 0;
      return {};
    };
  }
};

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out;
  for (uint32_t w : ws) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

TEST(RandGen, WordIsLittleEndianFromA256BytePool) {
  Script s;
  s.bytes = words({0x04030201, 0xdeadbeef});
  RandGen rng(s.Source());
  EXPECT_EQ(*rng.Word(), 0x04030201u);
  EXPECT_EQ(*rng.Word(), 0xdeadbeefu);
  for (int i = 2; i < 64; ++i) ASSERT_TRUE(rng.Word());
  EXPECT_EQ(s.reads, std::vector<size_t>({256}));
  ASSERT_TRUE(rng.Word());  // the 65th word needs a new pool
  EXPECT_EQ(s.reads, std::vector<size_t>({256, 256}));
}

TEST(RandGen, FillSharesThePoolAndReadsLargeRequestsStraight) {
  Script s;
  for (int i = 0; i < 1200; ++i) s.bytes.push_back(static_cast<uint8_t>(i));
  RandGen rng(s.Source());
  uint8_t out[16];
  ASSERT_TRUE(rng.Fill(out, 16));  // empty pool: one 256-byte read
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[15], 15);
  EXPECT_EQ(*rng.Word(), 16u | 17u << 8 | 18u << 16 | 19u << 24);
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(rng.Fill(out, 16));  // bytes 20..243
  EXPECT_EQ(out[15], 243);
  EXPECT_EQ(s.reads, std::vector<size_t>({256}));
  ASSERT_TRUE(rng.Fill(out, 16));  // 12 left: a new pool
  EXPECT_EQ(out[0], 0);            // byte 256
  EXPECT_EQ(s.reads, std::vector<size_t>({256, 256}));
  // More than a pool's worth goes straight to the source and leaves the pool as it is.
  std::vector<uint8_t> big(257);
  ASSERT_TRUE(rng.Fill(big.data(), big.size()));
  EXPECT_EQ(big[0], 0);  // byte 512
  EXPECT_EQ(s.reads, std::vector<size_t>({256, 256, 257}));
  ASSERT_TRUE(rng.Fill(out, 4));
  EXPECT_EQ(out[0], 16);  // byte 272, the pool goes on where it was
}

TEST(RandGen, LeftoverBytesBelowOneWordAreDiscarded) {
  Script s;
  for (int i = 0; i < 600; ++i) s.bytes.push_back(static_cast<uint8_t>(i));
  RandGen rng(s.Source());
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(rng.Word());
  uint8_t two[2];
  ASSERT_TRUE(rng.Fill(two, 2));  // 2 of the last 4 pool bytes
  EXPECT_EQ(two[0], 252);
  auto w = rng.Word();  // only 2 left: refill
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, uint32_t(0) | 1u << 8 | 2u << 16 | 3u << 24);  // bytes 256..259 as uint8
  EXPECT_EQ(s.reads.size(), 2u);
}

TEST(RandGen, IntnRejectsTheBiasedTop) {
  Script s;
  // Bound 3: the limit is 2^32 - 1, so 0xFFFFFFFF is drawn again.
  s.bytes = words({0xFFFFFFFF, 0xFFFFFFFE, 7});
  RandGen rng(s.Source());
  EXPECT_EQ(*rng.Intn(3), 0xFFFFFFFEu % 3);
  EXPECT_EQ(*rng.Intn(3), 1u);
  // Bound 1024 divides 2^32: nothing is rejected.
  Script t;
  t.bytes = words({0xFFFFFFFF});
  RandGen r2(t.Source());
  EXPECT_EQ(*r2.Intn(1024), 1023u);
}

TEST(RandGen, IntnLargeBoundRejectsAboutHalf) {
  Script s;
  // Bound 2^31 + 1: limit = 2^32 - (2^31 - 1) = 2^31 + 1; anything from there on is redrawn.
  s.bytes = words({0x80000001, 0xFFFFFFFF, 0x80000000});
  RandGen rng(s.Source());
  EXPECT_EQ(*rng.Intn(0x80000001u), 0x80000000u);
}

TEST(RandGen, SourceErrorsAreReturned) {
  Script s;
  s.failAfter = 0;
  RandGen rng(s.Source());
  auto w = rng.Intn(10);
  ASSERT_FALSE(w);
  EXPECT_EQ(RandErr(w.error()).message(), "cannot read random bytes: device gone");
  uint8_t b[4];
  EXPECT_FALSE(rng.Fill(b, 4));
}

TEST(RandGen, SystemSourceGivesUniformDigits) {
  RandGen rng(SystemRandom);
  std::vector<int> counts(10);
  const int draws = 100000;
  for (int i = 0; i < draws; ++i) {
    auto d = rng.Intn(10);
    ASSERT_TRUE(d);
    counts[*d]++;
  }
  // Each bucket expects 10000 with a standard deviation near 95; 700 is over 7 deviations.
  for (int c : counts) EXPECT_NEAR(c, draws / 10, 700);
}

TEST(RandGen, ARunDrawsFromTheSourceItIsHanded) {
  cli::StringSource in("");
  cli::StringSink out, err;
  cli::IO io{&in, &out, &err, cli::Style{}, false};
  io.random = [](uint8_t* buf, size_t n) -> cli::Status {
    std::memset(buf, 0xAB, n);
    return {};
  };
  cli::Ctx ctx(io, "test");
  RandGen rng(ctx.random());
  EXPECT_EQ(*rng.Word(), 0xABABABABu);
  cli::Ctx plain(cli::IO{&in, &out, &err, cli::Style{}, false}, "test");
  RandGen sys(plain.random());
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(sys.Fill(a, 32));
  ASSERT_TRUE(sys.Fill(b, 32));
  EXPECT_NE(std::memcmp(a, b, 32), 0);
}

}  // namespace
}  // namespace brindle::gen
