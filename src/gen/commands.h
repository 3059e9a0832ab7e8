// The generator commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::gen {

std::vector<cli::Command> GenCommands();

}  // namespace brindle::gen
