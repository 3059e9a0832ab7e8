// The QR code commands this folder contributes to the command table.
#pragma once

#include <vector>

#include "cli/command.h"

namespace brindle::qr {

std::vector<cli::Command> QRCommands();

}  // namespace brindle::qr
