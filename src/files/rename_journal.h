// The journal of a batch rename: every planned move (the original name, the temporary name and the
// final name, with the file's identity) written and flushed to the disk before the first move,
// then a line as each step completes, so that `brindle rename --undo JOURNAL` can give every file
// its original name again, also after a run that was killed half way.
//
// The file is text, one record a line, fields separated by one space, each path with the bytes
// below "!" (space, tab, newline), "%" and DEL written as %XX:
//   brindle rename journal 1
//   job <i> <device> <inode> <original> <temporary> <final>
//   ready                    (every job is written; nothing was moved before this line)
//   aside <i> <path>         (job i's file is about to move to path, a temporary name; an undo
//                            that has to leave a file where it found it records that name too)
//   done <i>                 (job i's file has its final name)
//   back <i>                 (job i's file has its original name again)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/error.h"
#include "cli/file_system.h"
#include "files/rename_plan.h"

namespace brindle::files {

// Journals are refused past this size: a journal of a million renames is a few hundred MB, and
// anything larger is not one of ours.
inline constexpr int64_t kMaxJournalBytes = int64_t{1} << 30;

// One planned move as the journal holds it.
struct JournalEntry {
  uint64_t device = 0, inode = 0;
  std::string original, temporary, target;
  std::vector<std::string> asides;  // every temporary path recorded for it, in order
  bool done = false;                // the last step recorded was the move to the final name
};

// The default journal for a run: ".brindle-rename-<UTC time>.journal" in folder.
std::string DefaultJournalPath(const std::string& folder);

// True for the names rename keeps for itself (its journals and temporary names), which folder
// arguments never collect.
bool IsRenameBookkeeping(std::string_view name);

// An open journal being appended to. Records are written with one write each, so what a killed
// process had recorded is in the file.
class Journal {
 public:
  // Creates path, never replacing anything, writes every job (temporaries[i] being job i's first
  // temporary name) and flushes it to the disk.
  static cli::Result<Journal> Create(cli::FileSystem& fs, const std::string& path,
                                     const std::vector<RenameJob>& jobs,
                                     const std::vector<std::string>& temporaries);
  // Opens an existing journal for appending.
  static cli::Result<Journal> Append(cli::FileSystem& fs, const std::string& path);
  Journal(Journal&& other) noexcept;
  Journal& operator=(Journal&& other) noexcept;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Each records one step; false when the record could not be written (a full disk).
  bool Aside(size_t job, const std::string& path);
  bool Done(size_t job);
  bool Back(size_t job);
  const std::string& path() const { return path_; }

 private:
  Journal(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  bool record(const std::string& line);
  std::string path_;
  int fd_ = -1;
};

// Reads a journal; a file that is not one, or is damaged before its "ready" line, is an error.
cli::Result<std::vector<JournalEntry>> ReadJournal(cli::FileSystem& fs, const std::string& path);
// The entries of a journal's text; nothing when the text is not a journal or is damaged. A last
// line without its newline (a record cut short by a killed run) is left out.
std::optional<std::vector<JournalEntry>> ParseJournal(std::string_view text);

}  // namespace brindle::files
