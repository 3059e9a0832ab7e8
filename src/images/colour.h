// Colour management on lcms2: which colour space an embedded profile describes, and turning
// pixels described by a profile into sRGB when the profile cannot travel with them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "images/raster.h"
#include "images/stated.h"

namespace brindle::images {

// The colour space an ICC profile describes. kUnusable covers profiles that lcms2 cannot open
// and spaces no picture format here carries (Lab, XYZ, multi-ink).
enum class ProfileSpace { kNone, kRGB, kGrey, kCMYK, kUnusable };

ProfileSpace SpaceOf(std::string_view icc);

// Converts one row of CMYK ink amounts (0 = no ink, four bytes a pixel) to RGB (three bytes).
using CmykToRGB = std::function<void(const uint8_t* cmyk, uint8_t* rgb, int width)>;

// A row converter from a CMYK profile to sRGB; empty when the profile is not a usable CMYK one.
CmykToRGB CmykConverter(std::string_view icc);

// The raster's pixels in sRGB as working-form RGBA, read through an RGB or grey profile (a grey
// profile reads the mean of red, green and blue). Returns false and leaves the raster alone when
// the profile is of another space or no transform can be built from it.
bool ConvertToSRGB(Raster& img, std::string_view icc);

// Makes a picture and its profile agree before it is written in an RGB form (JPEG, RGB PNG):
// an RGB profile stays; pixels under a grey profile are converted to sRGB and the profile goes;
// any other profile goes (its pixels were made RGB when the picture was loaded).
void FitProfileToRGB(Raster& img, std::string& icc);

// The profile that a PNG's gAMA (and cHRM, else sRGB's primaries) describe, for a grey or colour
// picture; empty when they describe sRGB (within rounding), are out of range, or lcms2 is missing.
std::string GammaProfile(const PngGamma& g, bool grey);

// The same for a grey output (grey PNG, grey PDF image): only a grey profile stays.
void FitProfileToGrey(std::string& icc);

}  // namespace brindle::images
