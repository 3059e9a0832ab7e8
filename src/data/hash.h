// Checksums: MD5, SHA-1, SHA-256 and SHA-512 over streams, the checksum-line parser (GNU and BSD
// layouts), and the hash-generator command that prints digests and verifies checksum files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/io.h"

namespace brindle::data {

// One entry of the algorithm table (md5, sha1, sha256, sha512, in that order).
struct HashAlgo {
  const char* name;     // "sha256"
  const char* bsdTag;   // "SHA256", the tag of the BSD line layout
  const char* openssl;  // the digest's OpenSSL name
  int hexLen;           // digest length in hexadecimal digits
};

// The table in its fixed order: the order of --all output, of JSON fields and of the search by
// digest length.
const std::vector<HashAlgo>& HashAlgos();
// Exact lookup by table name ("sha256"); null when unknown.
const HashAlgo* FindAlgo(std::string_view name);

// Lower-case hexadecimal, two digits per byte.
std::string HexDigest(std::string_view bytes);

// What hashing one stream produced: a hex digest per requested algorithm (in the order asked)
// and the number of bytes read.
struct HashResult {
  std::vector<std::string> digests;
  int64_t size = 0;
};

// Reads src to its end once, in large blocks, feeding every algorithm from the same bytes.
cli::Result<HashResult> HashReader(cli::Source& src, const std::vector<const HashAlgo*>& algos);
// Opens, hashes and closes a file; errors are path errors.
cli::Result<HashResult> HashFile(const std::string& path, const std::vector<const HashAlgo*>& algos);

// One accepted line of a checksum file.
struct CheckLine {
  const HashAlgo* algo = nullptr;
  std::string digest;  // as written (either letter case)
  std::string name;    // exactly as written
  bool bsd = false;    // "TAG (name) = digest" rather than "digest  name"
};

// Parses one checksum line (without its line ending) in the BSD layout, else the GNU layout.
// With fixed set, the digest must have that algorithm's length; otherwise the length picks the
// algorithm. Returns nothing for an improperly formatted line.
std::optional<CheckLine> ParseCheckLine(std::string_view line, const HashAlgo* fixed);

// The hash-generator command (alias hash).
cli::Command HashCommand();

}  // namespace brindle::data
