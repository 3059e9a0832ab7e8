#include "files/rename_apply.h"

#include <signal.h>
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

volatile sig_atomic_t gStopSignal = 0;

void noteStop(int sig) { gStopSignal = sig; }

// While alive, SIGINT, SIGTERM and SIGHUP ask the run to stop between two moves instead of
// ending the process in the middle of the plan; the earlier handlers come back at the end.
class StopOnSignal {
 public:
  StopOnSignal() {
    gStopSignal = 0;
#ifdef _WIN32
    for (size_t i = 0; i < kCount; ++i) old_[i] = ::signal(kSignals[i], noteStop);
#else
    for (size_t i = 0; i < kCount; ++i) {
      struct sigaction sa {};
      sa.sa_handler = noteStop;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(kSignals[i], &sa, &old_[i]);
    }
#endif
  }
  ~StopOnSignal() {
#ifdef _WIN32
    for (size_t i = 0; i < kCount; ++i) ::signal(kSignals[i], old_[i]);
#else
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
#endif
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  static bool stopped() { return gStopSignal != 0; }
  static const char* name() {
    switch (gStopSignal) {
      case SIGINT:
        return "SIGINT";
      case SIGTERM:
        return "SIGTERM";
      default:
        return "SIGHUP";
    }
  }

 private:
#ifdef _WIN32
  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  static constexpr size_t kCount = 2;
  void (*old_[kCount])(int) = {};
#else
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = 3;
  struct sigaction old_[kCount] = {};
#endif
};

// A plain lookup that does not follow a final link.
bool lookup(cli::FileSystem& fs, const std::string& path, struct stat* st) {
  return fs.Stat(path, st, false) == 0;
}

// A free temporary name in folder. The try number carries on from the last name handed out
// (next), so moving thousands of files aside costs one lookup each, and there is no ceiling: the
// numbers run out only after the file system has.
std::string tempName(cli::FileSystem& fs, const std::string& folder, uint64_t& next) {
  for (;; ++next) {
    std::string candidate =
        cli::JoinPath(folder, cli::Format(".brindle-rename-%d-%llu", static_cast<int>(getpid()),
                                          static_cast<unsigned long long>(next)));
    struct stat st;
    if (!lookup(fs, candidate, &st)) {
      ++next;
      return candidate;
    }
  }
}

// Where each job stands while the plan is carried out.
struct ApplyState {
  ApplyState(size_t jobs, const ApplyOptions& o)
      : movedAside(jobs, 0), failed(jobs, 0), done(jobs, 0), opts(o) {}
  std::vector<char> movedAside, failed, done;
  int64_t renamed = 0;
  const ApplyOptions& opts;
  size_t journalIndex(size_t i) const { return opts.journalIndex.empty() ? i : opts.journalIndex[i]; }
  // False when the journal cannot take the record: the move is then not made, since an undo
  // would not know the name.
  bool aside(size_t i, const std::string& tmp) const {
    return opts.journal == nullptr || opts.journal->Aside(journalIndex(i), tmp);
  }
  // The file of job i is back where this run found it, at path.
  void back(size_t i, const std::string& path) const {
    if (!opts.journal) return;
    // An undo found it under a later name, which the journal records like a temporary one.
    if (opts.undo) {
      opts.journal->Aside(journalIndex(i), path);
    } else {
      opts.journal->Back(journalIndex(i));
    }
  }
  // The file of job i has the name it was to take: its final name, or for an undo its original.
  void finished(size_t i) const {
    if (!opts.journal) return;
    if (opts.undo) {
      opts.journal->Back(journalIndex(i));
    } else {
      opts.journal->Done(journalIndex(i));
    }
  }
};

// Puts a file that was moved aside back under its original name; false, after saying so when
// report is set, when it has to stay under the temporary name.
bool restore(cli::Ctx& ctx, RenameJob& job, size_t i, const ApplyState& p, bool report = true) {
  if (job.current == job.original) return true;
  if (ctx.files().RenameNoReplace(job.current, job.original) != 0) {
    if (report) {
      ctx.Warnf("%s could not be renamed and is now called %s", job.original.c_str(), job.current.c_str());
    }
    return false;
  }
  job.current = job.original;
  p.back(i, job.original);
  return true;
}

// Phase 1: every target held by a file of the plan is freed by moving that file aside.
void moveAsideHeldTargets(cli::Ctx& ctx, std::vector<RenameJob>& jobs, ApplyState& p) {
  std::unordered_map<FileId, size_t, FileIdHash> byId;
  for (size_t i = 0; i < jobs.size(); ++i) byId.try_emplace({jobs[i].info.st_dev, jobs[i].info.st_ino}, i);
  uint64_t nextTemp = 0;
  for (size_t i = 0; i < jobs.size() && !StopOnSignal::stopped(); ++i) {
    struct stat st;
    if (!lookup(ctx.files(), jobs[i].target, &st)) continue;
    auto it = byId.find({st.st_dev, st.st_ino});
    if (it == byId.end()) continue;
    size_t j = it->second;
    if (p.movedAside[j] || p.failed[j]) continue;
    std::string tmp;
    struct stat taken;
    if (j < p.opts.temporaries.size() && !lookup(ctx.files(), p.opts.temporaries[j], &taken)) {
      tmp = p.opts.temporaries[j];
    } else {
      tmp = tempName(ctx.files(), cli::DirName(jobs[j].current), nextTemp);
    }
    // Recorded before the move: a run killed in between leaves a journal that knows both names.
    if (!p.aside(j, tmp)) {
      ctx.Warnf(
          "%s",
          cli::PathErr(ctx.files().PathError("write", p.opts.journal->path(), errno)).message().c_str());
      p.failed[j] = 1;
      continue;
    }
    if (ctx.files().RenameNoReplace(jobs[j].current, tmp) != 0) {
      ctx.WarnPath(cli::Error::Link("rename", jobs[j].current, tmp, errno));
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
  for (size_t i = 0; i < jobs.size() && !StopOnSignal::stopped(); ++i) {
    if (p.failed[i]) continue;
    auto& job = jobs[i];
    ctx.progress().Item(static_cast<int64_t>(i) + 1, static_cast<int64_t>(jobs.size()), lines[i].from);
    struct stat st;
    if (lookup(ctx.files(), job.target, &st)) {
      ctx.Warnf("%s exists; %s was not renamed", job.target.c_str(), lines[i].from.c_str());
      restore(ctx, job, i, p);
      p.failed[i] = 1;
      continue;
    }
    if (ctx.files().RenameNoReplace(job.current, job.target) != 0) {
      ctx.WarnPath(cli::Error::Link("rename", job.current, job.target, errno));
      restore(ctx, job, i, p);
      p.failed[i] = 1;
      continue;
    }
    job.current = job.target;
    p.finished(i);
    p.done[i] = 1;
    if (p.opts.show) PrintPlanLine(ctx, lines[i], fromWidth);
    ctx.EndItem();
    ++p.renamed;
  }
}

// After a stop: every file still waiting under a temporary name goes back to its own name where
// that name is free. Returns how many must wait (their names were taken by files renamed before
// the stop); the journal knows them all, so they are counted rather than listed.
size_t putBackWaiting(cli::Ctx& ctx, std::vector<RenameJob>& jobs, ApplyState& p) {
  size_t waiting = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!p.done[i] && !p.failed[i] && p.movedAside[i] &&
        !restore(ctx, jobs[i], i, p, p.opts.journal == nullptr)) {
      ++waiting;
    }
  }
  return waiting;
}

}  // namespace

cli::Status ApplyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs, const ApplyOptions& options,
                      JobStatuses* statuses) {
  if (jobs.empty()) return {};
  size_t fromWidth = 0;
  auto lines = PlanLines(jobs, &fromWidth);
  ApplyState p(jobs.size(), options);
  bool stopped = false;
  const char* signal = "";
  size_t waiting = 0;
  {
    StopOnSignal stop;
    moveAsideHeldTargets(ctx, jobs, p);
    renameIntoPlace(ctx, jobs, lines, fromWidth, p);
    stopped = StopOnSignal::stopped();
    if (stopped) {
      signal = StopOnSignal::name();
      ctx.EndProgress();
      waiting = putBackWaiting(ctx, jobs, p);
    }
  }
  if (statuses) {
    statuses->clear();
    for (size_t i = 0; i < jobs.size(); ++i) {
      statuses->push_back(p.done[i] ? "renamed" : p.failed[i] ? "failed" : "not renamed");
    }
  }
  if (stopped) {
    const std::string journal = options.journal ? options.journal->path() : std::string();
    std::string wait;
    if (waiting > 0 && !journal.empty()) {
      wait = cli::Format("; %s wait under temporary names",
                         Plural(static_cast<int64_t>(waiting), "file", "files").c_str());
    }
    if (options.undo) {
      ctx.Warnf("stopped by %s after putting back %lld of %zu files%s; to finish: brindle rename --undo %s",
                signal, static_cast<long long>(p.renamed), jobs.size(), wait.c_str(), journal.c_str());
    } else if (!journal.empty()) {
      ctx.Warnf("stopped by %s after %lld of %zu renames%s; to undo them: brindle rename --undo %s", signal,
                static_cast<long long>(p.renamed), jobs.size(), wait.c_str(), journal.c_str());
    } else {
      ctx.Warnf("stopped by %s after %lld of %zu renames", signal, static_cast<long long>(p.renamed),
                jobs.size());
    }
    return cli::Fail(cli::Error::Reported());
  }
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
  if (options.show) {
    if (options.undo) {
      ctx.Done("Put back %s under the original name.", Plural(p.renamed, "file", "files").c_str());
    } else {
      ctx.Done("Renamed %s.", Plural(p.renamed, "file", "files").c_str());
    }
  }
  return {};
}

}  // namespace brindle::files
