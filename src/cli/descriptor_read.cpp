#include "cli/descriptor_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/descriptor_io.h"

namespace brindle::cli {

ssize_t ReadSome(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t ReadSomeAt(int fd, void* buf, size_t n, int64_t offset) {
  for (;;) {
    ssize_t got = ReadOnceAt(fd, buf, n, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t ReadFull(int fd, void* buf, size_t n) {
  size_t have = 0;
  while (have < n) {
    ssize_t got = ReadSome(fd, static_cast<char*>(buf) + have, n - have);
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

ssize_t ReadFullAt(int fd, void* buf, size_t n, int64_t offset) {
  size_t have = 0;
  while (have < n) {
    ssize_t got =
        ReadSomeAt(fd, static_cast<char*>(buf) + have, n - have, offset + static_cast<int64_t>(have));
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

int OpenToRead(FileSystem& fs, const std::string& path, int flags) {
  for (;;) {
    int fd = fs.Open(path, flags);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int OpenExpectingFile(FileSystem& fs, const std::string& path, int flags) {
  int fd = OpenToRead(fs, path, flags | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace brindle::cli
