#include "gen/commands.h"

namespace brindle::gen {

std::vector<cli::Command> GenCommands() {
  std::vector<cli::Command> list;
  return list;
}

}  // namespace brindle::gen
