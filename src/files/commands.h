// The file commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::files {

std::vector<cli::Command> FileCommands();

cli::Command FindDuplicatesCommand();  // find-duplicate-files (dupes)
cli::Command FolderSizeCommand();      // folder-size-analyzer (du)
cli::Command BatchRenameCommand();     // batch-rename-files (rename)

}  // namespace brindle::files
