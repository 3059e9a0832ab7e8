// CSV reader: encodings, sep= lines, delimiter detection, lenient quotes, typed rows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/io.h"
#include "data/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = brindle::data::CsvText(std::string(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  std::string t = *text;
  // Zero means no separator was found, so the choice falls from the sep= line to detection and
  // last to a comma.
  char sep = brindle::data::TakeSepLine(t);
  if (sep == 0) sep = brindle::data::DetectDelimiter(t);
  if (sep == 0) sep = ',';
  auto records = brindle::data::ReadCSV(t, std::string(1, sep));
  // The input length also picks the options: size 6 sets both this flag and the writer's, size 7
  // neither.
  auto table = brindle::data::BuildRows(std::move(records), size % 2 == 0);
  brindle::cli::StringSink out;
  (void)brindle::data::WriteCSVDocument(out, table, size % 3 == 0);
  return 0;
}
