// The plan of batch-rename-files: one job per file whose name changes, the checks that refuse a
// plan before anything is renamed (bad names, two files onto one name, names held by files
// outside the plan), and how each rename reads on screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/run.h"
#include "files/walk.h"

namespace brindle::files {

// One planned rename.
struct RenameJob {
  std::string original;  // the path as collected; never changes
  std::string current;   // where the file is now (a temporary name while moved aside)
  std::string target;    // the path it is to take: original's folder joined with newName
  std::string newName;   // the new base name
  FileInfo info;         // original's information, links not followed
};

// How the new names are made: from a pattern, or by replacing text in the current name.
struct NamingSettings {
  bool patternMode = false;
  std::string pattern;
  std::string find, replace;
  bool lower = false;
  int64_t start = 1;
};

struct Plan {
  std::vector<RenameJob> jobs;
  int64_t unchanged = 0;  // names already right
};

// A job for every path whose name changes; errors are reported ones or usage errors.
cli::Result<Plan> PlanRenames(cli::Ctx& ctx, const std::vector<std::string>& paths,
                              const NamingSettings& naming);

// "" for a usable base name, otherwise the complaint.
std::string NameProblem(std::string_view name);

// Reports every problem of the plan; true when there is none.
bool CheckPlan(cli::Ctx& ctx, const std::vector<RenameJob>& jobs);

// One rename as it is shown: base names when all files share a folder, whole paths otherwise.
struct PlanLine {
  std::string from, to;
};

// The lines of the jobs, in order; fromWidth is set to the widest from, in code points.
std::vector<PlanLine> PlanLines(const std::vector<RenameJob>& jobs, size_t* fromWidth);
void PrintPlanLine(cli::Ctx& ctx, const PlanLine& line, size_t fromWidth);

}  // namespace brindle::files
