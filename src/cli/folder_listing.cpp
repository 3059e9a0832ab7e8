#include "cli/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/file_system.h"

namespace brindle::cli {

namespace {

// Lists through a descriptor that the listing owns and closes.
Status listOwned(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int e = errno;
    close(fd);
    return Fail(fs.PathError("open", path, e));
  }
  Status status;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) {
      if (errno != 0) status = fs.PathFail("readdir", path);
      break;
    }
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    visit(FolderEntry{n, d->d_type, dirfd(dir)});
  }
  closedir(dir);
  return status;
}

}  // namespace

Status ListFolder(FileSystem& fs, const std::string& path, const FolderVisitor& visit) {
  int fd = fs.Open(path, O_DIRECTORY);
  if (fd < 0) return fs.PathFail("open", path);
  return listOwned(fs, fd, path, visit);
}

Status ListOpenFolder(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit) {
  int own = dup(fd);
  if (own < 0) return fs.PathFail("open", path);
  return listOwned(fs, own, path, visit);
}

std::vector<std::string> SortedFolderNames(FileSystem& fs, const std::string& path, Status* status) {
  std::vector<std::string> names;
  Status st = ListFolder(fs, path, [&](const FolderEntry& e) { names.emplace_back(e.name); });
  std::sort(names.begin(), names.end());
  if (status != nullptr) *status = std::move(st);
  return names;
}

}  // namespace brindle::cli
