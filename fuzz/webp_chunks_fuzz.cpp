// WebP chunk walk and the cleaner; a cleaned file must walk again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "images/webp_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brindle::images;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto layout = WebpChunks(bytes);
  if (!layout) return 0;
  (void)HasWebpPicture(*layout);
  const std::string clean = CleanWebP(bytes, *layout, size % 2 ? std::string_view("MM\0*\0\0\0\x08", 8) : "");
  if (!WebpChunks(clean)) __builtin_trap();
  return 0;
}
