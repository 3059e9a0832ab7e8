// split-file: cuts a big file into numbered parts (name.001, name.002, ...) with a name.sha256
// checksum file beside them, and joins such parts back together, verifying the joined content
// against that file when it is there; the parts and the SHA-256 are printed either way.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::content {

// The name of part number n of file: its base name, a dot and n padded with zeros to digits.
std::string PartName(const std::string& file, int digits, int n);

// Whether path names a first part (a suffix of at least three digits reading 1), and then the
// path without the suffix and the suffix's length.
struct FirstPart {
  bool ok = false;
  std::string stripped;
  int digits = 0;
};
FirstPart FindFirstPart(const std::string& path);

// The parts that follow first (in its folder: prefix and a number of exactly digits digits), in
// number order; a gap or a missing first part is an error.
cli::Result<std::vector<std::string>> FindParts(cli::FileSystem& fs, const std::string& first,
                                                const std::string& prefix, int digits);

}  // namespace brindle::content
