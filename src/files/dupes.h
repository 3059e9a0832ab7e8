// find-duplicate-files: walks folders and lists files whose content occurs more than once, with
// the space the extra copies take. Reads only; deletes and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"
#include "cli/progress.h"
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
cli::Result<std::string> HashFile(const std::string& path, int64_t limit, HashTally* tally = nullptr);

// A file that may have a twin: its path and the identity that tells hard links apart.
struct FileEntry {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The entries less those that are the same file-system object as an earlier one.
std::vector<FileEntry> DropHardLinks(std::vector<FileEntry> entries);

}  // namespace brindle::files
