#include "qr/commands.h"

namespace brindle::qr {

std::vector<cli::Command> QRCommands() {
  std::vector<cli::Command> list;
  return list;
}

}  // namespace brindle::qr
