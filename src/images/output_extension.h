// The extensions of the image commands' outputs: the one kept from the input, and the refusal of
// an -o name that promises another format.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.h"
#include "cli/output_naming.h"
#include "images/picture_format.h"

namespace brindle::images {

// ".jpg" of "dir/photo.jpg"; empty when the last element has no dot.
std::string FileExt(std::string_view path);
// The output extension for a "jpeg" or "png" output made from input, keeping the input's own
// spelling (lower-cased) when it already names that format.
std::string KeepExt(std::string_view input, PictureFormat format);

// Refuses an -o file name whose extension names another picture format than the one written
// (format "jpeg", "png", "gif" or "pdf"): "%s would hold a %s picture; give it the extension %s"
// ("a PDF" for "pdf").
// A folder, a name without extension or with one no picture format uses passes.
cli::Status CheckOutName(const cli::Output& output, PictureFormat format);

}  // namespace brindle::images
