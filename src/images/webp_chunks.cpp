#include "images/webp_chunks.h"

#include <algorithm>
#include <cstring>

#include "cli/coding.h"

namespace brindle::images {

namespace {

constexpr const char* kNotWebP = "not a WebP file";
constexpr const char* kCutShort = "WebP data is cut short";
// "RIFF", the body size and "WEBP".
constexpr int64_t kRiffHeader = 12;
constexpr int64_t kChunkHeader = 8;
// An animation has one chunk a frame and a still picture a handful; the cap keeps a file made of
// nothing but empty chunks from costing more than a few times its size in memory.
constexpr size_t kMaxChunks = size_t{1} << 20;
constexpr size_t kVP8XSize = 10;

void putLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(char(v >> (8 * i)));
}

void putChunk(std::string& out, std::string_view type, std::string_view data) {
  out.append(type);
  putLE32(out, uint32_t(data.size()));
  out.append(data);
  if (data.size() % 2 == 1) out.push_back('\0');
}

}  // namespace

bool IsWebpContainer(std::string_view data) {
  return data.size() >= size_t(kRiffHeader) && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP";
}

cli::Result<WebpLayout> WebpChunks(std::string_view data) {
  if (!IsWebpContainer(data)) return cli::Errorf("%s", kNotWebP);
  const int64_t body = int64_t(cli::DecodeLE32(data, 4));
  if (body < 4 || body + 8 > int64_t(data.size())) return cli::Errorf("%s", kCutShort);
  WebpLayout out;
  out.riffEnd = body + 8;
  int64_t at = kRiffHeader;
  while (at < out.riffEnd) {
    if (at + kChunkHeader > out.riffEnd) return cli::Errorf("%s", kCutShort);
    if (out.chunks.size() == kMaxChunks) return cli::Errorf("WebP has more than %zu chunks", kMaxChunks);
    WebpChunk c;
    std::memcpy(c.fourcc.data(), data.data() + at, 4);
    c.off = at;
    c.size = int64_t(cli::DecodeLE32(data, size_t(at + 4)));
    const int64_t dataEnd = at + kChunkHeader + c.size;
    if (dataEnd > out.riffEnd) return cli::Errorf("%s", kCutShort);
    // The padding byte after odd data; writers that leave it out at the very end are forgiven.
    c.end = std::min(dataEnd + (c.size & 1), out.riffEnd);
    out.chunks.push_back(c);
    at = c.end;
  }
  return out;
}

bool HasWebpPicture(const WebpLayout& layout) {
  for (const WebpChunk& c : layout.chunks) {
    if ((c.Is("VP8 ") || c.Is("VP8L") || c.Is("ANMF")) && c.size > 0) return true;
  }
  return false;
}

bool KeepsWebpChunk(const WebpChunk& c) {
  for (std::string_view t : {"VP8X", "ICCP", "ANIM", "ANMF", "ALPH", "VP8 ", "VP8L"}) {
    if (c.Is(t)) return true;
  }
  return false;
}

std::string CleanWebP(std::string_view data, const WebpLayout& layout, std::string_view exifTiff) {
  std::string out;
  out.reserve(size_t(layout.riffEnd) + exifTiff.size() + 16);
  out.append("RIFF\0\0\0\0WEBP", kRiffHeader);
  bool icc = false, vp8x = false;
  size_t flagsAt = 0;
  for (const WebpChunk& c : layout.chunks) {
    if (!KeepsWebpChunk(c)) continue;
    if (c.Is("ICCP")) icc = true;
    if (c.Is("VP8X") && !vp8x && c.size >= int64_t(kVP8XSize)) {
      vp8x = true;
      flagsAt = out.size() + kChunkHeader;
    }
    putChunk(out, c.Type(), c.Data(data));
  }
  const bool exif = vp8x && !exifTiff.empty();
  if (exif) putChunk(out, "EXIF", exifTiff);
  if (vp8x) {
    uint8_t flags = uint8_t(out[flagsAt]) & ~(kVP8XExif | kVP8XXMP | kVP8XICC);
    if (exif) flags |= kVP8XExif;
    if (icc) flags |= kVP8XICC;
    out[flagsAt] = char(flags);
  }
  const uint32_t body = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; i++) out[size_t(4 + i)] = char(body >> (8 * i));
  return out;
}

}  // namespace brindle::images
