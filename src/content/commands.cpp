#include "inspect/commands.h"

namespace brindle::inspect {

std::vector<cli::Command> InspectCommands() {
  std::vector<cli::Command> list;
  list.push_back(SplitCommand());
  list.push_back(FileTypeCommand());
  return list;
}

}  // namespace brindle::inspect
