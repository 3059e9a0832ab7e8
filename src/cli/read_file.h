// Reading a whole file into memory through the file system in force.
#pragma once

#include <string>

#include "cli/error.h"

namespace brindle::cli {

// Reads a whole file; errors are path errors.
Result<std::string> ReadFile(const std::string& path);

}  // namespace brindle::cli
