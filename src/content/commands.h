// The file content commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::content {

std::vector<cli::Command> ContentCommands();

// split-file (split.cpp).
cli::Command SplitCommand();

// file-type-checker (filetype.cpp).
cli::Command FileTypeCommand();

}  // namespace brindle::content
