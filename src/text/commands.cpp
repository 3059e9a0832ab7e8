#include "text/commands.h"

#include "text/b64.h"
#include "text/dedupe.h"

namespace brindle::text {

std::vector<cli::Command> TextCommands() {
  std::vector<cli::Command> list;
  list.push_back(DedupeCommand());
  list.push_back(B64Command());
  return list;
}

}  // namespace brindle::text
