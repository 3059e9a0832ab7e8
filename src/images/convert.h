// convert-image: re-encodes pictures as JPEG, PNG or GIF under the input's name with the new
// extension (or "-converted" when that name is taken).
#pragma once

#include "cli/command.h"

namespace brindle::images {

cli::Command ConvertCommand();

}  // namespace brindle::images
