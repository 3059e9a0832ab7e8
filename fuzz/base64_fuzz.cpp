// base64 decoding of arbitrary text, and the round trip of its result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/b64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = brindle::text::DecodeBase64(text);
  std::string enc = brindle::text::EncodeBase64(text, size % 2 == 0);
  auto back = brindle::text::DecodeBase64(enc);
  if (!back || *back != text) __builtin_trap();
  (void)decoded;
  return 0;
}
