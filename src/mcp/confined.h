// The file system of the assistant server, which keeps every path a tool reaches inside the allowed
// folders; only regular files and folders are opened.
//
// On Linux every path is opened beneath a descriptor of an allowed folder with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so no link, ".." or swap of a folder during a
// call can lead outside. Windows has no such call: there each file is opened first, and the final
// path of the open handle, after every link and junction, is checked against the allowed
// folders before it is used; creating, renaming and removing are checked on handles of the file or
// of its folder.
#pragma once

#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::mcp {

class ConfinedFileSystem : public cli::FileSystem {
 public:
  // Opens each folder (absolute, without links) once. Fails where the kernel lacks openat2.
  static cli::Result<ConfinedFileSystem> New(const std::vector<std::string>& folders, bool readOnly);
  ConfinedFileSystem(ConfinedFileSystem&& other) noexcept;
  ConfinedFileSystem& operator=(ConfinedFileSystem&& other) noexcept;
  ~ConfinedFileSystem() override;

  // A path that leads outside fails with EACCES; a pipe, device or socket with EPERM; any write
  // of a read-only server with EROFS.
  int Open(const std::string& path, int flags) override;
  int Stat(const std::string& path, struct stat* st, bool follow) override;
  int MakeDir(const std::string& path, mode_t mode) override;
  int CreateTemp(const std::string& path, mode_t mode) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RemoveTemp(const std::string& path) override;
  // On a folder this file system opened, and only on one name in it (anything with a separator,
  // "." or ".." fails with EACCES): writes refused when read-only; devices and pipes are never
  // opened for writing (EPERM).
  int StatAt(int dirFd, const std::string& name, struct stat* st) override;
  int OpenExistingForWriteAt(int dirFd, const std::string& name) override;
  int RemoveAt(int dirFd, const std::string& name) override;
  int CreateTempAt(int dirFd, const std::string& name, mode_t mode) override;
  int RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) override;

  // How many paths were refused for leading outside or for not being regular files, so far.
  size_t refusals() const { return refusals_; }

 private:
  ConfinedFileSystem() = default;
  struct Root {
    std::string path;
    int fd = -1;
  };
  // The allowed folder's descriptor and the path below it ("." for the folder itself), or
  // false with errno set.
  bool locate(const std::string& path, int* dirFd, std::string* rel) const;
  int openBeneath(const std::string& path, int flags, mode_t mode) const;
  // The folder holding path, opened beneath its root, and the last element.
  int openParent(const std::string& path, std::string* name) const;
  void closeAll();
  // Keeps fd when it is a regular file or a folder; otherwise closes it, counts a refusal and
  // fails with EPERM. A failed open (-1) passes through with its errno.
  int keepFileOrFolder(int fd) const;
  // True, with errno EROFS, when this server may not write.
  bool refuseWrite() const;
  static void closeKeepErrno(int fd);
  // True for one path element; otherwise counts a refusal and sets EACCES.
  bool oneName(const std::string& name) const;
#ifdef _WIN32
  // Keeps fd when the final path of its handle lies inside; otherwise counts a refusal, removes
  // the file again when this call created it, and fails with EACCES.
  int keepIfInside(int fd, bool created) const;
  // True when path, made absolute and cleaned, names a place inside; a refusal otherwise.
  bool nameInside(const std::string& path) const;
  // The file at path itself (not a link's target), opened to be renamed or removed once its
  // handle is found inside.
  int openToChange(const std::string& path) const;
#endif

  std::vector<Root> roots_;
  bool readOnly_ = false;
  mutable size_t refusals_ = 0;
};

#ifndef _WIN32
// True when this kernel confines paths with openat2 (Linux 5.6 and later).
bool HaveOpenat2();
#endif

}  // namespace brindle::mcp
