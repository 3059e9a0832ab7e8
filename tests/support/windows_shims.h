// What the tests call of POSIX beyond the program's own calls, on Windows. Hard links, pipes,
// file times, environment changes, positioned writes and temporary folders are real; named pipes,
// symbolic links, processes, signals, terminals and mounts fail with ENOSYS, and the tests that
// need them skip there (support/posix_only.h).
#pragma once

#ifdef _WIN32

#include "port/posix_windows.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <sys/types.h>

// The tests open files and folders by UTF-8 name like the program does.
#define open brindle_open

inline int brindle_unsupported() {
  errno = ENOSYS;
  return -1;
}

inline int mkfifo(const char*, mode_t) { return brindle_unsupported(); }
inline int symlink(const char*, const char*) { return brindle_unsupported(); }
inline int mknod(const char*, mode_t, unsigned) { return brindle_unsupported(); }
inline unsigned makedev(unsigned, unsigned) { return 0; }
inline int pipe(int fds[2]) { return _pipe(fds, 1 << 16, _O_BINARY); }
inline int pipe2(int fds[2], int) { return _pipe(fds, 1 << 16, _O_BINARY); }
inline pid_t fork() { return brindle_unsupported(); }
inline int kill(pid_t, int) { return brindle_unsupported(); }
inline pid_t setsid() { return brindle_unsupported(); }

int link(const char* from, const char* to);
char* mkdtemp(char* pattern);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset);
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);

#define UTIME_NOW ((1l << 30) - 1l)
#define UTIME_OMIT ((1l << 30) - 2l)
int utimensat(int dirFd, const char* path, const struct timespec times[2], int flags);

#define RENAME_EXCHANGE 2

#ifndef SIGKILL
#define SIGKILL 9
#endif

#endif  // _WIN32
