// Carries out a checked rename plan in two phases: every file whose target another file of the
// plan holds is first moved aside to a temporary name, then each file takes its new name. Swaps,
// chains, cycles and changes of letter case all work, and a failure puts the file back.
#pragma once

#include <vector>

#include "cli/error.h"
#include "cli/run.h"
#include "files/rename_plan.h"

namespace brindle::files {

// Renames every job through the file system in force, printing each rename as it is done;
// Reported when some renames failed (each reported, the files kept under their old names).
cli::Status ApplyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs);

}  // namespace brindle::files
