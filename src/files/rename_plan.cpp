#include "files/rename_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/paths.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "files/counts.h"
#include "files/file_id.h"
#include "files/natural_order.h"
#include "files/rename_pattern.h"

namespace brindle::files {

namespace {

// A plain lookup that does not follow a final link.
bool lookup(cli::FileSystem& fs, const std::string& path, struct stat* st) {
  return fs.Stat(path, st, false) == 0;
}

// Scans left to right and never rescans inserted text: "aaa" with "aa" replaced by "b" gives "ba".
// find must not be empty, as an empty match would leave pos where it is.
std::string replaceAll(std::string_view s, std::string_view find, std::string_view repl) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(find, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(repl);
    pos = hit + find.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

cli::Result<Plan> PlanRenames(cli::Ctx& ctx, const std::vector<std::string>& paths,
                              const NamingSettings& naming) {
  Plan plan;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    struct stat st;
    if (!lookup(ctx.files(), path, &st)) {
      ctx.WarnPath(ctx.files().PathError("lstat", path, errno));
      return cli::Fail(cli::Error::Reported());
    }
    std::string base = cli::BaseName(path);
    std::string result;
    if (naming.patternMode) {
      NameTimes times{st.st_mtime, {}};
      if (S_ISREG(st.st_mode)) times.taken = [&ctx, &path] { return images::PhotoTaken(ctx.files(), path); };
      auto r = ApplyPattern(naming.pattern, base, naming.start + static_cast<int64_t>(i), times);
      if (!r) return cli::Fail(r.error());
      result = std::move(*r);
    } else {
      result = replaceAll(base, naming.find, naming.replace);
    }
    if (naming.lower) result = cli::ToLowerUnicode(result);
    if (result == base) {
      ++plan.unchanged;
      continue;
    }
    RenameJob job;
    job.original = path;
    job.current = path;
    job.target = cli::JoinPath(cli::DirName(path), result);
    job.newName = std::move(result);
    job.info = st;
    plan.jobs.push_back(std::move(job));
  }
  return plan;
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "is " + std::string(name);
  if (name.find_first_of("/\\") != std::string_view::npos) return "contains a / or \\";
  for (size_t i = 0; i < name.size();) {
    size_t len;
    char32_t r = cli::DecodeRune(name, i, &len);
    // Tested before the control range, which would also match 0.
    if (r == 0) return "contains a NUL";
    if (r < 0x20 || r == 0x7F) return "contains a control character";
    i += len;
  }
  return "";
}

bool CheckPlan(cli::Ctx& ctx, const std::vector<RenameJob>& jobs) {
  std::unordered_set<FileId, FileIdHash> inPlan;
  for (const auto& j : jobs) inPlan.insert({j.info.st_dev, j.info.st_ino});
  std::unordered_map<std::string, size_t> targets;
  bool ok = true;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto& job = jobs[i];
    std::string base = cli::BaseName(job.original);
    std::string problem = NameProblem(job.newName);
    if (!problem.empty()) {
      ctx.Warnf("%s: the new name %s %s", base.c_str(), cli::Quote(job.newName).c_str(), problem.c_str());
      ok = false;
      continue;
    }
    auto [it, fresh] = targets.try_emplace(cli::CleanPath(job.target), i);
    if (!fresh) {
      ctx.Warnf("%s and %s would both become %s", cli::BaseName(jobs[it->second].original).c_str(),
                base.c_str(), job.newName.c_str());
      ok = false;
    }
    struct stat st;
    if (lookup(ctx.files(), job.target, &st) && !inPlan.count({st.st_dev, st.st_ino})) {
      ctx.Warnf("%s already exists, so %s cannot take that name", job.target.c_str(), base.c_str());
      ok = false;
    }
  }
  return ok;
}

std::vector<PlanLine> PlanLines(const std::vector<RenameJob>& jobs, size_t* fromWidth) {
  bool oneFolder = true;
  for (const auto& j : jobs) {
    if (cli::DirName(j.original) != cli::DirName(jobs.front().original)) oneFolder = false;
  }
  std::vector<PlanLine> lines;
  *fromWidth = 0;
  for (const auto& j : jobs) {
    PlanLine l = oneFolder ? PlanLine{cli::BaseName(j.original), cli::BaseName(j.target)}
                           : PlanLine{j.original, j.target};
    l.from = cli::ShownName(l.from);
    l.to = cli::ShownName(l.to);
    *fromWidth = std::max(*fromWidth, cli::RuneCount(l.from));
    lines.push_back(std::move(l));
  }
  return lines;
}

void PrintPlanLine(cli::Ctx& ctx, const PlanLine& line, size_t fromWidth) {
  ctx.Printf("%s %s %s\n", PadRight(line.from, fromWidth).c_str(), ctx.style().Dim("\u2192").c_str(),
             line.to.c_str());
}

}  // namespace brindle::files
