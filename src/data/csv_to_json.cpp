// csv-to-json: turns a CSV table into an array of objects (or NDJSON), keyed by the header row.
#include <string>
#include <vector>

#include "cli/run.h"
#include "data/commands.h"
#include "data/csv.h"

namespace brindle::data {

namespace {

cli::Status convert(cli::Ctx& ctx, const std::vector<std::string>& args, std::string sep, bool types,
                    bool ndjson) {
  // Each input is decoded on its own (its own byte-order mark or UTF-16), and a file whose last
  // line has no line end does not run into the first line of the next one.
  std::vector<std::string> names = args;
  if (names.empty()) names.push_back("-");
  std::string text;
  for (const std::string& name : names) {
    auto bytes = ctx.ReadAll({name});
    if (!bytes) return cli::Fail(bytes.error());
    auto decoded = CsvText(std::move(*bytes));
    if (!decoded) return cli::Fail(decoded.error());
    if (text.empty()) {
      text = std::move(*decoded);
      continue;
    }
    if (decoded->empty()) continue;
    if (text.back() != '\n' && text.back() != '\r') text += '\n';
    text += *decoded;
  }
  char fromLine = TakeSepLine(text);
  if (BlankText(text)) return cli::Errorf("no data");
  if (sep.empty()) sep = fromLine ? std::string(1, fromLine) : std::string(1, DetectDelimiter(text));
  CsvRecords records = ReadCSV(std::move(text), sep);
  if (records.size() == 0) return cli::Errorf("no data");
  CsvTable table = BuildRows(std::move(records), types);
  cli::Sink& out = ctx.Stdout();
  if (auto st = WriteCSVDocument(out, table, ndjson); !st) return st;
  return out.Flush();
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
    .glob = true,
    .setup = [](cli::Flags& f) -> cli::RunFunc {
      std::string* delimiter =
          f.String("d,delimiter", "", "field separator `char`: , ; | or tab, detected when missing");
      bool* types = f.Bool("t,types", "write numbers, true/false and null as JSON values");
      bool* ndjson = f.Bool("n,ndjson", "one compact object per line instead of one array");
      return [=](cli::Ctx& ctx, std::vector<std::string> args) -> cli::Status {
        std::string sep;
        if (!delimiter->empty()) {
          auto parsed = ParseDelimiter(*delimiter);
          if (!parsed) return cli::Fail(parsed.error());
          sep = std::move(*parsed);
        }
        return convert(ctx, args, std::move(sep), *types, *ndjson);
      };
    },
    .tool = {.readOnly = true, .idempotent = true, .args = kToolArgs, .takesText = true},
};

}  // namespace brindle::data
