// json-formatter: re-indents, minifies or key-sorts JSON documents without changing a key, a
// number or a string, one document per input.
#include <string>
#include <vector>

#include "cli/run.h"
#include "data/commands.h"
#include "data/json.h"

namespace brindle::data {

namespace {

cli::Status formatAll(cli::Ctx& ctx, std::vector<std::string> args, std::string_view indent, bool minify,
                      bool sortKeys) {
  if (args.empty()) args.push_back("-");
  bool failed = false;
  cli::Sink& out = ctx.Stdout();
  for (const std::string& name : args) {
    auto bytes = ctx.ReadAll({name});
    if (!bytes) {
      ctx.Warn(cli::PathErr(bytes.error()).message());
      failed = true;
      continue;
    }
    std::string text = std::move(*bytes);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    auto doc = ParseJSON(std::move(text), sortKeys);
    if (!doc) {
      if (name == "-") {
        ctx.Warn(doc.error().Error());
      } else {
        ctx.Warn(name + ": " + doc.error().Error());
      }
      failed = true;
      continue;
    }
    if (auto st = WriteJSONDocument(out, doc->root(), indent, minify); !st) return st;
    if (auto st = out.Write("\n"); !st) return st;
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
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      int64_t* indent = f.Int("i,indent", 2, "spaces per level, `N` from 0 to 16");
      f.Range(0, 16, "--indent must be between 0 and 16");
      bool* tab = f.Bool("tab", "indent with one tab per level");
      bool* minify = f.Bool("m,minify", "remove every space and line break");
      bool* sortKeys = f.Bool("s,sort-keys", "sort the keys of every object by Unicode value");
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        if (*indent < 0 || *indent > 16) return cli::Usagef("--indent must be between 0 and 16");
        std::string unit;
        if (*tab) {
          unit = "\t";
        } else {
          unit.assign(static_cast<size_t>(*indent), ' ');
        }
        return formatAll(ctx, std::move(args), unit, *minify, *sortKeys);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::data
