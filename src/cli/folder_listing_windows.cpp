// Reading a folder on Windows: FindFirstFileW and FindNextFileW over the open folder's final
// path (GetFinalPathNameByHandle), which lists the folder that was opened while it stays where
// it was.
#include <windows.h>

#include <cerrno>
#include <string>

#include "cli/folder_listing.h"

namespace brindle::cli {

namespace {

unsigned char entryType(const WIN32_FIND_DATAW& data) {
  // For a reparse point dwReserved0 holds its tag.
  bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
  if (link) return DT_LNK;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? DT_DIR : DT_REG;
}

}  // namespace

Status ListOwnedFolder(const FileSystem& fs, int fd, const std::string& path, const FolderVisitor& visit) {
  struct stat st;
  int notFolder = brindle_fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  std::string folder = notFolder == 0 ? port::FinalPath(fd) : "";
  if (notFolder == 0 && folder.empty()) notFolder = errno;
  if (notFolder != 0) {
    _close(fd);
    return Fail(fs.PathError("open", path, notFolder));
  }
  if (folder.back() != '/') folder += '/';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(port::WidePath(folder + "*").c_str(), &data);
  Status status;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_NO_MORE_FILES)
      status = Fail(fs.PathError("open", path, port::ErrnoFromWin32(e)));
    _close(fd);
    return status;
  }
  for (;;) {
    std::string name = port::Narrow(data.cFileName);
    if (name != "." && name != "..") visit(FolderEntry{name, entryType(data), fd});
    if (!FindNextFileW(find, &data)) {
      DWORD e = GetLastError();
      if (e != ERROR_NO_MORE_FILES) status = Fail(fs.PathError("readdir", path, port::ErrnoFromWin32(e)));
      break;
    }
  }
  FindClose(find);
  _close(fd);
  return status;
}

}  // namespace brindle::cli
