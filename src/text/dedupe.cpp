#include "text/dedupe.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "cli/format.h"
#include "cli/input_stream.h"
#include "cli/run.h"
#include "cli/strings.h"
#include "text/commands.h"

namespace brindle::text {

namespace {

// True when lowering could change s (an upper-case ASCII letter or any non-ASCII byte).
bool mayLower(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Any non-ASCII byte counts, even in text already in lower case; that costs a needless
    // lowering but never misses one.
    if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return true;
  }
  return false;
}

// Takes the next line, with its line feed if it has one, off the front of text.
std::string_view nextLine(std::string_view& text) {
  size_t nl = text.find('\n');
  // Non-empty text gives up at least one byte, so loops that run until it is empty end.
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

std::string_view LineDeduper::remember(std::string_view key) {
  // Keys live in blocks that never move, so the set's views stay valid.
  if (blocks_.empty() || blockUsed_ + key.size() > blockSize_) {
    size_t size = std::max(kKeyBlock, key.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    blockSize_ = size;
    blockUsed_ = 0;
  }
  char* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, key.data(), key.size());
  blockUsed_ += key.size();
  return std::string_view(at, key.size());
}

bool LineDeduper::keep(std::string_view line) {
  std::string_view key = line;
  if (!key.empty() && key.back() == '\n') key.remove_suffix(1);
  if (!key.empty() && key.back() == '\r') key.remove_suffix(1);
  if (opts_.ignoreCase && mayLower(key)) {
    cli::ToLowerUnicodeInto(key, scratch_);
    key = scratch_;
  }
  if (opts_.trim) key = cli::TrimUnicodeSpace(key);
  if (opts_.keepEmpty && key.empty()) return true;
  if (seen_.count(key) != 0) {
    ++removed_;
    return false;
  }
  seen_.insert(remember(key));
  return true;
}

void LineDeduper::Feed(std::string_view text, const std::function<void(std::string_view)>& emit) {
  if (!carry_.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      carry_.append(text);
      return;
    }
    carry_.append(text.substr(0, nl + 1));
    text.remove_prefix(nl + 1);
    if (keep(carry_)) emit(carry_);
    carry_.clear();
  }
  // Kept lines that follow one another are contiguous in text: hand them over as one run.
  const char* runStart = text.data();
  const char* runEnd = text.data();
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      carry_.assign(text);  // the line goes on in the next piece
      break;
    }
    std::string_view line = nextLine(text);
    if (!keep(line)) continue;
    if (line.data() != runEnd) {
      if (runEnd != runStart) emit(std::string_view(runStart, static_cast<size_t>(runEnd - runStart)));
      runStart = line.data();
    }
    runEnd = line.data() + line.size();
  }
  if (runEnd != runStart) emit(std::string_view(runStart, static_cast<size_t>(runEnd - runStart)));
}

void LineDeduper::Finish(const std::function<void(std::string_view)>& emit) {
  if (!carry_.empty() && keep(carry_)) emit(carry_);
  carry_.clear();
}

int64_t Dedupe(std::string_view text, const DedupeOptions& opts,
               const std::function<void(std::string_view)>& emit) {
  LineDeduper d(opts);
  d.Feed(text, emit);
  d.Finish(emit);
  return d.removed();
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
        if (auto st = cli::CheckInputs(ctx.files(), args); !st) return st;
        LineDeduper d(DedupeOptions{*ignoreCase, *trim, *keepEmpty});
        auto print = [&](std::string_view run) { ctx.Print(run); };
        auto st = cli::ForEachBlock(ctx, args, [&](std::string_view block) -> cli::Status {
          d.Feed(block, print);
          return ctx.OutStatus();
        });
        if (!st) return st;
        d.Finish(print);
        const int64_t removed = d.removed();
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
