// Descriptor calls on Windows: a positioned ReadFile and FlushFileBuffers on the descriptor's
// handle.
#include <windows.h>

#include <cerrno>

#include "cli/descriptor_io.h"

namespace brindle::cli {

namespace {

// One ReadFile asks for at most this much; a POSIX read may return less than asked, too.
constexpr DWORD kMaxReadOnce = 1u << 30;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int failWin32() {
  errno = port::ErrnoFromWin32(GetLastError());
  return -1;
}

}  // namespace

ssize_t ReadOnceAt(int fd, void* buf, size_t n, int64_t offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD chunk = n > kMaxReadOnce ? kMaxReadOnce : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(h, buf, chunk, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return failWin32();
  }
  return static_cast<ssize_t>(got);
}

int SyncToDisk(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return FlushFileBuffers(h) ? 0 : failWin32();
}

}  // namespace brindle::cli
