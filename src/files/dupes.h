// find-duplicate-files: walks folders and lists files whose content occurs more than once, with
// the space the extra copies take. Reads only; deletes and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "files/walk.h"

namespace brindle::files {

// Bytes hashed of bytes to hash in this run, shown on the progress line as the hashing goes.
struct HashTally {
  cli::Progress* progress = nullptr;
  int64_t done = 0;
  int64_t total = 0;
  void Add(int64_t n) {
    done += n;
    if (progress != nullptr) progress->Bytes(done, total);
  }
};

// The SHA-256 of the file's first limit bytes (all of it when limit is 0), as 64 lower-case
// hexadecimal digits. The bytes read are added to tally when one is given.
cli::Result<std::string> HashFile(cli::FileSystem& fs, const std::string& path, int64_t limit,
                                  HashTally* tally = nullptr);

// A file that may have a twin: its path and the identity that tells hard links apart.
struct FileEntry {
  std::string path;
  uint64_t dev = 0;
  uint64_t ino = 0;
};

// The entries less those that are the same file-system object as an earlier one.
std::vector<FileEntry> DropHardLinks(std::vector<FileEntry> entries);

// Files of one size and one content, by path in byte order.
struct DupGroup {
  int64_t size = 0;
  std::string hash;
  std::vector<std::string> files;
};

// What one search found, ready to print as text or JSON.
struct DuplicateReport {
  std::vector<DupGroup> groups;  // most space wasted first
  int64_t wastedBytes = 0;       // taken by the copies beyond the first of each group
  int64_t extraCopies = 0;
  int64_t filesScanned = 0;     // regular files at least the minimum size
  bool argumentFailed = false;  // an argument was warned about and left out
};

// Walks the folders and groups the regular files of at least minSize bytes by content, hard
// links of one file counted once. Unreadable entries and arguments that are not folders are
// warned about; Reported when no argument was a folder.
cli::Result<DuplicateReport> FindDuplicates(cli::Ctx& ctx, const std::vector<std::string>& folders,
                                            int64_t minSize);

}  // namespace brindle::files
