#include "files/rename_apply.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/paths.h"
#include "files/counts.h"
#include "files/file_id.h"

namespace brindle::files {

namespace {

// A plain lookup that does not follow a final link.
bool lookup(const std::string& path, struct stat* st) { return cli::Files().Stat(path, st, false) == 0; }

// A free temporary name in folder. The try number carries on from the last name handed out
// (next), so moving thousands of files aside costs one lookup each, and there is no ceiling: the
// numbers run out only after the file system has.
std::string tempName(const std::string& folder, uint64_t& next) {
  for (;; ++next) {
    std::string candidate =
        cli::JoinPath(folder, cli::Format(".brindle-rename-%d-%llu", static_cast<int>(getpid()),
                                          static_cast<unsigned long long>(next)));
    struct stat st;
    if (!lookup(candidate, &st)) {
      ++next;
      return candidate;
    }
  }
}

// Puts a file that was moved aside back under its original name.
void restore(cli::Ctx& ctx, RenameJob& job) {
  if (job.current == job.original) return;
  if (cli::Files().RenameNoReplace(job.current, job.original) != 0) {
    ctx.Warnf("%s could not be renamed and is now called %s", job.original.c_str(), job.current.c_str());
    return;
  }
  job.current = job.original;
}

// Where each job stands while the plan is carried out.
struct ApplyState {
  explicit ApplyState(size_t jobs) : movedAside(jobs, 0), failed(jobs, 0) {}
  std::vector<char> movedAside, failed;
  int64_t renamed = 0;
};

// Phase 1: every target held by a file of the plan is freed by moving that file aside.
void moveAsideHeldTargets(cli::Ctx& ctx, std::vector<RenameJob>& jobs, ApplyState& p) {
  std::unordered_map<FileId, size_t, FileIdHash> byId;
  for (size_t i = 0; i < jobs.size(); ++i) byId.try_emplace({jobs[i].info.st_dev, jobs[i].info.st_ino}, i);
  uint64_t nextTemp = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st;
    if (!lookup(jobs[i].target, &st)) continue;
    auto it = byId.find({st.st_dev, st.st_ino});
    if (it == byId.end()) continue;
    size_t j = it->second;
    if (p.movedAside[j] || p.failed[j]) continue;
    std::string tmp = tempName(cli::DirName(jobs[j].current), nextTemp);
    if (cli::Files().RenameNoReplace(jobs[j].current, tmp) != 0) {
      ctx.Warnf("%s",
                cli::PathErr(cli::Error::Link("rename", jobs[j].current, tmp, errno)).message().c_str());
      p.failed[j] = 1;
      continue;
    }
    jobs[j].current = tmp;
    p.movedAside[j] = 1;
  }
}

// Phase 2: the renames themselves, each shown as it is done.
void renameIntoPlace(cli::Ctx& ctx, std::vector<RenameJob>& jobs, const std::vector<PlanLine>& lines,
                     size_t fromWidth, ApplyState& p) {
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (p.failed[i]) continue;
    auto& job = jobs[i];
    ctx.progress().Item(static_cast<int64_t>(i) + 1, static_cast<int64_t>(jobs.size()), lines[i].from);
    struct stat st;
    if (lookup(job.target, &st)) {
      ctx.Warnf("%s exists; %s was not renamed", job.target.c_str(), lines[i].from.c_str());
      restore(ctx, job);
      p.failed[i] = 1;
      continue;
    }
    if (cli::Files().RenameNoReplace(job.current, job.target) != 0) {
      ctx.Warnf("%s",
                cli::PathErr(cli::Error::Link("rename", job.current, job.target, errno)).message().c_str());
      restore(ctx, job);
      p.failed[i] = 1;
      continue;
    }
    job.current = job.target;
    PrintPlanLine(ctx, lines[i], fromWidth);
    ctx.EndItem();
    ++p.renamed;
  }
}

}  // namespace

cli::Status ApplyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs) {
  if (jobs.empty()) return {};
  size_t fromWidth = 0;
  auto lines = PlanLines(jobs, &fromWidth);
  ApplyState p(jobs.size());
  moveAsideHeldTargets(ctx, jobs, p);
  renameIntoPlace(ctx, jobs, lines, fromWidth, p);
  if (p.renamed < static_cast<int64_t>(jobs.size())) {
    std::string names;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (!p.failed[i]) continue;
      if (!names.empty()) names += ", ";
      names += lines[i].from;
    }
    ctx.Warnf("%lld of %zu renamed; still under the old name: %s", static_cast<long long>(p.renamed),
              jobs.size(), names.c_str());
    return cli::Fail(cli::Error::Reported());
  }
  ctx.Done("Renamed %s.", Plural(p.renamed, "file", "files").c_str());
  return {};
}

}  // namespace brindle::files
