#include "images/commands.h"

namespace brindle::images {

std::vector<cli::Command> ImageCommands() {
  std::vector<cli::Command> list;
  return list;
}

}  // namespace brindle::images
