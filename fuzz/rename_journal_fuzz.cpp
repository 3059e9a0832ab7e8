// The journal of rename --apply, as --undo reads it: any text, and every entry it accepts is whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/rename_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto jobs = brindle::files::ParseJournal(text);
  if (!jobs) return 0;
  for (const auto& j : *jobs) {
    // Paths decode to something; a record cannot hold an empty one.
    if (j.original.empty() || j.temporary.empty() || j.target.empty()) __builtin_trap();
    for (const auto& a : j.asides) {
      if (a.empty()) __builtin_trap();
    }
  }
  return 0;
}
