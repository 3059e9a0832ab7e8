#include "images/jpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "images/jpeg_dct.h"
#include "images/jpeg_masking.h"
#include "images/jpeg_tables.h"
#include "images/jpeg_trellis.h"

namespace brindle::images {
namespace {

// JPEG's frame header holds 16-bit sizes; libjpeg refuses more than this.
constexpr int kLargestSide = 65500;

// The trellis's lambda (squared steps per bit), the same at every quality: the error is counted in
// steps, so it scales with the tables by itself. (Fading it out from quality 90 to nothing at 100
// cost butteraugli within `compress --max` at the top qualities: 0.40-0.51 against 0.39-0.50.)
constexpr float kLambda = 0.12f;
// Chroma's errors are weighed at twice their share against its bits: colour shifts in smooth
// areas showed on SSIMULACRA more than the bits they saved (0.5 % fewer bytes at equal scores).
constexpr float kChromaLambdaShare = 0.5f;

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Owns a compressor and the memory buffer libjpeg writes into.
class Writer {
 public:
  Writer() {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    cinfo.err = &err.pub;
    jpeg_create_compress(&cinfo);
  }
  ~Writer() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  jpeg_compress_struct cinfo;
  ErrorMgr err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// The layout of the picture in blocks, and the working buffers, all made before libjpeg starts
// so that nothing with a destructor lives in the frame its errors jump to.
struct Plan {
  const Raster* img = nullptr;
  int components = 3;
  int hSamp = 2, vSamp = 2;  // luma's sampling factors; chroma's are 1
  int mcuColumns = 0, mcuRows = 0;
  QuantTables tables;
  StepInverses inverses[2];  // luma's and chroma's
  float lambda = 0;
  int stripWidth = 0, stripHeight = 0;  // one MCU row of full-resolution planes
  std::vector<float> blockMask;         // per luma block, by row then column
  std::vector<JBLOCKROW> rows[3];       // each component's rows of blocks, in libjpeg's arrays
};

// What one band of MCU rows needs of its own: its planes (Y, Cb, Cr, level-shifted) and the
// symbol counts of its blocks.
struct Band {
  std::vector<float> strip[3];
  SymbolCounts counts[2];
};

// Splits count rows into bands, one a thread (at most kThreads, and one for small pictures),
// and runs work(band, begin, end) on each; where a thread cannot be had, its band runs here.
constexpr int kThreads = 8;
constexpr int kRowsPerThread = 8;  // fewer MCU rows than this a thread are not worth one

int bandCount(int rows) {
  const int cores = std::max(1, int(std::thread::hardware_concurrency()));
  return std::clamp(rows / kRowsPerThread, 1, std::min(kThreads, cores));
}

template <typename Work>
void inBands(int bands, int rows, const Work& work) {
  std::vector<std::thread> threads;
  for (int b = 1; b < bands; b++) {
    const int begin = rows * b / bands, end = rows * (b + 1) / bands;
    try {
      threads.emplace_back([&work, b, begin, end] { work(b, begin, end); });
    } catch (const std::system_error&) {
      work(b, begin, end);
    }
  }
  work(0, 0, rows / bands);
  for (std::thread& t : threads) t.join();
}

// One row of pixels, bpp bytes each (RGB first), to level-shifted Y, Cb and Cr; a constant bpp
// lets the compiler vectorise the loop.
template <size_t bpp>
void convertRow(const uint8_t* row, int w, float* Y, float* Cb, float* Cr) {
  for (int x = 0; x < w; x++) {
    const uint8_t* s = row + size_t(x) * bpp;
    const float r = s[0], g = s[1], b = s[2];
    Y[x] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
    Cb[x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
    Cr[x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
  }
}

// Converts the pixel rows of one MCU row to level-shifted Y, Cb and Cr, repeating the last
// column and row into the padding.
void convertStrip(const Plan& p, Band& band, int mcuRow) {
  const Raster& img = *p.img;
  const size_t bpp = Raster::BytesPerPixel(img.kind);
  const int w = img.width;
  for (int sy = 0; sy < p.stripHeight; sy++) {
    const int y = std::min(mcuRow * p.stripHeight + sy, img.height - 1);
    const uint8_t* row = img.Row(y);
    float* Y = band.strip[0].data() + size_t(sy) * size_t(p.stripWidth);
    if (p.components == 1) {
      for (int x = 0; x < w; x++) Y[x] = float(row[x]) - 128.0f;
      std::fill(Y + w, Y + p.stripWidth, Y[w - 1]);
      continue;
    }
    float* Cb = band.strip[1].data() + size_t(sy) * size_t(p.stripWidth);
    float* Cr = band.strip[2].data() + size_t(sy) * size_t(p.stripWidth);
    if (bpp == 3)
      convertRow<3>(row, w, Y, Cb, Cr);
    else
      convertRow<4>(row, w, Y, Cb, Cr);
    std::fill(Y + w, Y + p.stripWidth, Y[w - 1]);
    std::fill(Cb + w, Cb + p.stripWidth, Cb[w - 1]);
    std::fill(Cr + w, Cr + p.stripWidth, Cr[w - 1]);
  }
}

// The samples of one block of a component from the strip, averaging each 2x2 for subsampled
// chroma.
void blockSamples(const Plan& p, const Band& band, int component, int bx, int by, float out[64]) {
  const size_t w = size_t(p.stripWidth);
  const bool halved = component != 0 && p.hSamp == 2;  // 4:2:0 halves both ways, 4:4:4 neither
  if (!halved) {
    const float* s = band.strip[component].data() + size_t(by * 8) * w + size_t(bx * 8);
    for (int y = 0; y < 8; y++, s += w) std::copy(s, s + 8, out + y * 8);
    return;
  }
  const float* s = band.strip[component].data() + size_t(by * 16) * w + size_t(bx * 16);
  for (int y = 0; y < 8; y++, s += 2 * w) {
    for (int x = 0; x < 8; x++)
      out[y * 8 + x] = 0.25f * (s[2 * x] + s[2 * x + 1] + s[w + 2 * x] + s[w + 2 * x + 1]);
  }
}

// The DCT scaled by eight, as libjpeg keeps unquantised coefficients, fits JCOEF with room.
constexpr float kStoredScale = 8.0f;

// Rounded half away from zero, as a loop over the block that the compiler vectorises.
void store(const float coefficients[64], JCOEF out[64]) {
  for (int k = 0; k < 64; k++) {
    const float v = std::clamp(coefficients[k] * kStoredScale, -32767.0f, 32767.0f);
    out[k] = JCOEF(v + std::copysign(0.5f, v));
  }
}

// First pass over MCU rows [begin, end): the DCT of every block, stored (scaled) in the
// coefficient arrays, with the symbol counts of a plain quantisation and each luma block's masking
// factor.
void transformRows(Plan& p, Band& band, int begin, int end) {
  float samples[64], coefficients[64];
  int16_t plain[64];
  for (int mcuRow = begin; mcuRow < end; mcuRow++) {
    convertStrip(p, band, mcuRow);
    for (int comp = 0; comp < p.components; comp++) {
      const int hs = comp == 0 ? p.hSamp : 1, vs = comp == 0 ? p.vSamp : 1;
      const StepInverses& steps = p.inverses[comp == 0 ? 0 : 1];
      for (int by = 0; by < vs; by++) {
        const int row = mcuRow * vs + by;
        for (int bx = 0; bx < p.mcuColumns * hs; bx++) {
          blockSamples(p, band, comp, bx, by, samples);
          ForwardDCT(samples, coefficients);
          store(coefficients, p.rows[comp][size_t(row)][bx]);
          RoundQuantise(coefficients, steps, plain);
          band.counts[comp == 0 ? 0 : 1].AddBlock(plain);
          if (comp == 0)
            p.blockMask[size_t(row) * size_t(p.mcuColumns * hs) + size_t(bx)] = MaskingFactor(coefficients);
        }
      }
    }
  }
}

// Second pass over MCU rows [begin, end): each block quantised in place by the trellis, with the
// rates of the first pass. Chroma blocks take the masking of the luma blocks they cover.
void quantiseRows(const Plan& p, const SymbolRates rates[2], int begin, int end) {
  float coefficients[64];
  int16_t q[64];
  const int lumaColumns = p.mcuColumns * p.hSamp;
  for (int comp = 0; comp < p.components; comp++) {
    const int hs = comp == 0 ? p.hSamp : 1, vs = comp == 0 ? p.vSamp : 1;
    const StepInverses& steps = p.inverses[comp == 0 ? 0 : 1];
    for (int by = begin * vs; by < end * vs; by++) {
      for (int bx = 0; bx < p.mcuColumns * hs; bx++) {
        JCOEF* block = p.rows[comp][size_t(by)][bx];
        for (int k = 0; k < 64; k++) coefficients[k] = float(block[k]) / kStoredScale;
        float mask = 0;
        if (comp == 0) {
          mask = p.blockMask[size_t(by) * size_t(lumaColumns) + size_t(bx)];
        } else {
          // The luma blocks under this chroma block (one, or two by two).
          const int f = p.hSamp;
          for (int y = 0; y < f; y++)
            for (int x = 0; x < f; x++)
              mask += p.blockMask[size_t(by * f + y) * size_t(lumaColumns) + size_t(bx * f + x)];
          mask /= float(f * f);
        }
        TrellisQuantise(coefficients, steps, rates[comp == 0 ? 0 : 1],
                        p.lambda * mask * (comp == 0 ? 1.0f : kChromaLambdaShare), q);
        for (int k = 0; k < 64; k++) block[k] = q[k];
      }
    }
  }
}

// Both passes, each in bands of MCU rows on up to kThreads threads; no libjpeg call is made here.
void computeCoefficients(Plan& p, std::vector<Band>& bands) {
  const int n = int(bands.size());
  inBands(n, p.mcuRows, [&](int b, int begin, int end) { transformRows(p, bands[size_t(b)], begin, end); });
  SymbolCounts total[2];
  for (const Band& band : bands)
    for (int f = 0; f < 2; f++) total[f].Add(band.counts[f]);
  const SymbolRates rates[2] = {total[0].Rates(), total[1].Rates()};
  inBands(n, p.mcuRows, [&](int, int begin, int end) { quantiseRows(p, rates, begin, end); });
}

// The scans: the DC of every component first, then the lowest luma frequencies, each chroma
// component, and the rest of luma, each scan with Huffman tables of its own. Spectral selection
// alone: on photos it comes out smaller than libjpeg's script with successive approximation
// (1 to 2 %), and libjpeg writes it in half the time.
constexpr jpeg_scan_info kColourScans[] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 5, 0, 0},  {1, {1, 0, 0, 0}, 1, 63, 0, 0},
    {1, {2, 0, 0, 0}, 1, 63, 0, 0}, {1, {0, 0, 0, 0}, 6, 63, 0, 0},
};
constexpr jpeg_scan_info kGreyScans[] = {
    {1, {0, 0, 0, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 5, 0, 0}, {1, {0, 0, 0, 0}, 6, 63, 0, 0}};

void addTable(jpeg_compress_struct* c, int slot, const QuantTable& t) {
  unsigned int basic[64];
  for (int k = 0; k < 64; k++) basic[k] = t[size_t(k)];
  jpeg_add_quant_table(c, slot, basic, 100, TRUE);
}

// Every libjpeg call happens here, so that its longjmp lands in this frame only. Nothing with a
// destructor lives between the setjmp and the calls.
bool writeStep(Writer& w, Plan& p, std::vector<Band>& bands) {
  jpeg_compress_struct* c = &w.cinfo;
  if (setjmp(w.err.jump)) return false;
  jpeg_mem_dest(c, &w.buffer, &w.size);
  c->image_width = JDIMENSION(p.img->width);
  c->image_height = JDIMENSION(p.img->height);
  c->input_components = p.components;
  c->in_color_space = p.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_colorspace(c, p.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
  c->comp_info[0].h_samp_factor = p.hSamp;
  c->comp_info[0].v_samp_factor = p.vSamp;
  for (int i = 1; i < p.components; i++) c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
  c->write_JFIF_header = FALSE;
  c->write_Adobe_marker = FALSE;
  c->optimize_coding = TRUE;
  addTable(c, 0, p.tables.luma);
  addTable(c, 1, p.tables.chroma);
  c->scan_info = p.components == 1 ? kGreyScans : kColourScans;
  c->num_scans = p.components == 1 ? int(std::size(kGreyScans)) : int(std::size(kColourScans));

  // Not zeroed first: the threads write every block before libjpeg reads one.
  jvirt_barray_ptr arrays[3] = {};
  for (int i = 0; i < p.components; i++) {
    const int hs = i == 0 ? p.hSamp : 1, vs = i == 0 ? p.vSamp : 1;
    arrays[i] = (*c->mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, FALSE,
                                               JDIMENSION(p.mcuColumns * hs), JDIMENSION(p.mcuRows * vs),
                                               JDIMENSION(vs));
  }
  (*c->mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(c));
  // The arrays are whole in memory, so each row's place stays put while the threads fill them.
  for (int i = 0; i < p.components; i++)
    for (size_t row = 0; row < p.rows[i].size(); row++)
      p.rows[i][row] = (*c->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(c), arrays[i],
                                                     JDIMENSION(row), 1, TRUE)[0];
  computeCoefficients(p, bands);
  jpeg_write_coefficients(c, arrays);
  jpeg_finish_compress(c);
  return true;
}

}  // namespace

cli::Result<std::string> EncodeJPEGStage(const Raster& img, int quality, ChromaSampling chroma) {
  const bool grey = img.kind == RasterKind::kGrey8;
  if (!grey && img.kind != RasterKind::kRGB8 && img.kind != RasterKind::kRGBA8 &&
      img.kind != RasterKind::kRGBAP8)
    return cli::Errorf("jpeg: the encoder needs grey, RGB or RGBA pixels");
  if (img.width <= 0 || img.height <= 0) return cli::Errorf("jpeg: cannot encode an empty picture");
  if (img.width > kLargestSide || img.height > kLargestSide)
    return cli::Errorf("jpeg: %d x %d is too large for JPEG", img.width, img.height);
  quality = std::clamp(quality, 1, 100);

  Plan p;
  p.img = &img;
  p.components = grey ? 1 : 3;
  const bool subsampled = !grey && chroma == ChromaSampling::k420;
  p.hSamp = p.vSamp = subsampled ? 2 : 1;
  p.mcuColumns = (img.width + 8 * p.hSamp - 1) / (8 * p.hSamp);
  p.mcuRows = (img.height + 8 * p.vSamp - 1) / (8 * p.vSamp);
  p.tables = TablesForQuality(quality);
  p.inverses[0] = InversesOf(p.tables.luma);
  p.inverses[1] = InversesOf(p.tables.chroma);
  p.lambda = kLambda;
  p.stripWidth = p.mcuColumns * 8 * p.hSamp;
  p.stripHeight = 8 * p.vSamp;
  p.blockMask.resize(size_t(p.mcuColumns * p.hSamp) * size_t(p.mcuRows * p.vSamp));
  for (int i = 0; i < p.components; i++) p.rows[i].resize(size_t(p.mcuRows * (i == 0 ? p.vSamp : 1)));
  std::vector<Band> bands(size_t(bandCount(p.mcuRows)));
  for (Band& band : bands)
    for (int i = 0; i < p.components; i++) band.strip[i].resize(size_t(p.stripWidth) * size_t(p.stripHeight));

  Writer w;
  if (!writeStep(w, p, bands)) return cli::Errorf("jpeg: %s", w.err.message);
  return std::string(reinterpret_cast<const char*>(w.buffer), w.size);
}

}  // namespace brindle::images
