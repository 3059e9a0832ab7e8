// json-formatter: re-indents, minifies or key-sorts JSON documents without changing a key, a
// number or a string, one document per input or, with --lines, one per line.
#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/input_stream.h"
#include "cli/run.h"
#include "data/commands.h"
#include "data/json.h"

namespace brindle::data {

namespace {

struct Layout {
  std::string indent;
  bool minify = false;
  bool sortKeys = false;
};

// "name: " before a message about a named input; nothing for standard input.
std::string namePrefix(const std::string& name) { return name == "-" ? "" : name + ": "; }

// Writes one parsed document and its line feed, or explains why it cannot be indented. A refusal
// is put in *refusal and is no write error.
cli::Status writeDocument(cli::Sink& out, const JsonNode& root, const Layout& layout, std::string* refusal) {
  if (!layout.minify && !layout.indent.empty()) {
    size_t depth = NestingDepth(root);
    if (depth * layout.indent.size() > kMaxIndentWidth) {
      *refusal = cli::Format(
          "the JSON is nested %zu levels deep, too deep to indent (more than %zu bytes of indentation "
          "on a line); use --minify",
          depth, kMaxIndentWidth);
      return {};
    }
  }
  if (auto st = WriteJSONDocument(out, root, layout.indent, layout.minify); !st) return st;
  return out.Write("\n");
}

bool blankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// One document per line (JSON Lines), read a block at a time, so that a log of any length takes
// the memory of its longest line. Blank lines are skipped; a faulty line is reported with its
// number and the next line is read. Returns a read or write error; faults set *failed.
cli::Status formatLines(cli::Ctx& ctx, cli::Input& in, const Layout& layout, bool* failed) {
  cli::Sink& out = ctx.Stdout();
  const std::string prefix = namePrefix(in.name());
  int64_t number = 0;
  auto one = [&](std::string_view line) -> cli::Status {
    ++number;
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (blankLine(line)) return {};
    auto doc = ParseJSON(std::string(line), layout.sortKeys);
    if (!doc) {
      ctx.Warn(prefix + RenumberJsonError(doc.error(), line, number).Error());
      *failed = true;
      return {};
    }
    std::string refusal;
    if (auto st = writeDocument(out, doc->root(), layout, &refusal); !st) return st;
    if (!refusal.empty()) {
      ctx.Warn(prefix + cli::Format("line %lld: ", static_cast<long long>(number)) + refusal);
      *failed = true;
    }
    return {};
  };
  std::string carry;  // the start of a line that continues in the next block
  auto st = cli::ForEachBlock(in, [&](std::string_view block) -> cli::Status {
    while (!block.empty()) {
      size_t nl = block.find('\n');
      if (nl == std::string_view::npos) {
        carry.append(block);
        return {};
      }
      cli::Status done;
      if (carry.empty()) {
        done = one(block.substr(0, nl));
      } else {
        carry.append(block.substr(0, nl));
        done = one(carry);
        carry.clear();
      }
      if (!done) return done;
      block.remove_prefix(nl + 1);
    }
    return {};
  });
  if (!st) return st;
  if (!carry.empty()) return one(carry);
  return {};
}

// The whole input as one document.
cli::Status formatWhole(cli::Ctx& ctx, const std::string& name, const Layout& layout, bool* failed) {
  auto bytes = ctx.ReadAll({name});
  if (!bytes) {
    ctx.Warn(cli::PathErr(bytes.error()).message());
    *failed = true;
    return {};
  }
  std::string text = std::move(*bytes);
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  auto doc = ParseJSON(std::move(text), layout.sortKeys);
  if (!doc) {
    ctx.Warn(namePrefix(name) + doc.error().Error());
    *failed = true;
    return {};
  }
  std::string refusal;
  if (auto st = writeDocument(ctx.Stdout(), doc->root(), layout, &refusal); !st) return st;
  if (!refusal.empty()) {
    ctx.Warn(namePrefix(name) + refusal);
    *failed = true;
  }
  return {};
}

cli::Status formatAll(cli::Ctx& ctx, std::vector<std::string> args, const Layout& layout, bool lines) {
  if (args.empty()) args.push_back("-");
  bool failed = false;
  cli::Sink& out = ctx.Stdout();
  for (const std::string& name : args) {
    if (lines) {
      auto in = cli::Input::Open(ctx, name);
      if (!in) {
        ctx.Warn(cli::PathErr(in.error()).message());
        failed = true;
        continue;
      }
      if (auto st = formatLines(ctx, **in, layout, &failed); !st) {
        // A sink keeps its first write error: when it still takes bytes, the input failed.
        if (!out.Flush()) return st;
        ctx.Warn(cli::PathErr(st.error()).message());
        failed = true;
        continue;
      }
    } else if (auto st = formatWhole(ctx, name, layout, &failed); !st) {
      return st;
    }
    if (auto st = out.Flush(); !st) return st;
  }
  if (auto st = out.Flush(); !st) return st;
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle json-formatter data.json",
                                          "brindle json --sort-keys --indent 4 api.json",
                                          "cat package.json | brindle json --minify"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the JSON files to format; or give the text itself in text"},
};

}  // namespace

constinit const cli::Command kJsonFormatter = {
    .name = "json-formatter",
    .alias = "json",
    .group = cli::Group::kTextData,
    .summary = "Format, minify or sort JSON without changing a key or a number",
    .usage = "[flags] [file...]",
    .examples = kExamples,
    .details =
        "With --lines (JSON Lines, one document per line) every line is read and written on its\n"
        "own, blank lines are skipped and a broken line is reported with its number. A document\n"
        "nested so deep that one line would carry more than 8192 bytes of indentation is not\n"
        "indented: use --minify.\n",
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* indent = f.Int("i,indent", 2, "spaces per level, `N` from 0 to 16");
      f.Range(0, 16, "--indent must be between 0 and 16");
      bool* tab = f.Bool("tab", "indent with one tab per level");
      bool* minify = f.Bool("m,minify", "remove every space and line break");
      bool* sortKeys = f.Bool("s,sort-keys", "sort the keys of every object by Unicode value");
      bool* lines = f.Bool("l,lines", "read JSON Lines: one document per line, blank lines skipped");
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (*indent < 0 || *indent > 16) return cli::Usagef("--indent must be between 0 and 16");
        Layout layout;
        if (*tab) {
          layout.indent = "\t";
        } else {
          layout.indent.assign(static_cast<size_t>(*indent), ' ');
        }
        layout.minify = *minify;
        layout.sortKeys = *sortKeys;
        return formatAll(ctx, std::move(args), layout, *lines);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::data
