// WebP on libwebp: header probe and decoding (still pictures, and the first frame of animations).
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "images/codecs.h"

namespace brindle::images {
namespace {

// Owns an animation decoder.
class AnimDecoder {
 public:
  AnimDecoder(const WebPData* data, const WebPAnimDecoderOptions* opts) {
    dec_ = WebPAnimDecoderNew(data, opts);
  }
  ~AnimDecoder() {
    if (dec_) WebPAnimDecoderDelete(dec_);
  }
  AnimDecoder(const AnimDecoder&) = delete;
  AnimDecoder& operator=(const AnimDecoder&) = delete;
  WebPAnimDecoder* get() const { return dec_; }

 private:
  WebPAnimDecoder* dec_ = nullptr;
};

const char* statusText(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
    default:
      return "cannot decode";
  }
}

}  // namespace

bool IsWebP(std::string_view data) {
  return data.size() >= 15 && data.substr(0, 4) == "RIFF" && data.substr(8, 7) == "WEBPVP8";
}

std::optional<Header> ProbeWebP(std::string_view data) {
  if (!IsWebP(data)) return std::nullopt;
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &f) != VP8_STATUS_OK)
    return std::nullopt;
  return Header{PictureFormat::kWebP, f.width, f.height};
}

namespace {

// Pictures above this many pixels are decoded once into a one-pixel output before their raster
// is made: a few dozen bytes can claim a frame of a hundred million pixels, and only a decode
// shows whether the data fills it. Smaller pictures cost little either way.
constexpr int64_t kTrialDecodePixels = int64_t{1} << 24;

// True when the still picture decodes as a whole; the output is scaled to one pixel, so memory
// stays that of a few rows.
bool decodesWhole(const uint8_t* bytes, size_t size) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.options.use_scaling = 1;
  config.options.scaled_width = 1;
  config.options.scaled_height = 1;
  config.options.use_threads = 0;
  config.output.colorspace = MODE_RGBA;
  VP8StatusCode st = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  return st == VP8_STATUS_OK;
}

}  // namespace

cli::Result<Raster> DecodeWebP(std::string_view data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(bytes, data.size(), &f);
  if (st != VP8_STATUS_OK) return cli::Errorf("webp: %s", statusText(st));
  if (f.has_animation) {
    WebPData wd{bytes, data.size()};
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts)) return cli::Errorf("webp: library version mismatch");
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    AnimDecoder dec(&wd, &opts);
    if (!dec.get()) return cli::Errorf("webp: cannot read the animation");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info)) return cli::Errorf("webp: cannot read the animation");
    uint8_t* frame = nullptr;
    int ts = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &ts))
      return cli::Errorf("webp: cannot decode the first frame");
    Raster img = Raster::Make(RasterKind::kRGBA8, static_cast<int>(info.canvas_width),
                              static_cast<int>(info.canvas_height));
    std::memcpy(img.pix.data(), frame, img.pix.size());
    return img;
  }
  if (int64_t{f.width} * f.height > kTrialDecodePixels && !decodesWhole(bytes, data.size()))
    return cli::Errorf("webp: cannot decode the picture");
  Raster img = Raster::Make(f.has_alpha ? RasterKind::kRGBA8 : RasterKind::kRGB8, f.width, f.height);
  uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(bytes, data.size(), img.pix.data(), img.pix.size(),
                                                 static_cast<int>(img.Stride()))
                            : WebPDecodeRGBInto(bytes, data.size(), img.pix.data(), img.pix.size(),
                                                static_cast<int>(img.Stride()));
  if (!ok) return cli::Errorf("webp: cannot decode the picture");
  return img;
}

}  // namespace brindle::images
