// The POSIX calls brindle makes, given their POSIX meaning on Windows over the Win32 API, with
// UTF-8 paths. The Windows build includes this header ahead of every source file, so the rest of
// the program has one spelling of each call on both systems.
//
// Descriptors are C runtime descriptors over Win32 handles, opened in binary mode and shared for
// reading, writing and deleting, so files can be renamed and removed while open as on POSIX. A
// folder opens as a descriptor too, which the *at() calls resolve names against. File identity
// (st_dev, st_ino) is the volume serial number and the 64-bit file index.
#pragma once

#ifdef _WIN32

// C99 printf and scanf (%zu, %lld, the C99 forms of floating-point numbers), as on Linux.
#ifndef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 1
#endif
// localtime_r and gmtime_r.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <direct.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C++" {
#include <string>
#include <type_traits>
}
#endif

// Open flags beyond the C runtime's, interpreted by brindle_open. They sit above the runtime's
// own bits, which brindle_open passes on.
#define O_CLOEXEC 0
#define O_NOCTTY 0
#define O_NONBLOCK 0
#define O_DIRECTORY 0x01000000
#define O_NOFOLLOW 0x02000000
#define O_PATH 0x04000000

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200
#define RENAME_NOREPLACE 1

#define F_GETFL 3
#define F_SETFL 4

#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0xC000
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m)&S_IFMT) == S_IFSOCK)
#endif

#ifndef ELOOP
#define ELOOP 114
#endif
#ifndef ESTALE
#define ESTALE 116
#endif

// What fstat and its relatives report.
struct brindle_stat {
  uint64_t st_dev;  // volume serial number
  uint64_t st_ino;  // file index on that volume
  uint32_t st_mode;
  uint32_t st_nlink;
  uint32_t st_uid;
  uint32_t st_gid;
  uint64_t st_rdev;
  int64_t st_size;
  int64_t st_blksize;
  int64_t st_blocks;
  struct timespec st_atim;
  struct timespec st_mtim;
  struct timespec st_ctim;
};
#define st_mtime st_mtim.tv_sec
#define st_atime st_atim.tv_sec
#define st_ctime st_ctim.tv_sec

// open() keeps the C runtime's name, which C++ library members share; the program's own
// opens call this one.
int brindle_open(const char* path, int flags, ...);
int brindle_openat(int dirFd, const char* path, int flags, ...);
int brindle_stat(const char* path, struct brindle_stat* st);
int brindle_lstat(const char* path, struct brindle_stat* st);
int brindle_fstat(int fd, struct brindle_stat* st);
int brindle_fstatat(int dirFd, const char* path, struct brindle_stat* st, int flags);
int brindle_mkdir(const char* path, mode_t mode);
int brindle_mkdirat(int dirFd, const char* path, mode_t mode);
int brindle_rename(const char* from, const char* to);
int brindle_renameat(int fromDir, const char* from, int toDir, const char* to);
int brindle_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int brindle_unlink(const char* path);
int brindle_unlinkat(int dirFd, const char* path, int flags);
int brindle_rmdir(const char* path);
int brindle_access(const char* path, int mode);
char* brindle_realpath(const char* path, char* resolved);
char* brindle_getcwd(char* buf, size_t size);
ssize_t brindle_readlink(const char* path, char* buf, size_t size);
int brindle_fcntl(int fd, int cmd, ...);

// The entry types of a folder listing (cli/folder_listing.h).
#define DT_UNKNOWN 0
#define DT_FIFO 1
#define DT_CHR 2
#define DT_DIR 4
#define DT_REG 8
#define DT_LNK 10

// Signals: the C runtime delivers SIGINT (Ctrl+C) and SIGBREAK; the rest are accepted and ignored.
typedef unsigned long sigset_t;
struct brindle_sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};
#define SA_RESTART 0x10000000
#define SA_SIGINFO 4
#define SA_RESETHAND 0x80000000
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#define SIGWINCH 28
int brindle_sigaction(int sig, const struct brindle_sigaction* act, struct brindle_sigaction* old);
static inline int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}
static inline int sigaddset(sigset_t* set, int sig) {
  *set |= 1ul << sig;
  return 0;
}

// Random bytes from the system's generator (BCryptGenRandom).
ssize_t getrandom(void* buf, size_t n, unsigned flags);

// Hints the system may ignore.
#define MADV_HUGEPAGE 14
#define POSIX_FADV_SEQUENTIAL 2
#define POSIX_FADV_WILLNEED 3
#define POSIX_FADV_DONTNEED 4
static inline int madvise(void*, size_t, int) { return 0; }
static inline int posix_fadvise(int, off_t, off_t, int) { return 0; }
static inline int fchmod(int, mode_t) { return 0; }

#undef stat
#undef fstat
#define stat brindle_stat
#define lstat brindle_lstat
#define fstat brindle_fstat
#define fstatat brindle_fstatat
#define openat brindle_openat
#define mkdir brindle_mkdir
#define mkdirat brindle_mkdirat
#define rename brindle_rename
#define renameat brindle_renameat
#define renameat2 brindle_renameat2
#define unlink brindle_unlink
#define unlinkat brindle_unlinkat
#define rmdir brindle_rmdir
#define access brindle_access
#define realpath brindle_realpath
#define getcwd brindle_getcwd
#define readlink brindle_readlink
#define fcntl brindle_fcntl
#define sigaction brindle_sigaction

#ifdef __cplusplus
// The C runtime's read and write take a 32-bit count; these take any size, reading or writing at
// most one system call's worth, as a POSIX call may. (Templates, so that a count of any integer
// type picks them over the runtime's.)
ssize_t brindle_read(int fd, void* buf, size_t n);
ssize_t brindle_write(int fd, const void* buf, size_t n);
template <typename Count, typename = std::enable_if_t<std::is_integral_v<Count>>>
ssize_t read(int fd, void* buf, Count n) {
  return brindle_read(fd, buf, static_cast<size_t>(n));
}
template <typename Count, typename = std::enable_if_t<std::is_integral_v<Count>>>
ssize_t write(int fd, const void* buf, Count n) {
  return brindle_write(fd, buf, static_cast<size_t>(n));
}

namespace brindle::port {

// UTF-8 and the UTF-16 of the Win32 API. An invalid sequence becomes U+FFFD.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// A path for a Win32 file function: UTF-16, with the \\?\ prefix where it is too long for the
// plain form.
std::wstring WidePath(const std::string& utf8);
// A descriptor that owns handle (a HANDLE) from now on, with the C runtime's flags; -1 with
// errno EMFILE, the handle closed, when the runtime has no descriptor left.
int AdoptHandle(void* handle, int crtFlags);
// The errno value for a Win32 error code.
int ErrnoFromWin32(unsigned long code);
// The path a descriptor's handle leads to, after every link, as a drive path with forward
// slashes ("C:/Users/ana/photo.jpg"); empty with errno set on failure.
std::string FinalPath(int fd);

}  // namespace brindle::port
#endif

#endif  // _WIN32
