// JPEG XL on libjxl, opened at run time: header probe and decoding of the first frame, turned
// upright by libjxl (its orientation field), with the colour profile of the decoded pixels.
#include <cstring>
#include <memory>

#include "cli/format.h"
#include "images/codecs.h"
#include "images/jxl_library.h"
#include "images/picture.h"

namespace brindle::images {
namespace {

struct DecoderDestroy {
  void operator()(JxlDecoder* d) const { Jxl()->destroy(d); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDestroy>;

// The size of the picture once turned upright: orientations 5 to 8 swap the sides.
void upright(const JxlBasicInfo& info, int64_t* w, int64_t* h) {
  bool swap = info.orientation >= JXL_ORIENT_TRANSPOSE;
  *w = swap ? info.ysize : info.xsize;
  *h = swap ? info.xsize : info.ysize;
}

// A decoder over the whole of data (which must outlive it), reporting the events asked for.
Decoder start(const JxlLibrary* l, std::string_view data, int events) {
  Decoder d(l->create(nullptr));
  if (!d) return nullptr;
  if (l->subscribeEvents(d.get(), events) != JXL_DEC_SUCCESS ||
      l->setKeepOrientation(d.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
      l->setInput(d.get(), reinterpret_cast<const uint8_t*>(data.data()), data.size()) != JXL_DEC_SUCCESS)
    return nullptr;
  // The input is left open: a cut-short file then ends in a request for more input, where a closed
  // one would make libjxl print its own complaint on standard error.
  return d;
}

bool isSRGB(const JxlColorEncoding& c) {
  return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
         c.white_point == JXL_WHITE_POINT_D65 &&
         (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB) &&
         c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the pixels as decoded; empty for sRGB, which is what a picture without one means.
std::string dataProfile(const JxlLibrary* l, JxlDecoder* d) {
  JxlColorEncoding enc;
  if (l->encodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) == JXL_DEC_SUCCESS && isSRGB(enc))
    return "";
  size_t size = 0;
  if (l->iccProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0 ||
      size > kMaxLibraryProfile)
    return "";
  std::string icc(size, '\0');
  if (l->iccProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, reinterpret_cast<uint8_t*>(icc.data()),
                    size) != JXL_DEC_SUCCESS)
    return "";
  return icc;
}

}  // namespace

std::string JXLUnavailable() {
  if (Jxl() != nullptr) return "";
  return cli::Format("reading JPEG XL needs %s: apt install %s", kJxlPackage, kJxlPackage);
}

std::optional<Header> ProbeJXL(std::string_view data) {
  const JxlLibrary* l = Jxl();
  if (l == nullptr) return std::nullopt;
  Decoder d = start(l, data, JXL_DEC_BASIC_INFO);
  if (!d || l->processInput(d.get()) != JXL_DEC_BASIC_INFO) return std::nullopt;
  JxlBasicInfo info;
  if (l->basicInfo(d.get(), &info) != JXL_DEC_SUCCESS) return std::nullopt;
  Header head{PictureFormat::kJXL, 0, 0};
  upright(info, &head.width, &head.height);
  return head;
}

cli::Result<ProfiledRaster> DecodeJXL(std::string_view data) {
  const JxlLibrary* l = Jxl();
  if (l == nullptr) return cli::Errorf("jxl: the library cannot be opened");
  Decoder d = start(l, data, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  if (!d) return cli::Errorf("jxl: cannot start the decoder");
  JxlBasicInfo info{};
  JxlPixelFormat format{};
  ProfiledRaster out;
  bool grey = false, alpha = false, deep = false;
  for (;;) {
    JxlDecoderStatus st = l->processInput(d.get());
    if (st == JXL_DEC_BASIC_INFO) {
      if (l->basicInfo(d.get(), &info) != JXL_DEC_SUCCESS) return cli::Errorf("jxl: cannot read the header");
      int64_t w = 0, h = 0;
      upright(info, &w, &h);
      if (w <= 0 || h <= 0 || w * h > kMaxPixels) return cli::Errorf("jxl: the picture has no usable size");
      grey = info.num_color_channels == 1;
      alpha = info.alpha_bits > 0;
      deep = info.bits_per_sample > 8;
    } else if (st == JXL_DEC_COLOR_ENCODING) {
      // Lossy pictures are stored in an internal colour space (XYB) and libjxl may turn them into
      // any described space, but not into an embedded profile: without this wish it gives linear
      // light, which 8 bits render badly. sRGB then; a profile it can describe comes as is.
      JxlColorEncoding original;
      if (!info.uses_original_profile &&
          l->encodedProfile(d.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original) !=
              JXL_DEC_SUCCESS) {
        JxlColorEncoding srgb{};
        srgb.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        l->setPreferredProfile(d.get(), &srgb);
      }
      out.icc = dataProfile(l, d.get());
    } else if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      int64_t w = 0, h = 0;
      upright(info, &w, &h);
      // Grey with alpha has no raster of its own: it is decoded as RGBA.
      bool asGrey = grey && !alpha;
      RasterKind kind = asGrey
                            ? (deep ? RasterKind::kGrey16 : RasterKind::kGrey8)
                            : (deep ? RasterKind::kRGBA16 : (alpha ? RasterKind::kRGBA8 : RasterKind::kRGB8));
      if (deep && !asGrey) alpha = true;  // the 16-bit raster always has an alpha channel
      format = {static_cast<uint32_t>(asGrey  ? 1
                                      : alpha ? 4
                                              : 3),
                deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_BIG_ENDIAN, 0};
      out.img = Raster::Make(kind, static_cast<int>(w), static_cast<int>(h));
      size_t need = 0;
      if (l->imageOutBufferSize(d.get(), &format, &need) != JXL_DEC_SUCCESS || need != out.img.pix.size())
        return cli::Errorf("jxl: unexpected picture size");
      if (l->setImageOutBuffer(d.get(), &format, out.img.pix.data(), out.img.pix.size()) != JXL_DEC_SUCCESS)
        return cli::Errorf("jxl: cannot take the picture");
      if (grey && !asGrey && !out.icc.empty()) out.icc.clear();  // a grey profile cannot describe RGB pixels
    } else if (st == JXL_DEC_FULL_IMAGE) {
      return out;  // the first frame
    } else if (st == JXL_DEC_NEED_MORE_INPUT) {
      return cli::Errorf("jxl: the data end before the picture does");
    } else if (st == JXL_DEC_SUCCESS) {
      return cli::Errorf("jxl: the file holds no picture");
    } else if (st == JXL_DEC_ERROR) {
      return cli::Errorf("jxl: invalid data");
    }
  }
}

}  // namespace brindle::images
