// The data commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::data {

std::vector<cli::Command> DataCommands();

cli::Command HashCommand();  // hash-generator (data/hash.h)
cli::Command JsonFormatterCommand();  // json-formatter (data/json_formatter.cpp)
cli::Command CsvToJsonCommand();      // csv-to-json (data/csv_to_json.cpp)

}  // namespace brindle::data
