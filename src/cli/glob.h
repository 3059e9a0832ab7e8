// Wildcard expansion of command-line arguments: "*", "?" and "[...]" matched against the names
// in folders, for shells that leave patterns unexpanded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::cli {

// Wildcard arguments ("*", "?", "[...]") that name nothing existing are replaced by their sorted
// matches; everything else stays unchanged.
std::vector<std::string> Expand(FileSystem& fs, const std::vector<std::string>& args);
// True when a path component pattern matches name ("*", "?", "[...]" with ranges and ^).
// Returns an error for a malformed pattern.
Result<bool> MatchPattern(std::string_view pattern, std::string_view name);
// All existing paths that match pattern, sorted by byte order (empty when none).
Result<std::vector<std::string>> Glob(FileSystem& fs, const std::string& pattern);
bool HasWildcard(std::string_view arg);

}  // namespace brindle::cli
