/*
 * Builds a fresh list of three data commands on each call, in fixed order.
 */
#include "data/commands.h"

#include "data/hash.h"

namespace brindle::data {

std::vector<cli::Command> DataCommands() {
  std::vector<cli::Command> list;
  list.push_back(HashCommand());
  list.push_back(JsonFormatterCommand());
  list.push_back(CsvToJsonCommand());
  return list;
}

}  // namespace brindle::data
