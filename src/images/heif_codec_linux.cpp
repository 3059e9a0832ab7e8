// HEIC, HEIF and AVIF on libheif, opened at run time: header probe and decoding of the primary
// image, turned upright by libheif (irot, imir), with its colour profile.
#include <cstring>
#include <memory>

#include "cli/format.h"
#include "images/codecs.h"
#include "images/heif_library.h"
#include "images/nclx_profile.h"
#include "images/picture.h"

namespace brindle::images {
namespace {

// Owners of libheif's objects, so that every path releases them.
struct ContextFree {
  void operator()(heif_context* c) const { Heif()->contextFree(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { Heif()->handleRelease(h); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { Heif()->imageRelease(i); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// A context over the bytes (which must outlive it) and its primary image, or libheif's message.
struct Opened {
  Context context;
  Handle handle;
};

cli::Result<Opened> openImage(const HeifLibrary* l, std::string_view data) {
  Opened o;
  o.context.reset(l->contextAlloc());
  if (!o.context) return cli::Errorf("heif: out of memory");
  heif_error e = l->readFromMemory(o.context.get(), data.data(), data.size(), nullptr);
  if (e.code != heif_error_Ok) return cli::Errorf("heif: %s", e.message);
  heif_image_handle* h = nullptr;
  e = l->primaryImageHandle(o.context.get(), &h);
  o.handle.reset(h);
  if (e.code != heif_error_Ok || h == nullptr) return cli::Errorf("heif: %s", e.message);
  return o;
}

std::string profileOf(const HeifLibrary* l, const heif_image_handle* h) {
  heif_color_profile_type type = l->handleProfileType(h);
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    size_t size = l->handleRawProfileSize(h);
    if (size == 0 || size > kMaxLibraryProfile) return "";
    std::string icc(size, '\0');
    if (l->handleRawProfile(h, icc.data()).code != heif_error_Ok) return "";
    return icc;
  }
  heif_color_profile_nclx* nclx = nullptr;
  heif_error e = l->handleNclxProfile(h, &nclx);
  // Freed on every path: libheif may hand one over with an error too.
  std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(nclx, l->nclxFree);
  if (e.code != heif_error_Ok || nclx == nullptr) return "";
  Chromaticities xy = {{nclx->color_primary_red_x, nclx->color_primary_red_y},
                       {nclx->color_primary_green_x, nclx->color_primary_green_y},
                       {nclx->color_primary_blue_x, nclx->color_primary_blue_y},
                       {nclx->color_primary_white_x, nclx->color_primary_white_y}};
  return ProfileForCodePoints(nclx->color_primaries, nclx->transfer_characteristics, xy);
}

// Samples of `bits` bits stored in 16-bit big-endian words, widened to the full 16-bit range.
uint16_t widen(const uint8_t* p, uint32_t max) {
  uint32_t v = std::min<uint32_t>(uint32_t{p[0]} << 8 | p[1], max);
  return static_cast<uint16_t>((v * 65535 + max / 2) / max);
}

}  // namespace

std::string HEIFUnavailable(PictureFormat format) {
  if (Heif() != nullptr) return "";
  return cli::Format("reading %s needs %s: apt install %s", ShownFormat(format).c_str(), kHeifPackage,
                     kHeifPackage);
}

std::optional<Header> ProbeHEIF(std::string_view data, PictureFormat format) {
  const HeifLibrary* l = Heif();
  if (l == nullptr) return std::nullopt;
  auto o = openImage(l, data);
  if (!o) return std::nullopt;
  return Header{format, l->handleWidth(o->handle.get()), l->handleHeight(o->handle.get())};
}

cli::Result<ProfiledRaster> DecodeHEIF(std::string_view data) {
  const HeifLibrary* l = Heif();
  if (l == nullptr) return cli::Errorf("heif: the library cannot be opened");
  auto o = openImage(l, data);
  if (!o) return cli::Fail(o.error());
  const heif_image_handle* h = o->handle.get();
  bool alpha = l->handleHasAlpha(h) != 0;
  bool deep = l->handleLumaBits(h) > 8;
  heif_chroma chroma = deep
                           ? (alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
                           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  // No options: libheif applies the file's transformations (crop, rotation, mirror), and nothing
  // after it looks at the EXIF orientation of a HEIF file, so the turn happens once.
  heif_image* decoded = nullptr;
  heif_error e = l->decodeImage(h, &decoded, heif_colorspace_RGB, chroma, nullptr);
  Image img(decoded);
  if (e.code != heif_error_Ok || !img) return cli::Errorf("heif: %s", e.message);
  int stride = 0;
  const uint8_t* plane = l->imagePlane(img.get(), heif_channel_interleaved, &stride);
  int w = l->imageWidth(img.get(), heif_channel_interleaved);
  int h2 = l->imageHeight(img.get(), heif_channel_interleaved);
  // The decoded size is checked again: the coded stream, not the header, decides it.
  if (plane == nullptr || w <= 0 || h2 <= 0 || int64_t{w} * h2 > kMaxPixels)
    return cli::Errorf("heif: the decoded picture has no usable size");
  ProfiledRaster out;
  if (!deep) {
    out.img = Raster::Make(alpha ? RasterKind::kRGBA8 : RasterKind::kRGB8, w, h2);
    if (static_cast<size_t>(stride) < out.img.Stride()) return cli::Errorf("heif: short picture rows");
    for (int y = 0; y < h2; y++)
      std::memcpy(out.img.Row(y), plane + static_cast<size_t>(y) * stride, out.img.Stride());
    if (alpha && l->handlePremultiplied(h)) out.img.kind = RasterKind::kRGBAP8;
  } else {
    int bits = l->imageBitsRange(img.get(), heif_channel_interleaved);
    if (bits < 9 || bits > 16) return cli::Errorf("heif: %d-bit samples are not supported", bits);
    uint32_t max = (uint32_t{1} << bits) - 1;
    size_t channels = alpha ? 4 : 3;
    if (static_cast<size_t>(stride) < static_cast<size_t>(w) * channels * 2)
      return cli::Errorf("heif: short picture rows");
    out.img = Raster::Make(RasterKind::kRGBA16, w, h2);
    bool premultiplied = alpha && l->handlePremultiplied(h);
    for (int y = 0; y < h2; y++) {
      const uint8_t* s = plane + static_cast<size_t>(y) * stride;
      uint8_t* d = out.img.Row(y);
      for (int x = 0; x < w; x++, s += channels * 2, d += 8) {
        uint16_t v[4] = {widen(s, max), widen(s + 2, max), widen(s + 4, max),
                         alpha ? widen(s + 6, max) : uint16_t{65535}};
        // The 16-bit raster holds straight alpha.
        if (premultiplied && v[3] != 0 && v[3] != 65535)
          for (int c = 0; c < 3; c++)
            v[c] = static_cast<uint16_t>(std::min<uint32_t>(65535, uint32_t{v[c]} * 65535 / v[3]));
        for (int c = 0; c < 4; c++) {
          d[2 * c] = static_cast<uint8_t>(v[c] >> 8);
          d[2 * c + 1] = static_cast<uint8_t>(v[c]);
        }
      }
    }
  }
  out.icc = profileOf(l, h);
  return out;
}

}  // namespace brindle::images
