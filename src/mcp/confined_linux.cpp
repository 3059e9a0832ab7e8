#include "mcp/confined.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "cli/paths.h"
#include "mcp/policy.h"

namespace brindle::mcp {

namespace {

constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

int openat2(int dirFd, const char* path, uint64_t flags, mode_t mode) {
  struct open_how how {};
  how.flags = flags;
  // openat2 answers EINVAL to a nonzero mode on an open that creates nothing, where plain open
  // would ignore it.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = kResolve;
  for (;;) {
    long fd = syscall(SYS_openat2, dirFd, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for a retry.
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

}  // namespace

// RESOLVE_BENEATH rejects the absolute path "/", so a kernel that has the call fails here with
// EXDEV. Only ENOSYS therefore counts as lacking it.
bool HaveOpenat2() {
  int fd = openat2(AT_FDCWD, "/", O_PATH | O_CLOEXEC, 0);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || errno != ENOSYS;
}

cli::Result<ConfinedFileSystem> ConfinedFileSystem::New(const std::vector<std::string>& folders,
                                                        bool readOnly) {
  if (!HaveOpenat2()) {
    return cli::Errorf(
        "this kernel cannot confine paths (openat2 needs Linux 5.6 or later), so the server does not start");
  }
  ConfinedFileSystem fs;
  fs.readOnly_ = readOnly;
  for (const auto& f : folders) {
    int fd = ::open(f.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Returning here destroys fs, which closes the folders opened so far.
    if (fd < 0) return cli::PathFail("open", f);
    fs.roots_.push_back({f, fd});
  }
  return fs;
}

// Compares text only and follows no links. The first matching root wins, so with nested folders
// their order in roots_ decides.
bool ConfinedFileSystem::locate(const std::string& path, int* dirFd, std::string* rel) const {
  auto abs = Absolute(path);
  if (!abs) {
    errno = EACCES;
    return false;
  }
  for (const auto& r : roots_) {
    if (!Inside(r.path, *abs)) continue;
    *dirFd = r.fd;
    if (*abs == r.path) {
      *rel = ".";
    } else {
      // Skips the root and its slash: for "/srv/pics" (9 characters), "/srv/pics/a.jpg" is cut at
      // 10, leaving "a.jpg". The root "/" is its own slash, hence 1.
      size_t skip = r.path == "/" ? 1 : r.path.size() + 1;
      *rel = abs->substr(skip);
    }
    return true;
  }
  errno = EACCES;
  return false;
}

int ConfinedFileSystem::openBeneath(const std::string& path, int flags, mode_t mode) const {
  int dirFd = -1;
  std::string rel;
  if (!locate(path, &dirFd, &rel)) {
    ++refusals_;
    return -1;
  }
  int fd = openat2(dirFd, rel.c_str(), static_cast<uint64_t>(flags) | O_CLOEXEC, mode);
  // EXDEV is the kernel's word for a path that tries to leave its folder.
  if (fd < 0 && errno == EXDEV) {
    ++refusals_;
    errno = EACCES;
  }
  return fd;
}

// An allowed folder itself is refused here unless another root holds its parent.
int ConfinedFileSystem::openParent(const std::string& path, std::string* name) const {
  std::string clean = cli::CleanPath(path);
  *name = cli::BaseName(clean);
  if (name->empty() || *name == "." || *name == ".." || *name == "/") {
    errno = EACCES;
    return -1;
  }
  return openBeneath(cli::DirName(clean), O_PATH | O_DIRECTORY, 0);
}

int ConfinedFileSystem::Open(const std::string& path, int flags) {
  // Opened without blocking, so a named pipe cannot hold the server; kept only if a file or folder.
  int fd = keepFileOrFolder(openBeneath(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | flags, 0));
  if (fd < 0) return -1;
  // O_NONBLOCK was needed only for the open, so it is cleared again unless the caller asked for
  // it.
  if ((flags & O_NONBLOCK) == 0) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      closeKeepErrno(fd);
      return -1;
    }
  }
  return fd;
}

int ConfinedFileSystem::MakeDir(const std::string& path, mode_t mode) {
  if (refuseWrite()) return -1;
  std::string name;
  int parent = openParent(path, &name);
  if (parent < 0) return -1;
  int rc = mkdirat(parent, name.c_str(), mode);
  closeKeepErrno(parent);
  return rc;
}

int ConfinedFileSystem::CreateTemp(const std::string& path, mode_t mode) {
  if (refuseWrite()) return -1;
  // O_EXCL never follows a link in the last place, and the folders before it resolve beneath.
  return openBeneath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

int ConfinedFileSystem::Rename(const std::string& from, const std::string& to) {
  if (refuseWrite()) return -1;
  std::string fromName, toName;
  int fromDir = openParent(from, &fromName);
  if (fromDir < 0) return -1;
  int toDir = openParent(to, &toName);
  if (toDir < 0) {
    closeKeepErrno(fromDir);
    return -1;
  }
  // Acts on the names themselves: a link is renamed, not its target, and an existing file at the
  // new name is replaced.
  int rc = renameat(fromDir, fromName.c_str(), toDir, toName.c_str());
  closeKeepErrno(fromDir);
  closeKeepErrno(toDir);
  return rc;
}

int ConfinedFileSystem::RemoveTemp(const std::string& path) {
  std::string name;
  int parent = openParent(path, &name);
  if (parent < 0) return -1;
  // With flags 0 a folder is not removed, and a link goes without its target.
  int rc = unlinkat(parent, name.c_str(), 0);
  closeKeepErrno(parent);
  return rc;
}

bool ConfinedFileSystem::oneName(const std::string& name) const {
  if (!name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos)
    return true;
  ++refusals_;
  errno = EACCES;
  return false;
}

int ConfinedFileSystem::StatAt(int dirFd, const std::string& name, struct stat* st) {
  if (!oneName(name)) return -1;
  return cli::FileSystem::StatAt(dirFd, name, st);
}

int ConfinedFileSystem::OpenExistingForWriteAt(int, const std::string&) {
  ++refusals_;
  errno = EPERM;
  return -1;
}

int ConfinedFileSystem::CreateTempAt(int dirFd, const std::string& name, mode_t mode) {
  if (refuseWrite() || !oneName(name)) return -1;
  return cli::FileSystem::CreateTempAt(dirFd, name, mode);
}

int ConfinedFileSystem::RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) {
  if (refuseWrite() || !oneName(from) || !oneName(to)) return -1;
  return cli::FileSystem::RenameAt(dirFd, from, to, replace);
}

int ConfinedFileSystem::RemoveAt(int dirFd, const std::string& name) {
  if (!oneName(name)) return -1;
  return cli::FileSystem::RemoveAt(dirFd, name);
}

}  // namespace brindle::mcp
