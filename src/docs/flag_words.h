// How the help pages and shell completions present one declared flag: its names with their
// dashes, whether it takes a value, and what kind of value a shell should offer for it.
#pragma once

#include <string>
#include <vector>

#include "cli/flags.h"

namespace brindle::docs {

// What a shell may offer after a flag that takes a value.
enum class ValueHint { kNone, kChoices, kFile, kFolder };

struct FlagWords {
  std::vector<std::string> spellings;  // "-q", "--quality": one dash for one letter, two for more
  bool takesValue = false;
  ValueHint hint = ValueHint::kNone;
};

FlagWords WordsFor(const cli::FlagSpec& flag);

// The usage's first sentence on one line, without its period: what a shell shows beside the flag.
std::string FlagSummary(const cli::FlagSpec& flag);
// The whole usage on one line (its further lines joined with spaces): what a manual page says.
std::string FlagDescription(const cli::FlagSpec& flag);

// The "-h, --help" row every command has besides its declared flags.
cli::FlagSpec HelpFlag();

}  // namespace brindle::docs
