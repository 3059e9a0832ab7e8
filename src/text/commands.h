// The text commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::text {

std::vector<cli::Command> TextCommands();

}  // namespace brindle::text
