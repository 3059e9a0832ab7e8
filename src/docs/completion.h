// Shell completion scripts for bash, zsh, fish and PowerShell, written from the command table and the flag
// declarations at build time: command names and aliases, each command's flags, the fixed values
// of flags that have them, and file names elsewhere. The scripts never run brindle itself.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/command.h"

namespace brindle::docs {

// For share/bash-completion/completions/brindle. Defines _brindle and binds it to brindle.
std::string BashCompletion(std::span<const cli::Command* const> commands,
                           const std::vector<cli::ExtraCommand>& extras);
// For share/zsh/vendor-completions/_brindle.
std::string ZshCompletion(std::span<const cli::Command* const> commands,
                          const std::vector<cli::ExtraCommand>& extras);
// For share/fish/vendor_completions.d/brindle.fish.
std::string FishCompletion(std::span<const cli::Command* const> commands,
                           const std::vector<cli::ExtraCommand>& extras);

// For brindle.ps1 beside brindle.exe (and PowerShell on any system): registers a native argument
// completer for brindle and brindle.exe; load it with ". ./brindle.ps1", for example in $PROFILE.
std::string PowerShellCompletion(std::span<const cli::Command* const> commands,
                                 const std::vector<cli::ExtraCommand>& extras);

// The text as one single-quoted shell word ('it'\''s').
std::string ShellQuote(const std::string& text);

}  // namespace brindle::docs
