// password-generator: random passwords and passphrases with their entropy and strength.
#include "gen/password.h"

#include <algorithm>
#include <cmath>

#include "cli/run.h"
#include "cli/strings.h"
#include "gen/big_count.h"
#include "gen/commands.h"
#include "gen/wordlist.h"

namespace brindle::gen {

namespace {

void reportStrength(cli::Ctx& ctx, double bits) {
  // The name is copied into a string because %s needs a terminating NUL, which a string_view does
  // not promise.
  ctx.Warnf("%.1f bits of entropy, %s", bits, std::string(StrengthName(bits)).c_str());
}

cli::Status passwords(cli::Ctx& ctx, RandGen& rng, const std::vector<std::string>& sets, int64_t length,
                      int64_t count) {
  // The minimum of 4 matches the four character sets. With fewer characters than sets MakePassword
  // could never finish, and PasswordBits would take the log of zero.
  if (length < 4 || length > 256) return cli::Usagef("--length must be from 4 to 256");
  if (count < 1 || count > 1000) return cli::Usagef("--count must be from 1 to 1000");
  for (int64_t i = 0; i < count; ++i) {
    auto pw = MakePassword(rng, sets, static_cast<int>(length));
    // Each password is printed as soon as it is made, so a failure part way leaves the earlier
    // ones already printed and skips the strength report.
    if (!pw) return cli::Fail(RandErr(pw.error()));
    ctx.Printf("%s\n", pw->c_str());
  }
  std::vector<size_t> sizes;
  for (const auto& s : sets) sizes.push_back(s.size());
  // Reported once and for a single password, since all of them share the same length and sets.
  reportStrength(ctx, PasswordBits(static_cast<int>(length), sizes));
  return {};
}

// The caller has already checked the range of words; only count is checked here.
cli::Status passphrases(cli::Ctx& ctx, RandGen& rng, int64_t words, int64_t count, const std::string& sep,
                        bool capitalize, bool addDigit) {
  if (count < 1 || count > 1000) return cli::Usagef("--count must be from 1 to 1000");
  const std::string joint = Separator(sep);
  for (int64_t i = 0; i < count; ++i) {
    auto phrase = MakePassphrase(rng, static_cast<int>(words), joint, capitalize, addDigit);
    if (!phrase) return cli::Fail(RandErr(phrase.error()));
    ctx.Println(*phrase);
  }
  // The separator and capitals are fixed choices, not random ones, so they add no entropy.
  reportStrength(ctx, PassphraseBits(static_cast<int>(words), addDigit));
  return {};
}

}  // namespace

// Keeps the order of what remains: the digits become "23456789", and each letter case drops from
// 26 to 24.
std::string WithoutLookalikes(std::string_view set) {
  std::string out;
  for (char c : set) {
    if (kLookalikes.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

// Needs non-empty sets and a length of at least sets.size(), otherwise the loop has no way to end.
cli::Result<std::string> MakePassword(RandGen& rng, const std::vector<std::string>& sets, int length) {
  std::string alphabet;
  std::vector<uint8_t> owner;  // which set each alphabet position came from
  for (size_t s = 0; s < sets.size(); ++s) {
    alphabet += sets[s];
    // Kept in step with alphabet: sets "ab" and "01" give owner 0, 0, 1, 1, so index 2 is the
    // character 0 from set 1.
    owner.insert(owner.end(), sets[s].size(), static_cast<uint8_t>(s));
  }
  const auto n = static_cast<uint32_t>(alphabet.size());
  std::string pw(static_cast<size_t>(length), '\0');
  std::vector<bool> seen(sets.size());
  for (;;) {
    // Each attempt starts with a clean record, as it overwrites every character of the last one.
    std::fill(seen.begin(), seen.end(), false);
    size_t present = 0;
    for (auto& c : pw) {
      auto idx = rng.Intn(n);
      if (!idx) return cli::Fail(idx.error());
      c = alphabet[*idx];
      if (!seen[owner[*idx]]) {
        seen[owner[*idx]] = true;
        ++present;
      }
    }
    // Short lengths may take many attempts: at length 4 with all four full sets, only about 7 in
    // 100 draws hold one of each.
    if (present == sets.size()) return pw;
  }
}

double PasswordBits(int length, const std::vector<size_t>& setSizes) {
  // Strings of the given length over the whole alphabet that contain every set: add and subtract
  // the strings that avoid each subset of the sets. The counts reach 86^256, far past 64 bits.
  size_t total = 0;
  for (size_t s : setSizes) total += s;
  // The terms with an even number of avoided sets are added, the others subtracted; adding all
  // of each kind first keeps every step of the unsigned arithmetic non-negative.
  BigCount added;
  BigCount subtracted;
  const size_t k = setSizes.size();
  for (uint32_t mask = 0; mask < (1u << k); ++mask) {
    size_t left = total;
    int members = 0;
    for (size_t i = 0; i < k; ++i) {
      if (mask & (1u << i)) {
        left -= setSizes[i];
        ++members;
      }
    }
    const BigCount term = BigCount::Power(static_cast<uint32_t>(left), static_cast<uint32_t>(length));
    if (members % 2 == 0) {
      added.Add(term);
    } else {
      subtracted.Add(term);
    }
  }
  added.Subtract(subtracted);
  return added.Log2();
}

// Letter case is folded only to match the names; other text comes back exactly as given.
std::string Separator(std::string_view sep) {
  const std::string lower = cli::ToLowerASCII(sep);
  if (lower == "hyphen") return "-";
  if (lower == "dot") return ".";
  if (lower == "space") return " ";
  if (lower == "underscore") return "_";
  if (lower == "none") return "";
  return std::string(sep);
}

cli::Result<std::string> MakePassphrase(RandGen& rng, int words, std::string_view sep, bool capitalize,
                                        bool addDigit) {
  const auto& list = WordList();
  std::string out;
  for (int i = 0; i < words; ++i) {
    // Words are drawn with replacement, so a phrase may repeat one; PassphraseBits counts on this.
    auto idx = rng.Intn(static_cast<uint32_t>(list.size()));
    if (!idx) return cli::Fail(idx.error());
    if (i > 0) out += sep;
    // Taken after the separator is added, so the capital lands on the word itself.
    size_t start = out.size();
    out += list[*idx];
    // Plain ASCII arithmetic, which holds only for list words that begin with a to z.
    if (capitalize) out[start] = static_cast<char>(out[start] - 'a' + 'A');
  }
  if (addDigit) {
    auto d = rng.Intn(10);
    if (!d) return cli::Fail(d.error());
    // Joined straight to the last word, with no separator before it.
    out += static_cast<char>('0' + *d);
  }
  return out;
}

// Ten bits a word corresponds to a list of 1024 equally likely words. Five words make 50 bits, and
// a digit lifts that to about 53.3.
double PassphraseBits(int words, bool addDigit) { return 10.0 * words + (addDigit ? std::log2(10.0) : 0.0); }

// The limits are tested from the top down and each belongs to the higher rating, so exactly 70
// bits is "strong". The default 20 characters from all four sets reach about 128 bits.
std::string_view StrengthName(double bits) {
  if (bits >= 100) return "very strong";
  if (bits >= 70) return "strong";
  if (bits >= 50) return "fair";
  return "weak";
}

namespace {

constexpr std::string_view kExamples[] = {"brindle pw --words 5 --capitalize",
                                          "brindle pw --length 32 --count 3",
                                          "brindle pw --length 16 --avoid-lookalikes --no-symbols"};

}  // namespace

constinit const cli::Command kPasswordGenerator = {
    .name = "password-generator",
    .alias = "pw",
    .group = cli::Group::kGenerators,
    .summary = "Make strong passwords and passphrases",
    .usage = "[flags]",
    .examples = kExamples,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* length = f.Int("l,length", 20, "password length, `4-256`");
      int64_t* count = f.Int("count", 1, "how many to make, `1-1000`");
      bool* noLower = f.Bool("no-lower", "leave out lowercase letters (a-z)");
      bool* noUpper = f.Bool("no-upper", "leave out uppercase letters (A-Z)");
      bool* noDigits = f.Bool("no-digits", "leave out digits (0-9)");
      bool* noSymbols = f.Bool("no-symbols", "leave out symbols");
      bool* avoid = f.Bool("avoid-lookalikes", "leave out the look-alikes: I l 1 O 0 o");
      int64_t* words = f.Int("words", 0, "make a passphrase of `n` words instead, 10 bits of entropy each");
      std::string* sep = f.String(
          "sep", "-", "separator between the words: hyphen, dot, space, underscore, none, or your own text");
      bool* capitalize = f.Bool("capitalize", "capitalise the first letter of each word");
      bool* addDigit = f.Bool("add-digit", "add a digit at the end");
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (!args.empty()) {
          return cli::Usagef("%s takes no files or other arguments", ctx.command().c_str());
        }
        RandGen rng(ctx.random());
        if (*words != 0) {
          if (*words < 1 || *words > 64) return cli::Usagef("--words must be from 1 to 64");
          return passphrases(ctx, rng, *words, *count, *sep, *capitalize, *addDigit);
        }
        std::vector<std::string> sets;
        const std::pair<bool, std::string_view> table[] = {
            {*noLower, kLowercase}, {*noUpper, kUppercase}, {*noDigits, kDigits}, {*noSymbols, kSymbols}};
        for (const auto& [leaveOut, chars] : table) {
          if (leaveOut) continue;
          sets.push_back(*avoid ? WithoutLookalikes(chars) : std::string(chars));
        }
        if (sets.empty()) {
          return cli::Usagef(
              "choose at least one character set: keep one of lowercase, uppercase, digits or "
              "symbols");
        }
        return passwords(ctx, rng, sets, *length, *count);
      };
    },
    .tool = {.readOnly = true},
};

}  // namespace brindle::gen
