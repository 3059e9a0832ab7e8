#include "images/png_encode.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/coding.h"

namespace brindle::images {
namespace {

// The deflate effort of the final stream. libdeflate's level 8 makes streams a few percent smaller
// than zlib's best in less time than zlib's default; its higher levels cost two to three times
// more, so they are kept for pictures whose filtered rows fit in kSmallPicture.
constexpr int kLargeLevel = 8;
constexpr int kSmallLevel = 10;
constexpr size_t kSmallPicture = size_t{1} << 20;
// The row-filter choices are tried against each other on a sample of bands of rows spread over the
// picture, at most kTrialSample bytes, compressed quickly at kTrialLevel.
constexpr size_t kTrialSample = size_t{1} << 20;
constexpr int kTrialBand = 32;
constexpr int kTrialLevel = 6;

enum : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

int channels(PngColor c) {
  switch (c) {
    case PngColor::kGrey:
      return 1;
    case PngColor::kGreyAlpha:
      return 2;
    case PngColor::kPalette:
      return 1;
    case PngColor::kRGB:
      return 3;
    case PngColor::kRGBA:
      return 4;
  }
  return 1;
}

uint8_t colorTypeOf(PngColor c) {
  switch (c) {
    case PngColor::kGrey:
      return 0;
    case PngColor::kRGB:
      return 2;
    case PngColor::kPalette:
      return 3;
    case PngColor::kGreyAlpha:
      return 4;
    case PngColor::kRGBA:
      return 6;
  }
  return 0;
}

void putChunk(std::string& out, const char type[4], const void* data, size_t n) {
  cli::PutBE32(out, static_cast<uint32_t>(n));
  size_t typeAt = out.size();
  out.append(type, 4);
  if (n > 0) out.append(static_cast<const char*>(data), n);
  uint32_t crc = libdeflate_crc32(0, out.data() + typeAt, n + 4);
  cli::PutBE32(out, crc);
}

// The picture's rows as PNG stores them before filtering: samples below 8 bits packed, most
// significant bits first.
std::vector<uint8_t> packRows(const PngPixels& px, size_t rowBytes) {
  std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(px.height));
  for (int y = 0; y < px.height; ++y) {
    const uint8_t* src = px.data + static_cast<size_t>(y) * px.stride;
    uint8_t* dst = raw.data() + static_cast<size_t>(y) * rowBytes;
    if (px.depth >= 8) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    const int perByte = 8 / px.depth;
    const unsigned mask = (1u << px.depth) - 1;
    for (int x = 0; x < px.width; ++x) {
      int shift = 8 - px.depth * (x % perByte + 1);
      dst[x / perByte] |= static_cast<uint8_t>((src[x] & mask) << shift);
    }
  }
  return raw;
}

inline uint8_t paethPredictor(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters one row with the given type into out (rowBytes bytes, without the type byte). prev is
// the unfiltered row above, or a row of zeros for the first.
void filterRow(uint8_t type, const uint8_t* row, const uint8_t* prev, size_t rowBytes, size_t bpp,
               uint8_t* out) {
  const size_t lead = std::min(bpp, rowBytes);  // bytes with no pixel to their left
  switch (type) {
    case kNone:
      std::memcpy(out, row, rowBytes);
      return;
    case kSub:
      std::memcpy(out, row, lead);
      for (size_t i = lead; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case kUp:
      for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
      return;
    case kAverage:
      for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i] / 2);
      for (size_t i = lead; i < rowBytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + prev[i]) / 2);
      return;
    default:
      for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
      for (size_t i = lead; i < rowBytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - paethPredictor(row[i - bpp], prev[i], prev[i - bpp]));
      return;
  }
}

// Sum of the filtered bytes read as signed values: the usual estimate of how well a row will
// compress (smaller is better).
uint64_t signedSum(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(bytes[i])));
  return sum;
}

enum class FilterChoice {
  kNoneEverywhere,  // best for palettes and bit depths below 8
  kAdaptive,        // per row, the type with the smallest signed sum
  kPaethEverywhere,
};

// The filtered stream: each row as its filter type byte and the filtered bytes.
std::vector<uint8_t> filterAll(const std::vector<uint8_t>& raw, size_t rowBytes, size_t bpp, int height,
                               FilterChoice choice) {
  std::vector<uint8_t> out((rowBytes + 1) * static_cast<size_t>(height));
  std::vector<uint8_t> zeros(rowBytes, 0);
  std::array<std::vector<uint8_t>, 5> trial;
  if (choice == FilterChoice::kAdaptive) {
    for (auto& t : trial) t.resize(rowBytes);
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + static_cast<size_t>(y) * rowBytes;
    const uint8_t* prev = y == 0 ? zeros.data() : row - rowBytes;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * (rowBytes + 1);
    uint8_t type = choice == FilterChoice::kPaethEverywhere ? kPaeth : kNone;
    if (choice == FilterChoice::kAdaptive) {
      uint64_t best = UINT64_MAX;
      for (uint8_t t = kNone; t <= kPaeth; ++t) {
        filterRow(t, row, prev, rowBytes, bpp, trial[t].data());
        uint64_t cost = signedSum(trial[t].data(), rowBytes);
        if (cost < best) {
          best = cost;
          type = t;
        }
      }
      dst[0] = type;
      std::memcpy(dst + 1, trial[type].data(), rowBytes);
      continue;
    }
    dst[0] = type;
    filterRow(type, row, prev, rowBytes, bpp, dst + 1);
  }
  return out;
}

// Bands of kTrialBand rows spread evenly over the filtered stream, at most about kTrialSample
// bytes in all (the whole stream when it is that small).
std::vector<uint8_t> sampleBands(const std::vector<uint8_t>& filtered, size_t lineBytes) {
  if (filtered.size() <= kTrialSample) return filtered;
  const size_t band = lineBytes * kTrialBand;
  const size_t bands = filtered.size() / band;
  const size_t every = std::max<size_t>(1, bands / std::max<size_t>(1, kTrialSample / band));
  std::vector<uint8_t> sample;
  for (size_t b = 0; b < bands; b += every) {
    sample.insert(sample.end(), filtered.begin() + b * band, filtered.begin() + (b + 1) * band);
  }
  if (sample.empty()) sample.assign(filtered.begin(), filtered.begin() + kTrialSample);
  return sample;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// The zlib stream of data at the given level; empty when memory ran out.
std::string deflateAt(int level, const std::vector<uint8_t>& data) {
  Compressor c(libdeflate_alloc_compressor(level));
  if (!c) return {};
  std::string out(libdeflate_zlib_compress_bound(c.get(), data.size()), '\0');
  size_t n = libdeflate_zlib_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

}  // namespace

cli::Result<std::string> EncodePNGPixels(const PngPixels& px) {
  if (px.width <= 0 || px.height <= 0 || !px.data) return cli::Errorf("png: cannot encode an empty picture");
  bool small = px.depth == 1 || px.depth == 2 || px.depth == 4;
  bool lowOK = px.color == PngColor::kGrey || px.color == PngColor::kPalette;
  if (!(px.depth == 8 || (px.depth == 16 && px.color != PngColor::kPalette) || (small && lowOK)))
    return cli::Errorf("png: unsupported bit depth %d", px.depth);
  size_t sampleBytes = px.depth == 16 ? 2 : 1;
  const size_t pixelBytes = static_cast<size_t>(channels(px.color)) * sampleBytes;
  if (px.stride < static_cast<size_t>(px.width) * pixelBytes) return cli::Errorf("png: row stride too small");
  if (px.color == PngColor::kPalette) {
    size_t n = px.palette.size() / 3;
    if (n == 0 || n > 256 || px.palette.size() % 3 != 0)
      return cli::Errorf("png: a palette needs 1 to 256 colours");
    if (n > (size_t{1} << px.depth)) return cli::Errorf("png: palette too large for the bit depth");
    if (px.alphas.size() > n) return cli::Errorf("png: more transparency entries than colours");
  }

  const size_t bitsPerPixel = static_cast<size_t>(channels(px.color)) * px.depth;
  const size_t rowBytes = (static_cast<size_t>(px.width) * bitsPerPixel + 7) / 8;
  const size_t bpp = std::max<size_t>(1, bitsPerPixel / 8);
  std::vector<uint8_t> raw = packRows(px, rowBytes);

  // Palettes and packed samples usually do best unfiltered, other pictures by a per-row choice;
  // the standard choices are tried on a sample and the one that compresses smallest is kept.
  const bool indexed = px.color == PngColor::kPalette || px.depth < 8;
  std::vector<FilterChoice> choices;
  if (indexed)
    choices = {FilterChoice::kNoneEverywhere, FilterChoice::kAdaptive};
  else
    choices = {FilterChoice::kAdaptive, FilterChoice::kNoneEverywhere, FilterChoice::kPaethEverywhere};

  std::vector<uint8_t> best;
  size_t bestTrial = SIZE_MAX;
  for (FilterChoice choice : choices) {
    std::vector<uint8_t> filtered = filterAll(raw, rowBytes, bpp, px.height, choice);
    std::string trial = deflateAt(kTrialLevel, sampleBands(filtered, rowBytes + 1));
    if (trial.empty()) return cli::Errorf("png: out of memory");
    if (trial.size() < bestTrial) {
      bestTrial = trial.size();
      best = std::move(filtered);
    }
  }
  std::vector<uint8_t>().swap(raw);
  std::string idat = deflateAt(best.size() <= kSmallPicture ? kSmallLevel : kLargeLevel, best);
  if (idat.empty()) return cli::Errorf("png: out of memory");

  std::string out;
  out.reserve(idat.size() + 1024);
  out.append("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  cli::PutBE32(ihdr, static_cast<uint32_t>(px.width));
  cli::PutBE32(ihdr, static_cast<uint32_t>(px.height));
  ihdr += static_cast<char>(px.depth);
  ihdr += static_cast<char>(colorTypeOf(px.color));
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  putChunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (px.color == PngColor::kPalette) {
    putChunk(out, "PLTE", px.palette.data(), px.palette.size());
    if (!px.alphas.empty()) putChunk(out, "tRNS", px.alphas.data(), px.alphas.size());
  }
  putChunk(out, "IDAT", idat.data(), idat.size());
  putChunk(out, "IEND", nullptr, 0);
  return out;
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
