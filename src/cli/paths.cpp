#include "cli/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cli/file_system.h"

namespace brindle::cli {

bool IsPathSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

size_t LastPathSeparator(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsPathSeparator(path[i])) return i;
  }
  return std::string_view::npos;
}

size_t RootLength(std::string_view path) {
  if (path.empty()) return 0;
  if (!kBackslashSeparates) return path[0] == '/' ? 1 : 0;
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') {
    return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
  }
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // A network path: the server and share names belong to the root.
    size_t i = 2;
    for (int names = 0; names < 2 && i < path.size(); ++names) {
      while (i < path.size() && !IsPathSeparator(path[i])) ++i;
      if (i < path.size()) ++i;
    }
    return i;
  }
  return IsPathSeparator(path[0]) ? 1 : 0;
}

bool IsAbsolutePath(std::string_view path) {
  size_t root = RootLength(path);
  return root > 0 && IsPathSeparator(path[root - 1]);
}

std::string BaseName(std::string_view path) {
  size_t slash = LastPathSeparator(path);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  size_t slash = LastPathSeparator(path);
  if (slash == std::string_view::npos) return ".";
  if (slash < RootLength(path)) return CleanPath(path.substr(0, RootLength(path)));
  return CleanPath(path.substr(0, slash));
}

std::string Extension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsPathSeparator(path[i])) break;
    if (path[i] == '.') return std::string(path.substr(i));
  }
  return "";
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  // The root as written, with the program's own separator; a drive name without a separator
  // ("C:photo.jpg") is a prefix of a relative path.
  size_t rootLength = RootLength(path);
  std::string root(path.substr(0, rootLength));
  for (char& c : root) {
    if (IsPathSeparator(c)) c = '/';
  }
  bool rooted = !root.empty() && root.back() == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." elements kept in a relative path
  size_t i = rootLength;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsPathSeparator(path[j])) ++j;
    std::string_view el = path.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string s(dir);
  s += '/';
  s += name;
  return CleanPath(s);
}

// Asked of the file system in force, so that a host that confines paths answers what it would
// open and write.
bool Exists(const std::string& path) {
  struct stat st;
  return Files().Stat(path, &st, false) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return Files().Stat(path, &st, true) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (CleanPath(a) == CleanPath(b)) return true;
  struct stat sa, sb;
  if (Files().Stat(a, &sa, true) != 0 || Files().Stat(b, &sb, true) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int OpenLongPath(const std::string& path, int flags) {
#ifdef _WIN32
  // The Windows open gives a long path the form that has no length limit.
  return brindle_open(path.c_str(), flags, 0);
#else
  int fd = ::open(path.c_str(), flags, 0);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  size_t last = path.find_last_not_of('/');
  if (last == std::string::npos) return -1;
  size_t nameStart = path.rfind('/', last);
  if (nameStart == std::string::npos) return -1;  // one name too long: nothing to split
  int at = AT_FDCWD;
  if (path[0] == '/') {
    at = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return -1;
  }
  size_t i = 0;
  while (i <= nameStart) {
    size_t j = path.find('/', i);
    if (j == std::string::npos || j > nameStart) j = nameStart;
    if (j > i) {
      std::string part = path.substr(i, j - i);
      int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int e = errno;
      if (at != AT_FDCWD) ::close(at);
      if (next < 0) {
        errno = e;
        return -1;
      }
      at = next;
    }
    i = j + 1;
  }
  fd = ::openat(at, path.substr(nameStart + 1).c_str(), flags, 0);
  int e = errno;
  if (at != AT_FDCWD) ::close(at);
  errno = e;
  return fd;
#endif
}

}  // namespace brindle::cli
