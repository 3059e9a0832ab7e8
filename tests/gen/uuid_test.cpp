#include "gen/uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "cli/run.h"
#include "gen/commands.h"
#include "support/testutil.h"

namespace brindle::gen {
namespace {

using brindle::testing::SplitLines;

using brindle::testing::Run;

cli::Captured uuid(const std::vector<std::string>& args) { return Run(kUUIDGenerator, args); }

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool isLowerHexUUID(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Fails both ways: a hyphen in the wrong place, or another character where a hyphen belongs.
    if (hyphen != (s[i] == '-')) return false;
    if (!hyphen && std::string_view("0123456789abcdef").find(s[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

TEST(FormatUUID, Layouts) {
  UUID u;
  // The cast wraps the last byte: 0x0f + 15 * 0x11 is 0x10e, stored as 0x0e. The values cover
  // every hex digit, letters included, so the upper-case layouts differ visibly.
  for (int i = 0; i < 16; ++i) u[i] = static_cast<uint8_t>(0x0f + i * 0x11);
  EXPECT_EQ(FormatUUID(u, true, false), "0f203142-5364-7586-97a8-b9cadbecfd0e");
  EXPECT_EQ(FormatUUID(u, false, false), "0f2031425364758697a8b9cadbecfd0e");
  EXPECT_EQ(FormatUUID(u, true, true), "0F203142-5364-7586-97A8-B9CADBECFD0E");
  EXPECT_EQ(FormatUUID(u, false, true), "0F2031425364758697A8B9CADBECFD0E");
}

TEST(UUIDCommand, Version4) {
  auto r = uuid({"--count", "2000"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto out = SplitLines(r.out);
  ASSERT_EQ(out.size(), 2000u);
  std::set<std::string> unique;
  for (const auto& s : out) {
    ASSERT_TRUE(isLowerHexUUID(s)) << s;
    // Index 14 has two hyphens before it, hence the 13th digit; index 19 has three, hence the
    // 17th.
    EXPECT_EQ(s[14], '4') << s;                                                    // 13th hex digit
    EXPECT_NE(std::string_view("89ab").find(s[19]), std::string_view::npos) << s;  // 17th
    unique.insert(s);
  }
  EXPECT_EQ(unique.size(), out.size());
}

TEST(UUIDCommand, Version7CarriesTheTimeAndIncreases) {
  const int64_t before = nowMillis();
  auto r = uuid({"--v7", "--count", "100000"});
  const int64_t after = nowMillis();
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = SplitLines(r.out);
  ASSERT_EQ(out.size(), 100000u);
  for (size_t i = 0; i < out.size(); ++i) {
    const std::string& s = out[i];
    ASSERT_TRUE(isLowerHexUUID(s)) << s;
    ASSERT_EQ(s[14], '7') << s;
    ASSERT_NE(std::string_view("89ab").find(s[19]), std::string_view::npos) << s;
    if (i > 0) {
      // Comparing text is enough here: lengths and hyphen positions match, and in ASCII the digits
      // sort before a to f, so string order is numeric order.
      ASSERT_LT(out[i - 1], s) << i;
    }
  }
  // The first 12 hex digits, with the hyphen at index 8 skipped, are the 48-bit millisecond
  // timestamp.
  auto stamp = [](const std::string& s) { return std::stoll(s.substr(0, 8) + s.substr(9, 4), nullptr, 16); };
  EXPECT_GE(stamp(out.front()), before);
  EXPECT_LE(stamp(out.front()), after);
  // Running ahead of the clock is bounded by one millisecond per 4096 values.
  EXPECT_LE(stamp(out.back()), after + 100000 / 4096 + 1);
}

TEST(V7Maker, CounterRunsAheadOfAStoppedClock) {
  int64_t clock = 1700000000000;
  RandGen rng(SystemRandom);
  V7Maker maker(rng, [&clock] { return clock; });
  UUID prev{};
  std::set<int64_t> stamps;
  for (int i = 0; i < 10000; ++i) {
    auto u = maker.Next();
    ASSERT_TRUE(u);
    if (i > 0) {
      ASSERT_LT(prev, *u) << i;
    }
    int64_t ts = 0;
    for (int b = 0; b < 6; ++b) ts = ts << 8 | (*u)[b];
    stamps.insert(ts);
    EXPECT_EQ((*u)[6] >> 4, 7);
    EXPECT_EQ((*u)[8] >> 6, 2);
    prev = *u;
  }
  // 10000 values in one millisecond need three or four consecutive timestamps.
  EXPECT_GE(stamps.size(), 3u);
  EXPECT_LE(stamps.size(), 4u);
  EXPECT_EQ(*stamps.begin(), clock);

  // A new millisecond restarts the counter at 0 ...
  clock = *stamps.rbegin() + 5;
  auto u = maker.Next();
  ASSERT_TRUE(u);
  EXPECT_EQ(((*u)[6] & 0x0F) << 8 | (*u)[7], 0);
  EXPECT_LT(prev, *u);
  prev = *u;
  // ... and a clock that steps back keeps counting within the last timestamp.
  clock -= 1000;
  u = maker.Next();
  ASSERT_TRUE(u);
  EXPECT_EQ(((*u)[6] & 0x0F) << 8 | (*u)[7], 1);
  EXPECT_LT(prev, *u);
}

TEST(UUIDCommand, CapitalsAndHyphens) {
  struct Case {
    std::vector<std::string> args;
    size_t length;
    std::string_view alphabet;
  } cases[] = {
      {{"--no-hyphens"}, 32, "0123456789abcdef"},
      {{"--upper"}, 36, "0123456789ABCDEF-"},
      {{"--upper", "--no-hyphens"}, 32, "0123456789ABCDEF"},
      {{"--v7", "--upper", "--no-hyphens"}, 32, "0123456789ABCDEF"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--count", "50"});
    auto r = uuid(args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto out = SplitLines(r.out);
    ASSERT_EQ(out.size(), 50u);
    for (const auto& s : out) {
      EXPECT_EQ(s.size(), c.length) << s;
      // For the cases without hyphens the alphabet has none either, so a stray one fails here.
      EXPECT_EQ(s.find_first_not_of(c.alphabet), std::string::npos) << s;
    }
  }
}

TEST(UUIDCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  } cases[] = {
      {{"x"}, "uuid-generator takes no files or other arguments"},
      {{"--count", "0"}, "--count must be from 1 to 100000"},
      {{"--count", "100001"}, "--count must be from 1 to 100000"},
      {{"--count", "-5", "--v7"}, "--count must be from 1 to 100000"},
  };
  for (const auto& c : cases) {
    auto r = uuid(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brindle: " + c.msg + "\nTry: brindle help uuid-generator\n");
  }
  // The upper limit itself is accepted; each line is 36 characters plus a newline.
  auto r = uuid({"--count", "100000"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.size(), 100000u * 37);
}

TEST(UUIDCommand, RandomFailureKeepsTheLinesWritten) {
  int calls = 0;
  auto source = [&calls](uint8_t* buf, size_t n) -> cli::Status {
    if (++calls > 3) return cli::Fail(cli::Error::Plain("no entropy"));
    std::fill(buf, buf + n, 0x5A);
    return {};
  };
  // Version 4 takes 16 bytes of each 256-byte pool: three pools make 48 UUIDs.
  auto r = testing::RunWithRandom(kUUIDGenerator, {"--count", "100"}, source);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(SplitLines(r.out).size(), 48u);
  EXPECT_EQ(r.err, "brindle: cannot read random bytes: no entropy\n");
}

// A standard output that refuses every write, as a full disk does.
class FullSink : public cli::Sink {
 public:
  cli::Status Write(std::string_view) override {
    return cli::Fail(cli::Error::Path("write", "standard output", ENOSPC));
  }
};

TEST(UUIDCommand, OutputErrorIsReported) {
  cli::StringSource in("");
  FullSink out;
  cli::StringSink err;
  cli::IO io{&in, &out, &err, cli::Style{}, false};
  // Calls the runner directly, since the helper offers no way to pass in this sink.
  int code = cli::RunCommand(kUUIDGenerator, {"--count", "5000"}, io);
  EXPECT_EQ(code, 1);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves the reason after it open.
  EXPECT_EQ(err.str().rfind("brindle: standard output: ", 0), 0u) << err.str();
}

}  // namespace
}  // namespace brindle::gen
