// The file inspection commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::inspect {

std::vector<cli::Command> InspectCommands();

// split-file (split.cpp).
cli::Command SplitCommand();

// file-type-checker (filetype.cpp).
cli::Command FileTypeCommand();

}  // namespace brindle::inspect
