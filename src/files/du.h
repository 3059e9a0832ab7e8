// folder-size-analyzer: walks one folder tree and shows which folders (at any depth) and, on
// request, which files take the most space, each with a bar and a share of the total.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace brindle::files {

struct FileHit {
  std::string path;
  int64_t bytes = 0;
};

// Inserts into a list kept sorted by bytes, largest first, after the entries of equal size, and
// keeps at most n entries.
void PushTop(std::vector<FileHit>& list, std::string_view path, int64_t bytes, int64_t n);

// The pieces of one text row.
std::string FitName(std::string_view name, size_t width);
std::string SizeBar(int64_t bytes, int64_t total);
std::string SharePercent(int64_t bytes, int64_t total);

}  // namespace brindle::files
