// PNG on libpng: header probe, decoding that keeps the raster kind (grey 8/16, palette, RGB,
// RGBA 8/16) and encoding of rasters in the form they come in.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/coding.h"
#include "images/codecs.h"
#include "images/png_encode.h"

namespace brindle::images {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Both libpng callbacks receive this struct. It holds the read position for onRead, and the error
// text for DecodePNG, because a longjmp cannot carry a message out of libpng.
struct ReadState {
  std::string_view data;
  size_t pos = 0;
  char message[200] = "";
};

void onRead(png_structp png, png_bytep out, png_size_t n) {
  auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
  // pos never passes the end of data, so the subtraction cannot wrap, while pos + n could
  // overflow. png_error does not return, so the copy below runs only when n bytes remain.
  if (n > st->data.size() - st->pos) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, st->data.data() + st->pos, n);
  st->pos += n;
}

// libpng does not allow an error handler to return. The text is therefore copied first, cut to 199
// characters if longer, and the jump then makes readStep return false so that DecodePNG can report
// it.
void onError(png_structp png, png_const_charp msg) {
  auto* st = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "PNG decoder failed");
  png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to stderr, as it does when none is
// given.
void onWarning(png_structp, png_const_charp) {}

// Owns the libpng read handles.
class Reader {
 public:
  explicit Reader(ReadState* st) {
    // st becomes the error pointer here and is registered again as the read pointer in readStep.
    // Either handle can stay null when memory runs out, so the caller checks both before using
    // them.
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, onError, onWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~Reader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
  RasterKind kind = RasterKind::kRGBA8;
  bool eightBit = false;  // cut 16-bit samples of an opaque picture to 8 bits while reading
};

// kHeader must succeed before kPixels on the same Reader, since it sets the data source, the
// transforms and the kind that the pixel step depends on.
enum class Step { kHeader, kPixels };

// Every libpng read call happens here, so that its longjmp lands in this frame only.
bool readStep(Reader& r, ReadState* st, Step step, png_bytepp rows) {
  png_structp png = r.png;
  png_infop info = r.info;
  if (setjmp(png_jmpbuf(png))) return false;
  if (step == Step::kPixels) {
    png_read_image(png, rows);
    return true;
  }
  png_set_read_fn(png, st, onRead);
  // The caller checked the pixel count against its own limit already.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, 0);
  png_read_info(png, info);
  int ct = png_get_color_type(png, info);
  int bd = png_get_bit_depth(png, info);
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (r.eightBit && bd == 16 && !trns && (ct & PNG_COLOR_MASK_ALPHA) == 0) {
    png_set_strip_16(png);
    bd = 8;
  }
  if (ct == PNG_COLOR_TYPE_PALETTE) {
    if (bd < 8) png_set_packing(png);
    r.kind = RasterKind::kPaletted;
  } else if (ct == PNG_COLOR_TYPE_GRAY && !trns) {
    if (bd < 8) png_set_expand_gray_1_2_4_to_8(png);
    r.kind = bd == 16 ? RasterKind::kGrey16 : RasterKind::kGrey8;
  } else {
    png_set_expand(png);
    if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    bool alpha = trns || (ct & PNG_COLOR_MASK_ALPHA) != 0;
    if (bd == 16) {
      if (!alpha) png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
      r.kind = RasterKind::kRGBA16;
    } else {
      r.kind = alpha ? RasterKind::kRGBA8 : RasterKind::kRGB8;
    }
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Whether a tRNS chunk comes before the pixel data: a walk of the chunk lengths, no checks of
// their contents.
bool hasTRNS(std::string_view data) {
  for (size_t pos = 8; pos + 8 <= data.size();) {
    const char* p = data.data() + pos;
    std::string_view type(p + 4, 4);
    if (type == "tRNS") return true;
    if (type == "IDAT") return false;
    pos += 12 + uint64_t{cli::DecodeBE32(p)};
  }
  return false;
}

}  // namespace

bool IsPNG(std::string_view data) { return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0; }

std::optional<Header> ProbePNG(std::string_view data) {
  // Signature, then the IHDR chunk: length 13, type, width, height, depth, colour type, ...
  if (!IsPNG(data) || data.size() < 8 + 8 + 13) return std::nullopt;
  const char* p = data.data() + 8;
  if (cli::DecodeBE32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0) return std::nullopt;
  uint32_t w = cli::DecodeBE32(p + 8), h = cli::DecodeBE32(p + 12);
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return std::nullopt;
  int depth = static_cast<uint8_t>(p[16]), ct = static_cast<uint8_t>(p[17]);
  bool ok = false;
  switch (ct) {
    case 0:
      ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:
      ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      ok = depth == 8 || depth == 16;
      break;
    default:
      ok = false;
  }
  if (!ok) return std::nullopt;
  Header head{PictureFormat::kPNG, w, h};
  head.bitsPerSample = depth;
  // The kinds readStep picks: palette and grey without tRNS keep one sample, the others become
  // RGBA (a tRNS chunk may add alpha to RGB, so RGB counts as four samples too).
  const int64_t sample = depth == 16 ? 2 : 1;
  const bool trns = hasTRNS(data);
  head.decodedBytesPerPixel = ct == 3 ? 1 : (ct == 0 && !trns) ? sample : 4 * sample;
  head.halvesInEightBits = depth == 16 && (ct == 0 || ct == 2) && !trns;
  return head;
}

namespace {

cli::Result<Raster> decodePNG(std::string_view data, bool eightBit) {
  ReadState st;
  st.data = data;
  Reader r(&st);
  r.eightBit = eightBit;
  if (!r.png || !r.info) return cli::Errorf("out of memory");
  if (!readStep(r, &st, Step::kHeader, nullptr)) return cli::Errorf("%s", st.message);
  int w = static_cast<int>(png_get_image_width(r.png, r.info));
  int h = static_cast<int>(png_get_image_height(r.png, r.info));
  // Deflate never packs more than 1032 bytes into one, so a file far too short for its pixels
  // is refused before the raster is allocated.
  uint64_t raw = (uint64_t{png_get_rowbytes(r.png, r.info)} + 1) * static_cast<uint64_t>(h);
  if (data.size() - st.pos < raw / 1100) return cli::Errorf("Not enough image data");
  Raster img = Raster::Make(r.kind, w, h);
  if (png_get_rowbytes(r.png, r.info) != img.Stride()) return cli::Errorf("unsupported PNG layout");
  if (r.kind == RasterKind::kPaletted) {
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_PLTE(r.png, r.info, &plte, &n) == 0 || n <= 0) return cli::Errorf("PNG palette missing");
    png_bytep trns = nullptr;
    int nt = 0;
    png_color_16p tv = nullptr;
    if (png_get_tRNS(r.png, r.info, &trns, &nt, &tv) == 0) nt = 0;
    for (int i = 0; i < n; i++)
      img.palette.push_back(
          Colour{plte[i].red, plte[i].green, plte[i].blue, static_cast<uint8_t>(i < nt ? trns[i] : 255)});
  }
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; y++) rows[static_cast<size_t>(y)] = img.Row(y);
  if (!readStep(r, &st, Step::kPixels, rows.data())) return cli::Errorf("%s", st.message);
  if (r.kind == RasterKind::kPaletted) {
    uint8_t top = 0;
    for (uint8_t v : img.pix) top = v > top ? v : top;
    while (img.palette.size() <= top) img.palette.push_back(Colour{0, 0, 0, 255});
  }
  return img;
}

}  // namespace

cli::Result<Raster> DecodePNG(std::string_view data) { return decodePNG(data, false); }

cli::Result<Raster> DecodePNGEightBit(std::string_view data) { return decodePNG(data, true); }

// px owns nothing: it points into img or into the local vectors, so each branch encodes before
// those go out of scope.
cli::Result<std::string> EncodePNGRaster(const Raster& img) {
  PngPixels px;
  px.width = img.width;
  px.height = img.height;
  px.data = img.pix.data();
  px.stride = img.Stride();
  std::vector<uint8_t> plte, alphas, packed;
  switch (img.kind) {
    case RasterKind::kPaletted: {
      size_t n = img.palette.size();
      if (n == 0 || n > 256) return cli::Errorf("png: a palette needs 1 to 256 colours");
      px.color = PngColor::kPalette;
      // The smallest depth that can index every colour: 5 colours take 4 bits, 17 take 8. The
      // pixels stay one byte each here and are packed by the encoder.
      px.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
      // One past the last entry that is not opaque, so trailing opaque alphas are dropped. Alphas
      // 255, 0, 255 are stored as 255, 0, and a fully opaque palette gets no tRNS chunk.
      size_t lastClear = 0;
      for (size_t i = 0; i < n; i++) {
        plte.insert(plte.end(), {img.palette[i][0], img.palette[i][1], img.palette[i][2]});
        if (img.palette[i][3] != 255) lastClear = i + 1;
      }
      for (size_t i = 0; i < lastClear; i++) alphas.push_back(img.palette[i][3]);
      // The spans are taken only once the vectors have stopped growing, since growth could move
      // their storage.
      px.palette = plte;
      px.alphas = alphas;
      return EncodePNGPixels(px);
    }
    case RasterKind::kGrey8:
      px.color = PngColor::kGrey;
      return EncodePNGPixels(px);
    case RasterKind::kGrey16:
      px.color = PngColor::kGrey;
      px.depth = 16;
      return EncodePNGPixels(px);
    case RasterKind::kRGBA16:
    case RasterKind::kRGBA8: {
      // An opaque picture is written without its alpha channel.
      size_t sample = img.kind == RasterKind::kRGBA16 ? 2 : 1;
      if (sample == 2) px.depth = 16;
      if (!IsOpaque(img)) {
        px.color = PngColor::kRGBA;
        return EncodePNGPixels(px);
      }
      size_t n = static_cast<size_t>(img.Pixels());
      size_t rgb = 3 * sample;
      packed.resize(n * rgb);
      // Copies the three colour samples of each pixel and skips the alpha: 3 of 4 bytes at 8 bits,
      // 6 of 8 at 16 bits. The stride below has to shrink to match.
      for (size_t i = 0; i < n; i++) std::memcpy(&packed[rgb * i], &img.pix[4 * sample * i], rgb);
      px.color = PngColor::kRGB;
      px.data = packed.data();
      px.stride = static_cast<size_t>(img.width) * rgb;
      return EncodePNGPixels(px);
    }
    case RasterKind::kRGB8:
      px.color = PngColor::kRGB;
      return EncodePNGPixels(px);
    case RasterKind::kRGBAP8:
      // Recurses only once, since the straight copy has kind kRGBA8.
      return EncodePNGRaster(ToStraightRGBA(img));
  }
  return cli::Errorf("png: unknown raster");
}

}  // namespace brindle::images
