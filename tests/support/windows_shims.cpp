// The real parts of the tests' POSIX calls on Windows (see windows_shims.h).
#include "support/windows_shims.h"

#include <windows.h>

#include <cstring>
#include <random>
#include <string>

namespace {

int failWin32() {
  errno = brindle::port::ErrnoFromWin32(GetLastError());
  return -1;
}

FILETIME fileTime(const struct timespec& ts) {
  // FILETIME counts steps of 100 nanoseconds from 1601, POSIX time counts from 1970; the last
  // number is that distance in steps. One second and 500 ns past 1970 add 10000000 + 5 to it.
  int64_t ticks = static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + 116444736000000000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace

int link(const char* from, const char* to) {
  if (!CreateHardLinkW(brindle::port::WidePath(to).c_str(), brindle::port::WidePath(from).c_str(), nullptr)) {
    return failWin32();
  }
  return 0;
}

char* mkdtemp(char* pattern) {
  size_t n = std::strlen(pattern);
  if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static std::mt19937_64 random(std::random_device{}());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    for (size_t i = n - 6; i < n; ++i) pattern[i] = kLetters[random() % 36];
    if (brindle_mkdir(pattern, 0700) == 0) return pattern;
    // Only a name that is already taken leads to another try, up to 100 in all; any other error
    // ends the search with errno still set.
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // The offset is split into two 32-bit halves; passing it here makes WriteFile start there and
  // not at the file's current position.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD done = 0;
  if (!WriteFile(h, buf, static_cast<DWORD>(n), &done, &at)) return failWin32();
  return static_cast<ssize_t>(done);
}

int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value makes _putenv_s remove the variable.
int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

int utimensat(int dirFd, const char* path, const struct timespec times[2], int flags) {
  std::string full = path;
  // A path with a colon after its first character names a drive and is used as it is; another is
  // joined to the folder behind dirFd.
  if (dirFd != AT_FDCWD && !(path[0] && path[1] == ':')) {
    full = brindle::port::FinalPath(dirFd) + "/" + path;
  }
  // Without the backup flag CreateFileW can't open a folder.
  DWORD how = FILE_FLAG_BACKUP_SEMANTICS | ((flags & AT_SYMLINK_NOFOLLOW) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = CreateFileW(brindle::port::WidePath(full).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, how,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWin32();
  FILETIME access = fileTime(times[0]), write = fileTime(times[1]);
  // UTIME_OMIT becomes a null pointer, which tells SetFileTime to leave that time unchanged.
  BOOL ok = SetFileTime(h, nullptr, times[0].tv_nsec == UTIME_OMIT ? nullptr : &access,
                        times[1].tv_nsec == UTIME_OMIT ? nullptr : &write);
  // The error is taken before CloseHandle, which could replace it.
  int rc = ok ? 0 : failWin32();
  CloseHandle(h);
  return rc;
}
