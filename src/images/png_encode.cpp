#include "images/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brindle::images {
namespace {

struct WriteState {
  std::string out;
  char message[200] = "";
};

void onWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* st = static_cast<WriteState*>(png_get_io_ptr(png));
  st->out.append(reinterpret_cast<const char*>(data), n);
}

void onFlush(png_structp) {}

void onError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "PNG encoder failed");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Owns the libpng write handles.
class PngWriter {
 public:
  explicit PngWriter(WriteState* st) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, st, onError, onWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The only place that lets libpng longjmp: nothing with a destructor lives in this frame.
bool writeAll(png_structp png, png_infop info, const PngPixels& px, int colorType,
              const png_color* plte, int nplte, const png_byte* trns, int ntrns,
              png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), onWrite, onFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(px.width), static_cast<png_uint_32>(px.height),
               px.depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (nplte > 0) png_set_PLTE(png, info, plte, nplte);
  if (ntrns > 0) png_set_tRNS(png, info, trns, ntrns, nullptr);
  png_write_info(png, info);
  if (px.depth < 8) png_set_packing(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

int channels(PngColor c) {
  switch (c) {
    case PngColor::kGrey: return 1;
    case PngColor::kGreyAlpha: return 2;
    case PngColor::kPalette: return 1;
    case PngColor::kRGB: return 3;
    case PngColor::kRGBA: return 4;
  }
  return 1;
}

}  // namespace

cli::Result<std::string> EncodePNGPixels(const PngPixels& px) {
  if (px.width <= 0 || px.height <= 0 || !px.data)
    return cli::Errorf("png: cannot encode an empty picture");
  bool small = px.depth == 1 || px.depth == 2 || px.depth == 4;
  bool lowOK = px.color == PngColor::kGrey || px.color == PngColor::kPalette;
  if (!(px.depth == 8 || (px.depth == 16 && px.color != PngColor::kPalette) || (small && lowOK)))
    return cli::Errorf("png: unsupported bit depth %d", px.depth);
  size_t sampleBytes = px.depth == 16 ? 2 : 1;
  if (px.stride < static_cast<size_t>(px.width) * channels(px.color) * sampleBytes)
    return cli::Errorf("png: row stride too small");

  int colorType = PNG_COLOR_TYPE_GRAY;
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  switch (px.color) {
    case PngColor::kGrey: colorType = PNG_COLOR_TYPE_GRAY; break;
    case PngColor::kGreyAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngColor::kRGB: colorType = PNG_COLOR_TYPE_RGB; break;
    case PngColor::kRGBA: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PngColor::kPalette: {
      colorType = PNG_COLOR_TYPE_PALETTE;
      size_t n = px.palette.size() / 3;
      if (n == 0 || n > 256 || px.palette.size() % 3 != 0)
        return cli::Errorf("png: a palette needs 1 to 256 colours");
      if (n > (size_t{1} << px.depth)) return cli::Errorf("png: palette too large for the bit depth");
      if (px.alphas.size() > n) return cli::Errorf("png: more transparency entries than colours");
      plte.resize(n);
      for (size_t i = 0; i < n; i++)
        plte[i] = png_color{px.palette[3 * i], px.palette[3 * i + 1], px.palette[3 * i + 2]};
      trns.assign(px.alphas.begin(), px.alphas.end());
      break;
    }
  }

  std::vector<png_bytep> rows(static_cast<size_t>(px.height));
  for (int y = 0; y < px.height; y++)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(px.data + static_cast<size_t>(y) * px.stride);

  WriteState st;
  st.out.reserve(static_cast<size_t>(px.width) * px.height / 4 + 1024);
  PngWriter w(&st);
  if (!w.ok()) return cli::Errorf("png: out of memory");
  if (!writeAll(w.png(), w.info(), px, colorType, plte.data(), static_cast<int>(plte.size()),
                trns.data(), static_cast<int>(trns.size()), rows.data()))
    return cli::Errorf("png: %s", st.message);
  return std::move(st.out);
}

cli::Result<std::string> EncodeGreyPNG(int width, int height, std::span<const uint8_t> pixels) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height)
    return cli::Errorf("png: pixel buffer does not match %d x %d", width, height);
  PngPixels px;
  px.width = width;
  px.height = height;
  px.color = PngColor::kGrey;
  px.depth = 8;
  px.data = pixels.data();
  px.stride = static_cast<size_t>(width);
  return EncodePNGPixels(px);
}

}  // namespace brindle::images
