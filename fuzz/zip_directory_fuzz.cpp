// The ZIP central-directory reader: every entry of whatever directory it finds, and the first
// bytes of each entry (stored or inflated).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  brindle::content::StringReaderAt file(bytes);
  auto entries = brindle::content::ReadZipDirectory(file, static_cast<int64_t>(size));
  if (!entries) return 0;
  for (const auto& e : *entries) {
    (void)brindle::content::ReadZipEntryStart(file, static_cast<int64_t>(size), e, 128);
  }
  return 0;
}
