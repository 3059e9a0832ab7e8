#include "images/library_picture.h"

#include "images/codecs.h"
#include "images/colour.h"

namespace brindle::images {

std::optional<PictureFormat> LibraryFormatOf(std::string_view data) {
  if (IsJXL(data)) return PictureFormat::kJXL;
  return HEIFFormatOf(data);
}

cli::Result<Picture> LoadLibraryPicture(const std::string& path, PictureFormat format, std::string bytes) {
  std::string_view data = bytes;
  bool jxl = format == PictureFormat::kJXL;
  std::string missing = jxl ? JXLUnavailable() : HEIFUnavailable(format);
  if (!missing.empty()) return cli::Errorf("%s: %s", path.c_str(), missing.c_str());
  auto head = jxl ? ProbeJXL(data) : ProbeHEIF(data, format);
  if (!head) return NotAPicture(path);
  if (auto st = CheckPictureSize(path, head->width, head->height); !st) return cli::Fail(st.error());
  auto decoded = jxl ? DecodeJXL(data) : DecodeHEIF(data);
  if (!decoded) return cli::Errorf("%s is damaged: %s", path.c_str(), decoded.error().message().c_str());
  Picture pic;
  pic.img = std::move(decoded->img);
  pic.format = format;
  pic.size = static_cast<int64_t>(bytes.size());
  // Only a profile that can describe RGB or grey pixels travels with them.
  ProfileSpace space = SpaceOf(decoded->icc);
  if (space == ProfileSpace::kRGB || space == ProfileSpace::kGrey) pic.icc = std::move(decoded->icc);
  pic.raw = std::move(bytes);
  return pic;
}

}  // namespace brindle::images
