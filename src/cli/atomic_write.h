// The one file writer: bytes go to a temporary file beside the target, which is renamed onto it
// only when everything was written, so a reader never sees half a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "cli/io.h"

namespace brindle::cli {

inline constexpr const char* kTempPrefix = ".brindle-";

// Writes through a ".brindle-<n>" file in the target folder (created with parents), then renames it
// onto path. On failure nothing is left behind and an existing target is untouched.
Status WriteFile(const std::string& path, const std::function<Status(Sink&)>& write);
Status SaveBytes(const std::string& path, std::string_view bytes);

}  // namespace brindle::cli
