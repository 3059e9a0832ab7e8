/*
 * Gathers the file commands into one list: duplicates first, then folder size, then rename.
 */
#include "files/commands.h"

namespace brindle::files {

std::vector<cli::Command> FileCommands() {
  std::vector<cli::Command> list;
  list.push_back(FindDuplicatesCommand());
  list.push_back(FolderSizeCommand());
  list.push_back(BatchRenameCommand());
  return list;
}

}  // namespace brindle::files
