#include "images/colour.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <lcms2.h>

#include <array>
#include <cmath>
#include <memory>

namespace brindle::images {
namespace {

// lcms2 is opened on the first picture that carries a profile instead of being linked: most
// runs of the program manage no colour, and a shared library the loader maps at every start
// costs about a tenth of a short run's time. The name is the library's ABI name, the one the
// loader would have looked up.
#ifndef _WIN32
constexpr const char* kLcmsLibrary = "liblcms2.so.2";
#endif

struct Lcms {
  decltype(&cmsOpenProfileFromMem) openProfileFromMem = nullptr;
  decltype(&cmsCreate_sRGBProfile) createSRGBProfile = nullptr;
  decltype(&cmsGetColorSpace) getColorSpace = nullptr;
  decltype(&cmsCreateTransform) createTransform = nullptr;
  decltype(&cmsDoTransform) doTransform = nullptr;
  decltype(&cmsDeleteTransform) deleteTransform = nullptr;
  decltype(&cmsCloseProfile) closeProfile = nullptr;
  decltype(&cmsBuildGamma) buildGamma = nullptr;
  decltype(&cmsFreeToneCurve) freeToneCurve = nullptr;
  decltype(&cmsCreateRGBProfile) createRGBProfile = nullptr;
  decltype(&cmsCreateGrayProfile) createGrayProfile = nullptr;
  decltype(&cmsSaveProfileToMem) saveProfileToMem = nullptr;
};

#ifdef _WIN32
// The Windows program is one file with lcms2 linked in.
const Lcms* lcms() {
  static const Lcms l{cmsOpenProfileFromMem, cmsCreate_sRGBProfile, cmsGetColorSpace,
                      cmsCreateTransform,    cmsDoTransform,        cmsDeleteTransform,
                      cmsCloseProfile,       cmsBuildGamma,         cmsFreeToneCurve,
                      cmsCreateRGBProfile,   cmsCreateGrayProfile,  cmsSaveProfileToMem};
  return &l;
}
#else
template <typename F>
bool bind(void* library, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(library, name));
  return *f != nullptr;
}

// The library's functions, or null when it cannot be opened; then every profile reads as
// unusable, as one lcms2 cannot parse does. The package depends on the library.
const Lcms* lcms() {
  static const Lcms* const loaded = []() -> const Lcms* {
    void* library = dlopen(kLcmsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Lcms l;
    bool ok = bind(library, "cmsOpenProfileFromMem", &l.openProfileFromMem) &&
              bind(library, "cmsCreate_sRGBProfile", &l.createSRGBProfile) &&
              bind(library, "cmsGetColorSpace", &l.getColorSpace) &&
              bind(library, "cmsCreateTransform", &l.createTransform) &&
              bind(library, "cmsDoTransform", &l.doTransform) &&
              bind(library, "cmsDeleteTransform", &l.deleteTransform) &&
              bind(library, "cmsCloseProfile", &l.closeProfile) &&
              bind(library, "cmsBuildGamma", &l.buildGamma) &&
              bind(library, "cmsFreeToneCurve", &l.freeToneCurve) &&
              bind(library, "cmsCreateRGBProfile", &l.createRGBProfile) &&
              bind(library, "cmsCreateGrayProfile", &l.createGrayProfile) &&
              bind(library, "cmsSaveProfileToMem", &l.saveProfileToMem);
    return ok ? &l : nullptr;
  }();
  return loaded;
}
#endif

// Owners of lcms2 handles, so that every path closes them.
struct ProfileCloser {
  void operator()(void* p) const { lcms()->closeProfile(p); }
};
struct TransformCloser {
  void operator()(void* t) const { lcms()->deleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformCloser>;

Profile openProfile(std::string_view icc) {
  if (icc.empty() || icc.size() > UINT32_MAX || lcms() == nullptr) return nullptr;
  return Profile(lcms()->openProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Perceptual intent, as colour-managed viewers and lcms2's own tools use by default.
Transform toSRGB(std::string_view icc, cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                 cmsUInt32Number flags = 0) {
  Profile src = openProfile(icc);
  if (!src) return nullptr;
  Profile srgb(lcms()->createSRGBProfile());
  if (!srgb) return nullptr;
  return Transform(
      lcms()->createTransform(src.get(), inFormat, srgb.get(), outFormat, INTENT_PERCEPTUAL, flags));
}

}  // namespace

ProfileSpace SpaceOf(std::string_view icc) {
  if (icc.empty()) return ProfileSpace::kNone;
  Profile p = openProfile(icc);
  if (!p) return ProfileSpace::kUnusable;
  switch (lcms()->getColorSpace(p.get())) {
    case cmsSigRgbData:
      return ProfileSpace::kRGB;
    case cmsSigGrayData:
      return ProfileSpace::kGrey;
    case cmsSigCmykData:
      return ProfileSpace::kCMYK;
    default:
      return ProfileSpace::kUnusable;
  }
}

CmykToRGB CmykConverter(std::string_view icc) {
  if (SpaceOf(icc) != ProfileSpace::kCMYK) return {};
  std::shared_ptr<void> t(toSRGB(icc, TYPE_CMYK_8, TYPE_RGB_8).release(), TransformCloser{});
  if (!t) return {};
  return [t](const uint8_t* cmyk, uint8_t* rgb, int width) {
    lcms()->doTransform(t.get(), cmyk, rgb, static_cast<cmsUInt32Number>(width));
  };
}

bool ConvertToSRGB(Raster& img, std::string_view icc) {
  ProfileSpace space = SpaceOf(icc);
  if (space == ProfileSpace::kRGB) {
    Transform t = toSRGB(icc, TYPE_RGBA_8, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
    if (!t) return false;
    Raster straight = ToStraightRGBA(img);
    for (int y = 0; y < straight.height; y++)
      lcms()->doTransform(t.get(), straight.Row(y), straight.Row(y),
                          static_cast<cmsUInt32Number>(straight.width));
    img = ToRGBA(std::move(straight));
    return true;
  }
  if (space == ProfileSpace::kGrey) {
    Transform t = toSRGB(icc, TYPE_GRAY_8, TYPE_RGB_8);
    if (!t) return false;
    // 256 grey levels are all a grey picture has, so the transform runs once over a table.
    std::array<uint8_t, 256> levels;
    std::array<uint8_t, 256 * 3> rgb;
    for (int i = 0; i < 256; i++) levels[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    lcms()->doTransform(t.get(), levels.data(), rgb.data(), 256);
    Raster straight = ToStraightRGBA(img);
    for (int y = 0; y < straight.height; y++) {
      uint8_t* p = straight.Row(y);
      for (int x = 0; x < straight.width; x++, p += 4) {
        size_t v = (size_t{p[0]} + p[1] + p[2] + 1) / 3;
        p[0] = rgb[3 * v];
        p[1] = rgb[3 * v + 1];
        p[2] = rgb[3 * v + 2];
      }
    }
    img = ToRGBA(std::move(straight));
    return true;
  }
  return false;
}

void FitProfileToRGB(Raster& img, std::string& icc) {
  if (icc.empty()) return;
  ProfileSpace space = SpaceOf(icc);
  if (space == ProfileSpace::kRGB) return;
  if (space == ProfileSpace::kGrey) ConvertToSRGB(img, icc);
  icc.clear();
}

namespace {

// sRGB's primaries and white (x, y), in cHRM's order: white, red, green, blue.
constexpr double kSRGBChromaticities[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
// How far a stated gamma or chromaticity may lie from sRGB's and still be taken as sRGB: writers
// round 1/2.2 to 0.45455 or 0.45454, and the primaries to a few digits.
constexpr double kGammaTolerance = 0.005;
constexpr double kChromaticityTolerance = 0.01;
// Gammas that no real picture states; such a chunk is damage and is ignored.
constexpr double kMinFileGamma = 0.01;
constexpr double kMaxFileGamma = 10;

}  // namespace

std::string GammaProfile(const PngGamma& g, bool grey) {
  if (!g.Stated() || g.gamma < kMinFileGamma || g.gamma > kMaxFileGamma || lcms() == nullptr) return "";
  double xy[8];
  bool chrm = g.chrm[0].has_value();
  bool srgbLike = std::fabs(g.gamma - 1 / 2.2) <= kGammaTolerance;
  for (int i = 0; i < 8; i++) {
    xy[i] = chrm ? *g.chrm[i] : kSRGBChromaticities[i];
    if (std::fabs(xy[i] - kSRGBChromaticities[i]) > kChromaticityTolerance) srgbLike = false;
    if (!(xy[i] > 0 && xy[i] < 1)) return "";
  }
  if (srgbLike) return "";
  cmsToneCurve* curve = lcms()->buildGamma(nullptr, 1 / g.gamma);
  if (curve == nullptr) return "";
  cmsCIExyY white = {xy[0], xy[1], 1.0};
  cmsHPROFILE p = nullptr;
  if (grey) {
    p = lcms()->createGrayProfile(&white, curve);
  } else {
    cmsCIExyYTRIPLE primaries = {{xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}, {xy[6], xy[7], 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    p = lcms()->createRGBProfile(&white, &primaries, curves);
  }
  lcms()->freeToneCurve(curve);
  Profile owned(p);
  if (!owned) return "";
  cmsUInt32Number size = 0;
  if (!lcms()->saveProfileToMem(owned.get(), nullptr, &size) || size == 0) return "";
  std::string out(size, '\0');
  if (!lcms()->saveProfileToMem(owned.get(), out.data(), &size)) return "";
  out.resize(size);
  return out;
}

void FitProfileToGrey(std::string& icc) {
  if (SpaceOf(icc) != ProfileSpace::kGrey) icc.clear();
}

}  // namespace brindle::images
