#include "text/commands.h"

namespace brindle::text {

std::vector<cli::Command> TextCommands() {
  std::vector<cli::Command> list;
  return list;
}

}  // namespace brindle::text
