#include "cli/paths.h"

#include <vector>

namespace brindle::cli {

bool IsPathSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

size_t LastPathSeparator(std::string_view path) {
  // Testing i before the decrement lets an unsigned index reach 0 and stop without wrapping.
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
    // Each pass takes one name and its separator: for //server/share/x, i goes from 2 to 9 to 15,
    // leaving x outside the root.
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
  // "C:" has a root length of 2 but is still relative, so the root must also end in a separator.
  return root > 0 && IsPathSeparator(path[root - 1]);
}

std::string BaseName(std::string_view path) {
  size_t slash = LastPathSeparator(path);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  size_t slash = LastPathSeparator(path);
  if (slash == std::string_view::npos) return ".";
  // For /a.jpg the slash at 0 is the root itself; cutting there would leave nothing, which
  // CleanPath turns into ".".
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
      // The first dotdots entries are all ".." and cannot be cancelled: a/../../b drops a, keeps
      // one ".." and gives ../b. Under a root the extra ".." is discarded.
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

}  // namespace brindle::cli
