// The picture commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::images {

std::vector<cli::Command> ImageCommands();

}  // namespace brindle::images
