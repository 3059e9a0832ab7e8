#include "images/photo_palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brindle::images {
namespace {

constexpr uint8_t kAlphaThreshold = 128;  // below it a pixel counts as transparent
constexpr int kCellBits = 6;              // per channel: 2^18 cells, each keeping exact 8-bit sums
constexpr int kCells = 1 << (3 * kCellBits);
constexpr int kRefinePasses = 6;  // k-means passes after the cut; later passes move entries little
// A pixel whose four neighbours all lie this close (per channel) is in a flat area. Only exactly
// flat areas count: a slow gradient (neighbours a level apart) needs its dither, or it bands.
constexpr int kFlatTolerance = 0;
// In a flat area a palette colour this close (squared distance) is taken as it is, undithered.
constexpr int kCloseEnough = 3 * 2 * 2;
// The diffused error is damped and capped so that it cannot build up into streaks.
constexpr float kErrorKeep = 0.9375f;
constexpr float kMaxError = 48.0f;

inline uint8_t unpremul(uint8_t v, uint8_t a) {
  if (a == 255) return v;
  unsigned d = a == 0 ? 1 : a;
  unsigned u = unsigned{v} * 255 / d;
  return static_cast<uint8_t>(u > 255 ? 255 : u);
}

// One non-empty histogram cell: its pixel count and the mean of its exact colours.
struct Point {
  float c[3];
  double w;
};

struct Stats {
  double w = 0, s[3] = {0, 0, 0}, ss[3] = {0, 0, 0};
  void Add(const Point& p) {
    w += p.w;
    for (int k = 0; k < 3; k++) {
      s[k] += p.w * p.c[k];
      ss[k] += p.w * p.c[k] * p.c[k];
    }
  }
  double Spread(int k) const { return w > 0 ? ss[k] - s[k] * s[k] / w : 0; }
  double Error() const { return Spread(0) + Spread(1) + Spread(2); }
};

struct Box {
  size_t begin, end;
  Stats stats;
  double error;
};

Stats statsOf(const std::vector<Point>& pts, size_t begin, size_t end) {
  Stats st;
  for (size_t i = begin; i < end; i++) st.Add(pts[i]);
  return st;
}

// Splits box along its channel of largest spread at the point where the two halves' summed
// squared error is smallest; returns the second half and shrinks box to the first.
Box split(std::vector<Point>& pts, Box& box) {
  int axis = 0;
  for (int k = 1; k < 3; k++)
    if (box.stats.Spread(k) > box.stats.Spread(axis)) axis = k;
  auto first = pts.begin() + static_cast<std::ptrdiff_t>(box.begin);
  auto last = pts.begin() + static_cast<std::ptrdiff_t>(box.end);
  std::sort(first, last, [axis](const Point& a, const Point& b) { return a.c[axis] < b.c[axis]; });
  Stats left;
  double best = std::numeric_limits<double>::infinity();
  size_t cut = box.begin + 1;
  for (size_t i = box.begin; i + 1 < box.end; i++) {
    left.Add(pts[i]);
    Stats right;
    right.w = box.stats.w - left.w;
    for (int k = 0; k < 3; k++) {
      right.s[k] = box.stats.s[k] - left.s[k];
      right.ss[k] = box.stats.ss[k] - left.ss[k];
    }
    double e = left.Error() + right.Error();
    if (e < best) {
      best = e;
      cut = i + 1;
    }
  }
  Box rest{cut, box.end, statsOf(pts, cut, box.end), 0};
  rest.error = rest.end - rest.begin > 1 ? rest.stats.Error() : 0;
  box.end = cut;
  box.stats = statsOf(pts, box.begin, cut);
  box.error = box.end - box.begin > 1 ? box.stats.Error() : 0;
  return rest;
}

// Nearest of a set of centres sorted by green: the search walks out from the query's green and
// stops once the green difference alone is larger than the best distance found.
template <typename Entry, typename T>
size_t nearestIn(const std::vector<Entry>& sorted, T r, T g, T b) {
  size_t n = sorted.size();
  size_t hi = static_cast<size_t>(
      std::lower_bound(sorted.begin(), sorted.end(), g, [](const Entry& e, T v) { return e.g < v; }) -
      sorted.begin());
  size_t lo = hi;  // candidates below: [0, lo), above: [hi, n)
  size_t best = 0;
  T bestDist = std::numeric_limits<T>::max();
  auto consider = [&](size_t i) {
    const Entry& e = sorted[i];
    T dr = r - e.r, dg = g - e.g, db = b - e.b;
    T d = dr * dr + dg * dg + db * db;
    if (d < bestDist || (d == bestDist && e.index < sorted[best].index)) {
      bestDist = d;
      best = i;
    }
  };
  while (lo > 0 || hi < n) {
    bool moved = false;
    if (hi < n) {
      T dg = sorted[hi].g - g;
      if (dg * dg <= bestDist) {
        consider(hi++);
        moved = true;
      } else {
        hi = n;
      }
    }
    if (lo > 0) {
      T dg = g - sorted[lo - 1].g;
      if (dg * dg <= bestDist) {
        consider(--lo);
        moved = true;
      } else {
        lo = 0;
      }
    }
    if (!moved) break;
  }
  return best;
}

struct Centre {
  float r, g, b;
  size_t index;
};

// Weighted k-means over the cells, starting from the cut's means.
void refine(const std::vector<Point>& pts, std::vector<Centre>& centres) {
  const size_t k = centres.size();
  std::vector<Stats> sums(k);
  std::vector<size_t> owner(pts.size(), SIZE_MAX);
  for (int pass = 0; pass < kRefinePasses; pass++) {
    std::vector<Centre> sorted = centres;
    for (size_t i = 0; i < k; i++) sorted[i].index = i;
    std::sort(sorted.begin(), sorted.end(), [](const Centre& a, const Centre& b) { return a.g < b.g; });
    std::fill(sums.begin(), sums.end(), Stats{});
    size_t changed = 0;
    for (size_t i = 0; i < pts.size(); i++) {
      const Point& p = pts[i];
      size_t c = sorted[nearestIn(sorted, p.c[0], p.c[1], p.c[2])].index;
      if (owner[i] != c) changed++;
      owner[i] = c;
      sums[c].Add(p);
    }
    for (size_t c = 0; c < k; c++) {
      if (sums[c].w <= 0) continue;  // an entry nothing is nearest to keeps its place
      centres[c].r = static_cast<float>(sums[c].s[0] / sums[c].w);
      centres[c].g = static_cast<float>(sums[c].s[1] / sums[c].w);
      centres[c].b = static_cast<float>(sums[c].s[2] / sums[c].w);
    }
    if (changed == 0) break;
  }
}

inline uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<Colour> PhotoPalette(const Raster& rgba, bool transparent) {
  std::vector<uint32_t> count(kCells, 0);
  std::vector<uint64_t> sum(size_t{kCells} * 3, 0);
  for (int y = 0; y < rgba.height; y++) {
    const uint8_t* p = rgba.Row(y);
    for (int x = 0; x < rgba.width; x++, p += 4) {
      uint8_t a = p[3];
      if (a < kAlphaThreshold) continue;
      unsigned r = unpremul(p[0], a), g = unpremul(p[1], a), b = unpremul(p[2], a);
      constexpr int drop = 8 - kCellBits;
      size_t cell = (r >> drop) << (2 * kCellBits) | (g >> drop) << kCellBits | b >> drop;
      count[cell]++;
      sum[3 * cell] += r;
      sum[3 * cell + 1] += g;
      sum[3 * cell + 2] += b;
    }
  }
  std::vector<Point> pts;
  for (size_t cell = 0; cell < size_t{kCells}; cell++) {
    if (!count[cell]) continue;
    double w = count[cell];
    pts.push_back(Point{{static_cast<float>(sum[3 * cell] / w), static_cast<float>(sum[3 * cell + 1] / w),
                         static_cast<float>(sum[3 * cell + 2] / w)},
                        w});
  }
  std::vector<Colour> palette;
  size_t limit = 256;
  if (transparent) {
    palette.push_back(Colour{0, 0, 0, 0});
    limit = 255;
  }
  if (pts.empty()) {
    if (palette.empty()) palette.push_back(Colour{0, 0, 0, 255});
    return palette;
  }

  std::vector<Box> boxes;
  boxes.push_back(Box{0, pts.size(), statsOf(pts, 0, pts.size()), 0});
  boxes[0].error = pts.size() > 1 ? boxes[0].stats.Error() : 0;
  while (boxes.size() < limit) {
    size_t pick = SIZE_MAX;
    for (size_t i = 0; i < boxes.size(); i++) {
      if (boxes[i].end - boxes[i].begin < 2) continue;
      if (pick == SIZE_MAX || boxes[i].error > boxes[pick].error) pick = i;
    }
    if (pick == SIZE_MAX) break;
    Box rest = split(pts, boxes[pick]);
    boxes.push_back(rest);
  }

  std::vector<Centre> centres;
  for (const Box& box : boxes)
    centres.push_back(Centre{static_cast<float>(box.stats.s[0] / box.stats.w),
                             static_cast<float>(box.stats.s[1] / box.stats.w),
                             static_cast<float>(box.stats.s[2] / box.stats.w), 0});
  refine(pts, centres);
  for (const Centre& c : centres) palette.push_back(Colour{toByte(c.r), toByte(c.g), toByte(c.b), 255});
  return palette;
}

NearestColour::NearestColour(const std::vector<Colour>& palette, bool transparent) {
  for (size_t i = transparent ? 1 : 0; i < palette.size(); i++)
    byGreen_.push_back(Entry{palette[i][0], palette[i][1], palette[i][2], static_cast<uint8_t>(i)});
  if (byGreen_.empty()) byGreen_.push_back(Entry{0, 0, 0, 0});
  std::stable_sort(byGreen_.begin(), byGreen_.end(),
                   [](const Entry& a, const Entry& b) { return a.g < b.g; });
}

uint8_t NearestColour::Find(int r, int g, int b) const {
  return byGreen_[nearestIn(byGreen_, r, g, b)].index;
}

Raster DiffuseTo(const Raster& rgba, const std::vector<Colour>& palette, bool transparent) {
  Raster out = Raster::Make(RasterKind::kPaletted, rgba.width, rgba.height);
  out.palette = palette;
  const NearestColour nearest(palette, transparent);
  const int w = rgba.width, h = rgba.height;
  // Error rows hold the undivided sixteenths; pixel x sits at position x + 1.
  const size_t rowLen = (static_cast<size_t>(w) + 2) * 3;
  std::vector<float> cur(rowLen, 0.0f), next(rowLen, 0.0f);
  auto near = [](const uint8_t* a, const uint8_t* b) {
    for (int k = 0; k < 4; k++)
      if (std::abs(int{a[k]} - int{b[k]}) > kFlatTolerance) return false;
    return true;
  };
  for (int y = 0; y < h; y++) {
    const uint8_t* src = rgba.Row(y);
    const uint8_t* above = y > 0 ? rgba.Row(y - 1) : nullptr;
    const uint8_t* below = y + 1 < h ? rgba.Row(y + 1) : nullptr;
    uint8_t* dst = out.Row(y);
    const int dir = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; i++) {
      const int x = dir > 0 ? i : w - 1 - i;
      const uint8_t* px = src + 4 * x;
      const uint8_t a = px[3];
      if (transparent && a < kAlphaThreshold) {
        dst[x] = 0;
        continue;
      }
      const int s[3] = {unpremul(px[0], a), unpremul(px[1], a), unpremul(px[2], a)};
      const size_t pos = static_cast<size_t>(x) + 1;
      bool flat = (x == 0 || near(px, px - 4)) && (x + 1 == w || near(px, px + 4)) &&
                  (!above || near(px, above + 4 * x)) && (!below || near(px, below + 4 * x));
      if (flat) {
        uint8_t idx = nearest.Find(s[0], s[1], s[2]);
        const Colour& c = palette[idx];
        int dr = s[0] - c[0], dg = s[1] - c[1], db = s[2] - c[2];
        if (dr * dr + dg * dg + db * db <= kCloseEnough) {
          dst[x] = idx;
          continue;  // the error waiting here is dropped and none is passed on
        }
      }
      float value[3];
      const float* e = &cur[pos * 3];
      for (int k = 0; k < 3; k++)
        value[k] = std::clamp(static_cast<float>(s[k]) + e[k] / 16.0f, 0.0f, 255.0f);
      uint8_t idx = nearest.Find(static_cast<int>(value[0] + 0.5f), static_cast<int>(value[1] + 0.5f),
                                 static_cast<int>(value[2] + 0.5f));
      dst[x] = idx;
      const Colour& chosen = palette[idx];
      const size_t fwd = dir > 0 ? pos + 1 : pos - 1, back = dir > 0 ? pos - 1 : pos + 1;
      float* ahead = &cur[fwd * 3];
      float* belowBack = &next[back * 3];
      float* belowHere = &next[pos * 3];
      float* belowAhead = &next[fwd * 3];
      for (int k = 0; k < 3; k++) {
        float err = std::clamp((value[k] - static_cast<float>(chosen[static_cast<size_t>(k)])) * kErrorKeep,
                               -kMaxError, kMaxError);
        ahead[k] += 7 * err;
        belowBack[k] += 3 * err;
        belowHere[k] += 5 * err;
        belowAhead[k] += err;
      }
    }
    std::fill(cur.begin(), cur.end(), 0.0f);
    std::swap(cur, next);
  }
  return out;
}

}  // namespace brindle::images
