// The assistant server's file system on Windows (see confined.h): each file is opened, and the
// final path of the open handle is checked against the allowed folders before it is used.
#include "mcp/confined.h"

#include <windows.h>

#include <cerrno>

#include "cli/paths.h"
#include "mcp/policy.h"

namespace brindle::mcp {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Sets one kind of information on the file fd holds (its new name, its removal): 0, or -1 with
// errno set.
int setByHandle(int fd, FILE_INFO_BY_HANDLE_CLASS kind, void* info, DWORD size) {
  if (SetFileInformationByHandle(handleOf(fd), kind, info, size)) return 0;
  errno = port::ErrnoFromWin32(GetLastError());
  return -1;
}

}  // namespace

cli::Result<ConfinedFileSystem> ConfinedFileSystem::New(const std::vector<std::string>& folders,
                                                        bool readOnly, bool overwrite) {
  ConfinedFileSystem fs;
  fs.readOnly_ = readOnly;
  fs.overwrite_ = overwrite;
  for (const auto& f : folders) {
    int fd = brindle_open(f.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return cli::PathFail("open", f);
    // Handles are judged by their final paths, so the folders are too.
    std::string final = port::FinalPath(fd);
    if (final.empty()) {
      int e = errno;
      ::close(fd);
      return cli::Fail(cli::Error::Path("open", f, e));
    }
    fs.roots_.push_back({final, fd});
  }
  return fs;
}

// On Windows locate only judges a descriptor's final path: *rel receives that path.
bool ConfinedFileSystem::locate(const std::string& path, int* dirFd, std::string* rel) const {
  for (const auto& r : roots_) {
    if (!Inside(r.path, path)) continue;
    *dirFd = r.fd;
    *rel = path;
    return true;
  }
  errno = EACCES;
  return false;
}

bool ConfinedFileSystem::nameInside(const std::string& path) const {
  int root = -1;
  std::string rel;
  if (locate(absolute(path), &root, &rel)) return true;
  refuse(path, Refusal::kOutside, EACCES);
  return false;
}

int ConfinedFileSystem::keepFileOrFolder(const std::string& path, int fd) const {
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return refuse(path, Refusal::kNotFile, EPERM);
  }
  return fd;
}

int ConfinedFileSystem::keepIfInside(const std::string& path, int fd, bool created) const {
  if (fd < 0) return -1;
  std::string final = port::FinalPath(fd);
  if (final.empty()) {
    closeKeepErrno(fd);
    return -1;
  }
  int root = -1;
  std::string rel;
  if (locate(final, &root, &rel)) return fd;
  if (created) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    setByHandle(fd, FileDispositionInfo, &dispose, sizeof dispose);
  }
  ::close(fd);
  return refuse(path, Refusal::kOutside, EACCES);
}

// Opens path with flags and keeps the descriptor only when the file it reaches lies inside. The
// name is judged first, so that nothing outside is even opened.
int ConfinedFileSystem::openBeneath(const std::string& given, int flags, mode_t mode) const {
  // A relative name is taken inside the first allowed folder, as on Linux.
  const std::string path = absolute(given);
  if (!nameInside(path)) return -1;
  return keepIfInside(path, brindle_open(path.c_str(), flags, static_cast<int>(mode)),
                      (flags & O_CREAT) != 0);
}

int ConfinedFileSystem::openParent(const std::string& path, std::string* name) const {
  std::string clean = absolute(path);
  *name = cli::BaseName(clean);
  if (name->empty() || *name == "." || *name == ".." || clean.size() <= cli::RootLength(clean)) {
    errno = EACCES;
    return -1;
  }
  return openBeneath(cli::DirName(clean), O_RDONLY | O_DIRECTORY, 0);
}

int ConfinedFileSystem::Open(const std::string& given, int flags) {
  const std::string path = absolute(given);
  // What the name is, looked at first: a pipe or device is refused without being opened.
  struct stat st;
  if (nameInside(path) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return refuse(path, Refusal::kNotFile, EPERM);
  }
  return keepFileOrFolder(path, openBeneath(path, O_RDONLY | flags, 0));
}

int ConfinedFileSystem::MakeDir(const std::string& path, mode_t mode) {
  if (refuseWrite()) return -1;
  std::string name;
  int parent = openParent(path, &name);
  if (parent < 0) return -1;
  // Made inside the folder the checked handle holds, by its final path.
  std::string inside = cli::JoinPath(port::FinalPath(parent), name);
  int rc = ::mkdir(inside.c_str(), mode);
  closeKeepErrno(parent);
  return rc;
}

int ConfinedFileSystem::CreateTemp(const std::string& path, mode_t mode) {
  if (refuseWrite()) return -1;
  std::string name;
  int parent = openParent(path, &name);
  if (parent < 0) return -1;
  std::string inside = cli::JoinPath(port::FinalPath(parent), name);
  closeKeepErrno(parent);
  // O_EXCL never follows a link in the last place; the new file's handle is checked once more.
  int fd = openBeneath(inside, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd >= 0) noteWritten(path);
  return fd;
}

int ConfinedFileSystem::Rename(const std::string& from, const std::string& to) {
  if (refuseWrite()) return -1;
  std::string toName;
  int toDir = openParent(to, &toName);
  if (toDir < 0) return -1;
  std::wstring target = port::WidePath(cli::JoinPath(port::FinalPath(toDir), toName));
  for (auto& c : target) {
    if (c == L'/') c = L'\\';
  }
  closeKeepErrno(toDir);
  // The file itself is held by a checked handle and renamed through it.
  int fd = openToChange(from);
  if (fd < 0) return -1;
  size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::string buffer(size, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  int rc = setByHandle(fd, FileRenameInfo, info, static_cast<DWORD>(size));
  closeKeepErrno(fd);
  if (rc == 0) {
    noteGone(from);
    noteWritten(to);
  }
  return rc;
}

int ConfinedFileSystem::RemoveTemp(const std::string& path) {
  int fd = openToChange(path);
  if (fd < 0) return -1;
  FILE_DISPOSITION_INFO dispose{TRUE};
  int rc = setByHandle(fd, FileDispositionInfo, &dispose, sizeof dispose);
  closeKeepErrno(fd);
  if (rc == 0) noteGone(path);
  return rc;
}

int ConfinedFileSystem::openToChange(const std::string& given) const {
  const std::string path = absolute(given);
  if (!nameInside(path)) return -1;
  // The name itself, not what a link there leads to.
  HANDLE h =
      CreateFileW(port::WidePath(path).c_str(), DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, kShareAll,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = port::ErrnoFromWin32(GetLastError());
    return -1;
  }
  return keepIfInside(path, port::AdoptHandle(h, _O_RDONLY), false);
}

}  // namespace brindle::mcp
