// batch-rename-files: collects files, plans new names from a pattern or a find-and-replace, checks
// the plan, shows it, and with --apply renames in two phases through temporary names so that
// swaps, chains and changes of letter case work.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/run.h"
#include "files/walk.h"
#include "images/photo_date.h"

namespace brindle::files {

// One planned rename.
struct RenameJob {
  std::string orig;  // the path as collected; never changes
  std::string old;   // where the file is now (a temporary name while moved aside)
  std::string newPath;  // the target path: orig's folder joined with name
  std::string name;  // the new base name
  FileInfo info;     // orig's information, links not followed
};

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

// Natural order: runs of digits compare as numbers, letters without regard to case (upper case
// first when only the case differs).
bool NaturalLess(std::string_view a, std::string_view b);
void SortNatural(std::vector<std::string>& list);

// The files named by the arguments (wildcards expanded here, folders listed without their
// subfolders, each file once); failed is set when an argument was reported.
std::vector<std::string> RenameInputs(cli::Ctx& ctx, const std::vector<std::string>& args, bool* failed);

// The times a pattern can name for one file: its modification time, and the date a photo was
// taken, asked for only when the pattern holds {taken} or {time} (nothing for a file without one).
struct NameTimes {
  time_t mtime = 0;
  std::function<std::optional<images::TakenTime>()> taken;
};

// The new base name for one file from a pattern; errors are usage errors.
cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      const NameTimes& times);
// The same for a file known to carry no photo date.
cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      time_t mtime);

// One line per pattern token, for the command's help.
extern const char* const kPatternTokensHelp;

cli::Result<Plan> PlanRenames(cli::Ctx& ctx, const std::vector<std::string>& paths,
                              const NamingSettings& naming);

// "" for a usable base name, otherwise the complaint.
std::string NameProblem(std::string_view name);

// Reports every problem of the plan; true when there is none.
bool CheckPlan(cli::Ctx& ctx, const std::vector<RenameJob>& jobs);

// Carries out a checked plan; ErrReported when some renames failed.
cli::Status ApplyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs);

// Test hook: when set, called with the target path just before each final rename, so that tests
// can put a real obstacle in the way between the check and the rename.
extern std::function<void(const std::string&)> gBeforeRenameHook;

}  // namespace brindle::files
