/*
 * Splits PNG data into chunks, builds and inserts chunks, packs and unpacks the colour profile in
 * iCCP, and shrinks rasters to a palette where possible. PngParts is the base for reading: PngICC
 * searches its list and PngInsertAfterIHDR takes the insertion point from it. For writing,
 * IccpData makes the payload that PngChunk can frame. ReducePNG brings RGB and premultiplied
 * pixels to straight RGBA first, because PaletteOf reads four bytes per pixel.
 */
#include "images/png_chunks.h"

#include "cli/coding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace brindle::images {

namespace {

constexpr const char* kNotPNG = "not a PNG file";
constexpr const char* kNoIEND = "PNG data ends before its IEND chunk";
constexpr const char* kCutShort = "PNG data is cut short";

// zlib's z_stream with inflateEnd on every path.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit(&zs_) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&zs_);
  }
  // A copy would share the same zlib state, and both destructors would free it.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The whole stream inflated, or nothing on a zlib error, a truncated stream, or more than
  // limit bytes of output.
  std::optional<std::string> Run(std::string_view in, size_t limit) {
    if (!ok_) return std::nullopt;
    std::string out;
    // Starts at four times the input, at least 64 KiB. The one byte above limit tells output of
    // exactly limit bytes from output that is too long.
    size_t cap = std::min<size_t>(std::max<size_t>(in.size() * 4, 1 << 16), limit + 1);
    out.resize(cap);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    size_t fed = 0;
    size_t produced = 0;
    for (;;) {
      // zlib counts in uInt: feed the input in pieces it can hold.
      if (zs_.avail_in == 0 && fed < in.size()) {
        const size_t piece = std::min<size_t>(in.size() - fed, 1u << 30);
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
        zs_.avail_in = uInt(piece);
        fed += piece;
      }
      if (produced == cap) {
        if (cap > limit) return std::nullopt;
        cap = std::min(cap * 2, limit + 1);
        out.resize(cap);
      }
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      zs_.avail_out = uInt(cap - produced);
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      produced = cap - zs_.avail_out;
      if (produced > limit) return std::nullopt;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR && zs_.avail_out != 0) return std::nullopt;  // input ran out
      // Z_BUF_ERROR with a full buffer is no failure: the next round enlarges out and goes on.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    }
    out.resize(produced);
    return out;
  }

 private:
  // Zeroed because inflateInit reads the allocator and input fields; null allocators select zlib's
  // own.
  z_stream zs_{};
  bool ok_ = false;
};

// zlib at level 9 in one go; the bound makes a second pass unnecessary.
std::string deflateBest(std::string_view in) {
  uLongf len = compressBound(uLong(in.size()));
  std::string out(len, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()),
                uLong(in.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return "";
  }
  out.resize(len);
  return out;
}

}  // namespace

// Each part records where a chunk starts and ends, not its data. The list stops at IEND, and what
// follows that chunk is ignored.
cli::Result<std::vector<PngPart>> PngParts(std::string_view data) {
  if (data.size() < 8 || data.substr(0, 8) != kPNGSignature) return cli::Errorf("%s", kNotPNG);
  std::vector<PngPart> parts;
  const uint64_t n = data.size();
  uint64_t c = 8;
  for (;;) {
    if (c + 12 > n) return cli::Errorf("%s", kNoIEND);
    // In 64 bits even the largest 32-bit length cannot wrap the sum. An IHDR at 8 with 13 bytes of
    // data ends at 33.
    const uint64_t end = c + 12 + cli::DecodeBE32(data.data() + c);
    if (end > n) return cli::Errorf("%s", kCutShort);
    PngPart part;
    std::memcpy(part.typ.data(), data.data() + c + 4, 4);
    part.off = int64_t(c);
    part.end = int64_t(end);
    parts.push_back(part);
    if (part.Is("IEND")) return parts;
    c = end;
  }
}

std::string PngChunk(std::string_view type, std::string_view data) {
  std::string out;
  out.reserve(data.size() + 12);
  cli::PutBE32(out, uint32_t(data.size()));
  out.append(type.substr(0, 4));
  out.append(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  // The CRC covers type and data but not the length, hence the start at byte 4.
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out.data() + 4), out.size() - 4);
  cli::PutBE32(out, uint32_t(crc));
  return out;
}

std::string PngInsertAfterIHDR(std::string_view png, std::string_view chunk) {
  auto parts = PngParts(png);
  // Data that does not parse comes back unchanged, without the chunk.
  if (!parts || parts->empty()) return std::string(png);
  const size_t at = size_t(parts->front().end);
  std::string out;
  out.reserve(png.size() + chunk.size());
  out.append(png.substr(0, at)).append(chunk).append(png.substr(at));
  return out;
}

std::string IccpData(std::string_view profile) {
  std::string out(kICCPKeyword);
  out.push_back('\0');  // end of the keyword
  out.push_back('\0');  // compression method 0
  out.append(deflateBest(profile));
  return out;
}

std::string PngICC(std::string_view data) {
  auto parts = PngParts(data);
  if (!parts) return "";
  for (const PngPart& p : *parts) {
    if (!p.Is("iCCP")) continue;
    const std::string_view d = p.Data(data);
    const size_t zero = d.find('\0');
    // The NUL and the method byte must both be there, as the zlib stream begins right behind them:
    // a 3-letter keyword puts it at byte 5.
    if (zero == std::string_view::npos || d.size() - zero < 2) return "";
    Inflater inf;
    return inf.Run(d.substr(zero + 2), kMaxPNGProfile).value_or("");
  }
  return "";
}

std::optional<Raster> PaletteOf(const Raster& rgba) {
  const size_t pixels = size_t(rgba.width) * size_t(rgba.height);
  Raster out;
  out.kind = RasterKind::kPaletted;
  out.width = rgba.width;
  out.height = rgba.height;
  out.pix.resize(pixels);

  // Open addressing over 1024 slots: at most 256 keys, so probes stay short.
  constexpr uint32_t kSlots = 1024;
  std::array<uint32_t, kSlots> keys{};
  std::array<int16_t, kSlots> index;
  // -1 marks a free slot. keys cannot do that, since its initial 0 is also the key of transparent
  // black.
  index.fill(-1);
  const uint8_t* p = rgba.pix.data();
  uint32_t lastKey = 0;
  int lastIndex = -1;
  for (size_t i = 0; i < pixels; i++, p += 4) {
    const uint32_t key = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    // Runs of one colour skip the lookup. lastIndex is tested too, or a first pixel with key 0
    // would match the initial lastKey.
    if (lastIndex >= 0 && key == lastKey) {
      out.pix[i] = uint8_t(lastIndex);
      continue;
    }
    // The multiplication mixes the key within 32 bits; shifting by 22 leaves the top 10, a slot
    // from 0 to 1023.
    uint32_t slot = (key * 2654435761u) >> 22;
    while (index[slot] >= 0 && keys[slot] != key) slot = (slot + 1) & (kSlots - 1);
    if (index[slot] < 0) {
      // A new colour with the palette already full ends the attempt; ReducePNG then keeps the RGBA
      // form.
      if (out.palette.size() == kMaxPalette) return std::nullopt;
      keys[slot] = key;
      index[slot] = int16_t(out.palette.size());
      out.palette.push_back({p[0], p[1], p[2], p[3]});
    }
    lastKey = key;
    lastIndex = index[slot];
    out.pix[i] = uint8_t(lastIndex);
  }
  return out;
}

Raster ReducePNG(Raster img) {
  const size_t pixels = size_t(img.Pixels());
  switch (img.kind) {
    case RasterKind::kRGBA16:
    case RasterKind::kGrey8:
    case RasterKind::kGrey16:
    case RasterKind::kPaletted:
      return img;
    case RasterKind::kRGBA8:
      break;
    // Widened to four bytes with full alpha so that PaletteOf can read it.
    case RasterKind::kRGB8: {
      std::vector<uint8_t> pix(pixels * 4);
      const uint8_t* s = img.pix.data();
      uint8_t* d = pix.data();
      for (size_t i = 0; i < pixels; i++, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0xFF;
      }
      img.pix = std::move(pix);
      img.kind = RasterKind::kRGBA8;
      break;
    }
    case RasterKind::kRGBAP8: {
      // Fully transparent pixels all become 0,0,0,0 here, so they share one palette entry.
      uint8_t* p = img.pix.data();
      for (size_t i = 0; i < pixels; i++, p += 4) {
        const uint8_t a = p[3];
        // At full alpha, premultiplied and straight values are equal, so nothing needs changing.
        if (a == 0xFF) continue;
        p[0] = Unpremultiply(p[0], a);
        p[1] = Unpremultiply(p[1], a);
        p[2] = Unpremultiply(p[2], a);
      }
      img.kind = RasterKind::kRGBA8;
      break;
    }
  }
  if (auto pal = PaletteOf(img)) return std::move(*pal);
  return img;
}

}  // namespace brindle::images
