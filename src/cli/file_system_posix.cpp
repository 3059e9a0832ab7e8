// The plain file system: each call is the system call itself. The Windows build compiles this
// file too, over the POSIX layer in src/port/.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/file_system.h"

namespace brindle::cli {

namespace {

// open(2) that also reaches paths longer than the system takes in one call (files deep in a
// tree): such a path is opened folder by folder. Returns the descriptor, or -1 with errno set.
int OpenLongPath(const std::string& path, int flags) {
#ifdef _WIN32
  // The Windows open gives a long path the form that has no length limit.
  return brindle_open(path.c_str(), flags, 0);
#else
  int fd = ::open(path.c_str(), flags, 0);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  size_t last = path.find_last_not_of('/');
  if (last == std::string::npos) return -1;
  size_t nameStart = path.rfind('/', last);
  if (nameStart == std::string::npos) return -1;  // one name too long: nothing to split
  int at = AT_FDCWD;
  if (path[0] == '/') {
    at = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return -1;
  }
  size_t i = 0;
  while (i <= nameStart) {
    size_t j = path.find('/', i);
    if (j == std::string::npos || j > nameStart) j = nameStart;
    if (j > i) {
      std::string part = path.substr(i, j - i);
      int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int e = errno;
      if (at != AT_FDCWD) ::close(at);
      if (next < 0) {
        errno = e;
        return -1;
      }
      at = next;
    }
    i = j + 1;
  }
  fd = ::openat(at, path.substr(nameStart + 1).c_str(), flags, 0);
  int e = errno;
  if (at != AT_FDCWD) ::close(at);
  errno = e;
  return fd;
#endif
}

}  // namespace

int FileSystem::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int FileSystem::RealPath(const std::string& path, std::string* resolved) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return -1;
  *resolved = real;
  ::free(real);
  return 0;
}

int FileSystem::OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
}

int FileSystem::OpenAt(int dirFd, const std::string& name, int flags) {
  return ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | flags);
}

int FileSystem::ReopenForReading(int refFd) {
#ifdef __linux__
  return ::open(("/proc/self/fd/" + std::to_string(refFd)).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
#else
  (void)refFd;
  errno = ENOENT;
  return -1;
#endif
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

}  // namespace brindle::cli
