// The rows of the file content commands, each defined in its own file, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::content {

extern const cli::Command kFileTypeChecker;  // filetype.cpp
extern const cli::Command kSplitFile;        // split.cpp

}  // namespace brindle::content
