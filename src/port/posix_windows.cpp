// The POSIX calls over the Win32 API (see posix_windows.h).
#include "port/posix_windows.h"

// windows.h first: the other Win32 headers use its types.
#include <windows.h>

#include <bcrypt.h>
#include <winioctl.h>

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#undef stat
#undef lstat
#undef fstat
#undef mkdir
#undef rename
#undef unlink
#undef rmdir
#undef access
#undef getcwd

namespace brindle::port {

namespace {

// Paths at least this long get the \\?\ form, which lifts the 260-character limit of the plain one
// (a folder path must leave room for a 12-character name below it).
constexpr size_t kPlainPathMax = 248;

// POSIX lets a file be renamed or deleted while it is open. Windows allows that only if every open
// handle shares deletion; without it, such calls would fail with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int failWith(int e) {
  errno = e;
  return -1;
}

// Has to be called straight after the failing Win32 call, since a later call may replace the last
// error.
int failWin32() { return failWith(ErrnoFromWin32(GetLastError())); }

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A path with a leading slash counts as absolute, and so does C:/x. C:x does not, as it is
// relative to the drive's current folder. Setting bit 0x20 turns an ASCII capital into its small
// letter, and the tests run left to right, so a short string is never read past its terminator.
bool isAbsolute(const char* path) {
  if (path[0] == '/' || path[0] == '\\') return true;
  return ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

int64_t unixNanos(const FILETIME& ft) {
  // FILETIME counts 100-nanosecond steps from 1601-01-01; 11644473600 seconds lie before 1970.
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Ticks become nanoseconds by the factor 100. A time one second into 1970 is 116444736010000000
  // ticks, which gives 10000000 * 100 = 1000000000.
  return (ticks - 116444736000000000LL) * 100;
}

struct timespec toTimespec(const FILETIME& ft) {
  int64_t ns = unixNanos(ft);
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder, while tv_nsec
  // must lie in 0 to 999999999. For -1 ns, 0 s and -1 ns become -1 s and 999999999 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

// Symbolic links and junctions (mount points) count as links. Files can carry other reparse tags
// too, and those are treated as ordinary files or folders.
bool isLinkTag(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

int fillStat(HANDLE h, struct brindle_stat* st) {
  std::memset(st, 0, sizeof *st);
  DWORD type = GetFileType(h);
  // Consoles and pipes have no file information to ask for, so they are answered from the handle
  // type alone, before the call that would fail on them.
  if (type == FILE_TYPE_CHAR) {
    st->st_mode = S_IFCHR | 0666;
    st->st_nlink = 1;
    return 0;
  }
  if (type == FILE_TYPE_PIPE) {
    st->st_mode = S_IFIFO | 0600;
    st->st_nlink = 1;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return failWin32();
  st->st_dev = info.dwVolumeSerialNumber;
  st->st_ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  st->st_nlink = info.nNumberOfLinks;
  bool dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  uint32_t perm = dir ? 0755 : 0644;
  // The read-only attribute takes away every write bit: 0644 becomes 0444 and 0755 becomes 0555.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) perm &= ~0222u;
  st->st_mode = (dir ? S_IFDIR : S_IFREG) | perm;
  // Can only be true for a handle opened on the link itself; one that followed the link describes
  // its target. The link type replaces the file or folder type set just before.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(h)) st->st_mode = S_IFLNK | 0777;
  // A folder keeps the size 0 from the memset.
  if (!dir) st->st_size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  st->st_blksize = 4096;
  // Rounds up to whole 512-byte blocks: 1 byte gives 1, 513 bytes give 2, and an empty file 0.
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_atim = toTimespec(info.ftLastAccessTime);
  st->st_mtim = toTimespec(info.ftLastWriteTime);
  // Filled from the creation time, whereas POSIX keeps the time of the last status change in this
  // field.
  st->st_ctim = toTimespec(info.ftCreationTime);
  return 0;
}

// Opens a handle for looking at what is at path (its attributes only).
HANDLE openForLooking(const std::string& path, bool follow) {
  // CreateFileW is not asked about an empty path; the error set here becomes ENOENT, as on POSIX.
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Folders can be opened only with FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT opens
  // a link itself instead of what it leads to.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

int statPath(const char* path, struct brindle_stat* st, bool follow) {
  HANDLE h = openForLooking(path, follow);
  if (h == INVALID_HANDLE_VALUE) return failWin32();
  int rc = fillStat(h, st);
  // Closing the handle may change errno, so the value fillStat left is put back afterwards.
  int e = errno;
  CloseHandle(h);
  errno = e;
  return rc;
}

std::string finalPathOfHandle(HANDLE h) {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      errno = ErrnoFromWin32(GetLastError());
      return "";
    }
    // On success n is the length without the terminator, so it is below the buffer size. Otherwise
    // n is the size needed: a result of 600 against 512 enlarges the buffer and asks again, in a
    // loop because the path can change in between.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  std::wstring w = buf;
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    w = L"\\\\" + w.substr(8);
  } else if (w.rfind(L"\\\\?\\", 0) == 0) {
    w = w.substr(4);
  }
  std::string out = Narrow(w);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The path of name inside the folder open as dirFd, or name itself when it needs no folder.
bool pathAt(int dirFd, const char* name, std::string* out) {
  if (dirFd == AT_FDCWD || isAbsolute(name)) {
    *out = name;
    return true;
  }
  // Win32 path calls take no folder handle, so the folder's path is asked for on every call. A
  // folder renamed since it was opened is therefore found under its new name.
  std::string base = FinalPath(dirFd);
  if (base.empty()) return false;
  // A drive root such as C:/ already ends in a slash; other folders need one added.
  if (base.back() != '/') base += '/';
  *out = base + name;
  return true;
}

}  // namespace

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. The length is passed explicitly, so no terminator is counted. An empty input returns early
// because the API treats a zero length as an error. Malformed UTF-8 does not fail; it becomes
// replacement characters.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring WidePath(const std::string& utf8) {
  std::wstring w = Widen(utf8);
  if (w.size() < kPlainPathMax || w.rfind(L"\\\\?\\", 0) == 0) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1]))
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Callers test errno as on POSIX, so several Win32 codes share one value, and a code not listed
// here becomes EIO. Add a case when a caller has to tell a further failure apart.
int ErrnoFromWin32(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file held open by another program without sharing shows up as EACCES, just like missing
    // rights.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

// Takes ownership of the handle in both outcomes. On success _close on the descriptor also closes
// the handle; on failure it is closed here. The caller must not close it again.
int AdoptHandle(void* handle, int crtFlags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), crtFlags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

std::string FinalPath(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return "";
  }
  return finalPathOfHandle(h);
}

}  // namespace brindle::port

using brindle::port::ErrnoFromWin32;
using brindle::port::failWin32;
using brindle::port::failWith;
using brindle::port::WidePath;

ssize_t brindle_read(int fd, void* buf, size_t n) {
  // _read takes an unsigned count but returns an int, so one call is capped at 1 GiB: a request
  // for 3 GiB reads at most 1 GiB. As with POSIX read, callers must expect fewer bytes than they
  // asked for.
  unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
  int got = _read(fd, buf, chunk);
  if (got < 0) {
    // Reading a folder: POSIX says EISDIR where the runtime says EINVAL.
    int e = errno;
    struct brindle_stat st;
    errno = brindle_fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : e;
  }
  return got;
}

ssize_t brindle_write(int fd, const void* buf, size_t n) {
  unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
  return _write(fd, buf, chunk);
}

// The mode argument of open and openat, present only with O_CREAT.
#define BRINDLE_CREATE_MODE(flags, mode)             \
  do {                                               \
    if ((flags)&O_CREAT) {                           \
      va_list ap;                                    \
      va_start(ap, flags);                           \
      (mode) = static_cast<mode_t>(va_arg(ap, int)); \
      va_end(ap);                                    \
    }                                                \
  } while (0)

int brindle_open(const char* path, int flags, ...) {
  // Without O_CREAT no mode argument is read, and this default keeps the write bit set for the
  // attribute choice further down.
  mode_t mode = 0666;
  BRINDLE_CREATE_MODE(flags, mode);
  if (path == nullptr || path[0] == 0) return failWith(ENOENT);
  int acc = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  DWORD access;
  // O_PATH comes before the access modes because such a descriptor only names the file: it may
  // look at attributes but not read or write data.
  if (flags & O_PATH) {
    access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  } else if (acc == O_WRONLY) {
    // The right to append without the right to write data makes Windows put each write at the
    // current end of the file, whatever the position.
    access = (flags & O_APPEND) ? FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE : GENERIC_WRITE;
  } else if (acc == O_RDWR) {
    access = GENERIC_READ | GENERIC_WRITE;
  } else {
    access = GENERIC_READ;
  }
  // The most specific combination is tested first. O_EXCL counts only together with O_CREAT, and
  // O_TRUNC alone requires the file to exist.
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    disposition = CREATE_NEW;
  } else if ((flags & O_CREAT) && (flags & O_TRUNC)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & O_CREAT) {
    disposition = OPEN_ALWAYS;
  } else if (flags & O_TRUNC) {
    disposition = TRUNCATE_EXISTING;
  }
  // O_EXCL never follows a link in the last place, as on POSIX.
  bool noFollow = (flags & O_NOFOLLOW) || disposition == CREATE_NEW;
  // The backup flag lets this call open folders too, which brindle_opendir depends on.
  DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Only the owner's write bit has a counterpart: mode 0444 creates a read-only file, 0644 a
  // normal one. The attribute matters only when a file is created.
  attributes |= (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(WidePath(path).c_str(), access, brindle::port::kShareAll, nullptr, disposition,
                         attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A folder asked for with write access: POSIX says EISDIR.
    if (e == ERROR_ACCESS_DENIED && acc != O_RDONLY) {
      DWORD a = GetFileAttributesW(WidePath(path).c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return failWith(EISDIR);
    }
    return failWith(ErrnoFromWin32(e));
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Consoles and pipes have no such information; haveInfo stays false for them, so with
  // O_DIRECTORY they end in ENOTDIR.
  bool haveInfo = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
  bool isDir = haveInfo && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if ((flags & O_DIRECTORY) && !isDir) {
    CloseHandle(h);
    return failWith(ENOTDIR);
  }
  // With O_NOFOLLOW the handle is on the link itself, and POSIX answers ELOOP for that. O_PATH is
  // the exception: there a descriptor for the link is what the caller asked for. Other reparse
  // points open normally.
  if ((flags & O_NOFOLLOW) && !(flags & O_PATH) && haveInfo &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && brindle::port::isLinkTag(h)) {
    CloseHandle(h);
    return failWith(ELOOP);
  }
  // Binary mode keeps the runtime from translating line ends, and the second flag marks the
  // descriptor as not passed on to child processes.
  int crtFlags = _O_BINARY | _O_NOINHERIT;
  if (acc == O_RDONLY || (flags & O_PATH)) crtFlags |= _O_RDONLY;
  if (flags & O_APPEND) crtFlags |= _O_APPEND;
  return brindle::port::AdoptHandle(h, crtFlags);
}

int brindle_openat(int dirFd, const char* path, int flags, ...) {
  mode_t mode = 0666;
  BRINDLE_CREATE_MODE(flags, mode);
  std::string full;
  if (!brindle::port::pathAt(dirFd, path, &full)) return -1;
  // The mode is always handed on; brindle_open reads it only when O_CREAT is set.
  return brindle_open(full.c_str(), flags, static_cast<int>(mode));
}

int brindle_stat(const char* path, struct brindle_stat* st) {
  return brindle::port::statPath(path, st, true);
}

int brindle_lstat(const char* path, struct brindle_stat* st) {
  return brindle::port::statPath(path, st, false);
}

int brindle_fstat(int fd, struct brindle_stat* st) {
  HANDLE h = brindle::port::handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return failWith(EBADF);
  return brindle::port::fillStat(h, st);
}

int brindle_fstatat(int dirFd, const char* path, struct brindle_stat* st, int flags) {
  std::string full;
  if (!brindle::port::pathAt(dirFd, path, &full)) return -1;
  return brindle::port::statPath(full.c_str(), st, (flags & AT_SYMLINK_NOFOLLOW) == 0);
}

// The mode is not used: a new folder takes its access rights from its parent folder.
int brindle_mkdir(const char* path, mode_t) {
  if (!CreateDirectoryW(WidePath(path).c_str(), nullptr)) return failWin32();
  return 0;
}

int brindle_mkdirat(int dirFd, const char* path, mode_t mode) {
  std::string full;
  if (!brindle::port::pathAt(dirFd, path, &full)) return -1;
  return brindle_mkdir(full.c_str(), mode);
}

int brindle_rename(const char* from, const char* to) {
  if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return failWin32();
  return 0;
}

int brindle_renameat(int fromDir, const char* from, int toDir, const char* to) {
  return brindle_renameat2(fromDir, from, toDir, to, 0);
}

int brindle_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  std::string a, b;
  if (!brindle::port::pathAt(fromDir, from, &a) || !brindle::port::pathAt(toDir, to, &b)) return -1;
  // With RENAME_NOREPLACE a taken target makes the move itself fail with EEXIST, so no separate
  // existence check is needed. Other flags are ignored.
  DWORD how = (flags & RENAME_NOREPLACE) ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileExW(WidePath(a).c_str(), WidePath(b).c_str(), how)) return failWin32();
  return 0;
}

int brindle_unlink(const char* path) {
  if (!DeleteFileW(WidePath(path).c_str())) return failWin32();
  return 0;
}

int brindle_rmdir(const char* path) {
  // Removes only an empty folder; one with entries fails with ENOTEMPTY.
  if (!RemoveDirectoryW(WidePath(path).c_str())) return failWin32();
  return 0;
}

int brindle_unlinkat(int dirFd, const char* path, int flags) {
  std::string full;
  if (!brindle::port::pathAt(dirFd, path, &full)) return -1;
  return (flags & AT_REMOVEDIR) ? brindle_rmdir(full.c_str()) : brindle_unlink(full.c_str());
}

// The second argument is not used: success means only that the path exists, not that it can be
// read or written.
int brindle_access(const char* path, int) {
  if (GetFileAttributesW(WidePath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return failWin32();
  return 0;
}

char* brindle_realpath(const char* path, char* resolved) {
  // Opening with links followed does the resolving, so the path has to exist.
  HANDLE h = brindle::port::openForLooking(path, true);
  if (h == INVALID_HANDLE_VALUE) {
    failWin32();
    return nullptr;
  }
  std::string out = brindle::port::finalPathOfHandle(h);
  int e = errno;
  CloseHandle(h);
  if (out.empty()) {
    errno = e;
    return nullptr;
  }
  // With no buffer given, the result comes from malloc and the caller must free it, as
  // brindle_readlink does.
  if (resolved == nullptr) {
    resolved = static_cast<char*>(std::malloc(out.size() + 1));
    if (resolved == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  } else if (out.size() >= MAX_PATH) {
    // A caller's buffer is taken to hold MAX_PATH bytes, that is 260, so at most 259 characters
    // and the terminator fit.
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(resolved, out.c_str(), out.size() + 1);
  return resolved;
}

char* brindle_getcwd(char* buf, size_t size) {
  // Called with no buffer, this returns the size including the terminator; the second call returns
  // the length without it, and w is cut to that.
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  n = GetCurrentDirectoryW(n, w.data());
  if (n == 0) {
    failWin32();
    return nullptr;
  }
  w.resize(n);
  std::string out = brindle::port::Narrow(w);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  // The terminator needs room too: C:/a takes 5 bytes. buf must not be null, since nothing is
  // allocated here.
  if (out.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return buf;
}

ssize_t brindle_readlink(const char* path, char* buf, size_t size) {
  // A Windows link's stored text may be a device path; what matters to callers is where it
  // leads, so that is given: the final path of what it names.
  struct brindle_stat st;
  if (brindle_lstat(path, &st) != 0) return -1;
  if (!S_ISLNK(st.st_mode)) return failWith(EINVAL);
  char* target = brindle_realpath(path, nullptr);
  // A link whose target no longer exists fails here, because resolving has to open the target.
  if (target == nullptr) return -1;
  size_t n = std::strlen(target);
  // As with POSIX readlink, a target that is too long is cut to size and no terminator is written;
  // only the returned count tells where the text ends.
  if (n > size) n = size;
  std::memcpy(buf, target, n);
  std::free(target);
  return static_cast<ssize_t>(n);
}

int brindle_fcntl(int fd, int cmd, ...) {
  if (brindle::port::handleOf(fd) == INVALID_HANDLE_VALUE) return failWith(EBADF);
  // Reading the status flags gives 0 and setting them changes nothing, yet both succeed, so
  // portable callers can carry on.
  if (cmd == F_GETFL || cmd == F_SETFL) return 0;
  return failWith(EINVAL);
}

int brindle_sigaction(int sig, const struct brindle_sigaction* act, struct brindle_sigaction* old) {
  if (sig != SIGINT && sig != SIGTERM && sig != SIGBREAK) return failWith(EINVAL);
  void (*next)(int) = act != nullptr ? act->sa_handler : SIG_DFL;
  void (*previous)(int) = signal(sig, next);
  if (previous == SIG_ERR) return failWith(EINVAL);
  // signal() cannot report a handler without setting one, so a pure query installs the default and
  // then puts the previous handler back.
  if (act == nullptr) signal(sig, previous);
  if (old != nullptr) {
    old->sa_handler = previous;
    old->sa_mask = 0;
    old->sa_flags = 0;
  }
  return 0;
}

ssize_t getrandom(void* buf, size_t n, unsigned) {
  if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
  if (BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(n),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return failWith(EIO);
  }
  return static_cast<ssize_t>(n);
}
