// JPEG on libjpeg-turbo: header probe, decoding (grey, colour, CMYK/YCCK, progressive), and
// encoding through brindle's own encoder stage (jpeg_encoder.h).
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "images/codecs.h"
#include "images/jpeg_encoder.h"
#include "images/picture_kind.h"

namespace brindle::images {
namespace {

// Progressive JPEGs from real encoders have up to 10 to 20 scans (jpegtran's and mozjpeg's
// scripts); each scan may walk every block of the picture again, so a small file of thousands of
// repeated scans would hold a core for minutes. Decoding stops past this many.
constexpr int kMaxScans = 100;

// pub must stay the first member: libjpeg knows only a pointer to it, and the handlers cast that
// pointer back to ErrorMgr.
struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  bool dataEnded = false;  // the compressed data stopped early (a cut file)
};

// libjpeg calls this between scans and rows of a multi-scan file; past kMaxScans it ends the
// decode the way an error does (the longjmp lands in decodeStep's frame).
void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message,
                "it has more than %d scans (real progressive JPEGs have 10 to 20)", kMaxScans);
  longjmp(err->jump, 1);
}

// Replaces libjpeg's default handler, which ends the process. It must not return to libjpeg, and
// it stores the message first because the caller reads it after the jump.
void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Negative levels are warnings. Only the premature end of the data is recorded, with its first
// message; other warnings are dropped and decoding goes on.
void onMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && !err->dataEnded) {
    err->dataEnded = true;
    (*cinfo->err->format_message)(cinfo, err->message);
  }
}

// jpeg_std_error fills in the whole of pub, so the two handlers have to be set after it.
ErrorMgr* initErrors(ErrorMgr* e) {
  jpeg_std_error(&e->pub);
  e->pub.error_exit = onError;
  e->pub.emit_message = onMessage;
  return e;
}

// Owns a decompressor.
class Decoder {
 public:
  Decoder() {
    cinfo.err = &initErrors(&err)->pub;
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
  }
  ~Decoder() { jpeg_destroy_decompress(&cinfo); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  jpeg_progress_mgr progress{};
  unsigned scaleDenom = 1;  // 1, 2, 4 or 8: the IDCT's reduction
};

// kPixels continues the state left by kHeader, so it needs a successful kHeader on the same
// Decoder first.
enum class Step { kHeader, kPixels };

// Converts a row of (possibly Adobe-inverted) CMYK to RGB.
void cmykRow(const uint8_t* s, uint8_t* d, int width, bool inverted) {
  // Inverted samples already hold 255 minus the ink, so each colour is simply its sample times k,
  // rounded: c = 128 and k = 200 give (25600 + 127) / 255 = 100. Other samples are flipped first.
  for (int x = 0; x < width; x++, s += 4, d += 3) {
    unsigned c = s[0], m = s[1], y = s[2], k = s[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    d[0] = static_cast<uint8_t>((c * k + 127) / 255);
    d[1] = static_cast<uint8_t>((m * k + 127) / 255);
    d[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

// Every libjpeg decompression call happens here, so that its longjmp lands in this frame only.
// Nothing with a destructor lives between the setjmp and the calls.
bool decodeStep(Decoder& d, Step step, const std::string_view* data, uint8_t* out, size_t stride,
                uint8_t* scratch, const CmykToRGB* convert = nullptr) {
  jpeg_decompress_struct* c = &d.cinfo;
  if (setjmp(d.err.jump)) return false;
  if (step == Step::kHeader) {
    jpeg_mem_src(c, reinterpret_cast<const unsigned char*>(data->data()),
                 static_cast<unsigned long>(data->size()));
    jpeg_read_header(c, TRUE);
    switch (c->jpeg_color_space) {
      case JCS_GRAYSCALE:
        c->out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        c->out_color_space = JCS_CMYK;
        break;
      default:
        c->out_color_space = JCS_RGB;
        break;
    }
    c->dct_method = JDCT_ISLOW;
    c->scale_num = 1;
    c->scale_denom = d.scaleDenom;
    jpeg_calc_output_dimensions(c);
    return true;
  }
  jpeg_start_decompress(c);
  bool cmyk = c->out_color_space == JCS_CMYK;
  bool inverted = c->saw_Adobe_marker;
  while (c->output_scanline < c->output_height) {
    uint8_t* row = out + static_cast<size_t>(c->output_scanline) * stride;
    JSAMPROW rows[1] = {cmyk ? scratch : row};
    if (jpeg_read_scanlines(c, rows, 1) != 1) break;
    if (cmyk && convert && *convert) {
      // The profile speaks of ink amounts; Adobe's files store them inverted.
      if (inverted)
        for (size_t i = 0; i < size_t{c->output_width} * 4; i++)
          scratch[i] = static_cast<uint8_t>(255 - scratch[i]);
      (*convert)(scratch, row, static_cast<int>(c->output_width));
    } else if (cmyk) {
      cmykRow(scratch, row, static_cast<int>(c->output_width), inverted);
    }
    if (d.err.dataEnded) return false;
  }
  return !d.err.dataEnded;
}

}  // namespace

bool IsJPEG(std::string_view data) {
  return data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFF && static_cast<uint8_t>(data[1]) == 0xD8;
}

std::optional<Header> ProbeJPEG(std::string_view data) {
  Decoder d;
  if (!decodeStep(d, Step::kHeader, &data, nullptr, 0, nullptr)) return std::nullopt;
  Header head{PictureFormat::kJPEG, d.cinfo.image_width, d.cinfo.image_height};
  head.bitsPerSample = d.cinfo.data_precision;
  // Grey stays one sample; colour and CMYK come out as RGB.
  head.decodedBytesPerPixel = d.cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
  // A file of several scans is decoded through a buffer of every coefficient of the picture.
  if (d.cinfo.progressive_mode || d.cinfo.comps_in_scan < d.cinfo.num_components) {
    for (int i = 0; i < d.cinfo.num_components; i++) {
      const jpeg_component_info& comp = d.cinfo.comp_info[i];
      head.decoderBytes += int64_t{comp.width_in_blocks} * comp.height_in_blocks * DCTSIZE2 *
                           static_cast<int64_t>(sizeof(JCOEF));
    }
  }
  return head;
}

// An empty converter makes decodeStep fall back to the plain arithmetic of cmykRow.
cli::Result<Raster> DecodeJPEG(std::string_view data) { return DecodeJPEGThrough(data, CmykToRGB()); }

cli::Result<Raster> DecodeJPEGThrough(std::string_view data, const CmykToRGB& convert) {
  return DecodeJPEGScaled(data, 1, convert);
}

cli::Result<Raster> DecodeJPEGScaled(std::string_view data, int denom, const CmykToRGB& convert) {
  Decoder d;
  d.scaleDenom = denom == 2 || denom == 4 || denom == 8 ? static_cast<unsigned>(denom) : 1;
  if (!decodeStep(d, Step::kHeader, &data, nullptr, 0, nullptr)) return cli::Errorf("%s", d.err.message);
  // In a Huffman-coded file every block of the first component costs at least one bit, so a file
  // smaller than an eighth of those blocks cannot hold the picture its frame claims: it is refused
  // before its pixels take memory and time. (Arithmetic coding can spend less than a bit a block.)
  if (!d.cinfo.arith_code && d.cinfo.num_components > 0) {
    const jpeg_component_info& first = d.cinfo.comp_info[0];
    const uint64_t blocks = uint64_t{first.width_in_blocks} * first.height_in_blocks;
    if (data.size() < blocks / 8) return cli::Errorf("jpeg: picture data cut short");
  }
  int w = static_cast<int>(d.cinfo.output_width), h = static_cast<int>(d.cinfo.output_height);
  RasterKind kind = d.cinfo.out_color_space == JCS_GRAYSCALE ? RasterKind::kGrey8 : RasterKind::kRGB8;
  Raster img = Raster::Make(kind, w, h);
  std::vector<uint8_t> scratch;
  if (d.cinfo.out_color_space == JCS_CMYK) scratch.resize(static_cast<size_t>(w) * 4);
  if (!decodeStep(d, Step::kPixels, &data, img.pix.data(), img.Stride(), scratch.data(), &convert))
    return cli::Errorf("%s", d.err.message);
  return img;
}

cli::Result<std::string> EncodeJPEGRaster(const Raster& rgba, int quality) {
  if (rgba.kind != RasterKind::kRGBAP8 && rgba.kind != RasterKind::kRGBA8 && rgba.kind != RasterKind::kRGB8 &&
      rgba.kind != RasterKind::kGrey8)
    return cli::Errorf("jpeg: the encoder needs grey, RGB or RGBA pixels");
  // Colour at half resolution for photos only: the coloured edges of text and lines would bleed.
  const bool photo = rgba.kind != RasterKind::kGrey8 && LooksLikePhoto(rgba);
  return EncodeJPEGStage(rgba, quality, photo ? ChromaSampling::k420 : ChromaSampling::k444);
}

}  // namespace brindle::images
