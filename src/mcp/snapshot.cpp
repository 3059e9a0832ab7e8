/*
 * Records the size and modification time of the files in a set of folders, so that states taken
 * before and after a tool call can be compared. TakeSnapshot descends into deep places and lists
 * the others one level down, all into one map keyed by path. Changed reports paths that are new or
 * stamped differently; deleted files do not appear.
 */
#include "mcp/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cli/atomic_write.h"
#include "cli/file_system.h"
#include "cli/folder_listing.h"
#include "cli/paths.h"

namespace brindle::mcp {

namespace {

bool isTemp(const std::string& name) { return name.rfind(cli::kTempPrefix, 0) == 0; }

Stamp stampOf(const struct stat& st) {
  return Stamp{static_cast<int64_t>(st.st_size),
               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::vector<std::string> entries(const std::string& dir, bool* ok) {
  cli::Status status;
  std::vector<std::string> names = cli::SortedFolderNames(dir, &status);
  *ok = status.has_value();
  return names;
}

// Lexical walk below dir without following links; false once the limit is reached.
bool walk(const std::string& dir, Snapshot& snap, size_t limit) {
  bool ok;
  for (const auto& name : entries(dir, &ok)) {
    // Tested before the entry is examined: once limit files are held, any further entry, even a
    // folder, marks the snapshot incomplete.
    if (snap.files.size() >= limit) {
      snap.incomplete = true;
      return false;
    }
    std::string path = cli::JoinPath(dir, name);
    struct stat st;
    // The false asks about a link itself, so a link to a folder is recorded like a file and cannot
    // lead the walk in circles.
    if (cli::Files().Stat(path, &st, false) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!walk(path, snap, limit)) return false;
      continue;
    }
    if (isTemp(name)) continue;
    snap.files.emplace(path, stampOf(st));
  }
  return true;
}

}  // namespace

Snapshot TakeSnapshot(const std::vector<Place>& places, size_t limit) {
  Snapshot snap;
  for (const auto& p : places) {
    if (p.deep) {
      walk(p.dir, snap, limit);
      continue;
    }
    bool ok;
    for (const auto& name : entries(p.dir, &ok)) {
      if (isTemp(name)) continue;
      std::string path = cli::JoinPath(p.dir, name);
      struct stat st;
      if (cli::Files().Stat(path, &st, false) != 0 || S_ISDIR(st.st_mode)) continue;
      // Overlapping places can list a file twice; skipping it before the limit test keeps it from
      // counting again.
      if (snap.files.count(path)) continue;
      if (snap.files.size() >= limit) {
        snap.incomplete = true;
        break;
      }
      snap.files.emplace(path, stampOf(st));
    }
  }
  return snap;
}

std::vector<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> out;
  for (const auto& [path, stamp] : after.files) {
    auto it = before.files.find(path);
    if (it == before.files.end() || !(it->second == stamp)) out.push_back(path);
  }
  return out;  // std::map keeps byte order
}

}  // namespace brindle::mcp
