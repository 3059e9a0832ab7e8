#include "cli/file_system.h"

#include <cerrno>
#include <cstring>

#include "cli/paths.h"

namespace brindle::cli {

int FileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  struct stat st;
  // Links are not followed, so even a dangling link counts as a taken name.
  if (Stat(to, &st, false) == 0) {
    errno = EEXIST;
    return -1;
  }
  return Rename(from, to);
}

std::string FileSystem::Cause(const std::string&, int err) const { return std::strerror(err); }

std::string FileSystem::ReplaceRefusal(const std::string& path) const {
  return path + " already exists (use --force to replace it)";
}

std::string FileSystem::OverInputRefusal(const std::string& path) const {
  return path + " would overwrite an input; choose another -o";
}

bool FileSystem::Exists(const std::string& path) {
  struct stat st;
  return Stat(path, &st, false) == 0;
}

bool FileSystem::IsDir(const std::string& path) {
  struct stat st;
  return Stat(path, &st, true) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::SameFile(const std::string& a, const std::string& b) {
  if (CleanPath(a) == CleanPath(b)) return true;
  struct stat sa, sb;
  if (Stat(a, &sa, true) != 0 || Stat(b, &sb, true) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Error FileSystem::PathError(const std::string& op, const std::string& path, int err) const {
  // This file system may have refused the path itself and can say why.
  return Error::Path(op, path, err, Cause(path, err));
}

tl::unexpected<Error> FileSystem::PathFail(const std::string& op, const std::string& path) const {
  return Fail(PathError(op, path, errno));
}

}  // namespace brindle::cli
