// Reading a whole file into memory through the file system in force.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::cli {

// Reads a whole file; errors are path errors. A file (or pipe) holding more than limit bytes fails
// with EFBIG as soon as that shows, without reading the rest.
Result<std::string> ReadFile(FileSystem& fs, const std::string& path,
                             size_t limit = std::numeric_limits<size_t>::max());

}  // namespace brindle::cli
