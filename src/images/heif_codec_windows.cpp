// HEIC, HEIF and AVIF in the Windows program: libheif is not part of that build, so these
// pictures are recognised and refused with the reason.
#include "cli/format.h"
#include "images/codecs.h"

namespace brindle::images {

std::string HEIFUnavailable(PictureFormat format) {
  return cli::Format("reading %s is not available in the Windows program (it is built without libheif)",
                     ShownFormat(format).c_str());
}

std::optional<Header> ProbeHEIF(std::string_view, PictureFormat) { return std::nullopt; }

cli::Result<ProfiledRaster> DecodeHEIF(std::string_view) { return cli::Errorf("heif: not available"); }

}  // namespace brindle::images
