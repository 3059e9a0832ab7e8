// Passwords from chosen character sets and passphrases from the word list, with the exact entropy
// of each and the strength rating the password-generator command reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "gen/randgen.h"

namespace brindle::gen {

inline constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kSymbols = "!@#$%^&*()-_=+[]{};:,.?/";
inline constexpr std::string_view kLookalikes = "Il1O0o";

std::string WithoutLookalikes(std::string_view set);

// One password of the given length over the concatenated sets, drawn again as a whole until every
// set has at least one character in it, so all such strings are equally likely.
cli::Result<std::string> MakePassword(RandGen& rng, const std::vector<std::string>& sets, int length);

// Exact entropy in bits of MakePassword: log2 of the number of strings of that length over the
// alphabet that hold at least one character of every set (inclusion and exclusion).
double PasswordBits(int length, const std::vector<size_t>& setSizes);

// The separator table: hyphen, dot, space, underscore, none (any letter case); other text as is.
std::string Separator(std::string_view sep);

// One passphrase of independently drawn list words.
cli::Result<std::string> MakePassphrase(RandGen& rng, int words, std::string_view sep, bool capitalize,
                                        bool addDigit);
double PassphraseBits(int words, bool addDigit);

// "very strong" (100 bits or more), "strong" (70), "fair" (50) or "weak".
std::string_view StrengthName(double bits);

}  // namespace brindle::gen
