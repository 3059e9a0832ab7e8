// The rows of the picture commands, each defined in its own file, for the command table.
#pragma once

#include "cli/command.h"

namespace brindle::images {

extern const cli::Command kCompressImage;        // compress.cpp
extern const cli::Command kResizeImage;          // resize.cpp
extern const cli::Command kConvertImage;         // convert.cpp
extern const cli::Command kRemovePhotoLocation;  // strip.cpp
extern const cli::Command kImagesToPDF;          // pdf.cpp

}  // namespace brindle::images
