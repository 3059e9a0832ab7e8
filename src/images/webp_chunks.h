// The byte-level WebP layer: the RIFF chunk walk and the metadata cleaner that drops the EXIF,
// XMP and unknown chunks, keeps the picture and colour-profile chunks byte for byte, and fixes the
// VP8X flags and the RIFF size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace brindle::images {

// One chunk inside the RIFF body; data[off, end) is the chunk with its header and padding byte.
struct WebpChunk {
  std::array<char, 4> fourcc{};
  int64_t off = 0;   // the four-character code
  int64_t size = 0;  // the data length as stored, without the padding byte
  int64_t end = 0;   // past the data and its padding byte

  std::string_view Type() const { return std::string_view(fourcc.data(), 4); }
  bool Is(std::string_view t) const { return Type() == t; }
  std::string_view Data(std::string_view webp) const { return webp.substr(size_t(off + 8), size_t(size)); }
};

// The chunks of a WebP file and where its RIFF body ends (bytes past it are not WebP data).
struct WebpLayout {
  std::vector<WebpChunk> chunks;
  int64_t riffEnd = 0;
};

// The VP8X flag bits, as the WebP container defines them.
inline constexpr uint8_t kVP8XICC = 0x20;
inline constexpr uint8_t kVP8XAlpha = 0x10;
inline constexpr uint8_t kVP8XExif = 0x08;
inline constexpr uint8_t kVP8XXMP = 0x04;
inline constexpr uint8_t kVP8XAnimation = 0x02;

// Whether the data begin like a WebP file: "RIFF", a size, "WEBP".
bool IsWebpContainer(std::string_view data);

// Walks the chunks of the RIFF body. Errors: "not a WebP file", "WebP data is cut short",
// "WebP has more than N chunks".
cli::Result<WebpLayout> WebpChunks(std::string_view data);

// Whether the chunks hold a picture: a VP8 or VP8L frame, or animation frames.
bool HasWebpPicture(const WebpLayout& layout);

// Whether the cleaner keeps a chunk: the frame, alpha, animation, VP8X and ICC profile chunks.
bool KeepsWebpChunk(const WebpChunk& c);

// The file with only the kept chunks, copied byte for byte in their order (a padding byte missing
// at the very end is added); when exifTiff is not empty and the file has a VP8X chunk, it is
// written as an EXIF chunk after the picture (a file in the simple format cannot carry one). The
// VP8X flags say which of the EXIF, XMP and ICC chunks remain, and the RIFF size is that of the
// new body. Bytes after the RIFF body are not carried over.
std::string CleanWebP(std::string_view data, const WebpLayout& layout, std::string_view exifTiff);

}  // namespace brindle::images
