// Descriptor calls on Linux: pread and fsync themselves.
#include <unistd.h>

#include "cli/descriptor_io.h"

namespace brindle::cli {

ssize_t ReadOnceAt(int fd, void* buf, size_t n, int64_t offset) {
  return ::pread(fd, buf, n, static_cast<off_t>(offset));
}

int SyncToDisk(int fd) { return ::fsync(fd); }

}  // namespace brindle::cli
