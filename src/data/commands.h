// The rows of the data commands, each defined in its own file, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::data {

extern const cli::Command kJsonFormatter;  // json_formatter.cpp
extern const cli::Command kCsvToJson;      // csv_to_json.cpp
extern const cli::Command kHashGenerator;  // hash.cpp

}  // namespace brindle::data
