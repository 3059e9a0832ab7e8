// Reading a descriptor and opening a file to read it: the one rule for a call that a signal
// interrupts (it is made again), and the one way a path where a file is expected is opened
// without waiting on a named pipe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/file_system.h"

namespace brindle::cli {

// read(2), made again while a signal interrupts it: the bytes read, 0 at the end, or -1 with
// errno set.
ssize_t ReadSome(int fd, void* buf, size_t n);
// pread(2) at offset, the same way.
ssize_t ReadSomeAt(int fd, void* buf, size_t n, int64_t offset);
// Reads until buf holds n bytes or the input ends (short reads go on): how many it holds, or -1
// with errno set.
ssize_t ReadFull(int fd, void* buf, size_t n);
ssize_t ReadFullAt(int fd, void* buf, size_t n, int64_t offset);

// fs.Open(path, flags), made again while a signal interrupts it. A named pipe opened this way
// waits for its writer: for inputs that may be pipes (process substitution, <(...)).
int OpenToRead(FileSystem& fs, const std::string& path, int flags = 0);
// The open for a path where a regular file is expected: O_NONBLOCK and O_NOCTTY, so a named pipe
// never holds the run waiting for a writer and a terminal is never made the controlling one; the
// descriptor is then made blocking again for its reads. What was opened is for the caller to
// judge (fstat).
int OpenExpectingFile(FileSystem& fs, const std::string& path, int flags = 0);

}  // namespace brindle::cli
