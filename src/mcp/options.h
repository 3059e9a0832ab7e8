// The assistant server's start-up options (--allow, --overwrite, --read-only), declared with the
// flag declarations every command uses, so that its parser, help, manual page and completions
// come from one place.
#pragma once

#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/flags.h"

namespace brindle::mcp {

struct Options {
  std::vector<std::string> allow;  // folders, "~" already expanded, in the order given
  bool overwrite = false;
  bool readOnly = false;
};

// The declarations of the options, as FlagSpecs (for help pages and completions).
std::vector<cli::FlagSpec> OptionSpecs();

// The "Flags:" rows of the server's help.
std::string OptionRows();

// "[--allow <folder>]... [--overwrite] [--read-only]": the options as help's usage line shows them.
std::string OptionSynopsis();

// Parses the start-up options. A help request is Error::Help(); inputs are refused, and so is
// --read-only with --overwrite.
cli::Result<Options> ParseOptions(const std::vector<std::string>& args);

}  // namespace brindle::mcp
