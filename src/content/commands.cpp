/*
 * Builds a new list with the split command first, then the file type command.
 */
#include "content/commands.h"

namespace brindle::content {

std::vector<cli::Command> ContentCommands() {
  std::vector<cli::Command> list;
  list.push_back(SplitCommand());
  list.push_back(FileTypeCommand());
  return list;
}

}  // namespace brindle::content
