/*
 * Builds a one-entry command list, made by calling the QR code command's factory.
 */
#include "qr/commands.h"

#include "qr/qr_command.h"

namespace brindle::qr {

std::vector<cli::Command> QRCommands() {
  std::vector<cli::Command> list;
  list.push_back(QRCodeCommand());
  return list;
}

}  // namespace brindle::qr
