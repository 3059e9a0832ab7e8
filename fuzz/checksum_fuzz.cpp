// Checksum-file lines in the GNU and BSD layouts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/checksum_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  (void)brindle::data::ParseCheckLine(line, nullptr);
  for (const auto& algo : brindle::data::HashAlgos()) (void)brindle::data::ParseCheckLine(line, &algo);
  return 0;
}
