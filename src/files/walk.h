// The folder walker shared by the file tools: entries in lexical order, folders before their
// contents, symbolic links never followed, and unreadable entries reported while the walk goes on.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::files {

// What the file system says about one object (lstat semantics: a link is described, not followed).
using FileInfo = struct stat;

enum class EntryType { kFolder, kFile, kLink, kOther };

// One step of a walk. Either an entry below the root (err == nullptr), or a failure: a folder
// that could not be opened or listed, or an entry whose type could not be learnt (err set; path
// names the object concerned).
class WalkEntry {
 public:
  const std::string& path() const { return path_; }  // root joined with the relative path
  std::string_view name() const {                    // last element
    return std::string_view(path_).substr(nameStart_);
  }
  std::string_view rel() const;  // path relative to the root
  EntryType type() const { return type_; }
  int depth() const { return depth_; }  // 1 for the root's own entries
  const cli::Error* err() const { return err_; }

  // The entry's information, not following a link (cached after the first call).
  cli::Result<FileInfo> Info() const;

 private:
  friend class Walker;
  std::string path_;
  size_t nameStart_ = 0;
  size_t relStart_ = 0;
  EntryType type_ = EntryType::kOther;
  int depth_ = 0;
  const cli::Error* err_ = nullptr;
  int dirFd_ = -1;
  cli::FileSystem* fs_ = nullptr;
  mutable bool haveInfo_ = false;
  mutable FileInfo info_{};
};

enum class WalkNext {
  kContinue,  // go on (and enter this entry when it is a folder)
  kSkip,      // do not enter this folder
  kStop,      // end the walk at once
};

using WalkFunc = std::function<WalkNext(const WalkEntry&)>;

// Walks the tree below root: every entry of every folder, each folder's entries sorted by name
// (byte order), each folder reported before its contents. The root itself is not reported; it is
// opened following a symbolic link (the caller asked for it by name), every link below it is
// reported as a link and never followed. Paths are the cleaned root joined with the relative
// path ("." as the root gives bare relative paths). Failures reach visit as entries with err()
// set and the walk goes on with the next entry.
void Walk(cli::FileSystem& fs, const std::string& root, const WalkFunc& visit);

}  // namespace brindle::files
