#include "cli/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/paths.h"

namespace brindle::cli {

namespace {

thread_local FileSystem* current = nullptr;

}  // namespace

int FileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  struct stat st;
  if (Stat(to, &st, false) == 0) {
    errno = EEXIST;
    return -1;
  }
  return Rename(from, to);
}

std::string FileSystem::Cause(const std::string&, int err) const { return std::strerror(err); }

std::string FileSystem::ReplaceRefusal(const std::string& path) const {
  return path + " already exists (use --force to replace it)";
}

std::string FileSystem::OverInputRefusal(const std::string& path) const {
  return path + " would overwrite an input; choose another -o";
}

int FileSystem::StatAt(int dirFd, const std::string& name, struct stat* st) {
  return ::fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int FileSystem::OpenExistingForWriteAt(int dirFd, const std::string& name) {
#ifdef _WIN32
  return ::openat(dirFd, name.c_str(), O_WRONLY);
#else
  return ::openat(dirFd, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
}

int FileSystem::CreateTempAt(int dirFd, const std::string& name, mode_t mode) {
#ifdef _WIN32
  return ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
#else
  return ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
#endif
}

int FileSystem::RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::renameat(dirFd, from.c_str(), dirFd, to.c_str());
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
#ifdef _WIN32
  return -1;
#else
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return RenameByLinkAt(dirFd, from, to);
#endif
}

int RenameByLinkAt(int dirFd, const std::string& from, const std::string& to) {
#ifdef _WIN32
  (void)dirFd, (void)from, (void)to;
  errno = ENOSYS;
  return -1;
#else
  // A second name made by linkat fails with EEXIST when anything is there, and only then is the
  // first name let go.
  if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return -1;
  if (::unlinkat(dirFd, from.c_str(), 0) != 0) {
    int e = errno;
    ::unlinkat(dirFd, to.c_str(), 0);
    errno = e;
    return -1;
  }
  return 0;
#endif
}

int FileSystem::RemoveAt(int dirFd, const std::string& name) { return ::unlinkat(dirFd, name.c_str(), 0); }

int PlainFileSystem::Open(const std::string& path, int flags) {
  // A path longer than the system takes in one call is opened folder by folder.
  return OpenLongPath(path, O_RDONLY | O_CLOEXEC | flags);
}

int PlainFileSystem::Stat(const std::string& path, struct stat* st, bool follow) {
  return follow ? ::stat(path.c_str(), st) : ::lstat(path.c_str(), st);
}

int PlainFileSystem::MakeDir(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode); }

int PlainFileSystem::CreateTemp(const std::string& path, mode_t mode) {
#ifdef _WIN32
  return brindle_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
#else
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
#endif
}

int PlainFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int PlainFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#ifdef _WIN32
  return FileSystem::RenameNoReplace(from, to);
#else
  // Some file systems cannot refuse by themselves; a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return -1;
    return FileSystem::RenameNoReplace(from, to);
  }
  if (::unlink(from.c_str()) != 0) {
    int e = errno;
    ::unlink(to.c_str());
    errno = e;
    return -1;
  }
  return 0;
#endif
}

int PlainFileSystem::RemoveTemp(const std::string& path) { return ::unlink(path.c_str()); }

FileSystem& Files() {
  static PlainFileSystem plain;
  return current != nullptr ? *current : plain;
}

UseFileSystem::UseFileSystem(FileSystem& fs) : previous_(current) { current = &fs; }

UseFileSystem::~UseFileSystem() { current = previous_; }

}  // namespace brindle::cli
