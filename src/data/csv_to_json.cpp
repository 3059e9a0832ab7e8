// csv-to-json: turns a CSV table into an array of objects (or NDJSON), keyed by the header row;
// several files become one object with an array for each file.
#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/input_stream.h"
#include "cli/json_out.h"
#include "cli/run.h"
#include "data/commands.h"
#include "data/csv.h"

namespace brindle::data {

namespace {

// One input's table: decoded on its own (its own byte-order mark or UTF-16), its own "sep=" line
// and separator, its own header row.
cli::Result<CsvTable> readTable(cli::Ctx& ctx, const std::string& name, const std::string& given,
                                bool types) {
  auto bytes = ctx.ReadAll({name});
  if (!bytes) return cli::Fail(bytes.error());
  auto decoded = CsvText(std::move(*bytes));
  if (!decoded) return cli::Fail(decoded.error());
  std::string text = std::move(*decoded);
  char fromLine = TakeSepLine(text);
  if (BlankText(text)) return cli::Errorf("no data");
  std::string sep = given;
  if (sep.empty()) sep = fromLine ? std::string(1, fromLine) : std::string(1, DetectDelimiter(text));
  CsvRecords records = ReadCSV(std::move(text), sep);
  if (records.size() == 0) return cli::Errorf("no data");
  return BuildRows(std::move(records), types);
}

// One input: its array (or its NDJSON lines), exactly as before. Several: an object with one
// member per input, keyed by the name as given ("-" for standard input), whose value is that
// input's array; with --ndjson every input's lines one after the other, each with its own
// file's column names. An input that fails is reported and left out.
cli::Status convert(cli::Ctx& ctx, const std::vector<std::string>& args, const std::string& sep, bool types,
                    bool ndjson) {
  cli::Sink& out = ctx.Stdout();
  if (args.size() <= 1) {
    auto table = readTable(ctx, args.empty() ? "-" : args[0], sep, types);
    if (!table) return cli::Fail(table.error());
    if (auto st = WriteCSVDocument(out, *table, ndjson); !st) return st;
    return out.Flush();
  }
  // A missing input stops the command before anything is written.
  if (auto st = cli::CheckInputs(ctx.files(), args); !st) return st;
  bool failed = false, opened = false;
  for (const std::string& name : args) {
    auto table = readTable(ctx, name, sep, types);
    if (!table) {
      std::string why = cli::PathErr(table.error()).message();
      // Read errors name the file already.
      if (why.rfind(name + ": ", 0) != 0) why = name + ": " + why;
      ctx.Warn(why);
      failed = true;
      continue;
    }
    if (ndjson) {
      if (auto st = WriteCSVDocument(out, *table, true); !st) return st;
    } else {
      std::string key = opened ? ",\n  " : "{\n  ";
      cli::AppendJSONString(key, name, cli::JSONText::kUTF8Text);
      key += ": ";
      opened = true;
      if (auto st = out.Write(key); !st) return st;
      if (auto st = WriteCSVArray(out, *table, false, "  ", false); !st) return st;
    }
    if (auto st = out.Flush(); !st) return st;
  }
  if (opened) {
    if (auto st = out.Write("\n}\n"); !st) return st;
  }
  if (auto st = out.Flush(); !st) return st;
  if (failed) return cli::Fail(cli::Error::Reported());
  return {};
}

}  // namespace

namespace {

constexpr std::string_view kExamples[] = {"brindle csv-to-json contacts.csv --types",
                                          "brindle csv2json prices.csv --delimiter ';' --ndjson",
                                          "pbpaste | brindle csv2json --delimiter tab"};
constexpr cli::ToolArgument kToolArgs[] = {
    {.name = "files",
     .kind = cli::ArgKind::kFile,
     .multi = true,
     .required = true,
     .desc = "the CSV files to convert; or give the text itself in text"},
};

}  // namespace

constinit const cli::Command kCsvToJson = {
    .name = "csv-to-json",
    .alias = "csv2json",
    .group = cli::Group::kTextData,
    .summary = "Turn a CSV table into JSON, with numbers and booleans as real values",
    .usage = "[flags] [file...]",
    .examples = kExamples,
    .details =
        "Several files: one JSON object with a member for each file, named as given (\"-\" for\n"
        "standard input), whose value is that file's array; every file has its own header row.\n"
        "With --ndjson, the lines of every file one after the other.\n",
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* delimiter =
          f.String("d,delimiter", "", "field separator `char`: , ; | or tab, detected when missing");
      bool* types = f.Bool("t,types", "write numbers, true/false and null as JSON values");
      bool* ndjson =
          f.Bool("n,ndjson",
                 "one compact object per line instead of one array (several files: their lines one "
                 "after the other)");
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        std::string sep;
        if (!delimiter->empty()) {
          auto parsed = ParseDelimiter(*delimiter);
          if (!parsed) return cli::Fail(parsed.error());
          sep = std::move(*parsed);
        }
        return convert(ctx, args, sep, *types, *ndjson);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::data
