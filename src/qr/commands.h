// The row of the QR code command, defined in qr_command.cpp, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::qr {

extern const cli::Command kQRCodeGenerator;  // qr_command.cpp

}  // namespace brindle::qr
