// Output names: next to the input with a tag, or under -o; and the overwrite refusals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"

namespace brindle::cli {

struct Output {
  std::string out;                  // the -o value, empty when not given
  bool force = false;               // --force
  std::vector<std::string> inputs;  // positional arguments after expansion; "-" is stdin

  // Pick, then Check.
  Result<std::string> Path(const std::string& input, std::string_view tag, std::string_view ext) const;
  // Where the result for input goes; tag such as "-small", ext with its dot such as ".jpg".
  Result<std::string> Pick(const std::string& input, std::string_view tag, std::string_view ext) const;
  bool IntoFolder() const;
  // Never over an input (even with --force); not over anything existing without --force.
  Status Check(const std::string& path) const;
};

}  // namespace brindle::cli
