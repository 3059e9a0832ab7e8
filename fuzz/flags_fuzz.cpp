// Sizes and command-line flag parsing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)brindle::cli::ParseSize(text);
  (void)brindle::cli::ParseInt(text);
  (void)brindle::cli::ParseFloat(text);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // A NUL byte ends an argument and so does the end of the text, hence the inclusive loop bound:
    // "a", NUL, "b" gives two arguments, and empty input still gives one empty argument.
    if (i == text.size() || text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  brindle::cli::Flags flags;
  // One flag of each value kind, so that parsing can reach the different conversions.
  flags.String("o,output", "", "out");
  flags.Int("q,quality", 80, "quality, `1-100`");
  flags.Float("scale", 0.5, "scale");
  flags.Size("max", "1KB", "max");
  flags.Bool("force", "force");
  (void)flags.Parse(args);
  (void)brindle::cli::FormatSize(static_cast<int64_t>(size) * 1048583);
  return 0;
}
