// What a picture file states about itself beside its pixels, read from its container without
// decoding: the EXIF orientation, the colour profile, the resolution, and PNG's gamma and
// chromaticities. JPEG, PNG, WebP and TIFF carry these in different places.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "images/jpeg_segments.h"
#include "images/picture_format.h"

namespace brindle::images {

// Pixels per inch across and down; zero when the file states none.
struct Resolution {
  double x = 0;
  double y = 0;
  bool Known() const { return x > 0 && y > 0; }
};

// The resolutions a file may state and still be believed: below one pixel an inch or above a
// hundred thousand, the numbers are damage or a unit mix-up, not a scan.
inline constexpr double kMinDPI = 1;
inline constexpr double kMaxDPI = 100'000;

// The largest profile taken from a TIFF or WebP, as from a PNG (kMaxPNGProfile): real ones are at
// most a few megabytes, and a longer one is left out rather than handed to the colour library.
inline constexpr size_t kMaxStatedProfile = size_t{16} << 20;

// PNG's gAMA and cHRM, in the chunks' own units divided by 100,000.
struct PngGamma {
  double gamma = 0;               // file gamma (0.45455 for sRGB); 0 when there is no gAMA
  std::optional<double> chrm[8];  // white x, y, then red, green, blue x, y
  bool srgb = false;              // an sRGB chunk is present (it overrides both)
  bool Stated() const { return gamma > 0 && !srgb; }
};

struct Stated {
  int orientation = 0;  // 1-8, 0 when none is stated
  std::string icc;      // the embedded profile, empty when none
  Resolution res;
  PngGamma png;  // PNG only
};

// Reads the facts of a PNG (eXIf, iCCP, pHYs, gAMA, cHRM, sRGB), a WebP (EXIF and ICCP chunks),
// a TIFF (first directory: Orientation, ICCProfile, resolution tags), a JPEG (JFIF density, or
// the EXIF resolution when JFIF states none; the profile and orientation are ReadJPEG's) or a BMP
// (its pixels per metre). An EXIF block's resolution counts only where the format has no field of
// its own. Never fails: what cannot be read is left out.
Stated ReadStated(PictureFormat format, std::string_view data);

// The resolution a JPEG states: the first JFIF density in an absolute unit, else the EXIF block's.
// layout and info come from ReadJPEG over the same data.
Resolution JpegResolution(std::string_view data, const JpegLayout& layout, const JpegInfo& info);

// The resolution stated by an EXIF (TIFF) block: XResolution, YResolution, ResolutionUnit.
Resolution TiffResolution(std::string_view tiff);

// A JFIF APP0 segment stating the resolution in dots per inch (rounded, at most 65,535).
std::string JfifSegment(Resolution res);
// The JPEG with a JFIF segment right after its start-of-image marker; unchanged when res is not
// known or the data are not a JPEG.
std::string WithJFIF(std::string_view jpeg, Resolution res);
// The data of a PNG pHYs chunk for the resolution (pixels per metre, unit 1).
std::string PhysData(Resolution res);

}  // namespace brindle::images
