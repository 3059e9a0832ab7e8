#include "images/colour.h"

#include <lcms2.h>

#include <array>
#include <memory>

namespace brindle::images {
namespace {

// Owners of lcms2 handles, so that every path closes them.
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformCloser {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformCloser>;

Profile open(std::string_view icc) {
  if (icc.empty() || icc.size() > UINT32_MAX) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Perceptual intent, as colour-managed viewers and lcms2's own tools use by default.
Transform toSRGB(std::string_view icc, cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                 cmsUInt32Number flags = 0) {
  Profile src = open(icc);
  if (!src) return nullptr;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  return Transform(cmsCreateTransform(src.get(), inFormat, srgb.get(), outFormat, INTENT_PERCEPTUAL, flags));
}

}  // namespace

ProfileSpace SpaceOf(std::string_view icc) {
  if (icc.empty()) return ProfileSpace::kNone;
  Profile p = open(icc);
  if (!p) return ProfileSpace::kUnusable;
  switch (cmsGetColorSpace(p.get())) {
    case cmsSigRgbData: return ProfileSpace::kRGB;
    case cmsSigGrayData: return ProfileSpace::kGrey;
    case cmsSigCmykData: return ProfileSpace::kCMYK;
    default: return ProfileSpace::kUnusable;
  }
}

CmykToRGB CmykConverter(std::string_view icc) {
  if (SpaceOf(icc) != ProfileSpace::kCMYK) return {};
  std::shared_ptr<void> t(toSRGB(icc, TYPE_CMYK_8, TYPE_RGB_8).release(), TransformCloser{});
  if (!t) return {};
  return [t](const uint8_t* cmyk, uint8_t* rgb, int width) {
    cmsDoTransform(t.get(), cmyk, rgb, static_cast<cmsUInt32Number>(width));
  };
}

bool ConvertToSRGB(Raster& img, std::string_view icc) {
  ProfileSpace space = SpaceOf(icc);
  if (space == ProfileSpace::kRGB) {
    Transform t = toSRGB(icc, TYPE_RGBA_8, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA);
    if (!t) return false;
    Raster straight = ToStraightRGBA(img);
    for (int y = 0; y < straight.height; y++)
      cmsDoTransform(t.get(), straight.Row(y), straight.Row(y), static_cast<cmsUInt32Number>(straight.width));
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
    cmsDoTransform(t.get(), levels.data(), rgb.data(), 256);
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

void FitProfileToGrey(std::string& icc) {
  if (SpaceOf(icc) != ProfileSpace::kGrey) icc.clear();
}

}  // namespace brindle::images
