#include "mcp/confined.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "cli/paths.h"
#include "mcp/policy.h"

namespace brindle::mcp {

namespace {

constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// Looks and opens of one name before giving up on a name that keeps changing under the server.
constexpr int kOpenAttempts = 4;

int openat2(int dirFd, const char* path, uint64_t flags, mode_t mode) {
  struct open_how how {};
  how.flags = flags;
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

bool HaveOpenat2() {
  int fd = openat2(AT_FDCWD, "/", O_PATH | O_CLOEXEC, 0);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || errno != ENOSYS;
}

cli::Result<ConfinedFileSystem> ConfinedFileSystem::New(const std::vector<std::string>& folders,
                                                        bool readOnly, bool overwrite) {
  if (!HaveOpenat2()) {
    return cli::Errorf(
        "this kernel cannot confine paths (openat2 needs Linux 5.6 or later), so the server does not start");
  }
  ConfinedFileSystem fs;
  fs.readOnly_ = readOnly;
  fs.overwrite_ = overwrite;
  for (const auto& f : folders) {
    int fd = ::open(f.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return cli::PathFail("open", f);
    fs.roots_.push_back({f, fd});
  }
  return fs;
}

bool ConfinedFileSystem::locate(const std::string& path, int* dirFd, std::string* rel) const {
  std::string abs = absolute(path);
  for (const auto& r : roots_) {
    if (!Inside(r.path, abs)) continue;
    *dirFd = r.fd;
    if (abs == r.path) {
      *rel = ".";
    } else {
      size_t skip = r.path == "/" ? 1 : r.path.size() + 1;
      *rel = abs.substr(skip);
    }
    return true;
  }
  errno = EACCES;
  return false;
}

namespace {

// The target of the link open as an O_PATH descriptor, or nothing.
std::optional<std::string> linkTarget(int fd) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = readlinkat(fd, "", target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return target;
}

}  // namespace

Refusal ConfinedFileSystem::whyOutside(int dirFd, const std::string& rel) const {
  // Walk the path one element at a time: the first absolute link met is what the kernel
  // refused; anything else that fails the same way leads out through a relative link or "..".
  std::string prefix;
  size_t i = 0;
  while (i < rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    prefix += (prefix.empty() ? "" : "/") + rel.substr(i, j - i);
    i = j + 1;
    int fd = openat2(dirFd, prefix.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return Refusal::kOutside;
    struct stat st;
    bool link = fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
    std::optional<std::string> target = link ? linkTarget(fd) : std::nullopt;
    ::close(fd);
    if (target && cli::IsAbsolutePath(*target)) {
      return insideAny(cli::CleanPath(*target)) ? Refusal::kAbsoluteLink : Refusal::kOutside;
    }
  }
  return Refusal::kOutside;
}

int ConfinedFileSystem::openBeneath(const std::string& path, int flags, mode_t mode) const {
  int dirFd = -1;
  std::string rel;
  if (!locate(path, &dirFd, &rel)) return refuse(path, Refusal::kOutside, EACCES);
  int fd = openat2(dirFd, rel.c_str(), static_cast<uint64_t>(flags) | O_CLOEXEC, mode);
  // EXDEV is the kernel's word for a path that tries to leave its folder, or that takes a link
  // with an absolute target.
  if (fd < 0 && errno == EXDEV) return refuse(path, whyOutside(dirFd, rel), EACCES);
  return fd;
}

int ConfinedFileSystem::openParent(const std::string& path, std::string* name) const {
  std::string clean = absolute(path);
  *name = cli::BaseName(clean);
  if (name->empty() || *name == "." || *name == ".." || *name == "/") {
    errno = EACCES;
    return -1;
  }
  return openBeneath(cli::DirName(clean), O_PATH | O_DIRECTORY, 0);
}

int ConfinedFileSystem::look(const std::string& path, int dirFd, const std::string& rel, struct stat* st,
                             bool* followed) const {
  *followed = false;
  int fd = openat2(dirFd, rel.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return errno == EXDEV ? refuse(path, whyOutside(dirFd, rel), EACCES) : -1;
  if (fstat(fd, st) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  if (S_ISLNK(st->st_mode)) {
    std::optional<std::string> target = linkTarget(fd);
    ::close(fd);
    if (target && cli::IsAbsolutePath(*target)) {
      return refuse(path, insideAny(cli::CleanPath(*target)) ? Refusal::kAbsoluteLink : Refusal::kOutside,
                    EACCES);
    }
    // A relative link: the kernel follows it, beneath the folder, still without opening it.
    *followed = true;
    fd = openat2(dirFd, rel.c_str(), O_PATH | O_CLOEXEC, 0);
    if (fd < 0) return errno == EXDEV ? refuse(path, whyOutside(dirFd, rel), EACCES) : -1;
    if (fstat(fd, st) != 0) {
      closeKeepErrno(fd);
      return -1;
    }
  }
  ::close(fd);
  if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) return refuse(path, Refusal::kNotFile, EPERM);
  return 0;
}

int ConfinedFileSystem::Open(const std::string& path, int flags) {
  int dirFd = -1;
  std::string rel;
  if (!locate(path, &dirFd, &rel)) return refuse(path, Refusal::kOutside, EACCES);
  // A name swapped between the look and the open is looked at again, a few times.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    struct stat looked;
    bool followed = false;
    if ((flags & O_NOFOLLOW) != 0) {
      // The caller wants no last link followed: a link there fails as the plain open would.
      int fd = openat2(dirFd, rel.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
      if (fd < 0) return errno == EXDEV ? refuse(path, whyOutside(dirFd, rel), EACCES) : -1;
      bool link = fstat(fd, &looked) == 0 && S_ISLNK(looked.st_mode);
      ::close(fd);
      if (link) {
        errno = ELOOP;
        return -1;
      }
    }
    if (look(path, dirFd, rel, &looked, &followed) != 0) return -1;
    // Without blocking, so that a pipe swapped in after the look cannot hold the server; without
    // following a last link that was not there when it looked.
    int how = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags | (followed ? 0 : O_NOFOLLOW);
    int fd = openat2(dirFd, rel.c_str(), static_cast<uint64_t>(how), 0);
    if (fd < 0) {
      if (errno == EXDEV) return refuse(path, whyOutside(dirFd, rel), EACCES);
      if (errno == ELOOP && !followed) continue;  // a link appeared in its place
      return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
      closeKeepErrno(fd);
      return -1;
    }
    if (opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) {
      ::close(fd);
      continue;
    }
    if ((flags & O_NONBLOCK) == 0) {
      int fl = fcntl(fd, F_GETFL);
      if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        closeKeepErrno(fd);
        return -1;
      }
    }
    return fd;
  }
  return refuse(path, Refusal::kChanged, EAGAIN);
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
  int fd = openBeneath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd >= 0) noteWritten(path);
  return fd;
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
  int rc = renameat(fromDir, fromName.c_str(), toDir, toName.c_str());
  closeKeepErrno(fromDir);
  closeKeepErrno(toDir);
  if (rc == 0) {
    noteGone(from);
    noteWritten(to);
  }
  return rc;
}

int ConfinedFileSystem::RemoveTemp(const std::string& path) {
  std::string name;
  int parent = openParent(path, &name);
  if (parent < 0) return -1;
  int rc = unlinkat(parent, name.c_str(), 0);
  closeKeepErrno(parent);
  if (rc == 0) noteGone(path);
  return rc;
}

}  // namespace brindle::mcp
