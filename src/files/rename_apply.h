// Carries out a checked rename plan in two phases: every file whose target another file of the
// plan holds is first moved aside to a temporary name, then each file takes its new name. Swaps,
// chains, cycles and changes of letter case all work, and a failure puts the file back. Each step
// can be recorded in a journal, and SIGINT, SIGTERM or SIGHUP stops the run between two moves,
// with every file moved aside put back where it can be.
#pragma once

#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/run.h"
#include "files/rename_journal.h"
#include "files/rename_plan.h"

namespace brindle::files {

struct ApplyOptions {
  Journal* journal = nullptr;            // records every step, when given
  std::vector<size_t> journalIndex;      // job i's number in the journal; empty: i itself
  std::vector<std::string> temporaries;  // the first temporary name to try for each job; may be empty
  bool show = true;                      // print each rename as it is done, and the closing line
  bool undo = false;                     // the jobs put files back: the closing line says so
};

// What became of each job: "renamed", "failed" or, after a stop, "not renamed".
using JobStatuses = std::vector<std::string>;

// Renames every job through the file system in force; Reported when some renames failed (each
// reported, the files kept under their old names) or a signal stopped the run (reported with the
// way to undo what was done).
cli::Status ApplyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs, const ApplyOptions& options,
                      JobStatuses* statuses = nullptr);

}  // namespace brindle::files
