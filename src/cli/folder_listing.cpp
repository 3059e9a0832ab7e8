#include "cli/folder_listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/file_system.h"

namespace brindle::cli {

Status ListFolder(FileSystem& fs, const std::string& path, const FolderVisitor& visit) {
  int fd = fs.Open(path, O_DIRECTORY);
  if (fd < 0) return fs.PathFail("open", path);
  return ListOwnedFolder(fs, fd, path, visit);
}

Status ListOpenFolder(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit) {
  int own = dup(fd);
  if (own < 0) return fs.PathFail("open", path);
  return ListOwnedFolder(fs, own, path, visit);
}

std::vector<std::string> SortedFolderNames(FileSystem& fs, const std::string& path, Status* status) {
  std::vector<std::string> names;
  Status st = ListFolder(fs, path, [&](const FolderEntry& e) { names.emplace_back(e.name); });
  std::sort(names.begin(), names.end());
  if (status != nullptr) *status = std::move(st);
  return names;
}

}  // namespace brindle::cli
