// JPEG XL in the Windows program: libjxl is not part of that build, so these pictures are
// recognised and refused with the reason.
#include "images/codecs.h"

namespace brindle::images {

std::string JXLUnavailable() {
  return "reading JPEG XL is not available in the Windows program (it is built without libjxl)";
}

std::optional<Header> ProbeJXL(std::string_view) { return std::nullopt; }

cli::Result<ProfiledRaster> DecodeJXL(std::string_view) { return cli::Errorf("jxl: not available"); }

}  // namespace brindle::images
