#include "images/commands.h"

#include "images/strip.h"
#include "images/compress.h"

namespace brindle::images {

std::vector<cli::Command> ImageCommands() {
  std::vector<cli::Command> list;
  list.push_back(CompressCommand());
  list.push_back(RemovePhotoLocationCommand());
  return list;
}

}  // namespace brindle::images
