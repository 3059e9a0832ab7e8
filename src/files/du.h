// folder-size-analyzer: walks one folder tree and shows which folders (at any depth) and, on
// request, which files take the most space, each with a bar and a share of the total.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/run.h"

namespace brindle::files {

struct FileHit {
  std::string path;
  int64_t bytes = 0;
};

// The running total of one folder, over the whole subtree below it.
struct FolderTotal {
  std::string path;  // relative to the root
  int64_t bytes = 0;
  int64_t files = 0;
};

// What one walk found, ready to print as text or JSON.
struct SizeReport {
  std::string path;  // the folder argument exactly as given
  int64_t totalBytes = 0;
  int64_t files = 0;                        // regular files counted
  int64_t folders = 0;                      // folders walked, the root included
  std::vector<FolderTotal> largestFolders;  // largest first, at most n, the root left out
  std::vector<FileHit> largestFiles;        // largest first, at most n; only when asked for
};

// Walks the folder arg (following it when it is a link, never a link below it) and totals the
// regular files in it; unreadable entries are warned about and left out.
cli::Result<SizeReport> MeasureFolder(cli::Ctx& ctx, const std::string& arg, int64_t n, bool withFiles);

// Inserts into a list kept sorted by bytes, largest first, after the entries of equal size, and
// keeps at most n entries.
void PushTop(std::vector<FileHit>& list, std::string_view path, int64_t bytes, int64_t n);

// The pieces of one text row.
std::string FitName(std::string_view name, size_t width);
std::string SizeBar(int64_t bytes, int64_t total);
std::string SharePercent(int64_t bytes, int64_t total);

}  // namespace brindle::files
