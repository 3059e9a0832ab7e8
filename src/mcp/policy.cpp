#include "mcp/policy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/file_system.h"
#include "cli/format.h"
#include "cli/paths.h"
#include "cli/strings.h"

namespace brindle::mcp {

using cli::Errorf;
using cli::Fail;

cli::Result<std::string> Absolute(const std::string& path, const std::string& base) {
  if (cli::IsAbsolutePath(path)) return cli::CleanPath(path);
  if (!base.empty()) return cli::JoinPath(base, path);
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return Errorf("%s", std::strerror(errno));
  return cli::JoinPath(buf, path);
}

namespace {

// The policy judges paths as the server itself sees them, outside any confinement: through the
// plain file system, which holds nothing.
cli::PlainFileSystem serverFiles;

std::optional<std::string> realPath(const std::string& p) {
  std::string out;
  if (serverFiles.RealPath(p, &out) != 0) return std::nullopt;
  return out;
}

}  // namespace

cli::Result<Policy> Policy::New(const std::vector<std::string>& allow) {
  Policy p;
  for (const auto& entry : allow) {
    auto abs = Absolute(entry);
    if (!abs) return Errorf("--allow %s: %s", entry.c_str(), abs.error().message().c_str());
    auto real = realPath(*abs);
    if (!real) return Errorf("--allow %s: no such folder", entry.c_str());
    if (!serverFiles.IsDir(*real)) return Errorf("--allow %s: not a folder", entry.c_str());
    p.dirs_.push_back(*real);
  }
  return p;
}

std::string Policy::List() const {
  if (dirs_.empty()) return "none";
  std::string out;
  for (size_t i = 0; i < dirs_.size(); ++i) {
    if (i) out += ", ";
    out += dirs_[i];
  }
  return out;
}

std::optional<std::string> Policy::Only() const {
  if (dirs_.size() == 1) return dirs_[0];
  return std::nullopt;
}

cli::Result<std::string> Policy::Check(const std::string& path, PathUse use) const {
  const char* role = use == PathUse::kInput ? "input" : "output";
  if (dirs_.empty()) {
    return Errorf(
        "no folder is allowed, so %s %s cannot be used: start the server with --allow <folder> (brindle mcp "
        "--allow .)",
        role, cli::Quote(path).c_str());
  }
  auto resolved = Resolve(path, dirs_[0]);
  if (!resolved) return resolved;
  for (const auto& d : dirs_) {
    if (Inside(d, *resolved)) return resolved;
  }
  return Errorf(
      "%s %s is outside the folders this server may use (%s); use a path inside one of them, or ask the user "
      "to start the server with --allow for that folder",
      role, path.c_str(), List().c_str());
}

// Comparing the first characters is not enough: "/data" is also the start of "/database". The
// character after the folder's length must be a separator, so "/data/a" passes and "/database"
// does not.
bool Inside(const std::string& folder, const std::string& path) {
  if (path.size() < folder.size()) return false;
  // Windows compares names without regard to letter case.
  auto same = [](std::string_view a, std::string_view b) {
    return cli::kBackslashSeparates ? cli::ToLowerUnicode(a) == cli::ToLowerUnicode(b) : a == b;
  };
  std::string_view head(path.data(), folder.size());
  if (!same(head, folder)) return false;
  if (path.size() == folder.size()) return true;
  // A root ("/", "C:/") ends with its separator already.
  return folder.back() == '/' || path[folder.size()] == '/';
}

namespace {

// The target of the link at p, joined to p's folder when relative; nullopt when p is no link.
std::optional<cli::Result<std::string>> linkTarget(const std::string& p) {
  struct stat st;
  if (serverFiles.Stat(p, &st, false) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
  ssize_t n = readlink(p.c_str(), target.data(), target.size());
  if (n < 0) return cli::Result<std::string>(Errorf("%s: %s", p.c_str(), std::strerror(errno)));
  target.resize(static_cast<size_t>(n));
  if (cli::IsAbsolutePath(target)) return cli::Result<std::string>(cli::CleanPath(target));
  return cli::Result<std::string>(cli::JoinPath(cli::DirName(p), target));
}

}  // namespace

// The last element is tested as a link first, so a link is followed one step even when its target
// does not exist. For "/data/new/a.txt" with only "/data" present, the walk collects "a.txt" and
// "new", resolves "/data" and appends them again in reverse order.
cli::Result<std::string> ResolveOnce(const std::string& p) {
  if (auto link = linkTarget(p)) return *link;
  if (auto real = realPath(p)) return *real;
  // Walk up to the nearest ancestor that exists and put the missing tail back on it. An ancestor
  // that is a dangling link is judged by where it points, not by the folder that holds it.
  std::vector<std::string> tail;
  std::string cur = p;
  auto withTail = [&](std::string out) {
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) out = cli::JoinPath(out, *it);
    return out;
  };
  // Stops at a root or at ".", where taking the parent would no longer shorten the path.
  while (cur != "." && cur.size() > cli::RootLength(cur)) {
    tail.push_back(cli::BaseName(cur));
    cur = cli::DirName(cur);
    if (auto link = linkTarget(cur)) {
      if (!*link) return *link;
      return withTail(**link);
    }
    if (auto real = realPath(cur)) return withTail(*real);
  }
  return p;
}

cli::Result<std::string> Resolve(const std::string& path, const std::string& base) {
  if (cli::TrimSpace(path).empty()) return Errorf("an empty path");
  auto abs = Absolute(path, base);
  if (!abs) return abs;
  std::string cur = *abs;
  for (int i = 0; i < 8; ++i) {
    auto next = ResolveOnce(cur);
    if (!next) return next;
    if (*next == cur) return cur;
    cur = *next;
  }
  return Errorf("%s: too many levels of symbolic links", path.c_str());
}

}  // namespace brindle::mcp
