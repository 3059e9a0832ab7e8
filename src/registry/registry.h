// The command table: every command's row, in the order help lists them.
#pragma once

#include <span>

#include "cli/command.h"

namespace brindle::registry {

std::span<const cli::Command* const> Commands();

}  // namespace brindle::registry
