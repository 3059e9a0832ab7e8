// Output names (next to the input with a tag, or under -o), the overwrite refusals, and the
// write-to-temporary-then-rename file writer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/io.h"

namespace brindle::cli {

inline constexpr const char* kTempPrefix = ".brindle-";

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

// Writes through a ".brindle-<n>" file in the target folder (created with parents), then renames it
// onto path. On failure nothing is left behind and an existing target is untouched.
Status WriteFile(const std::string& path, const std::function<Status(Sink&)>& write);
Status SaveBytes(const std::string& path, std::string_view bytes);

// Path helpers with the rules output naming uses.
std::string BaseName(std::string_view path);   // last element
std::string DirName(std::string_view path);    // "." when there is none
std::string Extension(std::string_view path);  // from the last dot of the last element, or ""
std::string CleanPath(std::string_view path);  // lexical: no //, no ./, .. resolved
std::string JoinPath(std::string_view dir, std::string_view name);
bool SameFile(const std::string& a, const std::string& b);
// lstat: anything at path, a broken link included.
bool Exists(const std::string& path);
bool IsDir(const std::string& path);  // follows links

// open(2) that also reaches paths longer than the system takes in one call (files deep in a
// tree): such a path is opened folder by folder. Returns the descriptor, or -1 with errno set.
int OpenLongPath(const std::string& path, int flags);

// Reads a whole file; errors are path errors.
Result<std::string> ReadFile(const std::string& path);

}  // namespace brindle::cli
