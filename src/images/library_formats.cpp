// The signatures of the formats read through run-time libraries: HEIF brands and JPEG XL.
#include <algorithm>
#include <iterator>
#include <vector>

#include "cli/coding.h"
#include "images/codecs.h"

namespace brindle::images {
namespace {

struct BrandFormat {
  const char* brand;
  PictureFormat format;
};

// Checked in this order, whatever order the file lists its brands in: a file with the major brand
// mif1 that also lists heic is HEIC, and one that lists avif among HEVC brands is AVIF.
constexpr BrandFormat kBrands[] = {
    {"avif", PictureFormat::kAVIF}, {"avis", PictureFormat::kAVIF}, {"heic", PictureFormat::kHEIC},
    {"heix", PictureFormat::kHEIC}, {"hevc", PictureFormat::kHEIC}, {"hevm", PictureFormat::kHEIC},
    {"heis", PictureFormat::kHEIC}, {"hevs", PictureFormat::kHEIC}, {"mif1", PictureFormat::kHEIF},
    {"msf1", PictureFormat::kHEIF},
};

}  // namespace

std::optional<PictureFormat> HEIFFormatOf(std::string_view data) {
  if (data.size() < 12 || data.substr(4, 4) != "ftyp") return std::nullopt;
  // The major brand, then the compatible brands after the minor version, within the box.
  std::vector<std::string_view> brands{data.substr(8, 4)};
  uint64_t box = cli::DecodeBE32(data, 0);
  size_t end = static_cast<size_t>(std::min<uint64_t>(box, data.size()));
  for (size_t at = 16; box > 15 && at + 4 <= end; at += 4) brands.push_back(data.substr(at, 4));
  for (const BrandFormat& b : kBrands) {
    if (std::find(brands.begin(), brands.end(), b.brand) != brands.end()) return b.format;
  }
  return std::nullopt;
}

bool IsJXL(std::string_view data) {
  static constexpr char kContainer[] = "\x00\x00\x00\x0cJXL \x0d\x0a\x87\x0a";
  return data.substr(0, 2) == "\xff\x0a" || data.substr(0, 12) == std::string_view(kContainer, 12);
}

}  // namespace brindle::images
