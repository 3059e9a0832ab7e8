#include "gen/password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "cli/format.h"
#include "gen/commands.h"
#include "gen/wordlist.h"
#include "support/testutil.h"

namespace brindle::gen {
namespace {

using brindle::testing::SplitLines;

using brindle::testing::Run;

cli::Captured pw(const std::vector<std::string>& args) { return Run(kPasswordGenerator, args); }

bool hasAny(const std::string& s, std::string_view set) { return s.find_first_of(set) != std::string::npos; }

TEST(WordList, HasTheThousandAndTwentyFourSortedWords) {
  const auto& w = WordList();
  // 1024 is 2^10, so a word drawn evenly is worth exactly 10 bits; the passphrase figures further
  // down rest on this.
  ASSERT_EQ(w.size(), 1024u);
  EXPECT_EQ(w.front(), "able");
  EXPECT_EQ(w[1], "about");
  EXPECT_EQ(w.back(), "zoom");
  std::set<std::string_view> unique(w.begin(), w.end());
  EXPECT_EQ(unique.size(), 1024u);
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_GE(w[i].size(), 3u) << w[i];
    EXPECT_LE(w[i].size(), 7u) << w[i];
    for (char c : w[i]) EXPECT_TRUE(c >= 'a' && c <= 'z') << w[i];
    if (i > 0) {
      // Strictly less, so a repeated word fails here as well as one out of order.
      EXPECT_LT(w[i - 1], w[i]);
    }
  }
}

// Counts only strings that hold at least one character of each set, so the result is below length
// times log2 of the total. For 20 characters out of 86 that product is about 128.5, and the
// requirement brings it down to 128.4.
TEST(PasswordBits, ExactEntropyOfTheDocumentedCases) {
  struct Case {
    int length;
    std::vector<size_t> sizes;
    const char* bits;
  } cases[] = {
      {20, {26, 26, 10, 24}, "128.4"},  // the defaults
      {16, {24, 24, 8}, "92.8"},        // --avoid-lookalikes --no-symbols
      {4, {26, 10}, "20.2"},            // --no-upper --no-symbols
      {4, {26, 26, 10, 24}, "21.9"},    // one of each set
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::Format("%.1f", PasswordBits(c.length, c.sizes)), c.bits) << c.length;
  }
}

TEST(PasswordBits, MatchesABruteForceCount) {
  // Strings of length 4 over {a, b | c} holding both sets: 3^4 - 2^4 - 1^4 = 64 = 2^6.
  EXPECT_DOUBLE_EQ(PasswordBits(4, {2, 1}), 6.0);
  // Length 4, all four sets: 4! x 26 x 26 x 10 x 24 strings.
  EXPECT_NEAR(PasswordBits(4, {26, 26, 10, 24}), std::log2(24.0 * 26 * 26 * 10 * 24), 1e-12);
  // One set: plain n log2(size).
  EXPECT_NEAR(PasswordBits(256, {24}), 256 * std::log2(24.0), 1e-9);
}

TEST(PasswordBits, CountsBeyondSixtyFourBits) {
  // Against the probability form: n log2(T) + log2(sum of (-1)^|S| ((T - |S|) / T)^n).
  const std::vector<size_t> sizes = {26, 26, 10, 24};
  for (int n : {20, 40, 100, 256}) {
    double p = 0;
    // Each mask is one choice of sets to leave out, 2^4 = 16 in all.
    for (int mask = 0; mask < 16; ++mask) {
      double left = 86;
      int members = 0;
      for (int i = 0; i < 4; ++i) {
        if (mask & (1 << i)) {
          left -= static_cast<double>(sizes[i]);
          ++members;
        }
      }
      // Inclusion and exclusion: an odd number of missing sets is subtracted and an even number
      // added back, starting from 1 for mask 0. Ratios are used because 86^256 is about 2^1645,
      // beyond the range of a double.
      p += (members % 2 ? -1 : 1) * std::pow(left / 86, n);
    }
    EXPECT_NEAR(PasswordBits(n, sizes), n * std::log2(86.0) + std::log2(p), 1e-9) << n;
  }
}

// Each bound belongs to the stronger name: 100, 70 and 50 are inclusive, and the value just below
// falls to the next name.
TEST(StrengthName, Thresholds) {
  EXPECT_EQ(StrengthName(100), "very strong");
  EXPECT_EQ(StrengthName(99.99), "strong");
  EXPECT_EQ(StrengthName(70), "strong");
  EXPECT_EQ(StrengthName(69.9), "fair");
  EXPECT_EQ(StrengthName(50), "fair");
  EXPECT_EQ(StrengthName(49.9), "weak");
}

TEST(PasswordCommand, DefaultsGiveOneStrongPasswordWithEverySet) {
  auto r = pw({});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = SplitLines(r.out);
  ASSERT_EQ(out.size(), 1u);
  const std::string& p = out[0];
  EXPECT_EQ(p.size(), 20u);
  EXPECT_TRUE(hasAny(p, kLowercase));
  EXPECT_TRUE(hasAny(p, kUppercase));
  EXPECT_TRUE(hasAny(p, kDigits));
  EXPECT_TRUE(hasAny(p, kSymbols));
  EXPECT_EQ(r.err, "brindle: 128.4 bits of entropy, very strong\n");
}

TEST(PasswordCommand, ShortestPasswordsHoldOneOfEachSet) {
  auto r = pw({"--length", "4", "--count", "300"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = SplitLines(r.out);
  ASSERT_EQ(out.size(), 300u);
  for (const auto& p : out) {
    ASSERT_EQ(p.size(), 4u);
    for (auto set : {kLowercase, kUppercase, kDigits, kSymbols}) {
      int n = 0;
      for (char c : p) n += set.find(c) != std::string_view::npos;
      // With four characters and four required sets, a second character from one set would push
      // another set out, so the count is exactly one.
      EXPECT_EQ(n, 1) << p;
    }
  }
  // The figure describes a single password and is printed once, however many are asked for.
  EXPECT_EQ(r.err, "brindle: 21.9 bits of entropy, weak\n");
}

TEST(PasswordCommand, SetsAndLookalikes) {
  auto r = pw({"-l", "256", "--count", "1000", "--avoid-lookalikes"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = SplitLines(r.out);
  ASSERT_EQ(out.size(), 1000u);
  std::set<char> seen;
  for (const auto& p : out) {
    ASSERT_EQ(p.size(), 256u);
    EXPECT_FALSE(hasAny(p, kLookalikes)) << p;
    seen.insert(p.begin(), p.end());
  }
  // 256,000 characters are drawn from 80, roughly 3,200 of each, so a missing one means it cannot
  // be produced, not bad luck.
  EXPECT_EQ(seen.size(), 24u + 24 + 8 + 24);  // every remaining character shows up

  r = pw({"--length", "16", "--avoid-lookalikes", "--no-symbols", "--count", "50"});
  ASSERT_EQ(r.code, 0);
  for (const auto& p : SplitLines(r.out)) {
    EXPECT_FALSE(hasAny(p, kSymbols));
    EXPECT_FALSE(hasAny(p, kLookalikes));
  }
  EXPECT_EQ(r.err, "brindle: 92.8 bits of entropy, strong\n");

  r = pw({"--length=4", "--no-upper", "--no-symbols", "--count", "20"});
  ASSERT_EQ(r.code, 0);
  for (const auto& p : SplitLines(r.out)) {
    EXPECT_TRUE(hasAny(p, kLowercase) && hasAny(p, kDigits)) << p;
    EXPECT_FALSE(hasAny(p, kUppercase) || hasAny(p, kSymbols)) << p;
  }
  EXPECT_EQ(r.err, "brindle: 20.2 bits of entropy, weak\n");

  r = pw({"--no-lower", "--no-upper", "--no-symbols", "-l", "6"});
  ASSERT_EQ(r.code, 0);
  // Six digits and the newline.
  EXPECT_EQ(r.out.size(), 7u);
  EXPECT_EQ(r.out.find_first_not_of("0123456789\n"), std::string::npos);
  // With a single set nothing is excluded: 6 x log2(10) is 19.93.
  EXPECT_EQ(r.err, "brindle: 19.9 bits of entropy, weak\n");
}

TEST(PasswordCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string msg;
  } cases[] = {
      {{"extra"}, "password-generator takes no files or other arguments"},
      {{"--no-lower", "--no-upper", "--no-digits", "--no-symbols"},
       "choose at least one character set: keep one of lowercase, uppercase, digits or symbols"},
      {{"--length", "3"}, "--length must be from 4 to 256"},
      {{"--length", "257"}, "--length must be from 4 to 256"},
      {{"--count", "0"}, "--count must be from 1 to 1000"},
      {{"--count", "1001"}, "--count must be from 1 to 1000"},
      {{"--length", "3", "--count", "0"}, "--length must be from 4 to 256"},
      {{"--words", "65"}, "--words must be from 1 to 64"},
      {{"--words", "-1"}, "--words must be from 1 to 64"},
      {{"--words", "3", "--count", "1001"}, "--count must be from 1 to 1000"},
      // Passphrase mode ignores the password flags, and the other way round.
      {{"--words", "3", "--length", "2", "--count", "0"}, "--count must be from 1 to 1000"},
  };
  // A usage error exits with 2 and prints nothing on standard output. When both length and count
  // are out of range, only the length is reported, so the order of the checks matters here.
  for (const auto& c : cases) {
    auto r = pw(c.args);
    EXPECT_EQ(r.code, 2) << c.msg;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "brindle: " + c.msg + "\nTry: brindle help password-generator\n");
  }
  auto r = pw({"--words", "3", "--length", "2", "--no-lower", "--no-upper", "--no-digits", "--no-symbols"});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(PasswordCommand, Passphrases) {
  const auto& list = WordList();
  std::set<std::string_view> known(list.begin(), list.end());
  // The names space, underscore and dot stand for their characters in either case; other text such
  // as "::" is used as it is, and "-" is the default.
  struct Case {
    std::vector<std::string> args;
    std::string sep;
    bool capital;
  } cases[] = {
      {{"--words", "3", "--sep", "space", "--capitalize"}, " ", true},
      {{"--words", "3", "--sep", "Underscore"}, "_", false},
      {{"--words", "3", "--sep", "DOT"}, ".", false},
      {{"--words", "3", "--sep", "::"}, "::", false},
      {{"--words", "3", "--sep", "+"}, "+", false},
      {{"--words", "3"}, "-", false},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--count", "20"});
    auto r = pw(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Three words of 10 bits each. Capitalizing is applied to every word, so it adds no choice and
    // no entropy.
    EXPECT_EQ(r.err, "brindle: 30.0 bits of entropy, weak\n");
    auto out = SplitLines(r.out);
    ASSERT_EQ(out.size(), 20u);
    for (auto phrase : out) {
      std::vector<std::string> parts;
      size_t start = 0;
      // Splits on a separator that may be longer than one character: in "ab::cd::ef" the parts
      // start at 0, 4 and 8. The last part has no separator after it and is added below the loop.
      // Words hold only letters, so a separator cannot occur inside one.
      for (size_t at; (at = phrase.find(c.sep, start)) != std::string::npos; start = at + c.sep.size()) {
        parts.push_back(phrase.substr(start, at - start));
      }
      parts.push_back(phrase.substr(start));
      ASSERT_EQ(parts.size(), 3u) << phrase;
      for (auto w : parts) {
        if (c.capital) {
          EXPECT_TRUE(w[0] >= 'A' && w[0] <= 'Z') << phrase;
          // The loop variable is a copy, so lowering its first letter for the lookup leaves the
          // phrase intact for the failure message.
          w[0] = static_cast<char>(w[0] - 'A' + 'a');
        }
        EXPECT_TRUE(known.count(w)) << phrase;
      }
    }
  }
  // Separator none or an empty text: the words run together.
  for (std::string sep : {"none", ""}) {
    auto r = pw({"--words", "2", "--sep", sep});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz\n"), std::string::npos);
    // Two words of at least three letters, plus the newline.
    EXPECT_GE(r.out.size(), 7u);
  }
}

// Each word adds 10 bits and the digit log2(10), about 3.3, so four words with a digit give 43.3.
// Five words land exactly on the 50-bit bound and count as fair.
TEST(PasswordCommand, PassphraseEntropy) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--words", "4", "--add-digit"}, "43.3 bits of entropy, weak"},
      {{"--words", "5"}, "50.0 bits of entropy, fair"},
      {{"--words", "5", "--capitalize"}, "50.0 bits of entropy, fair"},
      {{"--words", "5", "--add-digit"}, "53.3 bits of entropy, fair"},
      {{"--words", "7", "--add-digit"}, "73.3 bits of entropy, strong"},
      {{"--words", "64"}, "640.0 bits of entropy, very strong"},
  };
  for (const auto& c : cases) {
    auto r = pw(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "brindle: " + c.err + "\n");
  }
  auto r = pw({"--words", "4", "--add-digit", "--count", "30"});
  for (const auto& p : SplitLines(r.out)) {
    // Must stop the test on failure, since the check of the next-to-last character would otherwise
    // index outside a string that is too short.
    ASSERT_GE(p.size(), 4u);
    EXPECT_TRUE(p.back() >= '0' && p.back() <= '9') << p;
    EXPECT_NE(p[p.size() - 2], '-') << p;  // glued to the last word
    // Four words need three separators; a fourth would mean the digit had been joined as a word of
    // its own.
    EXPECT_EQ(std::count(p.begin(), p.end(), '-'), 3) << p;
  }
  r = pw({"--words", "64"});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '-'), 63);
}

TEST(PasswordCommand, RandomSourceFailureStopsAfterWhatWasPrinted) {
  int calls = 0;
  auto source = [&calls](uint8_t* buf, size_t n) -> cli::Status {
    if (calls++ > 0) return cli::Fail(cli::Error::Plain("entropy pool closed"));
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(i * 37);
    return {};
  };
  // One pool holds 64 words, and a one-word passphrase takes exactly one (1024 divides 2^32).
  auto r = testing::RunWithRandom(kPasswordGenerator, {"--words", "1", "--count", "100"}, source);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(SplitLines(r.out).size(), 64u);
  EXPECT_EQ(r.err, "brindle: cannot read random bytes: entropy pool closed\n");
}

}  // namespace
}  // namespace brindle::gen
