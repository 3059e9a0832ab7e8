// The byte-level HEIF layer (HEIC and AVIF photos, ISO/IEC 23008-12 over the ISO base media
// boxes): a strictly bounded box walk, the item table read from the meta box (items, their types
// and locations, the primary item), the bytes of one item, and the metadata cleaner that removes
// items from the file and rewrites where the remaining items' data lie, keeping their bytes
// exactly as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace brindle::images {

// One box; data[off, end) is the whole box and its payload starts at off + hdr.
struct Box {
  std::array<char, 4> type{};
  int64_t off = 0;
  int64_t hdr = 0;  // 8, 16 with a 64-bit size, 24 or 32 with a uuid type
  int64_t end = 0;

  std::string_view Type() const { return std::string_view(type.data(), 4); }
  bool Is(std::string_view t) const { return Type() == t; }
  int64_t PayloadOff() const { return off + hdr; }
  std::string_view Payload(std::string_view data) const {
    return data.substr(size_t(off + hdr), size_t(end - off - hdr));
  }
};

// One item of the meta box (item information entry).
struct HeifItem {
  uint32_t id = 0;
  std::array<char, 4> type{};  // "hvc1", "av01", "grid", "Exif", "mime", ...; zero for old entries
  std::string contentType;     // of a "mime" item (and of version 0 and 1 entries)

  std::string_view Type() const { return std::string_view(type.data(), 4); }
  // An EXIF block, or an XMP packet ("application/rdf+xml").
  bool IsExif() const { return Type() == "Exif"; }
  bool IsXMP() const { return contentType == "application/rdf+xml"; }
};

// Where one item's bytes are (item location entry): its extents in order.
struct HeifLocation {
  struct Extent {
    uint64_t index = 0;   // for construction method 2 only
    uint64_t offset = 0;  // base offset already added
    uint64_t length = 0;  // 0: to the end of the data the offset refers to
  };
  uint32_t id = 0;
  uint8_t method = 0;    // 0 file offsets, 1 offsets into idat, 2 offsets into other items
  uint16_t dataRef = 0;  // 0: this file
  std::vector<Extent> extents;
};

// What the cleaner and the report need of a HEIF file.
struct HeifLayout {
  std::vector<Box> top;        // the top-level boxes
  size_t meta = 0;             // index of the meta box in top
  std::vector<Box> metaBoxes;  // the meta box's children
  std::vector<HeifItem> items;
  std::vector<HeifLocation> locations;
  uint8_t ilocVersion = 0;
  uint8_t indexSize = 0;    // size of the extent indices, 0, 4 or 8
  uint32_t primary = 0;     // the primary item, 0 when pitm is absent
  std::optional<Box> idat;  // the item data box inside meta
};

// Whether the data begin with an ftyp box (any ISO base media file).
bool IsIsoMedia(std::string_view data);
// The brands of the ftyp box: the major brand and the compatible ones.
std::vector<std::string> HeifBrands(std::string_view data);

// The boxes inside data[begin, end); a box whose size is 0 runs to end only when toEnd is set
// (the top level). Errors: "HEIF box is cut short", "HEIF box has an impossible size",
// "HEIF has more than N boxes in one box".
cli::Result<std::vector<Box>> ReadBoxes(std::string_view data, int64_t begin, int64_t end, bool toEnd);

// Walks the top level and the meta box. Errors: those of ReadBoxes, "HEIF has no meta box",
// "HEIF item table is damaged" and the limits on items and extents.
cli::Result<HeifLayout> ReadHEIF(std::string_view data);

// The bytes of an item's extents in order, when the item lies in this file (construction
// method 0 or 1) and its size is at most limit; nothing otherwise.
std::optional<std::string> HeifItemBytes(std::string_view data, const HeifLayout& layout, uint32_t id,
                                         size_t limit);

// The file without the given items: their entries, locations, references and property
// associations are removed; the media data box holds only the bytes of the remaining items (in
// their order, byte for byte) and their locations are rewritten to match; so is the idat box.
// Other top-level boxes than ftyp, meta and mdat are left out. Errors: an item whose data lie
// outside the media data, a primary item among those removed.
cli::Result<std::string> CleanHEIF(std::string_view data, const HeifLayout& layout,
                                   const std::vector<uint32_t>& drop);

}  // namespace brindle::images
