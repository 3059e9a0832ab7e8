// batch-rename-files: collects files, plans new names from a pattern or a find-and-replace, checks
// the plan, shows it, and with --apply renames in two phases through temporary names so that
// swaps, chains and changes of letter case work, keeping a journal from which --undo gives every
// file its original name back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "cli/file_system.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/json_out.h"
#include "cli/paths.h"
#include "files/commands.h"
#include "files/counts.h"
#include "files/file_id.h"
#include "files/rename_apply.h"
#include "files/rename_inputs.h"
#include "files/rename_journal.h"
#include "files/rename_pattern.h"
#include "files/rename_plan.h"

namespace brindle::files {

namespace {

// The plan for scripts: every rename with its status (input and output named as in every other
// command's records), and the count of names already right.
cli::Status printJSON(cli::Ctx& ctx, const std::vector<RenameJob>& jobs, const JobStatuses& statuses,
                      int64_t unchanged, const std::string& journal) {
  cli::JValue list = cli::JValue::Array();
  for (size_t i = 0; i < jobs.size(); ++i) {
    cli::JValue o = cli::JValue::Object();
    o.Set("input", jobs[i].original);
    o.Set("output", jobs[i].target);
    o.Set("status", i < statuses.size() ? statuses[i] : std::string("planned"));
    list.Push(std::move(o));
  }
  cli::JValue result = cli::JValue::Object();
  result.Set("renames", std::move(list));
  result.Set("already_named_right", static_cast<long long>(unchanged));
  if (!journal.empty()) result.Set("journal", journal);
  return ctx.JSON(result);
}

// Carries out the plan with a journal written before the first move.
cli::Status applyWithJournal(cli::Ctx& ctx, std::vector<RenameJob>& jobs, const std::string& journalFlag,
                             bool json, JobStatuses* statuses, std::string* journalPath) {
  ApplyOptions options;
  options.show = !json;
  // The temporary names are chosen up front, so the journal holds them before anything moves.
  // The try number only grows, so no two jobs get one name.
  uint64_t next = 0;
  for (const auto& job : jobs) {
    std::string folder = cli::DirName(job.original);
    for (;; ++next) {
      std::string candidate =
          cli::JoinPath(folder, cli::Format(".brindle-rename-%d-%llu", static_cast<int>(getpid()),
                                            static_cast<unsigned long long>(next)));
      struct stat st;
      if (ctx.files().Stat(candidate, &st, false) != 0) {
        options.temporaries.push_back(candidate);
        ++next;
        break;
      }
    }
  }
  std::string path = journalFlag.empty() ? DefaultJournalPath(cli::DirName(jobs[0].original)) : journalFlag;
  auto journal = Journal::Create(ctx.files(), path, jobs, options.temporaries);
  if (!journal) {
    return cli::Errorf(
        "cannot write the journal: %s; nothing was renamed (name another place with --journal)",
        cli::PathErr(journal.error()).message().c_str());
  }
  *journalPath = journal->path();
  options.journal = &*journal;
  auto st = ApplyPlan(ctx, jobs, options, statuses);
  // Whenever something was renamed, also when some renames failed; a stop names the journal
  // in its own report.
  bool renamed = std::find(statuses->begin(), statuses->end(), "renamed") != statuses->end();
  bool stopped = std::find(statuses->begin(), statuses->end(), "not renamed") != statuses->end();
  if (renamed && !stopped && !json) {
    ctx.Note(ctx.style().Dim("To undo: brindle rename --undo " + journal->path()) + "\n");
  }
  return st;
}

// Where the file of a journal entry is now: the first of the names it had whose file is the one
// recorded (same device and inode), the latest temporary name first. Empty when none is.
std::string findNow(cli::FileSystem& fs, const JournalEntry& e) {
  std::vector<const std::string*> names;
  for (auto it = e.asides.rbegin(); it != e.asides.rend(); ++it) names.push_back(&*it);
  names.push_back(e.done ? &e.target : &e.original);
  names.push_back(e.done ? &e.original : &e.target);
  names.push_back(&e.temporary);
  for (const std::string* n : names) {
    struct stat st;
    if (fs.Stat(*n, &st, false) == 0 && static_cast<uint64_t>(st.st_dev) == e.device &&
        static_cast<uint64_t>(st.st_ino) == e.inode) {
      return *n;
    }
  }
  return {};
}

// Gives every file of a journal its original name back, through temporary names and without
// replacing anything that took one of those names since.
cli::Status undoJournal(cli::Ctx& ctx, const std::string& path, bool json) {
  auto entries = ReadJournal(ctx.files(), path);
  if (!entries) return cli::Fail(cli::PathErr(entries.error()));
  std::vector<RenameJob> jobs;
  std::vector<size_t> index;
  bool problem = false;
  int64_t home = 0;
  for (size_t i = 0; i < entries->size(); ++i) {
    const JournalEntry& e = (*entries)[i];
    std::string now = findNow(ctx.files(), e);
    if (now.empty()) {
      ctx.Warnf("%s: its file is under none of the names the journal knows; left as it is",
                e.original.c_str());
      problem = true;
      continue;
    }
    if (now == e.original) {
      ++home;
      continue;
    }
    RenameJob job;
    job.original = job.current = now;
    job.target = e.original;
    job.newName = cli::BaseName(e.original);
    ctx.files().Stat(now, &job.info, false);
    jobs.push_back(std::move(job));
    index.push_back(i);
  }
  // A name taken since by a file outside the journal keeps that file.
  std::set<FileId> ours;
  for (const auto& j : jobs) ours.insert({j.info.st_dev, j.info.st_ino});
  std::vector<RenameJob> free;
  std::vector<size_t> freeIndex;
  for (size_t k = 0; k < jobs.size(); ++k) {
    struct stat st;
    if (ctx.files().Stat(jobs[k].target, &st, false) == 0 && ours.count({st.st_dev, st.st_ino}) == 0) {
      ctx.Warnf("%s exists now, so %s keeps its name", jobs[k].target.c_str(), jobs[k].current.c_str());
      problem = true;
      continue;
    }
    free.push_back(std::move(jobs[k]));
    freeIndex.push_back(index[k]);
  }
  JobStatuses statuses;
  cli::Status st;
  if (free.empty()) {
    if (!problem && !json)
      ctx.Done("Nothing to undo: %s already under the original name.", Plural(home, "file", "files").c_str());
  } else {
    auto journal = Journal::Append(ctx.files(), path);
    if (!journal) return cli::Fail(journal.error());
    ApplyOptions options;
    options.journal = &*journal;
    options.journalIndex = freeIndex;
    options.show = !json;
    options.undo = true;
    st = ApplyPlan(ctx, free, options, &statuses);
  }
  if (json) {
    if (auto j = printJSON(ctx, free, statuses, home, path); !j) return j;
  }
  if (!st) return st;
  if (problem) return cli::Fail(cli::Error::Reported());
  return {};
}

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
                        bool apply, bool json, const std::string& journalFlag) {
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
      JobStatuses statuses;
      std::string journal;
      auto st = applyWithJournal(ctx, plan->jobs, journalFlag, json, &statuses, &journal);
      if (json && !journal.empty()) {
        if (auto j = printJSON(ctx, plan->jobs, statuses, plan->unchanged, journal); !j) return j;
      }
      if (!st) return st;
    } else if (json) {
      if (auto j = printJSON(ctx, plan->jobs, {}, plan->unchanged, ""); !j) return j;
    } else {
      printDryRun(ctx, *plan);
    }
  } else if (json) {
    if (auto j = printJSON(ctx, {}, {}, plan->unchanged, ""); !j) return j;
  } else if (plan->unchanged > 0) {
    ctx.Done("Nothing to rename: %s already named right.", Plural(plan->unchanged, "file", "files").c_str());
  }
  if (argFailed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

namespace {

// How a run is undone, which the help gives after the pattern tokens.
constexpr char kUndoHelp[] =
    "\n"
    "Undoing:\n"
    "  --apply first writes a journal of every rename (.brindle-rename-<time>.journal beside the\n"
    "  files, or the --journal path) and names it at the end. Ctrl+C stops between two renames.\n"
    "  brindle rename --undo JOURNAL gives every file its original name back, also after a run\n"
    "  that was stopped or killed, and never replaces a file that took one of those names since.\n";
// The pattern tokens, then how a run is undone: one text, put together when compiled.
constexpr auto kRenameHelp = [] {
  std::array<char, sizeof kPatternTokensHelp - 1 + sizeof kUndoHelp> text{};
  std::copy_n(kPatternTokensHelp, sizeof kPatternTokensHelp - 1, text.begin());
  std::copy_n(kUndoHelp, sizeof kUndoHelp, text.begin() + (sizeof kPatternTokensHelp - 1));
  return text;
}();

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
    .details = std::string_view(kRenameHelp.data(), kRenameHelp.size() - 1),
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* pattern = f.String("pattern", "", "`pattern` such as trip-{n:3}{ext}");
      std::string* find = f.String("find", "", "`text` in the current name to replace");
      std::string* replace = f.String("replace", "", "`text` to put in its place");
      bool* lower = f.Bool("lower", "lower-case the new names");
      int64_t* start = f.Int("start", 1, "number the first new name `N`");
      std::string* journal =
          f.String("journal", "", "write the `journal` of --apply there (default: beside the files)",
                   cli::FlagRole::kApply);
      std::string* undo =
          f.String("undo", "", "give the files of the `journal` of an earlier --apply their names back",
                   cli::FlagRole::kApply);
      bool* apply = f.Bool("apply", "do the renames (without it, only show them)", cli::FlagRole::kApply);
      bool* json = f.JSON();
      cli::Flags* flags = &f;
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (flags->Given("undo")) {
          if (undo->empty()) return cli::Usagef("--undo needs the journal of the run to undo");
          if (flags->Given("pattern") || flags->Given("find") || flags->Given("replace") ||
              flags->Given("lower") || flags->Given("start") || flags->Given("apply") ||
              flags->Given("journal") || !args.empty()) {
            return cli::Usagef("--undo takes only the journal (and --json)");
          }
          return undoJournal(ctx, *undo, *json);
        }
        if (flags->Given("journal") && !*apply) return cli::Usagef("--journal goes with --apply");
        if (flags->Given("journal") && journal->empty()) return cli::Usagef("--journal is empty");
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
        return renameFiles(ctx, args, naming, *apply, *json, *journal);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs},
};

}  // namespace brindle::files
