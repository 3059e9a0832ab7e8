// Rename patterns ({name}, {ext}, {n}, {n:W}, {date}, {{ and }}), natural sorting and name checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/natural_order.h"
#include "files/rename_pattern.h"
#include "files/rename_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t cut = all.find('\n');
  std::string_view pattern = all.substr(0, cut);
  // Without a newline the whole input is the pattern and a fixed name is used; otherwise the name
  // is what follows the first newline, possibly nothing.
  std::string_view base = cut == std::string_view::npos ? std::string_view("photo.jpg") : all.substr(cut + 1);
  // The cast comes before the subtraction, so an empty input passes -3 instead of wrapping.
  auto name = brindle::files::ApplyPattern(pattern, base, static_cast<int64_t>(size) - 3, 1700000000);
  if (name) (void)brindle::files::NameProblem(*name);
  (void)brindle::files::NaturalLess(pattern, base);
  return 0;
}
