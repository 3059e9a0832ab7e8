// The folders an assistant may use: allowed folders resolved at start, and every path made
// absolute, resolved through its symbolic links and tested against them before a command sees it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/error.h"

namespace brindle::mcp {

// Whether a checked path is read or written; messages name it ("input ...", "output ...").
enum class PathUse { kInput, kOutput };

class Policy {
 public:
  // Resolves each --allow entry; the first one that fails stops the start.
  static cli::Result<Policy> New(const std::vector<std::string>& allow);

  // The resolved path when it lies inside an allowed folder. A relative path is taken in the
  // first allowed folder. Refusals name the path as given, never where a link leads.
  cli::Result<std::string> Check(const std::string& path, PathUse use) const;
  // The folders joined by ", ", or "none".
  std::string List() const;
  // The single allowed folder, when exactly one is allowed.
  std::optional<std::string> Only() const;
  const std::vector<std::string>& dirs() const { return dirs_; }

 private:
  std::vector<std::string> dirs_;
};

// True when path (absolute, clean) is folder itself or lies below it.
bool Inside(const std::string& folder, const std::string& path);
// The absolute path without symbolic links; a path that does not exist yet is judged by its
// existing ancestor. At most eight links are followed at the last element. A relative path is
// taken in base (the current folder when base is empty).
cli::Result<std::string> Resolve(const std::string& path, const std::string& base = "");
cli::Result<std::string> ResolveOnce(const std::string& path);
// Absolute against base (the current folder when base is empty), cleaned.
cli::Result<std::string> Absolute(const std::string& path, const std::string& base = "");

}  // namespace brindle::mcp
