// HEIF box walk, item table, item bytes and the cleaner; a cleaned file must walk again, without
// any Exif or XMP item.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "images/heif_boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brindle::images;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)HeifBrands(bytes);
  auto layout = ReadHEIF(bytes);
  if (!layout) return 0;
  std::vector<uint32_t> drop;
  for (const HeifItem& item : layout->items) {
    (void)HeifItemBytes(bytes, *layout, item.id, 1 << 20);
    if (item.IsExif() || item.IsXMP()) drop.push_back(item.id);
  }
  auto clean = CleanHEIF(bytes, *layout, drop);
  if (!clean) return 0;
  auto again = ReadHEIF(*clean);
  if (!again) __builtin_trap();
  for (const HeifItem& item : again->items) {
    if (item.IsExif() || item.IsXMP()) __builtin_trap();
  }
  return 0;
}
