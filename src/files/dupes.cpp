#include "files/dupes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "cli/descriptor_read.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/flags.h"
#include "cli/numbers.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/run_control.h"
#include "cli/terminal_text.h"
#include "data/digest.h"
#include "files/commands.h"
#include "files/counts.h"
#include "files/file_id.h"

namespace brindle::files {

namespace {

constexpr int64_t kPreselect = 65536;
constexpr size_t kReadBlock = 1 << 20;

struct SameContent {
  std::string hash;
  std::vector<FileEntry> files;
};

// Sets of at least two entries with equal hashes, in the order of each hash's first appearance;
// files that cannot be hashed are reported and left out.
std::vector<SameContent> splitByHash(cli::Ctx& ctx, std::vector<FileEntry>& entries, int64_t limit,
                                     HashTally& tally) {
  std::vector<SameContent> sets;
  std::unordered_map<std::string, size_t> index;
  for (auto& e : entries) {
    auto h = HashFile(ctx.files(), e.path, limit, &tally);
    if (!h) {
      ctx.WarnPath(h.error());
      continue;
    }
    auto [it, fresh] = index.try_emplace(*h, sets.size());
    if (fresh) sets.push_back(SameContent{*h, {}});
    sets[it->second].files.push_back(std::move(e));
  }
  std::vector<SameContent> out;
  for (auto& s : sets) {
    if (s.files.size() >= 2) out.push_back(std::move(s));
  }
  return out;
}

// What hashing the files of one size costs at first: only the start of big files, whose full
// hash is added to the tally when their starts agree.
int64_t firstHashBytes(int64_t size, size_t files) {
  return std::min(size, kPreselect) * static_cast<int64_t>(files);
}

std::vector<DupGroup> confirmGroup(cli::Ctx& ctx, int64_t size, std::vector<FileEntry> entries,
                                   HashTally& tally) {
  std::vector<SameContent> candidates;
  if (size > kPreselect) {
    candidates = splitByHash(ctx, entries, kPreselect, tally);
    for (auto& c : candidates) tally.total += size * static_cast<int64_t>(c.files.size());
  } else {
    candidates.push_back(SameContent{"", std::move(entries)});
  }
  std::vector<DupGroup> groups;
  for (auto& c : candidates) {
    if (c.files.size() < 2) continue;
    for (auto& s : splitByHash(ctx, c.files, 0, tally)) {
      auto kept = DropHardLinks(std::move(s.files));
      if (kept.size() < 2) continue;
      DupGroup g;
      g.size = size;
      g.hash = s.hash;
      for (auto& k : kept) g.files.push_back(std::move(k.path));
      std::sort(g.files.begin(), g.files.end());
      groups.push_back(std::move(g));
    }
  }
  return groups;
}

int64_t waste(const DupGroup& g) { return g.size * static_cast<int64_t>(g.files.size() - 1); }

// Every regular file of the walks that is large enough, kept compact until files of the same size
// are compared: a path in one shared buffer, its size and identity (about 40 bytes a file besides
// the path, so that hundreds of thousands of files take a few tens of megabytes).
class Candidates {
 public:
  void Add(std::string_view path, const FileInfo& info) {
    sorted_ = false;
    rows_.push_back(Row{paths_.size(), path.size(), info.st_size, info.st_dev, info.st_ino});
    paths_.append(path);
  }
  int64_t count() const { return static_cast<int64_t>(rows_.size()); }

  // Calls count(size, files) for each size that two or more files share, smallest first.
  template <class Count>
  void EachSharedSizeCount(Count count) {
    sortBySize();
    for (size_t i = 0; i < rows_.size();) {
      size_t end = runEnd(i);
      if (end - i >= 2) count(rows_[i].size, end - i);
      i = end;
    }
  }

  // Calls compare(size, entries) for each size that two or more files share, smallest first,
  // with the entries in walk order.
  template <class Compare>
  void EachSharedSize(Compare compare) {
    sortBySize();
    for (size_t i = 0; i < rows_.size();) {
      size_t end = runEnd(i);
      if (end - i >= 2) {
        std::vector<FileEntry> entries;
        entries.reserve(end - i);
        for (size_t k = i; k < end; ++k) {
          entries.push_back(
              FileEntry{paths_.substr(rows_[k].pathAt, rows_[k].pathLength), rows_[k].dev, rows_[k].ino});
        }
        compare(rows_[i].size, std::move(entries));
      }
      i = end;
    }
  }

 private:
  struct Row {
    size_t pathAt;
    size_t pathLength;
    int64_t size;
    uint64_t dev;
    uint64_t ino;
  };
  void sortBySize() {
    if (sorted_) return;
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.size < b.size; });
    sorted_ = true;
  }
  size_t runEnd(size_t i) const {
    size_t end = i + 1;
    while (end < rows_.size() && rows_[end].size == rows_[i].size) ++end;
    return end;
  }

  std::string paths_;
  std::vector<Row> rows_;
  bool sorted_ = false;
};

// Every regular file of at least minSize bytes in the folders, each path once. Arguments that
// are not folders are warned about and set argumentFailed; false when no argument was a folder.
bool collectCandidates(cli::Ctx& ctx, const std::vector<std::string>& folders, int64_t minSize,
                       Candidates& candidates, bool* argumentFailed) {
  bool anyFolder = false;
  // Only folders given more than once or inside each other can list a path twice.
  std::unordered_set<std::string> taken;
  const bool mayOverlap = folders.size() > 1;
  int64_t seenBytes = 0;

  for (const auto& arg : folders) {
    struct stat st;
    if (ctx.files().Stat(arg, &st, true) != 0) {
      ctx.WarnPath(ctx.files().PathError("stat", arg, errno));
      *argumentFailed = true;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      ctx.Warnf("%s is not a folder", arg.c_str());
      *argumentFailed = true;
      continue;
    }
    anyFolder = true;
    Walk(ctx.files(), arg, [&](const WalkEntry& e) {
      if (e.err() != nullptr) {
        ctx.WarnPath(*e.err());
        return WalkNext::kContinue;
      }
      if (e.type() != EntryType::kFile) return WalkNext::kContinue;
      auto info = e.Info();
      if (!info) {
        ctx.WarnPath(info.error());
        return WalkNext::kContinue;
      }
      // The entry may have been replaced since the folder was listed.
      if (!S_ISREG(info->st_mode)) return WalkNext::kContinue;
      if (info->st_size < minSize) return WalkNext::kContinue;
      if (mayOverlap && !taken.insert(cli::CleanPath(e.path())).second) {
        return WalkNext::kContinue;
      }
      candidates.Add(e.path(), *info);
      seenBytes += info->st_size;
      ctx.progress().Walked(candidates.count(), seenBytes);
      return WalkNext::kContinue;
    });
  }
  return anyFolder;
}

// The groups of equal content among the candidates, most space wasted first.
std::vector<DupGroup> groupByContent(cli::Ctx& ctx, Candidates& candidates) {
  HashTally tally{&ctx.progress()};
  candidates.EachSharedSizeCount(
      [&](int64_t size, size_t files) { tally.total += firstHashBytes(size, files); });
  ctx.progress().Task("hashing");
  std::vector<DupGroup> groups;
  candidates.EachSharedSize([&](int64_t size, std::vector<FileEntry> entries) {
    for (auto& g : confirmGroup(ctx, size, std::move(entries), tally)) groups.push_back(std::move(g));
  });
  std::sort(groups.begin(), groups.end(), [](const DupGroup& a, const DupGroup& b) {
    if (waste(a) != waste(b)) return waste(a) > waste(b);
    if (a.size != b.size) return a.size > b.size;
    return a.files.front() < b.files.front();
  });
  return groups;
}

cli::JValue reportJSON(const DuplicateReport& report) {
  cli::JValue list = cli::JValue::Array();
  for (const auto& g : report.groups) {
    cli::JValue files = cli::JValue::Array();
    for (const auto& f : g.files) files.Push(f);
    cli::JValue o = cli::JValue::Object();
    o.Set("size", static_cast<long long>(g.size));
    o.Set("hash", g.hash);
    o.Set("files", std::move(files));
    list.Push(std::move(o));
  }
  cli::JValue result = cli::JValue::Object();
  result.Set("groups", std::move(list));
  result.Set("wasted_bytes", static_cast<long long>(report.wastedBytes));
  result.Set("files_scanned", static_cast<long long>(report.filesScanned));
  return result;
}

void printText(cli::Ctx& ctx, const DuplicateReport& report) {
  if (report.groups.empty()) {
    ctx.Done("No duplicate files found in %lld files.", static_cast<long long>(report.filesScanned));
    return;
  }
  std::string each = ctx.style().Dim("each");
  for (size_t i = 0; i < report.groups.size(); ++i) {
    const auto& g = report.groups[i];
    if (i > 0) ctx.Print("\n");
    ctx.Printf("%s %s, %zu copies\n", cli::FormatSize(g.size).c_str(), each.c_str(), g.files.size());
    for (const auto& f : g.files) ctx.Printf("  %s\n", cli::ShownName(f).c_str());
  }
  ctx.Print("\n");
  ctx.Done("%s wasted by %s in %s", cli::FormatSize(report.wastedBytes).c_str(),
           Plural(report.extraCopies, "extra copy", "extra copies").c_str(),
           Plural(static_cast<int64_t>(report.groups.size()), "group", "groups").c_str());
}

cli::Status findDuplicatesIn(cli::Ctx& ctx, std::vector<std::string> args, int64_t minSize, bool json) {
  if (args.empty()) args.push_back(".");
  auto report = FindDuplicates(ctx, args, minSize);
  if (!report) return cli::Fail(report.error());
  if (json) {
    if (auto st = ctx.JSON(reportJSON(*report)); !st) return st;
  } else {
    printText(ctx, *report);
  }
  if (report->argumentFailed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

cli::Result<DuplicateReport> FindDuplicates(cli::Ctx& ctx, const std::vector<std::string>& folders,
                                            int64_t minSize) {
  DuplicateReport report;
  Candidates candidates;
  if (!collectCandidates(ctx, folders, minSize, candidates, &report.argumentFailed)) {
    return cli::Fail(cli::Error::Reported());
  }
  // A stopped walk or hashing saw only some of the files: no groups, rather than wrong ones.
  if (ctx.StopRequested()) return cli::Fail(cli::Stopped());
  report.filesScanned = candidates.count();
  report.groups = groupByContent(ctx, candidates);
  if (ctx.StopRequested()) return cli::Fail(cli::Stopped());
  for (const auto& g : report.groups) {
    report.wastedBytes += waste(g);
    report.extraCopies += static_cast<int64_t>(g.files.size() - 1);
  }
  return report;
}

cli::Result<std::string> HashFile(cli::FileSystem& fs, const std::string& path, int64_t limit,
                                  HashTally* tally) {
  int fd = fs.Open(path, 0);
  if (fd < 0) return fs.PathFail("open", path);
  cli::Fd closer(fd);

  // One read buffer serves every file of the run.
  static thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[kReadBlock]);
  data::Digest md(data::DigestKind::kSha256);
  int64_t left = limit;
  for (;;) {
    size_t want = kReadBlock;
    if (limit > 0) {
      if (left <= 0) break;
      want = std::min<size_t>(want, static_cast<size_t>(left));
    }
    if (cli::StopRequested()) return cli::Fail(cli::Stopped());
    ssize_t n = cli::ReadSome(fd, buf.get(), want);
    if (n < 0) return fs.PathFail("read", path);
    if (n == 0) break;
    md.Update(buf.get(), static_cast<size_t>(n));
    left -= n;
    if (tally != nullptr) tally->Add(n);
  }
  return data::HexDigest(md.Finish());
}

std::vector<FileEntry> DropHardLinks(std::vector<FileEntry> entries) {
  std::unordered_set<FileId, FileIdHash> seen;
  std::vector<FileEntry> kept;
  for (auto& e : entries) {
    if (seen.insert({e.dev, e.ino}).second) kept.push_back(std::move(e));
  }
  return kept;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle dupes ~/Pictures --min-size 100KB",
                                          "brindle dupes ~/Downloads ~/Desktop --json", "brindle dupes"};
// The JSON form, for hosts that offer typed results.
constexpr std::string_view kResultSchema =
    R"({"type":"object","properties":{"groups":{"type":"array",)"
    R"("items":{"type":"object","properties":{"size":{"type":"integer"},"hash":{"type":"string"},)"
    R"("files":{"type":"array","items":{"type":"string"}}},"required":["size","hash","files"]}},)"
    R"("wasted_bytes":{"type":"integer"},"files_scanned":{"type":"integer"}},)"
    R"("required":["groups","wasted_bytes","files_scanned"]})";
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "folders",
     .kind = cli::ArgKind::kFolder,
     .multi = true,
     .required = true,
     .desc = "the folders to search"},
};

}  // namespace

constinit const cli::Command kFindDuplicateFiles = {
    .name = "find-duplicate-files",
    .alias = "dupes",
    .group = cli::Group::kFiles,
    .summary = "Find the same file more than once (lists them, deletes nothing)",
    .usage = "[flags] [folder]...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* minSize =
          f.Size("min-size", "1", "ignore files smaller than `size`, like 100KB (1 KB = 1024 bytes)");
      bool* json = f.JSON();
      return [=](cli::Ctx& ctx, std::vector<std::string> args) {
        return findDuplicatesIn(ctx, std::move(args), *minSize, *json);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .result = {.schema = kResultSchema}},
};

}  // namespace brindle::files
