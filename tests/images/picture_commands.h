// The picture commands' rows, for tests that pick one by name.
#pragma once

#include "images/commands.h"

namespace brindle::images {

inline constexpr const cli::Command* kPictureCommands[] = {&kCompressImage, &kResizeImage, &kConvertImage,
                                                           &kRemovePhotoLocation, &kImagesToPDF};

}  // namespace brindle::images
