// batch-rename-files: collects files, plans new names from a pattern or a find-and-replace, checks
// the plan, shows it, and with --apply renames in two phases through temporary names so that
// swaps, chains and changes of letter case work.
#include "cli/flags.h"
#include "cli/format.h"
#include "files/commands.h"
#include "files/counts.h"
#include "files/rename_apply.h"
#include "files/rename_inputs.h"
#include "files/rename_pattern.h"
#include "files/rename_plan.h"

namespace brindle::files {

namespace {

// Shows the plan without renaming anything.
void printDryRun(cli::Ctx& ctx, const Plan& plan) {
  size_t fromWidth = 0;
  for (const auto& line : PlanLines(plan.jobs, &fromWidth)) PrintPlanLine(ctx, line, fromWidth);
  if (plan.unchanged > 0) {
    ctx.Printf("%s\n",
               ctx.style()
                   .Dim(cli::Format("%lld already named right", static_cast<long long>(plan.unchanged)))
                   .c_str());
  }
  const std::string count = Plural(static_cast<int64_t>(plan.jobs.size()), "file", "files");
  if (ctx.CommandLineAdvice()) {
    ctx.Printf("Dry run: nothing renamed. Add --apply to rename %s.\n", count.c_str());
  } else {
    ctx.Printf("Dry run: nothing renamed; this is the plan for %s, and the renames are left to you.\n",
               count.c_str());
  }
}

cli::Status renameFiles(cli::Ctx& ctx, const std::vector<std::string>& args, const NamingSettings& naming,
                        bool apply) {
  bool argFailed = false;
  auto paths = RenameInputs(ctx, args, &argFailed);
  if (paths.empty()) {
    if (argFailed) return cli::Fail(cli::Error::Reported());
    return {};
  }
  auto plan = PlanRenames(ctx, paths, naming);
  if (!plan) return cli::Fail(plan.error());
  if (!plan->jobs.empty()) {
    if (!CheckPlan(ctx, plan->jobs)) return cli::Fail(cli::Error::Reported());
    if (apply) {
      if (auto st = ApplyPlan(ctx, plan->jobs); !st) return st;
    } else {
      printDryRun(ctx, *plan);
    }
  } else if (plan->unchanged > 0) {
    ctx.Done("Nothing to rename: %s already named right.", Plural(plan->unchanged, "file", "files").c_str());
  }
  if (argFailed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle rename *.jpg --pattern \"trip-{n:3}{ext}\" --apply",
                                          "brindle rename ~/Pictures --find IMG_ --replace holiday- --apply",
                                          "brindle rename *.png --pattern \"{date}-{name}{ext}\""};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "paths",
     .kind = cli::ArgKind::kPath,
     .multi = true,
     .required = true,
     .desc = "the files or folders to rename (this server only shows the plan; it never renames)"},
};

}  // namespace

constinit const cli::Command kBatchRenameFiles = {
    .name = "batch-rename-files",
    .alias = "rename",
    .group = cli::Group::kFiles,
    .summary = "Rename many files at once from a pattern (shows the plan first)",
    .usage = "[flags] <file|folder>...",
    .examples = kExamples,
    .details = kPatternTokensHelp,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* pattern = f.String("pattern", "", "`pattern` such as trip-{n:3}{ext}");
      std::string* find = f.String("find", "", "`text` in the current name to replace");
      std::string* replace = f.String("replace", "", "`text` to put in its place");
      bool* lower = f.Bool("lower", "lower-case the new names");
      int64_t* start = f.Int("start", 1, "number the first new name `N`");
      bool* apply = f.Bool("apply", "do the renames (without it, only show them)", cli::FlagRole::kApply);
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        bool hasPattern = flags->Given("pattern");
        bool hasFind = flags->Given("find");
        bool hasReplace = flags->Given("replace");
        if (hasPattern && (hasFind || hasReplace)) {
          return cli::Usagef("use --pattern or --find and --replace, not both");
        }
        if (!hasPattern && !hasFind && !hasReplace) {
          return cli::Usagef("give a --pattern such as trip-{n:3}{ext}, or --find and --replace");
        }
        if (hasPattern && pattern->empty()) return cli::Usagef("--pattern is empty");
        if (hasReplace && !hasFind) return cli::Usagef("--replace needs a --find");
        if (!hasPattern && find->empty()) return cli::Usagef("--find is empty");
        if (args.empty()) return cli::Usagef("name the files to rename, or the folder holding them");
        NamingSettings naming;
        naming.patternMode = hasPattern;
        naming.pattern = *pattern;
        naming.find = *find;
        naming.replace = *replace;
        naming.lower = *lower;
        naming.start = *start;
        return renameFiles(ctx, args, naming, *apply);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs},
};

}  // namespace brindle::files
