#include "files/commands.h"

namespace brindle::files {

std::vector<cli::Command> FileCommands() {
  std::vector<cli::Command> list;
  return list;
}

}  // namespace brindle::files
