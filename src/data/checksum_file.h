// Checksum files as sha256sum, md5sum and the BSD tools write them: the algorithm table, the
// checksum line writer and parser (GNU and BSD layouts, escaped names), and the results of a
// check ("name: OK" lines and the closing counts). Used by hash-generator and split.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/run.h"
#include "data/digest.h"

namespace brindle::data {

// One entry of the algorithm table (md5, sha1, sha256, sha512, in that order).
struct HashAlgo {
  const char* name;    // "sha256"
  const char* bsdTag;  // "SHA256", the tag of the BSD line layout
  DigestKind kind;
  int hexLen;  // digest length in hexadecimal digits
};

// The table in its fixed order: the order of --all output, of JSON fields and of the search by
// digest length.
const std::vector<HashAlgo>& HashAlgos();
// Exact lookup by table name ("sha256"); null when unknown.
const HashAlgo* FindAlgo(std::string_view name);

// One checksum line with its line feed: "digest  name", or "algo:digest  name" when prefix is
// given (the --all layout). A name holding a line feed, carriage return or backslash is written
// escaped the way GNU tools write it: the line starts with a backslash and the name carries \n,
// \r and \\ in place of those bytes; any other name is written as it is.
std::string ChecksumLine(std::string_view digest, std::string_view name, std::string_view prefix = "");

// ChecksumLine as it is shown on standard output: on a terminal, a name that the line's own
// escapes would leave able to act on it (an ESC, other controls, bytes that are not UTF-8) is
// written in the $'...' form people see everywhere else; to a file or pipe, the line is exactly
// ChecksumLine, the format hash --check reads back.
std::string ShownChecksumLine(const cli::Ctx& ctx, std::string_view digest, std::string_view name,
                              std::string_view prefix = "");

// Whether a name needs the escaped form in a checksum line.
bool NeedsEscape(std::string_view name);
// The name with line feeds, carriage returns and backslashes written as \n, \r and \\.
std::string EscapeName(std::string_view name);

// One accepted line of a checksum file.
struct CheckLine {
  const HashAlgo* algo = nullptr;
  std::string digest;  // as written (either letter case)
  std::string name;    // as written, escapes undone
  bool bsd = false;    // "TAG (name) = digest" rather than "digest  name"
};

// Parses one checksum line (without its line ending) in the BSD layout, else the GNU layout, either
// of them possibly escaped (a leading backslash). In the GNU layout the digest may carry its
// algorithm as a prefix ("md5:..."), which then decides it. With fixed set, the algorithm must be
// that one and the digest must have its length; otherwise the length picks the algorithm. Returns
// nothing for an improperly formatted line.
std::optional<CheckLine> ParseCheckLine(std::string_view line, const HashAlgo* fixed);

// One line of a checksum file's text, without its line ending (a line feed, or a carriage return
// and a line feed); rest is left after it.
std::string_view NextLine(std::string_view& rest);
// A line of nothing but white space (the line is valid UTF-8), which a check skips.
bool BlankLine(std::string_view line);

// One result line of a check, "name: OK" with its line feed, escaped like a checksum line so that
// a name holding a line feed stays on one line; in the $'...' form when even the escaped name
// could act on a terminal.
std::string CheckResultLine(std::string_view name, std::string_view result);

// What a check found, line by line.
struct CheckCounts {
  int64_t improper = 0;    // lines that are not checksum lines
  int64_t proper = 0;      // checksum lines
  int64_t mismatched = 0;  // files whose digest differs
  int64_t unreadable = 0;  // files that could not be opened or read
  int64_t verified = 0;    // files hashed and compared
};
// The closing warnings of a check ("1 line is improperly formatted", "WARNING: 2 computed
// checksums did NOT match", ...); Error::Reported() when nothing was checked or anything failed.
cli::Status ReportCheckCounts(cli::Ctx& ctx, const CheckCounts& counts);

}  // namespace brindle::data
