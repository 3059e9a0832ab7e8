// An ICC profile for pixels described by code points (ITU-T H.273: primaries and transfer, as
// HEIF's nclx colour boxes give them), so that they travel the way embedded profiles do. Not part
// of the Windows build.
#pragma once

#include <string>

namespace brindle::images {

// The chromaticities (CIE x, y) of the primaries and the white point.
struct Chromaticities {
  double red[2], green[2], blue[2], white[2];
};

// The profile for RGB pixels with those primaries and that H.273 transfer characteristic, or empty
// when they are sRGB as they stand (primaries BT.709 or unspecified, transfer sRGB, BT.709 or
// unspecified) or no profile can be made (lcms2 missing, chromaticities unusable). The BT.709
// family of transfers is read as sRGB's curve; the HDR curves (PQ, HLG) too, since no tone mapping
// is made.
std::string ProfileForCodePoints(int primaries, int transfer, const Chromaticities& xy);

}  // namespace brindle::images
