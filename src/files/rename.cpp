#include "files/rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "cli/file_system.h"
#include "cli/flags.h"
#include "cli/output.h"
#include "cli/text.h"
#include "files/commands.h"
#include "files/text.h"

namespace brindle::files {

std::function<void(const std::string&)> gBeforeRenameHook;

namespace {

bool isDigitRune(char32_t r) { return r >= '0' && r <= '9'; }

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

// Unicode lower case, rune by rune; bytes that are not valid UTF-8 stay as they are, so a name
// the file system accepts is never changed beyond its letters.
std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = cli::DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) {
      out += s[i];
    } else {
      cli::AppendRune(out, lowerRune(r));
    }
    i += len;
  }
  return out;
}

struct IdHash {
  size_t operator()(const std::pair<dev_t, ino_t>& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.first) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.second));
  }
};

// A plain lookup that does not follow a final link.
bool lookup(const std::string& path, struct stat* st) { return cli::Files().Stat(path, st, false) == 0; }

// Moves from onto to, refusing to replace anything that appeared at to since it was looked up.
// Falls back to a plain rename where the file system cannot refuse by itself.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (lookup(to, &st)) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    if (i >= a.size()) return j < b.size();
    if (j >= b.size()) return false;
    size_t la, lb;
    char32_t ra = cli::DecodeRune(a, i, &la);
    char32_t rb = cli::DecodeRune(b, j, &lb);
    if (isDigitRune(ra) && isDigitRune(rb)) {
      size_t ea = i, eb = j;
      while (ea < a.size() && isDigitRune(static_cast<unsigned char>(a[ea]))) ++ea;
      while (eb < b.size() && isDigitRune(static_cast<unsigned char>(b[eb]))) ++eb;
      std::string_view da = a.substr(i, ea - i), db = b.substr(j, eb - j);
      while (!da.empty() && da[0] == '0') da.remove_prefix(1);
      while (!db.empty() && db[0] == '0') db.remove_prefix(1);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ea;
      j = eb;
      continue;
    }
    char32_t ca = lowerRune(ra), cb = lowerRune(rb);
    if (ca != cb) return ca < cb;
    if (ra != rb) return ra < rb;
    i += la;
    j += lb;
  }
}

void SortNatural(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    if (NaturalLess(a, b)) return true;
    if (NaturalLess(b, a)) return false;
    return a < b;
  });
}

std::vector<std::string> RenameInputs(cli::Ctx& ctx, const std::vector<std::string>& args, bool* failed) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto take = [&](std::string path) {
    if (seen.insert(cli::CleanPath(path)).second) out.push_back(std::move(path));
  };
  *failed = false;
  for (const auto& arg : args) {
    if (arg != "-" && cli::HasWildcard(arg)) {
      auto matches = cli::Glob(arg);
      if (!matches) {
        ctx.Warnf("%s is not a pattern that can be matched", arg.c_str());
        *failed = true;
        continue;
      }
      if (matches->empty()) {
        ctx.Warnf("nothing matches %s", arg.c_str());
        *failed = true;
        continue;
      }
      SortNatural(*matches);
      for (auto& m : *matches) take(std::move(m));
      continue;
    }
    struct stat st;
    if (!lookup(arg, &st)) {
      ctx.Warnf("%s", cli::PathErr(cli::Error::Path("lstat", arg, errno)).message().c_str());
      *failed = true;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int fd = cli::Files().Open(arg, O_DIRECTORY);
      DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
      if (dir == nullptr) {
        int e = errno;
        if (fd >= 0) close(fd);
        ctx.Warnf("%s", cli::PathErr(cli::Error::Path("open", arg, e)).message().c_str());
        *failed = true;
        continue;
      }
      std::vector<std::string> files;
      bool listErr = false;
      int listErrno = 0;
      for (;;) {
        errno = 0;
        struct dirent* d = readdir(dir);
        if (d == nullptr) {
          if (errno != 0) {
            listErr = true;
            listErrno = errno;
          }
          break;
        }
        std::string_view n = d->d_name;
        if (n == "." || n == "..") continue;
        bool regular = d->d_type == DT_REG;
        if (d->d_type == DT_UNKNOWN) {
          struct stat est;
          regular = fstatat(dirfd(dir), d->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(est.st_mode);
        }
        if (regular) files.push_back(cli::JoinPath(arg, n));
      }
      closedir(dir);
      if (listErr) {
        ctx.Warnf("%s", cli::PathErr(cli::Error::Path("readdir", arg, listErrno)).message().c_str());
        *failed = true;
        continue;
      }
      SortNatural(files);
      for (auto& f : files) take(std::move(f));
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      ctx.Warnf("%s is not a regular file", arg.c_str());
      *failed = true;
      continue;
    }
    take(arg);
  }
  return out;
}

namespace {

// The width of a counter token: a decimal whole number (an optional sign, then digits) from 1 to 64.
bool counterWidth(std::string_view w, size_t* width) {
  bool negative = false;
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
    negative = w[0] == '-';
    w.remove_prefix(1);
  }
  if (w.empty()) return false;
  uint64_t v = 0;
  for (char ch : w) {
    if (ch < '0' || ch > '9') return false;
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(ch - '0'), 1000);
  }
  if (negative || v < 1 || v > 64) return false;
  *width = static_cast<size_t>(v);
  return true;
}

}  // namespace

const char* const kPatternTokensHelp =
    "Pattern tokens:\n"
    "  {name}       the current name without its extension\n"
    "  {ext}        the extension with its dot (.jpg); empty when there is none\n"
    "  {n}          the file's number, counting from --start\n"
    "  {n:3}        the number padded with zeros to 3 digits (any width from 1 to 64)\n"
    "  {date}       the modification date, YYYY-MM-DD\n"
    "  {taken}      the date a photo was taken (EXIF), YYYY-MM-DD; else the modification date\n"
    "  {time}       the time a photo was taken (EXIF), HH-MM-SS; else the modification time\n"
    "  {{ and }}    a literal { or }\n";

cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      time_t mtime) {
  return ApplyPattern(pattern, base, n, NameTimes{mtime, {}});
}

cli::Result<std::string> ApplyPattern(std::string_view pattern, std::string_view base, int64_t n,
                                      const NameTimes& times) {
  // The photo date is read at most once, and only when a token needs it.
  std::optional<std::optional<images::TakenTime>> taken;
  auto when = [&]() -> images::TakenTime {
    if (!taken) taken = times.taken ? times.taken() : std::nullopt;
    if (*taken) return **taken;
    struct tm tm {};
    localtime_r(&times.mtime, &tm);
    return images::TakenTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  };
  time_t mtime = times.mtime;
  size_t dot = base.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
  std::string_view stem = base.substr(0, base.size() - ext.size());
  std::string out;
  size_t width = 0;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    if (c == '}') {
      out += '}';
      i += (i + 1 < pattern.size() && pattern[i + 1] == '}') ? 2 : 1;
      continue;
    }
    if (c != '{') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    size_t close = pattern.find('}', i + 1);
    if (close == std::string_view::npos) return cli::Usagef("the pattern has a { with no } after it");
    std::string token(pattern.substr(i + 1, close - i - 1));
    i = close + 1;
    if (token == "name") {
      out += stem;
    } else if (token == "ext") {
      out += ext;
    } else if (token == "date") {
      struct tm tm {};
      localtime_r(&mtime, &tm);
      out += cli::Format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    } else if (token == "taken") {
      images::TakenTime t = when();
      out += cli::Format("%04d-%02d-%02d", t.year, t.month, t.day);
    } else if (token == "time") {
      images::TakenTime t = when();
      out += cli::Format("%02d-%02d-%02d", t.hour, t.minute, t.second);
    } else if (token == "n") {
      out += std::to_string(n);
    } else if (token.rfind("n:", 0) == 0) {
      if (!counterWidth(std::string_view(token).substr(2), &width)) {
        return cli::Usagef("{%s} is not a counter width; write {n:3}", token.c_str());
      }
      uint64_t mag = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
      std::string digits = std::to_string(mag);
      if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
      if (n < 0) out += '-';
      out += digits;
    } else {
      return cli::Usagef("the pattern has an unknown token {%s}; use {name}, {ext}, {n}, {n:3}, {date}, {taken}, {time}, {{ or }}",
                         token.c_str());
    }
  }
  return out;
}

namespace {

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
    if (!lookup(path, &st)) {
      ctx.Warnf("%s", cli::PathErr(cli::Error::Path("lstat", path, errno)).message().c_str());
      return cli::Fail(cli::Error::Reported());
    }
    std::string base = cli::BaseName(path);
    std::string result;
    if (naming.patternMode) {
      NameTimes times{st.st_mtime, {}};
      if (S_ISREG(st.st_mode)) times.taken = [&path] { return images::PhotoTaken(path); };
      auto r = ApplyPattern(naming.pattern, base, naming.start + static_cast<int64_t>(i), times);
      if (!r) return cli::Fail(r.error());
      result = std::move(*r);
    } else {
      result = replaceAll(base, naming.find, naming.replace);
    }
    if (naming.lower) result = lowerText(result);
    if (result == base) {
      ++plan.unchanged;
      continue;
    }
    RenameJob job;
    job.orig = path;
    job.old = path;
    job.newPath = cli::JoinPath(cli::DirName(path), result);
    job.name = std::move(result);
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
    if (r == 0) return "contains a NUL";
    if (r < 0x20 || r == 0x7F) return "contains a control character";
    i += len;
  }
  return "";
}

bool CheckPlan(cli::Ctx& ctx, const std::vector<RenameJob>& jobs) {
  std::unordered_set<std::pair<dev_t, ino_t>, IdHash> inPlan;
  for (const auto& j : jobs) inPlan.insert({j.info.st_dev, j.info.st_ino});
  std::unordered_map<std::string, size_t> targets;
  bool ok = true;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto& job = jobs[i];
    std::string base = cli::BaseName(job.orig);
    std::string problem = NameProblem(job.name);
    if (!problem.empty()) {
      ctx.Warnf("%s: the new name %s %s", base.c_str(), cli::Quote(job.name).c_str(), problem.c_str());
      ok = false;
      continue;
    }
    auto [it, fresh] = targets.try_emplace(cli::CleanPath(job.newPath), i);
    if (!fresh) {
      ctx.Warnf("%s and %s would both become %s", cli::BaseName(jobs[it->second].orig).c_str(),
                base.c_str(), job.name.c_str());
      ok = false;
    }
    struct stat st;
    if (lookup(job.newPath, &st) && !inPlan.count({st.st_dev, st.st_ino})) {
      ctx.Warnf("%s already exists, so %s cannot take that name", job.newPath.c_str(), base.c_str());
      ok = false;
    }
  }
  return ok;
}

namespace {

struct Row {
  std::string old, neu;
};

std::vector<Row> planRows(const std::vector<RenameJob>& jobs, size_t* width) {
  bool oneFolder = true;
  for (const auto& j : jobs) {
    if (cli::DirName(j.orig) != cli::DirName(jobs.front().orig)) oneFolder = false;
  }
  std::vector<Row> rows;
  *width = 0;
  for (const auto& j : jobs) {
    Row r = oneFolder ? Row{cli::BaseName(j.orig), cli::BaseName(j.newPath)} : Row{j.orig, j.newPath};
    *width = std::max(*width, cli::RuneCount(r.old));
    rows.push_back(std::move(r));
  }
  return rows;
}

void printRow(cli::Ctx& ctx, const std::string& old, const std::string& neu, size_t width) {
  ctx.Printf("%s %s %s\n", PadRight(old, width).c_str(), ctx.style().Dim("\u2192").c_str(), neu.c_str());
}

// A free temporary name in folder. The try number carries on from the last name handed out
// (next), so moving thousands of files aside costs one lookup each, and there is no ceiling: the
// numbers run out only after the file system has.
std::string tempName(const std::string& folder, uint64_t& next) {
  for (;; ++next) {
    std::string candidate = cli::JoinPath(
        folder, cli::Format(".brindle-rename-%d-%llu", static_cast<int>(getpid()), static_cast<unsigned long long>(next)));
    struct stat st;
    if (!lookup(candidate, &st)) {
      ++next;
      return candidate;
    }
  }
}

void restore(cli::Ctx& ctx, RenameJob& job) {
  if (job.old == job.orig) return;
  if (renameNoReplace(job.old, job.orig) != 0) {
    ctx.Warnf("%s could not be renamed and is now called %s", job.orig.c_str(), job.old.c_str());
    return;
  }
  job.old = job.orig;
}

cli::Status applyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs, const std::vector<Row>& rows,
                      size_t width) {
  std::vector<char> moved(jobs.size(), 0), failed(jobs.size(), 0);
  std::unordered_map<std::pair<dev_t, ino_t>, size_t, IdHash> byId;
  for (size_t i = 0; i < jobs.size(); ++i) byId.try_emplace({jobs[i].info.st_dev, jobs[i].info.st_ino}, i);

  // Phase 1: every target held by a file of the plan is freed by moving that file aside.
  uint64_t nextTemp = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st;
    if (!lookup(jobs[i].newPath, &st)) continue;
    auto it = byId.find({st.st_dev, st.st_ino});
    if (it == byId.end()) continue;
    size_t j = it->second;
    if (moved[j] || failed[j]) continue;
    std::string tmp = tempName(cli::DirName(jobs[j].old), nextTemp);
    if (renameNoReplace(jobs[j].old, tmp) != 0) {
      ctx.Warnf("%s", cli::PathErr(cli::Error::Link("rename", jobs[j].old, tmp, errno)).message().c_str());
      failed[j] = 1;
      continue;
    }
    jobs[j].old = tmp;
    moved[j] = 1;
  }

  // Phase 2: the renames themselves.
  int64_t renamed = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (failed[i]) continue;
    auto& job = jobs[i];
    ctx.progress().Item(static_cast<int64_t>(i) + 1, static_cast<int64_t>(jobs.size()), rows[i].old);
    struct stat st;
    if (lookup(job.newPath, &st)) {
      ctx.Warnf("%s exists; %s was not renamed", job.newPath.c_str(), rows[i].old.c_str());
      restore(ctx, job);
      failed[i] = 1;
      continue;
    }
    if (gBeforeRenameHook) gBeforeRenameHook(job.newPath);
    if (renameNoReplace(job.old, job.newPath) != 0) {
      ctx.Warnf("%s", cli::PathErr(cli::Error::Link("rename", job.old, job.newPath, errno)).message().c_str());
      restore(ctx, job);
      failed[i] = 1;
      continue;
    }
    job.old = job.newPath;
    printRow(ctx, rows[i].old, rows[i].neu, width);
    ctx.EndItem();
    ++renamed;
  }

  if (renamed < static_cast<int64_t>(jobs.size())) {
    std::string names;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (!failed[i]) continue;
      if (!names.empty()) names += ", ";
      names += rows[i].old;
    }
    ctx.Warnf("%lld of %zu renamed; still under the old name: %s", static_cast<long long>(renamed),
              jobs.size(), names.c_str());
    return cli::Fail(cli::Error::Reported());
  }
  ctx.Done("Renamed %s.", Plural(renamed, "file", "files").c_str());
  return {};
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
    size_t width = 0;
    auto rows = planRows(plan->jobs, &width);
    if (apply) {
      if (auto st = applyPlan(ctx, plan->jobs, rows, width); !st) return st;
    } else {
      for (const auto& r : rows) printRow(ctx, r.old, r.neu, width);
      if (plan->unchanged > 0) {
        ctx.Printf("%s\n",
                   ctx.style().Dim(cli::Format("%lld already named right", static_cast<long long>(plan->unchanged))).c_str());
      }
      ctx.Printf("Dry run: nothing renamed. Add --apply to rename %s.\n",
                 Plural(static_cast<int64_t>(plan->jobs.size()), "file", "files").c_str());
    }
  } else if (plan->unchanged > 0) {
    ctx.Done("Nothing to rename: %s already named right.", Plural(plan->unchanged, "file", "files").c_str());
  }
  if (argFailed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

cli::Status ApplyPlan(cli::Ctx& ctx, std::vector<RenameJob>& jobs) {
  if (jobs.empty()) return {};
  size_t width = 0;
  auto rows = planRows(jobs, &width);
  return applyPlan(ctx, jobs, rows, width);
}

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
