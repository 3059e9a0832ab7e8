// batch-rename-files: collects files, plans new names from a pattern or a find-and-replace, checks
// the plan, shows it, and with --apply renames in two phases through temporary names so that
// swaps, chains and changes of letter case work.
#pragma once

#include "cli/command.h"

namespace brindle::files {

cli::Command BatchRenameCommand();

}  // namespace brindle::files
