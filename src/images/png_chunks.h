// The byte-level PNG layer: the chunk walk, chunk building and insertion, the iCCP colour profile
// (written and read back, with bounded decompression), and the reduction of a raster to the form a
// PNG is written in (palette when it has at most 256 colours).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "images/raster.h"

namespace brindle::images {

// One chunk found by the walk; data[off, end) is the whole chunk, length field to CRC.
struct PngPart {
  std::array<char, 4> typ{};
  int64_t off = 0;
  int64_t end = 0;

  std::string_view Type() const { return std::string_view(typ.data(), 4); }
  bool Is(std::string_view t) const { return Type() == t; }
  // The chunk's data, between the type and the CRC.
  std::string_view Data(std::string_view png) const {
    return png.substr(size_t(off + 8), size_t(end - off - 12));
  }
};

inline constexpr std::string_view kPNGSignature{"\x89PNG\r\n\x1a\n", 8};
inline constexpr std::string_view kICCPKeyword{"ICC Profile"};
// The largest profile read back from an input; a longer one is left out.
inline constexpr size_t kMaxPNGProfile = 16 << 20;
inline constexpr size_t kMaxPalette = 256;

// The chunks up to and including IEND. Errors: "not a PNG file",
// "PNG data ends before its IEND chunk", "PNG data is cut short". CRCs are not checked.
cli::Result<std::vector<PngPart>> PngParts(std::string_view data);

// One complete chunk: length, type, data, CRC-32 of type and data.
std::string PngChunk(std::string_view type, std::string_view data);

// The PNG with chunk inserted right after its first chunk (IHDR); unchanged when it cannot be
// walked or has no chunk.
std::string PngInsertAfterIHDR(std::string_view png, std::string_view chunk);

// The data of an iCCP chunk: keyword, NUL, method 0, the profile zlib-compressed at level 9.
std::string IccpData(std::string_view profile);

// The profile of the first iCCP chunk, empty when there is none, it cannot be read, or it
// inflates past kMaxPNGProfile (a compression bomb costs at most that much work). Never fails.
std::string PngICC(std::string_view data);

// The raster to hand to the PNG encoder: 16-bit, grey and paletted rasters as they are; RGB and
// premultiplied RGBA as straight 8-bit RGBA, or as a palette raster when the picture has at most
// 256 distinct colours.
Raster ReducePNG(Raster img);

// A straight-alpha RGBA raster as palette + indices (colours in order of first appearance), or
// nothing when it holds more than 256 distinct colours. No two colours are merged.
std::optional<Raster> PaletteOf(const Raster& rgba);

}  // namespace brindle::images
