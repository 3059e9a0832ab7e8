// GIF on giflib: header probe (logical screen), first-frame decoding, one-frame encoding.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "images/codecs.h"

namespace brindle::images {
namespace {

struct ReadCursor {
  std::string_view data;
  size_t pos = 0;
};

int onRead(GifFileType* gif, GifByteType* out, int n) {
  auto* c = static_cast<ReadCursor*>(gif->UserData);
  size_t left = c->data.size() - c->pos;
  size_t k = n < 0 ? 0 : static_cast<size_t>(n);
  if (k > left) k = left;
  std::memcpy(out, c->data.data() + c->pos, k);
  c->pos += k;
  return static_cast<int>(k);
}

int onWrite(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::string*>(gif->UserData);
  out->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

// Owns a giflib reader.
class GifReader {
 public:
  explicit GifReader(ReadCursor* cur) { gif_ = DGifOpen(cur, onRead, &openError_); }
  ~GifReader() {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
  GifFileType* get() const { return gif_; }
  std::string error() const {
    int code = gif_ ? gif_->Error : openError_;
    const char* s = GifErrorString(code);
    return std::string("gif: ") + (s ? s : "cannot read");
  }

 private:
  GifFileType* gif_ = nullptr;
  int openError_ = 0;
};

// Owns a giflib writer; Close() finishes the file.
class GifWriter {
 public:
  explicit GifWriter(std::string* out) { gif_ = EGifOpen(out, onWrite, &openError_); }
  ~GifWriter() {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  GifFileType* get() const { return gif_; }
  bool Close() {
    int err = 0;
    GifFileType* g = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(g, &err) != GIF_OK) {
      openError_ = err;
      return false;
    }
    return true;
  }
  std::string error() const {
    const char* s = GifErrorString(gif_ ? gif_->Error : openError_);
    return std::string("gif: ") + (s ? s : "cannot write");
  }

 private:
  GifFileType* gif_ = nullptr;
  int openError_ = 0;
};

// The most screen pixels a first frame may leave uncovered (16 Mi, a 4096 x 4096 blank): a frame
// of a few bytes must not make the decoder fill and every later step handle a huge empty screen.
constexpr int64_t kMaxUncoveredScreen = int64_t{1} << 24;

// Owns a colour map.
struct MapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// A frame that covers only part of the logical screen, placed at its offset on a screen whose
// other pixels are transparent. The frame's own transparent entry serves when it has one, else a
// free palette entry; a full palette without one makes the screen straight RGBA.
Raster onScreen(const Raster& frame, int left, int top, int screenW, int screenH) {
  int clear = -1;
  for (size_t i = 0; i < frame.palette.size(); i++)
    if (frame.palette[i][3] == 0) {
      clear = static_cast<int>(i);
      break;
    }
  std::vector<Colour> palette = frame.palette;
  if (clear < 0 && palette.size() < 256) {
    clear = static_cast<int>(palette.size());
    palette.push_back(Colour{0, 0, 0, 0});
  }
  if (clear >= 0) {
    Raster screen = Raster::Make(RasterKind::kPaletted, screenW, screenH);
    std::fill(screen.pix.begin(), screen.pix.end(), static_cast<uint8_t>(clear));
    screen.palette = std::move(palette);
    for (int y = 0; y < frame.height; y++)
      std::memcpy(screen.Row(top + y) + left, frame.Row(y), static_cast<size_t>(frame.width));
    return screen;
  }
  Raster screen = Raster::Make(RasterKind::kRGBA8, screenW, screenH);
  std::fill(screen.pix.begin(), screen.pix.end(), uint8_t{0});
  for (int y = 0; y < frame.height; y++) {
    uint8_t* d = screen.Row(top + y) + 4 * static_cast<size_t>(left);
    const uint8_t* s = frame.Row(y);
    for (int x = 0; x < frame.width; x++) std::memcpy(d + 4 * x, frame.palette[s[x]].data(), 4);
  }
  return screen;
}

}  // namespace

bool IsGIF(std::string_view data) {
  return data.size() >= 6 && (data.substr(0, 6) == "GIF87a" || data.substr(0, 6) == "GIF89a");
}

std::optional<Header> ProbeGIF(std::string_view data) {
  // The logical screen descriptor follows the 6-byte signature; no decoding needed.
  if (!IsGIF(data) || data.size() < 13) return std::nullopt;
  auto u = [&](size_t i) { return static_cast<int64_t>(static_cast<uint8_t>(data[i])); };
  return Header{PictureFormat::kGIF, u(6) | u(7) << 8, u(8) | u(9) << 8};
}

cli::Result<Raster> DecodeGIF(std::string_view data) {
  ReadCursor cur{data, 0};
  GifReader reader(&cur);
  GifFileType* gif = reader.get();
  if (!gif) return cli::Errorf("%s", reader.error().c_str());
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return cli::Errorf("%s", reader.error().c_str());
    if (type == TERMINATE_RECORD_TYPE) return cli::Errorf("gif: no picture in the file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return cli::Errorf("%s", reader.error().c_str());
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return cli::Errorf("%s", reader.error().c_str());
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return cli::Errorf("%s", reader.error().c_str());
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return cli::Errorf("gif: empty frame");
    if (int64_t{d.Left} + d.Width > gif->SWidth || int64_t{d.Top} + d.Height > gif->SHeight)
      return cli::Errorf("gif: frame bounds larger than image bounds");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) return cli::Errorf("gif: no color table");
    // An LZW code of at least 3 bits never stands for more than 4096 pixels, so a frame whose
    // data are far too short is refused before its raster is allocated.
    if (static_cast<uint64_t>(data.size() - cur.pos) * 3000 < static_cast<uint64_t>(d.Width) * d.Height)
      return cli::Errorf("gif: not enough image data");
    Raster img = Raster::Make(RasterKind::kPaletted, d.Width, d.Height);
    for (int i = 0; i < map->ColorCount && i < 256; i++) {
      const GifColorType& c = map->Colors[i];
      img.palette.push_back(Colour{c.Red, c.Green, c.Blue, 255});
    }
    if (d.Interlace) {
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; pass++)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
          if (DGifGetLine(gif, img.Row(y), d.Width) != GIF_OK)
            return cli::Errorf("%s", reader.error().c_str());
    } else {
      for (int y = 0; y < d.Height; y++)
        if (DGifGetLine(gif, img.Row(y), d.Width) != GIF_OK) return cli::Errorf("%s", reader.error().c_str());
    }
    uint8_t top = 0;
    for (uint8_t v : img.pix) top = v > top ? v : top;
    while (img.palette.size() <= top) img.palette.push_back(Colour{0, 0, 0, 255});
    if (transparent >= 0 && static_cast<size_t>(transparent) < img.palette.size())
      img.palette[static_cast<size_t>(transparent)] = Colour{0, 0, 0, 0};
    if (d.Left == 0 && d.Top == 0 && d.Width == gif->SWidth && d.Height == gif->SHeight) return img;
    if (int64_t{gif->SWidth} * gif->SHeight - int64_t{d.Width} * d.Height > kMaxUncoveredScreen)
      return cli::Errorf("gif: the first frame covers too little of its %d x %d screen", gif->SWidth,
                         gif->SHeight);
    return onScreen(img, d.Left, d.Top, gif->SWidth, gif->SHeight);
  }
}

bool GIFHasMoreFrames(std::string_view data) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  // Skips a run of data sub-blocks from i; npos when they run past the end.
  auto skipBlocks = [&](size_t i) {
    while (i < data.size()) {
      size_t n = byte(i);
      if (n == 0) return i + 1;
      i += n + 1;
    }
    return std::string_view::npos;
  };
  if (!IsGIF(data) || data.size() < 13) return false;
  size_t i = 13;
  if (byte(10) & 0x80) i += 3 * (size_t{2} << (byte(10) & 7));
  int frames = 0;
  while (i < data.size()) {
    uint8_t kind = byte(i);
    if (kind == 0x21) {  // extension: label, then sub-blocks
      i = i + 2 > data.size() ? std::string_view::npos : skipBlocks(i + 2);
    } else if (kind == 0x2C) {  // image: 9-byte descriptor, colour table, code size, sub-blocks
      if (++frames > 1) return true;
      if (i + 10 > data.size()) return false;
      size_t at = i + 10;
      if (byte(i + 9) & 0x80) at += 3 * (size_t{2} << (byte(i + 9) & 7));
      i = at + 1 > data.size() ? std::string_view::npos : skipBlocks(at + 1);
    } else {
      return false;  // the trailer, or bytes that are no block
    }
    if (i == std::string_view::npos) return false;
  }
  return false;
}

cli::Result<std::string> EncodeGIFRaster(const Raster& img) {
  if (img.kind != RasterKind::kPaletted || img.palette.empty() || img.palette.size() > 256)
    return cli::Errorf("gif: the encoder needs a palette of 1 to 256 colours");
  if (img.width > 65535 || img.height > 65535) return cli::Errorf("gif: image is too large to encode");
  int size = 2;
  while (static_cast<size_t>(size) < img.palette.size()) size *= 2;
  std::vector<GifColorType> colours(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < img.palette.size(); i++)
    colours[i] = GifColorType{img.palette[i][0], img.palette[i][1], img.palette[i][2]};
  std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(size, colours.data()));
  if (!map) return cli::Errorf("gif: out of memory");
  bool transparent = img.palette[0][3] == 0;

  std::string out;
  out.reserve(static_cast<size_t>(img.Pixels()) / 2 + 1024);
  GifWriter writer(&out);
  GifFileType* gif = writer.get();
  if (!gif) return cli::Errorf("%s", writer.error().c_str());
  EGifSetGifVersion(gif, transparent);
  if (EGifPutScreenDesc(gif, img.width, img.height, 8, 0, map.get()) != GIF_OK)
    return cli::Errorf("%s", writer.error().c_str());
  if (transparent) {
    // Graphics control: no disposal, no delay, transparent colour index 0.
    const GifByteType gce[4] = {0x01, 0, 0, 0};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_OK)
      return cli::Errorf("%s", writer.error().c_str());
  }
  if (EGifPutImageDesc(gif, 0, 0, img.width, img.height, false, nullptr) != GIF_OK)
    return cli::Errorf("%s", writer.error().c_str());
  for (int y = 0; y < img.height; y++)
    if (EGifPutLine(gif, const_cast<GifPixelType*>(img.Row(y)), img.width) != GIF_OK)
      return cli::Errorf("%s", writer.error().c_str());
  if (!writer.Close()) return cli::Errorf("%s", writer.error().c_str());
  return out;
}

}  // namespace brindle::images
