#include "text/dedupe.h"

#include <deque>
#include <functional>
#include <unordered_set>

#include "cli/format.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "text/commands.h"

namespace brindle::text {

namespace {

// True when lowering could change s (an upper-case ASCII letter or any non-ASCII byte).
bool mayLower(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return true;
  }
  return false;
}

// Takes the next line, with its line feed if it has one, off the front of text.
std::string_view nextLine(std::string_view& text) {
  size_t nl = text.find('\n');
  size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end);
  return line;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) lines.push_back(nextLine(text));
  return lines;
}

int64_t Dedupe(std::string_view text, const DedupeOptions& opts,
               const std::function<void(std::string_view)>& emit) {
  int64_t removed = 0;
  std::unordered_set<std::string_view> seen;
  std::deque<std::string> owned;  // keys that are not slices of text
  std::string scratch;

  // Kept lines that follow one another are contiguous in text: copy them as one run.
  const char* runStart = text.data();
  const char* runEnd = text.data();
  auto flush = [&] {
    if (runEnd != runStart) emit(std::string_view(runStart, static_cast<size_t>(runEnd - runStart)));
  };

  for (std::string_view rest = text; !rest.empty();) {
    std::string_view line = nextLine(rest);
    std::string_view key = line;
    if (!key.empty() && key.back() == '\n') key.remove_suffix(1);
    if (!key.empty() && key.back() == '\r') key.remove_suffix(1);
    bool isOwned = false;
    if (opts.ignoreCase && mayLower(key)) {
      cli::ToLowerUnicodeInto(key, scratch);
      key = scratch;
      isOwned = true;
    }
    if (opts.trim) key = cli::TrimUnicodeSpace(key);

    bool keep;
    if (opts.keepEmpty && key.empty()) {
      keep = true;
    } else if (seen.count(key) != 0) {
      keep = false;
    } else {
      if (isOwned) {
        owned.emplace_back(key);
        key = owned.back();
      }
      seen.insert(key);
      keep = true;
    }

    if (keep) {
      if (line.data() != runEnd) {
        flush();
        runStart = line.data();
      }
      runEnd = line.data() + line.size();
    } else {
      ++removed;
    }
  }
  flush();
  return removed;
}

DedupeResult Dedupe(std::string_view text, const DedupeOptions& opts) {
  DedupeResult res;
  res.removed = Dedupe(text, opts, [&](std::string_view run) { res.kept.append(run); });
  return res;
}

namespace {

constexpr std::string_view kExamples[] = {"brindle dedupe emails.txt", "brindle dedupe -i --trim list.txt",
                                          "sort data.csv | brindle dedupe --keep-empty"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the files to clean; or give the text itself in text"},
};

}  // namespace

constinit const cli::Command kRemoveDuplicateLines = {
    .name = "remove-duplicate-lines",
    .alias = "dedupe",
    .group = cli::Group::kTextData,
    .summary = "Remove repeated lines, keeping the first one",
    .usage = "[flags] [file...]",
    .examples = kExamples,
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      bool* ignoreCase =
          f.Bool("i,ignore-case", "treat lines differing only in upper and lower case as duplicates");
      bool* trim = f.Bool("trim", "compare lines with spaces at their ends ignored");
      bool* keepEmpty = f.Bool("keep-empty", "keep every empty line");
      return [ignoreCase, trim, keepEmpty](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        auto data = ctx.ReadAll(args);
        if (!data) return cli::Fail(data.error());
        int64_t removed = Dedupe(*data, DedupeOptions{*ignoreCase, *trim, *keepEmpty},
                                 [&](std::string_view run) { ctx.Print(run); });
        if (removed == 0) {
          ctx.Note("no duplicate lines\n");
        } else if (removed == 1) {
          ctx.Note("removed 1 duplicate line\n");
        } else {
          ctx.Note(cli::Format("removed %lld duplicate lines\n", static_cast<long long>(removed)));
        }
        return {};
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::text
