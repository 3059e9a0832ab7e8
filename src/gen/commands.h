// The rows of the generator commands, each defined in its own file, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::gen {

extern const cli::Command kPasswordGenerator;  // password.cpp
extern const cli::Command kUUIDGenerator;      // uuid.cpp

}  // namespace brindle::gen
