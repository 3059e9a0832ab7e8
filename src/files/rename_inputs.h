// The files batch-rename-files works on: wildcards expanded here, folders listed without their
// subfolders, each file once, in natural order within each argument.
#pragma once

#include <string>
#include <vector>

#include "cli/run.h"

namespace brindle::files {

// The files named by the arguments; failed is set when an argument was reported.
std::vector<std::string> RenameInputs(cli::Ctx& ctx, const std::vector<std::string>& args, bool* failed);

}  // namespace brindle::files
