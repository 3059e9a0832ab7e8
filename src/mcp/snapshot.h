// Before/after listings of the folders a tool call may write into, to tell which files it wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brindle::mcp {

struct Place {
  std::string dir;    // absolute, resolved folder
  bool deep = false;  // the whole tree below it, not just its entries
};

struct Stamp {
  int64_t size = 0;
  int64_t mod = 0;  // nanoseconds since 1970
  bool operator==(const Stamp&) const = default;
};

struct Snapshot {
  std::map<std::string, Stamp> files;
  bool incomplete = false;
};

inline constexpr size_t kSnapshotLimit = 50000;

Snapshot TakeSnapshot(const std::vector<Place>& places, size_t limit = kSnapshotLimit);
// Paths of after that are new or whose size or time differ, sorted.
std::vector<std::string> Changed(const Snapshot& before, const Snapshot& after);

}  // namespace brindle::mcp
