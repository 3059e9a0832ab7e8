// Reading a folder on Linux: readdir over the open descriptor.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "cli/folder_listing.h"

namespace brindle::cli {

Status ListOwnedFolder(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit) {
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

}  // namespace brindle::cli
