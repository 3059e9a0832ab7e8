/*
 * Gathers the generator commands into one list, the password command ahead of the UUID one.
 */
#include "gen/commands.h"

#include "gen/password.h"
#include "gen/uuid.h"

namespace brindle::gen {

std::vector<cli::Command> GenCommands() {
  std::vector<cli::Command> list;
  list.push_back(PasswordCommand());
  list.push_back(UUIDCommand());
  return list;
}

}  // namespace brindle::gen
