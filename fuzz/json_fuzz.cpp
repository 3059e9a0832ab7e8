// JSON reader and writer: parse, validate, re-encode and decode string literals.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto valid = brindle::data::ValidateJSON(text);
  auto doc = brindle::data::ParseJSON(text, size % 2 == 0);
  if (valid.has_value() != doc.has_value()) __builtin_trap();
  if (doc) {
    std::string compact = brindle::data::EncodeJSONDocument(doc->root(), "", true);
    std::string pretty = brindle::data::EncodeJSONDocument(doc->root(), "  ", false);
    // What the writer produces must read back.
    if (!brindle::data::ValidateJSON(compact) || !brindle::data::ValidateJSON(pretty)) __builtin_trap();
  }
  (void)brindle::data::DecodeJSONString(text);
  return 0;
}
