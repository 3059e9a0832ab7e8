// Checksums: MD5, SHA-1, SHA-256 and SHA-512 over streams, and the hash-generator command that
// prints digests and verifies checksum files (their format is checksum_file.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/file_system.h"
#include "cli/io.h"
#include "cli/run.h"
#include "data/checksum_file.h"
#include "data/digest.h"

namespace brindle::data {

// What hashing one stream produced: a hex digest per requested algorithm (in the order asked)
// and the number of bytes read.
struct HashResult {
  std::vector<std::string> digests;
  int64_t size = 0;
};

// Reads src to its end once, in large blocks, feeding every algorithm from the same bytes.
cli::Result<HashResult> HashReader(cli::Source& src, const std::vector<const HashAlgo*>& algos);
// Opens, hashes and closes a file; errors are path errors.
cli::Result<HashResult> HashFile(cli::FileSystem& fs, const std::string& path,
                                 const std::vector<const HashAlgo*>& algos);

}  // namespace brindle::data
