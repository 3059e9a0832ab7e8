// The plain file system on Windows, over Win32 handles with UTF-8 paths (the Linux side is
// file_system_linux.cpp). A name inside a folder held open is reached by the folder's final path
// (GetFinalPathNameByHandle) and the name: that holds while the folder stays where it was, not
// when it is renamed away or swapped for a link between the open and the call, as the *at calls
// on Linux do. (Opening relative to the folder handle, NtCreateFile with
// OBJECT_ATTRIBUTES.RootDirectory, is what would close that gap; under Wine, where the tests run,
// renames relative to a folder handle failed with STATUS_INVALID_HANDLE and lookups were unsteady in a
// first trial, so it is not used yet.)
#include <cerrno>
#include <cstdlib>
#include <string>

#include "cli/file_system.h"

namespace brindle::cli {

int FileSystem::Fstat(int fd, struct stat* st) { return brindle_fstat(fd, st); }

int FileSystem::RealPath(const std::string& path, std::string* resolved) {
  char* real = brindle_realpath(path.c_str(), nullptr);
  if (real == nullptr) return -1;
  *resolved = real;
  std::free(real);
  return 0;
}

int FileSystem::OpenForAppend(const std::string& path) {
  return brindle_open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW);
}

int FileSystem::OpenAt(int dirFd, const std::string& name, int flags) {
  return brindle_openat(dirFd, name.c_str(), O_RDONLY | flags);
}

int FileSystem::ReopenForReading(int refFd) {
  (void)refFd;
  errno = ENOENT;
  return -1;
}

int FileSystem::StatAt(int dirFd, const std::string& name, struct stat* st) {
  return brindle_fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int FileSystem::OpenExistingForWriteAt(int dirFd, const std::string& name) {
  return brindle_openat(dirFd, name.c_str(), O_WRONLY);
}

int FileSystem::CreateTempAt(int dirFd, const std::string& name, mode_t mode) {
  // O_EXCL fails when anything, a link included, is already there.
  return brindle_openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, static_cast<int>(mode));
}

int FileSystem::RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) {
  // MoveFileEx without MOVEFILE_REPLACE_EXISTING refuses in one step.
  return brindle_renameat2(dirFd, from.c_str(), dirFd, to.c_str(), replace ? 0 : RENAME_NOREPLACE);
}

int RenameByLinkAt(int dirFd, const std::string& from, const std::string& to) {
  (void)dirFd, (void)from, (void)to;
  errno = ENOSYS;
  return -1;
}

int FileSystem::RemoveAt(int dirFd, const std::string& name) {
  return brindle_unlinkat(dirFd, name.c_str(), 0);
}

int PlainFileSystem::Open(const std::string& path, int flags) {
  // The Windows open gives a long path the form that has no length limit.
  return brindle_open(path.c_str(), O_RDONLY | flags, 0);
}

int PlainFileSystem::Stat(const std::string& path, struct stat* st, bool follow) {
  return follow ? brindle_stat(path.c_str(), st) : brindle_lstat(path.c_str(), st);
}

int PlainFileSystem::MakeDir(const std::string& path, mode_t mode) {
  return brindle_mkdir(path.c_str(), mode);
}

int PlainFileSystem::CreateTemp(const std::string& path, mode_t mode) {
  return brindle_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, static_cast<int>(mode));
}

int PlainFileSystem::Rename(const std::string& from, const std::string& to) {
  return brindle_rename(from.c_str(), to.c_str());
}

int PlainFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  // MoveFileEx without MOVEFILE_REPLACE_EXISTING refuses in one step.
  return brindle_renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int PlainFileSystem::RemoveTemp(const std::string& path) { return brindle_unlink(path.c_str()); }

}  // namespace brindle::cli
