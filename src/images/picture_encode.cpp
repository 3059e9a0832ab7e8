#include "images/picture_encode.h"

#include "images/codecs.h"
#include "images/colour.h"
#include "images/jpeg_segments.h"
#include "images/png_chunks.h"
#include "images/png_encode.h"

namespace brindle::images {

std::optional<Raster> FlattenedForJPEG(const Raster& img) {
  if (IsOpaque(img)) return std::nullopt;
  return OnWhite(CopyToRGBA(img));
}

cli::Result<std::string> EncodeJPEG(const Raster& img, int quality, std::string_view icc, Resolution res) {
  std::string profile(icc);
  Raster converted;
  const Raster* src = &img;
  const bool grey = img.kind == RasterKind::kGrey8 || img.kind == RasterKind::kGrey16;
  cli::Result<std::string> jpeg;
  if (grey && (profile.empty() || SpaceOf(profile) == ProfileSpace::kGrey)) {
    if (img.kind == RasterKind::kGrey16) {
      converted = Raster::Make(RasterKind::kGrey8, img.width, img.height);
      for (size_t i = 0; i < converted.pix.size(); i++) converted.pix[i] = img.pix[2 * i];
      src = &converted;
    }
    jpeg = EncodeJPEGRaster(*src, quality);
  } else {
    if (!profile.empty() && SpaceOf(profile) != ProfileSpace::kRGB) {
      converted = CopyToRGBA(img);
      FitProfileToRGB(converted, profile);
      src = &converted;
    }
    if (auto flat = FlattenedForJPEG(*src)) {
      jpeg = EncodeJPEGRaster(*flat, quality);
    } else if (src->kind == RasterKind::kRGB8 || src->kind == RasterKind::kRGBAP8) {
      jpeg = EncodeJPEGRaster(*src, quality);
    } else {
      jpeg = EncodeJPEGRaster(CopyToRGBA(*src), quality);
    }
  }
  if (!jpeg) return jpeg;
  if (!profile.empty()) *jpeg = WithICC(*jpeg, profile);
  return WithJFIF(*jpeg, res);
}

cli::Result<std::string> EncodePNG(Raster img, std::string_view icc, Resolution res) {
  std::string profile(icc);
  Raster reduced;
  if (profile.empty()) {
    reduced = ReducePNG(std::move(img));
  } else {
    // The profile must describe what is written: a grey profile for a grey PNG, an RGB one for
    // the others (palette and truecolour). A grey picture that is no longer grey is converted.
    bool grey = img.kind == RasterKind::kGrey8 || img.kind == RasterKind::kGrey16;
    if (grey) {
      FitProfileToGrey(profile);
    } else {
      FitProfileToRGB(img, profile);
    }
    reduced = ReducePNG(std::move(img));
  }
  auto png = EncodePNGRaster(reduced);
  if (!png) return png;
  if (!profile.empty()) *png = PngInsertAfterIHDR(*png, PngChunk("iCCP", IccpData(profile)));
  if (res.Known()) *png = PngInsertAfterIHDR(*png, PngChunk("pHYs", PhysData(res)));
  return png;
}

}  // namespace brindle::images
