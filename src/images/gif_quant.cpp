#include "images/gif_quant.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "images/codecs.h"
#include "images/photo_palette.h"

namespace brindle::images {
namespace {

// 32 levels for each of three channels, 32 * 32 * 32; a cell number therefore fits the 16-bit key
// of a Bin.
constexpr int kCells = 32768;
// GIF has no partial transparency: alpha 127 counts as clear, 128 as fully opaque.
constexpr uint8_t kAlphaThreshold = 128;

// Repeats the top bits in the low ones so that the ends of the range survive: 31 gives 248 | 7 =
// 255, where a plain shift would stop at 248.
inline uint8_t expand5(int v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// Undoes the alpha premultiplication, rounding down: 64 at alpha 128 gives 127. The cap covers a
// value larger than its alpha, which would overflow the byte, and the divisor 1 covers alpha 0.
inline uint8_t unpremul(uint8_t v, uint8_t a) {
  if (a == 255) return v;
  unsigned d = a == 0 ? 1 : a;
  unsigned u = unsigned{v} * 255 / d;
  return static_cast<uint8_t>(u > 255 ? 255 : u);
}

// A run of bins that gets one palette colour; total is the sum of their counts and must follow
// every change of the bounds.
struct Box {
  size_t begin, end;  // bins[begin, end)
  uint64_t total;
};

}  // namespace

// Only a strictly larger range wins, so ties go to the earlier channel, and a box without any
// spread gives red.
int WidestChannel(std::span<const Bin> box) {
  int best = 0, bestRange = -1;
  for (int c = 0; c < 3; c++) {
    int lo = 31, hi = 0;
    for (const Bin& b : box) {
      lo = std::min(lo, b.channel(c));
      hi = std::max(hi, b.channel(c));
    }
    if (hi - lo > bestRange) {
      bestRange = hi - lo;
      best = c;
    }
  }
  return best;
}

// Starts with one box over all occupied cells and keeps halving the most populous box by pixel
// count until the palette is full or no box can be split.
std::vector<Colour> MedianCut(const Raster& rgba, bool transparent) {
  std::vector<uint32_t> hist(kCells, 0);
  size_t n = static_cast<size_t>(rgba.Pixels());
  const uint8_t* p = rgba.pix.data();
  for (size_t i = 0; i < n; i++, p += 4) {
    uint8_t a = p[3];
    if (a < kAlphaThreshold) continue;
    int r = unpremul(p[0], a) >> 3, g = unpremul(p[1], a) >> 3, b = unpremul(p[2], a) >> 3;
    hist[static_cast<size_t>(r << 10 | g << 5 | b)]++;
  }
  std::vector<Bin> bins;
  for (int k = 0; k < kCells; k++)
    if (hist[static_cast<size_t>(k)])
      bins.push_back(Bin{static_cast<uint16_t>(k), hist[static_cast<size_t>(k)]});

  std::vector<Colour> palette;
  size_t limit = 256;
  if (transparent) {
    palette.push_back(Colour{0, 0, 0, 0});
    limit = 255;
  }
  uint64_t all = 0;
  for (const Bin& b : bins) all += b.count;
  std::vector<Box> boxes{Box{0, bins.size(), all}};
  while (boxes.size() < limit) {
    int pick = -1;
    for (size_t i = 0; i < boxes.size(); i++) {
      // A box of one cell cannot be divided. When only such boxes remain, pick stays -1 and the
      // palette ends up shorter than the limit.
      if (boxes[i].end - boxes[i].begin < 2) continue;
      if (pick < 0 || boxes[i].total > boxes[static_cast<size_t>(pick)].total) pick = static_cast<int>(i);
    }
    if (pick < 0) break;
    Box& box = boxes[static_cast<size_t>(pick)];
    auto first = bins.begin() + static_cast<std::ptrdiff_t>(box.begin);
    auto last = bins.begin() + static_cast<std::ptrdiff_t>(box.end);
    int c = WidestChannel(std::span<const Bin>(&*first, box.end - box.begin));
    // Sorts only inside the box, so the other boxes' index ranges stay valid.
    std::stable_sort(first, last, [c](const Bin& a, const Bin& b) { return a.channel(c) < b.channel(c); });
    uint64_t half = box.total / 2, run = 0;
    size_t count = box.end - box.begin, m = 0;
    while (m < count && run < half) run += bins[box.begin + m++].count;
    // Both parts need at least one bin. Counts 2, 1, 10 have half = 6, which is passed only at the
    // third bin; m = 3 would leave the rest empty, so it becomes 2.
    m = std::clamp<size_t>(m, 1, count - 1);
    uint64_t keep = 0;
    for (size_t i = 0; i < m; i++) keep += bins[box.begin + i].count;
    // Built before box shrinks, since it needs the old end and total. box refers into boxes and
    // must not be used after the push_back, which may move the elements.
    Box rest{box.begin + m, box.end, box.total - keep};
    box.end = box.begin + m;
    box.total = keep;
    boxes.push_back(rest);
  }
  for (const Box& box : boxes) {
    if (box.total == 0) continue;  // the single empty box of a picture without countable pixels
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; i++)
      for (int c = 0; c < 3; c++)
        sum[c] += uint64_t{bins[i].count} * static_cast<uint64_t>(bins[i].channel(c));
    // The mean is weighted by pixel count and rounded down on the 5-bit scale: three pixels at
    // level 10 and one at 13 give 43 / 4 = 10, expanded to 82.
    palette.push_back(Colour{expand5(static_cast<int>(sum[0] / box.total)),
                             expand5(static_cast<int>(sum[1] / box.total)),
                             expand5(static_cast<int>(sum[2] / box.total)), 255});
  }
  if (palette.empty()) palette.push_back(Colour{0, 0, 0, 255});
  return palette;
}

Raster DitherTo(const Raster& rgba, const std::vector<Colour>& palette, bool transparent) {
  Raster out = Raster::Make(RasterKind::kPaletted, rgba.width, rgba.height);
  out.palette = palette;

  // Nearest palette entry for every cell; entry 0 is never a colour when it is the transparent one.
  std::vector<uint8_t> table(kCells, 0);
  // With only the transparent entry in the palette there is nothing to search, and the table stays
  // 0.
  size_t from = transparent ? 1 : 0;
  if (from < palette.size()) {
    for (int k = 0; k < kCells; k++) {
      int r = expand5(k >> 10), g = expand5((k >> 5) & 31), b = expand5(k & 31);
      int best = -1, bestDist = 0;
      for (size_t i = from; i < palette.size(); i++) {
        int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
        int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDist) {
          best = static_cast<int>(i);
          bestDist = d;
        }
      }
      table[static_cast<size_t>(k)] = static_cast<uint8_t>(best);
    }
  }

  int w = rgba.width;
  // One spare pixel at each end: pixel x keeps its error in slot x + 1, so spreading to the left
  // of the first or right of the last pixel needs no bounds check.
  size_t rowLen = (static_cast<size_t>(w) + 2) * 3;
  std::vector<float> cur(rowLen, 0.0f), next(rowLen, 0.0f);
  for (int y = 0; y < rgba.height; y++) {
    const uint8_t* src = rgba.Row(y);
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < w; x++) {
      const uint8_t* px = src + 4 * x;
      uint8_t a = px[3];
      // A clear pixel drops the error that reached it and passes none on.
      if (transparent && a < kAlphaThreshold) {
        dst[x] = 0;
        continue;
      }
      float value[3];
      float* e = &cur[(static_cast<size_t>(x) + 1) * 3];
      for (int k = 0; k < 3; k++) {
        // Errors are stored multiplied by their weights, which add up to 16, and divided only
        // here.
        float v = static_cast<float>(unpremul(px[k], a)) + e[k] / 16.0f;
        // Besides limiting the error, the clamp keeps each channel's level within 0 to 31, and so
        // the cell inside the table.
        value[k] = std::clamp(v, 0.0f, 255.0f);
      }
      int cell = (static_cast<int>(value[0]) >> 3) << 10 | (static_cast<int>(value[1]) >> 3) << 5 |
                 static_cast<int>(value[2]) >> 3;
      uint8_t idx = table[static_cast<size_t>(cell)];
      dst[x] = idx;
      const Colour& chosen = palette[idx];
      float* right = &cur[(static_cast<size_t>(x) + 2) * 3];
      float* belowLeft = &next[static_cast<size_t>(x) * 3];
      for (int k = 0; k < 3; k++) {
        // Measured from the wanted value, not from its cell: 100 drawn as 84 leaves 16, of which
        // the right neighbour gets 7 * 16 / 16 = 7.
        float err = value[k] - static_cast<float>(chosen[static_cast<size_t>(k)]);
        right[k] += 7 * err;
        belowLeft[k] += 3 * err;
        belowLeft[3 + k] += 5 * err;
        belowLeft[6 + k] += err;
      }
    }
    // The used row is cleared before the swap, so it serves as an empty next row.
    std::fill(cur.begin(), cur.end(), 0.0f);
    std::swap(cur, next);
  }
  return out;
}

cli::Result<std::string> EncodeGIF(const Raster& img) {
  if (img.width > 65535 || img.height > 65535) return cli::Errorf("gif: image is too large to encode");
  bool transparent = !IsOpaque(img);
  Raster converted;
  const Raster* rgba = &img;
  if (img.kind != RasterKind::kRGBAP8) {
    converted = CopyToRGBA(img);
    rgba = &converted;
  }
  if (auto exact = ExactPalette(*rgba, transparent)) return EncodeGIFRaster(*exact);
  std::vector<Colour> palette = PhotoPalette(*rgba, transparent);
  return EncodeGIFRaster(DiffuseTo(*rgba, palette, transparent));
}

std::optional<Raster> ExactPalette(const Raster& rgba, bool transparent) {
  const size_t limit = transparent ? 255 : 256;
  Raster out = Raster::Make(RasterKind::kPaletted, rgba.width, rgba.height);
  if (transparent) out.palette.push_back(Colour{0, 0, 0, 0});
  std::unordered_map<uint32_t, uint8_t> index;
  index.reserve(2 * limit);
  // Keys have 24 bits, so this value matches no pixel and the first colour always goes through the
  // map. Afterwards runs of one colour skip the lookup.
  uint32_t lastKey = UINT32_MAX;
  uint8_t lastIndex = 0;
  for (int y = 0; y < rgba.height; y++) {
    const uint8_t* p = rgba.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < rgba.width; x++, p += 4) {
      uint8_t a = p[3];
      if (transparent && a < kAlphaThreshold) {
        d[x] = 0;
        continue;
      }
      uint32_t key = uint32_t{unpremul(p[0], a)} << 16 | uint32_t{unpremul(p[1], a)} << 8 | unpremul(p[2], a);
      if (key != lastKey) {
        auto [it, added] = index.try_emplace(key, static_cast<uint8_t>(0));
        if (added) {
          // index already holds the new key here: with transparency the 256th distinct colour
          // makes its size 256, over the limit of 255. Passing the test also means the new entry's
          // number fits a byte.
          if (out.palette.size() + 1 > 256 || index.size() > limit) return std::nullopt;
          it->second = static_cast<uint8_t>(out.palette.size());
          out.palette.push_back(Colour{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                                       static_cast<uint8_t>(key), 255});
        }
        lastKey = key;
        lastIndex = it->second;
      }
      d[x] = lastIndex;
    }
  }
  if (out.palette.empty()) out.palette.push_back(Colour{0, 0, 0, 255});
  return out;
}

}  // namespace brindle::images
