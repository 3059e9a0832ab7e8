#include "images/nclx_profile.h"

#include <lcms2.h>

#include "images/shared_library.h"

namespace brindle::images {
namespace {

// lcms2 is opened here as in colour.cpp, for the few functions that build a profile.
constexpr const char* kLcmsLibrary = "liblcms2.so.2";

struct LcmsBuild {
  decltype(&cmsCreateRGBProfile) createRGBProfile = nullptr;
  decltype(&cmsBuildParametricToneCurve) buildParametricToneCurve = nullptr;
  decltype(&cmsFreeToneCurve) freeToneCurve = nullptr;
  decltype(&cmsSaveProfileToMem) saveProfileToMem = nullptr;
  decltype(&cmsCloseProfile) closeProfile = nullptr;
};

const LcmsBuild* lcms() {
  static const LcmsBuild* const loaded = []() -> const LcmsBuild* {
    void* library = OpenSharedLibrary(kLcmsLibrary);
    if (library == nullptr) return nullptr;
    static LcmsBuild l;
    bool ok = Resolve(library, "cmsCreateRGBProfile", &l.createRGBProfile) &&
              Resolve(library, "cmsBuildParametricToneCurve", &l.buildParametricToneCurve) &&
              Resolve(library, "cmsFreeToneCurve", &l.freeToneCurve) &&
              Resolve(library, "cmsSaveProfileToMem", &l.saveProfileToMem) &&
              Resolve(library, "cmsCloseProfile", &l.closeProfile);
    return ok ? &l : nullptr;
  }();
  return loaded;
}

// H.273 code points.
constexpr int kPrimariesBT709 = 1, kPrimariesUnspecified = 2;
constexpr int kTransferBT709 = 1, kTransferUnspecified = 2, kTransferGamma22 = 4, kTransferGamma28 = 5,
              kTransferBT601 = 6, kTransferLinear = 8, kTransferSRGB = 13, kTransferBT2020Ten = 14,
              kTransferBT2020Twelve = 15;

bool readAsSRGBCurve(int transfer) {
  return transfer != kTransferGamma22 && transfer != kTransferGamma28 && transfer != kTransferLinear;
}

bool usable(const double (&xy)[2]) { return xy[0] > 0 && xy[0] < 1 && xy[1] > 0 && xy[1] < 1; }

}  // namespace

std::string ProfileForCodePoints(int primaries, int transfer, const Chromaticities& xy) {
  bool srgbPrimaries = primaries == kPrimariesBT709 || primaries == kPrimariesUnspecified;
  bool srgbCurve = transfer == kTransferSRGB || transfer == kTransferUnspecified ||
                   transfer == kTransferBT709 || transfer == kTransferBT601 ||
                   transfer == kTransferBT2020Ten || transfer == kTransferBT2020Twelve;
  if (srgbPrimaries && srgbCurve) return "";
  if (!srgbPrimaries && !(usable(xy.red) && usable(xy.green) && usable(xy.blue) && usable(xy.white)))
    return "";
  const LcmsBuild* l = lcms();
  if (l == nullptr) return "";
  // BT.709 primaries and white, the sRGB ones, when the file keeps to them.
  Chromaticities c =
      srgbPrimaries ? Chromaticities{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}} : xy;
  cmsCIExyY white = {c.white[0], c.white[1], 1.0};
  cmsCIExyYTRIPLE rgb = {
      {c.red[0], c.red[1], 1.0}, {c.green[0], c.green[1], 1.0}, {c.blue[0], c.blue[1], 1.0}};
  cmsToneCurve* curve = nullptr;
  if (readAsSRGBCurve(transfer)) {
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    curve = l->buildParametricToneCurve(nullptr, 4, srgb);
  } else {
    const cmsFloat64Number gamma[1] = {transfer == kTransferLinear    ? 1.0
                                       : transfer == kTransferGamma22 ? 2.2
                                                                      : 2.8};
    curve = l->buildParametricToneCurve(nullptr, 1, gamma);
  }
  if (curve == nullptr) return "";
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = l->createRGBProfile(&white, &rgb, curves);
  l->freeToneCurve(curve);
  if (profile == nullptr) return "";
  std::string out;
  cmsUInt32Number size = 0;
  if (l->saveProfileToMem(profile, nullptr, &size) && size > 0) {
    out.resize(size);
    if (!l->saveProfileToMem(profile, out.data(), &size)) out.clear();
  }
  l->closeProfile(profile);
  return out;
}

}  // namespace brindle::images
