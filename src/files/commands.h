// The rows of the file commands, each defined in its own file, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::files {

extern const cli::Command kFindDuplicateFiles;  // dupes.cpp
extern const cli::Command kBatchRenameFiles;    // rename.cpp
extern const cli::Command kFolderSizeAnalyzer;  // du.cpp

}  // namespace brindle::files
