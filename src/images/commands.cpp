#include "images/commands.h"

#include "images/compress.h"

namespace brindle::images {

std::vector<cli::Command> ImageCommands() {
  std::vector<cli::Command> list;
  list.push_back(CompressCommand());
  return list;
}

}  // namespace brindle::images
