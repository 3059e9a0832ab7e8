#include "data/commands.h"

namespace brindle::data {

std::vector<cli::Command> DataCommands() {
  std::vector<cli::Command> list;
  return list;
}

}  // namespace brindle::data
