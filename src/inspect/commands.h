// The file inspection commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::inspect {

std::vector<cli::Command> InspectCommands();

}  // namespace brindle::inspect
