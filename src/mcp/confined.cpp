// What the confined file system does the same way on every system: owning the descriptors of
// the allowed folders, keeping only files and folders, refusing writes when read-only, and Stat (see confined.h; opening and checking paths is in confined_<system>.cpp).
#include "mcp/confined.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace brindle::mcp {

ConfinedFileSystem::ConfinedFileSystem(ConfinedFileSystem&& other) noexcept
    : roots_(std::move(other.roots_)), readOnly_(other.readOnly_) {
  other.roots_.clear();
}

ConfinedFileSystem& ConfinedFileSystem::operator=(ConfinedFileSystem&& other) noexcept {
  if (this != &other) {
    closeAll();
    roots_ = std::move(other.roots_);
    readOnly_ = other.readOnly_;
    other.roots_.clear();
  }
  return *this;
}

ConfinedFileSystem::~ConfinedFileSystem() { closeAll(); }

void ConfinedFileSystem::closeAll() {
  for (auto& r : roots_) {
    if (r.fd >= 0) ::close(r.fd);
  }
  roots_.clear();
}


void ConfinedFileSystem::closeKeepErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

int ConfinedFileSystem::keepFileOrFolder(int fd) const {
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    closeKeepErrno(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    ++refusals_;
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool ConfinedFileSystem::refuseWrite() const {
  if (!readOnly_) return false;
  errno = EROFS;
  return true;
}

int ConfinedFileSystem::Stat(const std::string& path, struct stat* st, bool follow) {
  int fd = openBeneath(path, O_PATH | (follow ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) return -1;
  int rc = fstat(fd, st);
  closeKeepErrno(fd);
  return rc;
}

}  // namespace brindle::mcp
