// Names as people are shown them: whatever the bytes, the shown form can no longer act on a
// terminal, is valid UTF-8, and a safe name is shown unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/strings.h"
#include "cli/terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  std::string shown = brindle::cli::ShownName(name);
  if (!brindle::cli::SafeForTerminal(shown) || !brindle::cli::ValidUTF8(shown)) __builtin_trap();
  if (brindle::cli::SafeForTerminal(name) && shown != name) __builtin_trap();
  std::string message = brindle::cli::SafeMessage(name);
  for (char c : message) {
    if (c == '\x1b') __builtin_trap();
  }
  return 0;
}
