// The command table: every command record, in the fixed display order.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::registry {

std::vector<cli::Command> Commands();

}  // namespace brindle::registry
