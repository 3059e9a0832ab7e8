#include "files/du.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "cli/file_system.h"
#include "cli/flags.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/run_control.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "files/commands.h"
#include "files/counts.h"
#include "files/file_id.h"
#include "files/walk.h"

namespace brindle::files {

namespace {

constexpr size_t kMaxNameWidth = 60;
constexpr int kBarWidth = 24;

struct SizeRow {
  std::string name;
  int64_t bytes = 0;
};

// The name column fits the longest name, counted in code points, up to kMaxNameWidth: names of 12
// and 75 give a column of 60, padding one and cutting the other.
void printSizeRows(cli::Ctx& ctx, const std::vector<SizeRow>& rows, int64_t total) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, cli::RuneCount(r.name));
  width = std::min(width, kMaxNameWidth);
  for (const auto& r : rows) {
    ctx.Printf("%s  %s  %8s  %4s\n", FitName(r.name, width).c_str(), SizeBar(r.bytes, total).c_str(),
               cli::FormatSize(r.bytes).c_str(), SharePercent(r.bytes, total).c_str());
  }
}

// The folder to walk: the argument, or where it leads when it is itself a link; cleaned.
cli::Result<std::string> walkRoot(cli::FileSystem& fs, const std::string& arg) {
  struct stat st;
  if (fs.Stat(arg, &st, true) != 0) return fs.PathFail("stat", arg);
  if (!S_ISDIR(st.st_mode)) return cli::Errorf("%s is not a folder", arg.c_str());
  std::string root = arg;
  struct stat lst;
  if (fs.Stat(arg, &lst, false) == 0 && S_ISLNK(lst.st_mode)) {
    std::string real;
    if (fs.RealPath(arg, &real) == 0) root = std::move(real);
  }
  return cli::CleanPath(root);
}

void printText(cli::Ctx& ctx, const SizeReport& report, bool withFiles) {
  std::vector<SizeRow> rows;
  rows.push_back(SizeRow{"(this folder)", report.totalBytes});
  for (const auto& f : report.largestFolders) rows.push_back(SizeRow{cli::ShownName(f.path), f.bytes});
  printSizeRows(ctx, rows, report.totalBytes);
  if (withFiles) {
    ctx.Printf("\n%s\n", ctx.style().Dim("Biggest files").c_str());
    std::vector<SizeRow> fileRows;
    for (const auto& f : report.largestFiles) fileRows.push_back(SizeRow{cli::ShownName(f.path), f.bytes});
    printSizeRows(ctx, fileRows, report.totalBytes);
  }
  ctx.Printf("\n%s in %s, %s\n", Plural(report.files, "file", "files").c_str(),
             Plural(report.folders, "folder", "folders").c_str(), cli::FormatSize(report.totalBytes).c_str());
}

cli::JValue reportJSON(const SizeReport& report) {
  cli::JValue fl = cli::JValue::Array();
  for (const auto& f : report.largestFolders) {
    cli::JValue o = cli::JValue::Object();
    o.Set("path", f.path);
    o.Set("bytes", static_cast<long long>(f.bytes));
    o.Set("files", static_cast<long long>(f.files));
    fl.Push(std::move(o));
  }
  cli::JValue result = cli::JValue::Object();
  result.Set("path", report.path);
  result.Set("total_bytes", static_cast<long long>(report.totalBytes));
  result.Set("files", static_cast<long long>(report.files));
  result.Set("folders", static_cast<long long>(report.folders));
  result.Set("largest_folders", std::move(fl));
  // The key is left out both when files were not asked for and when none were found;
  // largest_folders is present even when empty.
  if (!report.largestFiles.empty()) {
    cli::JValue files = cli::JValue::Array();
    for (const auto& f : report.largestFiles) {
      cli::JValue o = cli::JValue::Object();
      o.Set("path", f.path);
      o.Set("bytes", static_cast<long long>(f.bytes));
      files.Push(std::move(o));
    }
    result.Set("largest_files", std::move(files));
  }
  return result;
}

// Fills in the folder count and the largest folders (the root left out), and puts the largest
// files in order: largest first, equal sizes by path.
void rankLargest(SizeReport& report, const std::vector<FolderTotal>& folders, int64_t n) {
  report.folders = static_cast<int64_t>(folders.size());
  auto& list = report.largestFolders;
  // folders[0] is the root, so folders must never be empty here; MeasureFolder creates it with one
  // element.
  list.assign(folders.begin() + 1, folders.end());
  std::sort(list.begin(), list.end(), [](const FolderTotal& a, const FolderTotal& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.path < b.path;
  });
  if (list.size() > static_cast<uint64_t>(n)) list.resize(static_cast<size_t>(n));
  std::sort(report.largestFiles.begin(), report.largestFiles.end(), [](const FileHit& a, const FileHit& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.path < b.path;
  });
}

cli::Status analyzeFolder(cli::Ctx& ctx, const std::vector<std::string>& args, int64_t n, bool withFiles,
                          bool json) {
  if (n < 1) return cli::Usagef("-n must be at least 1");
  if (args.size() > 1) return cli::Usagef("name one folder, not %zu", args.size());
  auto report = MeasureFolder(ctx, args.empty() ? "." : args[0], n, withFiles);
  if (!report) return cli::Fail(report.error());
  if (json) return ctx.JSON(reportJSON(*report));
  printText(ctx, *report, withFiles);
  return {};
}

}  // namespace

cli::Result<SizeReport> MeasureFolder(cli::Ctx& ctx, const std::string& arg, int64_t n, bool withFiles) {
  auto root = walkRoot(ctx.files(), arg);
  if (!root) return cli::Fail(root.error());

  // folders[0] is the root; chain[i] is the index of the open folder at depth i.
  std::vector<FolderTotal> folders(1);
  std::vector<size_t> chain{0};
  SizeReport report;
  report.path = arg;
  // Files with more than one name, by identity: a hard-linked file takes its space once, under
  // the first of its names the walk reaches, as du counts it.
  std::unordered_set<FileId, FileIdHash> linked;

  Walk(ctx.files(), *root, [&](const WalkEntry& e) {
    if (e.err() != nullptr) {
      ctx.WarnPath(*e.err());
      return WalkNext::kContinue;
    }
    size_t depth = static_cast<size_t>(e.depth());
    if (e.type() == EntryType::kFolder) {
      chain.resize(depth);
      chain.push_back(folders.size());
      folders.push_back(FolderTotal{std::string(e.rel()), 0, 0});
      return WalkNext::kContinue;
    }
    if (e.type() != EntryType::kFile) return WalkNext::kContinue;
    auto info = e.Info();
    if (!info) {
      ctx.WarnPath(info.error());
      return WalkNext::kContinue;
    }
    if (!S_ISREG(info->st_mode)) return WalkNext::kContinue;
    if (info->st_nlink > 1 &&
        !linked.insert(FileId{static_cast<uint64_t>(info->st_dev), static_cast<uint64_t>(info->st_ino)})
             .second) {
      return WalkNext::kContinue;
    }
    int64_t size = info->st_size;
    ++report.files;
    report.totalBytes += size;
    ctx.progress().Walked(report.files, report.totalBytes);
    // Credit the file to its own folder and every folder above it, up to the root.
    chain.resize(depth);
    for (size_t idx : chain) {
      folders[idx].bytes += size;
      folders[idx].files += 1;
    }
    if (withFiles) PushTop(report.largestFiles, e.rel(), size, n);
    return WalkNext::kContinue;
  });

  // A walk that was asked to stop measured only part of the tree: no result, rather than a wrong one.
  if (ctx.StopRequested()) return cli::Fail(cli::Stopped());
  rankLargest(report, folders, n);
  return report;
}

void PushTop(std::vector<FileHit>& list, std::string_view path, int64_t bytes, int64_t n) {
  auto pos =
      std::partition_point(list.begin(), list.end(), [&](const FileHit& h) { return h.bytes >= bytes; });
  // With n of 3 and sizes 90, 50, 50, a new 50 would land at position 3 and is refused, while a 60
  // goes in at position 1 and pushes out the last 50.
  if (n <= 0 || pos - list.begin() >= n) return;
  list.insert(pos, FileHit{std::string(path), bytes});
  if (list.size() > static_cast<uint64_t>(n)) list.resize(static_cast<size_t>(n));
}

std::string FitName(std::string_view name, size_t width) {
  std::vector<size_t> starts;  // byte offset of every code point
  for (size_t i = 0; i < name.size();) {
    starts.push_back(i);
    size_t len;
    cli::DecodeRune(name, i, &len);
    i += len;
  }
  if (starts.size() <= width) return cli::PadRight(name, width);
  if (width <= 1) return std::string(name.substr(width == 0 ? name.size() : starts.back()));
  // The end of the name is kept: photos/2024 at width 6 becomes the ellipsis and /2024.
  return "\u2026" + std::string(name.substr(starts[starts.size() - (width - 1)]));
}

std::string SizeBar(int64_t bytes, int64_t total) {
  if (bytes <= 0 || total <= 0) return std::string(kBarWidth, ' ');
  // For 30 of 100 bytes x is 7.2: seven full cells, round(0.2 * 8) = 2 eighths in the next cell,
  // then 16 spaces to fill the 24.
  double x = static_cast<double>(bytes) / static_cast<double>(total) * kBarWidth;
  int full = static_cast<int>(std::floor(x));
  int eighths = static_cast<int>(std::round((x - full) * 8));
  // A remainder of 0.95 rounds to 8 eighths, which is a whole cell and is carried into full.
  if (eighths == 8) {
    ++full;
    eighths = 0;
  }
  std::string bar;
  int cells = 0;
  for (; cells < std::min(full, kBarWidth); ++cells) bar += "\u2588";
  if (eighths >= 1 && eighths <= 7 && full < kBarWidth) {
    // The partial blocks run backwards in Unicode, from U+2589 for seven eighths to U+258F for one
    // eighth, hence the subtraction.
    cli::AppendRune(bar, static_cast<char32_t>(0x2590 - eighths));
    ++cells;
  }
  bar.append(static_cast<size_t>(std::max(0, kBarWidth - cells)), ' ');
  return bar;
}

std::string SharePercent(int64_t bytes, int64_t total) {
  if (bytes <= 0 || total <= 0) return "0%";
  double p = static_cast<double>(bytes) / static_cast<double>(total) * 100;
  // A share above zero but below one percent shows as <1%, so it cannot be mistaken for nothing;
  // 99.6 rounds up to 100%.
  if (p < 1) return "<1%";
  return cli::Format("%lld%%", static_cast<long long>(std::round(p)));
}

namespace {

constexpr std::string_view kExamples[] = {"brindle du ~/Downloads -n 10 --files", "brindle du . --json",
                                          "brindle du /var/log -n 5"};
// The JSON form, for hosts that offer typed results.
constexpr std::string_view kResultSchema =
    R"({"type":"object","properties":{"path":{"type":"string"},)"
    R"("total_bytes":{"type":"integer"},"files":{"type":"integer"},"folders":{"type":"integer"},)"
    R"("largest_folders":{"type":"array","items":{"type":"object","properties":{"path":{"type":"string"},)"
    R"("bytes":{"type":"integer"},"files":{"type":"integer"}}}},)"
    R"("largest_files":{"type":"array","items":{"type":"object","properties":{"path":{"type":"string"},)"
    R"("bytes":{"type":"integer"}}}}},"required":["path","total_bytes","files","folders","largest_folders"]})";
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "folder",
     .kind = cli::ArgKind::kFolder,
     .multi = false,
     .required = true,
     .desc = "the folder to measure, inside an allowed folder"},
};

}  // namespace

constinit const cli::Command kFolderSizeAnalyzer = {
    .name = "folder-size-analyzer",
    .alias = "du",
    .group = cli::Group::kFiles,
    .summary = "Show which folders and files take the most space",
    .usage = "[flags] [folder]",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* n = f.Int("n", 15, "show this many `entries`");
      f.Range(1, std::nullopt, "-n must be at least 1");
      bool* files = f.Bool("files", "also list the biggest files");
      bool* json = f.JSON();
      return [=](cli::Ctx& ctx, std::vector<std::string> args) {
        return analyzeFolder(ctx, args, *n, *files, *json);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .result = {.schema = kResultSchema}},
};

}  // namespace brindle::files
