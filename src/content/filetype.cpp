#include "content/filetype.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "cli/descriptor_read.h"
#include "cli/fd.h"
#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/json_out.h"
#include "cli/paths.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "cli/terminal_text.h"
#include "content/commands.h"
#include "files/walk.h"

namespace brindle::content {

namespace {

// Closes a file descriptor on every way out.
// What a ZIP archive named with one of these extensions should hold.
std::string_view zipContent(std::string_view ext) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"docx", "Word content"},        {"xlsx", "Excel content"},       {"pptx", "PowerPoint content"},
      {"odt", "OpenDocument content"}, {"ods", "OpenDocument content"}, {"odp", "OpenDocument content"},
      {"epub", "EPUB content"},
  };
  for (const auto& [e, words] : table) {
    if (e == ext) return words;
  }
  return {};
}

// The names that read better in lower case inside a sentence.
std::string proseName(const std::string& name) {
  if (name == "Plain text" || name == "PostScript") return cli::ToLowerUnicode(name);
  return name;
}

struct Collected {
  std::vector<std::string> paths;
  bool failed = false;
};

Collected collectFiles(cli::Ctx& ctx, const std::vector<std::string>& args, bool recursive) {
  Collected c;
  for (const std::string& arg : args) {
    struct stat st;
    if (ctx.files().Stat(arg, &st, true) != 0) {
      ctx.WarnPath(ctx.files().PathError("stat", arg, errno));
      c.failed = true;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      c.paths.push_back(arg);
      continue;
    }
    files::Walk(ctx.files(), arg, [&](const files::WalkEntry& e) {
      ctx.progress().Walked(static_cast<int64_t>(c.paths.size()), -1);
      if (e.err() != nullptr) {
        ctx.WarnPath(*e.err());
        c.failed = true;
        return files::WalkNext::kContinue;
      }
      switch (e.type()) {
        case files::EntryType::kFolder:
          return recursive ? files::WalkNext::kContinue : files::WalkNext::kSkip;
        case files::EntryType::kLink: {
          // Links are never followed into folders; a link to a folder is a folder to skip, not a
          // file that fails to read.
          struct stat target;
          if (ctx.files().Stat(e.path(), &target, true) == 0 && S_ISDIR(target.st_mode)) {
            return files::WalkNext::kContinue;
          }
          c.paths.push_back(e.path());
          return files::WalkNext::kContinue;
        }
        default:
          c.paths.push_back(e.path());
          return files::WalkNext::kContinue;
      }
    });
  }
  return c;
}

// The counts behind the closing line.
struct Tally {
  size_t files = 0;
  int ok = 0, mismatched = 0, unknown = 0, noExt = 0;
  void Add(const FileRow& r) {
    ++files;
    if (r.status == "ok") ++ok;
    if (r.status == "mismatch") ++mismatched;
    if (r.status == "unknown") ++unknown;
    if (r.status == "no extension") ++noExt;
  }
};

std::string summary(const Tally& t) {
  std::string s = cli::Format("%zu %s: %d ok, %d mismatched, %d unknown", t.files,
                              t.files == 1 ? "file" : "files", t.ok, t.mismatched, t.unknown);
  if (t.noExt > 0) s += cli::Format(", %d without extension", t.noExt);
  return s;
}

// One line of the table, kept until the column widths are known: the path by its place in the
// collected list, the texts shared through a pool (a run over many files meets few kinds).
struct TableRow {
  size_t path;
  const std::string* detected;
  const std::string* mime;
  const std::string* status;
  const std::string* explain;
};

class TextPool {
 public:
  const std::string* Get(const std::string& s) { return &*texts_.insert(s).first; }

 private:
  std::unordered_set<std::string> texts_;
};

void printRows(cli::Ctx& ctx, const std::vector<std::string>& paths, const std::vector<TableRow>& rows) {
  size_t pathW = 0, nameW = 0, mimeW = 0;
  std::vector<std::string> shown(paths.size());
  for (const TableRow& r : rows) {
    if (shown[r.path].empty()) shown[r.path] = cli::ShownName(paths[r.path]);
    pathW = std::max(pathW, std::min<size_t>(shown[r.path].size(), 40));
    nameW = std::max(nameW, std::min<size_t>(r.detected->size(), 28));
    mimeW = std::max(mimeW, r.mime->size());
  }
  const cli::Style& style = ctx.style();
  std::string out;
  for (const TableRow& r : rows) {
    std::string mime = cli::PadRight(r.mime->empty() ? "-" : *r.mime, mimeW);
    if (style.on) mime = style.Dim(mime);
    std::string status;
    if (*r.status == "ok") {
      status = style.on ? style.Accent("ok") : "ok";
    } else if (*r.status == "mismatch" || *r.status == "unknown") {
      // The explanation quotes the extension, which is part of the name.
      const std::string explain = cli::SafeMessage(*r.explain);
      status = *r.status + ": " + (style.on ? style.Dim(explain) : explain);
    } else {
      status = *r.status;
    }
    out += cli::PadRight(shown[r.path], pathW);
    out += "  ";
    out += cli::PadRight(*r.detected, nameW);
    out += "  ";
    out += mime;
    out += "  ";
    out += status;
    out += '\n';
    if (out.size() >= (1 << 16)) {
      ctx.Print(out);
      out.clear();
    }
  }
  ctx.Print(out);
}

// One row as an element of the top-level JSON array: the same text the whole array would have.
std::string rowJSON(const FileRow& r) {
  cli::JValue exts = cli::JValue::Array();
  for (const std::string& e : r.expected) exts.Push(e);
  cli::JValue obj = cli::JValue::Object();
  obj.Set("path", r.path)
      .Set("detected", r.detected)
      .Set("mime", r.mime)
      .Set("extension", r.extension)
      .Set("status", r.status)
      .Set("expected_extensions", std::move(exts));
  std::string text = cli::EncodeJSON(obj, true);
  text.pop_back();  // the final newline
  std::string out = "\n  ";
  for (char ch : text) {
    out += ch;
    if (ch == '\n') out += "  ";  // strings hold no raw line feeds: these are all layout
  }
  return out;
}

// Checks each file in turn and hands its row to use(index, row); files that cannot be read are
// warned about. Stops early when the output is gone: checking more files helps nobody. True when
// some file could not be checked.
template <class Use>
bool checkEach(cli::Ctx& ctx, const std::vector<std::string>& paths, Tally& tally, Use use) {
  bool failed = false;
  const int64_t total = static_cast<int64_t>(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    ctx.progress().Item(static_cast<int64_t>(i) + 1, total, paths[i]);
    auto row = CheckFile(ctx.files(), paths[i]);
    if (!row) {
      ctx.Warnf("%s", row.error().message().c_str());
      failed = true;
      continue;
    }
    use(i, *row);
    tally.Add(*row);
    if (!ctx.OutStatus()) break;
  }
  return failed;
}

// JSON goes out row by row as each file is checked, so a long run holds no rows.
bool streamJSON(cli::Ctx& ctx, const std::vector<std::string>& paths, Tally& tally) {
  bool failed = checkEach(ctx, paths, tally, [&](size_t, const FileRow& row) {
    ctx.Print(tally.files == 0 ? "[" + rowJSON(row) : "," + rowJSON(row));
  });
  ctx.Print(tally.files == 0 ? "[]\n" : "\n]\n");
  ctx.Note(summary(tally) + "\n");
  return failed;
}

// The table keeps only what its column widths need until every file is checked.
bool printTable(cli::Ctx& ctx, const std::vector<std::string>& paths, Tally& tally) {
  TextPool pool;
  std::vector<TableRow> rows;
  rows.reserve(paths.size());
  bool failed = checkEach(ctx, paths, tally, [&](size_t i, const FileRow& row) {
    rows.push_back(
        TableRow{i, pool.Get(row.detected), pool.Get(row.mime), pool.Get(row.status), pool.Get(row.explain)});
  });
  printRows(ctx, paths, rows);
  ctx.Println(summary(tally));
  return failed;
}

cli::Status checkFileTypes(cli::Ctx& ctx, const std::vector<std::string>& args, bool recursive, bool strict,
                           bool json) {
  if (args.empty()) return cli::Usagef("give a file or a folder to check");
  Collected c = collectFiles(ctx, args, recursive);
  if (c.paths.empty()) {
    if (c.failed) return cli::Fail(cli::Error::Reported());
    return cli::Errorf("no files found in the folders given");
  }
  Tally tally;
  bool failed = json ? streamJSON(ctx, c.paths, tally) : printTable(ctx, c.paths, tally);
  if (!ctx.OutStatus()) return cli::Fail(ctx.OutStatus().error());
  if (c.failed || failed) return cli::Fail(cli::Error::Reported());
  if (strict && tally.mismatched > 0) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

void FileRow::SetKind(const std::string& ext, const Kind& kind) {
  extension = ext;
  detected = kind.name;
  mime = kind.mime;
  expected = kind.exts;
  explain.clear();
  if (kind.name.empty()) {
    detected = "Unknown";
    status = "unknown";
    explain = kind.explain;
  } else if (!ext.empty()) {
    if (std::find(expected.begin(), expected.end(), ext) != expected.end()) {
      status = "ok";
    } else {
      status = "mismatch";
      explain = MismatchText(kind, ext);
    }
  } else {
    status = "no extension";
  }
}

std::string FileExtension(std::string_view path) {
  while (path.size() > 1 && cli::IsPathSeparator(path.back())) path.remove_suffix(1);
  size_t slash = cli::LastPathSeparator(path);
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return cli::ToLowerUnicode(base.substr(dot + 1));
}

std::string WithArticle(const std::string& name) {
  if (name.empty() || cli::ToLowerUnicode(name) == name) return name;
  char c = name[0];
  if (c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U') return "an " + name;
  return "a " + name;
}

std::string MismatchText(const Kind& kind, const std::string& ext) {
  if (kind.name == "ZIP archive") {
    std::string_view words = zipContent(ext);
    if (!words.empty()) {
      return "named ." + ext + " but is a ZIP archive without " + std::string(words);
    }
  }
  return "named ." + ext + " but is " + WithArticle(proseName(kind.name));
}

cli::Result<FileRow> CheckFile(cli::FileSystem& fs, const std::string& path) {
  // A named pipe met in a folder cannot hang the run.
  int fd = cli::OpenExpectingFile(fs, path);
  if (fd < 0) return cli::Fail(cli::PathErr(fs.PathError("open", path, errno)));
  cli::Fd closer(fd);
  struct stat st;
  if (fs.Fstat(fd, &st) != 0) return cli::Fail(cli::PathErr(fs.PathError("stat", path, errno)));
  int64_t size = st.st_size;
  size_t n = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 0), kHeadSize));
  std::string head(n, '\0');
  // A file that shrank leaves the rest of the head zero.
  if (cli::ReadFullAt(fd, head.data(), n, 0) < 0)
    return cli::Fail(cli::PathErr(fs.PathError("read", path, errno)));
  FdReaderAt file(fd);
  Kind kind = Detect(file, size, head);
  FileRow row;
  row.path = path;
  row.SetKind(FileExtension(path), kind);
  return row;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle filetype photo.jpg", "brindle filetype *.* --strict",
                                          "brindle filetype ~/Downloads -r"};
// The JSON form, for hosts that offer typed results: one record per file checked.
constexpr std::string_view kResultSchema =
    R"({"type":"array","items":{"type":"object",)"
    R"("properties":{"path":{"type":"string"},"detected":{"type":"string"},"mime":{"type":"string"},)"
    R"("extension":{"type":"string"},"status":{"type":"string"},)"
    R"("expected_extensions":{"type":"array","items":{"type":"string"}}},)"
    R"("required":["path","detected","status"]}})";
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "paths",
     .kind = cli::ArgKind::kPath,
     .multi = true,
     .required = true,
     .desc = "the files and folders to check"},
};

}  // namespace

constinit const cli::Command kFileTypeChecker = {
    .name = "file-type-checker",
    .alias = "filetype",
    .group = cli::Group::kFiles,
    .summary = "Check what each file really is, from its content",
    .usage = "[flags] <file|folder>...",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& flags) -> cli::RunFunc {
      bool* recursive = flags.Bool("r,recursive", "look inside subfolders too", cli::FlagRole::kRecursive);
      bool* strict =
          flags.Bool("strict", "exit with 1 when a name does not match the content", cli::FlagRole::kStrict);
      bool* json = flags.JSON();
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        return checkFileTypes(ctx, args, *recursive, *strict, *json);
      };
    },
    .tool = {.readOnly = true,
             .idempotent = true,
             .args = kToolArgs,
             .result = {.schema = kResultSchema, .member = "files"}},
    .strictFailure = "a name does not match the content",
};

}  // namespace brindle::content
