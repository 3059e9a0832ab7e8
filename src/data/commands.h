// The data commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::data {

std::vector<cli::Command> DataCommands();

cli::Command HashCommand();  // hash-generator (data/hash.h)

}  // namespace brindle::data
