// The descriptor calls that differ between the systems, called by name: one positioned read and
// flushing a file to its disk (descriptor_io_linux.cpp, descriptor_io_windows.cpp).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace brindle::cli {

// One pread(2) of at most n bytes at offset, leaving the descriptor's position alone: the bytes
// read, 0 at the end, or -1 with errno set (EINTR included: the caller decides).
ssize_t ReadOnceAt(int fd, void* buf, size_t n, int64_t offset);
// fsync(2): 0 once the file's data is on its disk, or -1 with errno set.
int SyncToDisk(int fd);

}  // namespace brindle::cli
