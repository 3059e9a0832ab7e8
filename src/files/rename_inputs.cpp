/*
 * Turns the arguments into one list of paths, treating each as a wildcard, a folder or a single
 * file. Each branch sorts only its own finds, so the order of the arguments is kept, and the paths
 * all pass through one filter that drops repeats. An argument that cannot be used is warned about
 * and sets failed, while the rest are still processed.
 */
#include "files/rename_inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "cli/file_system.h"
#include "cli/glob.h"
#include "cli/paths.h"
#include "files/natural_order.h"

namespace brindle::files {

namespace {

// The regular files directly in folder, links not followed, in the order the folder lists them.
cli::Status listRegularFiles(const std::string& folder, std::vector<std::string>* files) {
  int fd = cli::Files().Open(folder, O_DIRECTORY);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    // errno is saved before close can overwrite it. The descriptor is closed by hand only here,
    // because after a successful fdopendir it belongs to the stream and closedir releases it.
    int e = errno;
    if (fd >= 0) close(fd);
    return cli::Fail(cli::Error::Path("open", folder, e));
  }
  int listErrno = 0;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) {
      listErrno = errno;
      break;
    }
    std::string_view n = d->d_name;
    if (n == "." || n == "..") continue;
    bool regular = d->d_type == DT_REG;
    // Some file systems leave the type out of the listing, so the entry itself is looked up,
    // relative to the open folder.
    if (d->d_type == DT_UNKNOWN) {
      struct stat est;
      regular = fstatat(dirfd(dir), d->d_name, &est, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(est.st_mode);
    }
    if (regular) files->push_back(cli::JoinPath(folder, n));
  }
  closedir(dir);
  if (listErrno != 0) return cli::Fail(cli::Error::Path("readdir", folder, listErrno));
  return {};
}

}  // namespace

std::vector<std::string> RenameInputs(cli::Ctx& ctx, const std::vector<std::string>& args, bool* failed) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto take = [&](std::string path) {
    // The cleaned path serves only as the key; the list keeps the spelling first given. With
    // "b.jpg *.jpg", b.jpg stays in front and is skipped among the matches.
    if (seen.insert(cli::CleanPath(path)).second) out.push_back(std::move(path));
  };
  *failed = false;
  for (const auto& arg : args) {
    if (arg != "-" && cli::HasWildcard(arg)) {
      auto matches = cli::Glob(arg);
      if (!matches) {
        ctx.Warnf("%s is not a pattern that can be matched", arg.c_str());
        *failed = true;
        continue;
      }
      if (matches->empty()) {
        ctx.Warnf("nothing matches %s", arg.c_str());
        *failed = true;
        continue;
      }
      SortNatural(*matches);
      for (auto& m : *matches) take(std::move(m));
      continue;
    }
    struct stat st;
    if (cli::Files().Stat(arg, &st, false) != 0) {
      ctx.Warnf("%s", cli::PathErr(cli::Error::Path("lstat", arg, errno)).message().c_str());
      *failed = true;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> files;
      // A listing that breaks off partway adds nothing, since its partial results stay in the
      // local list.
      if (auto listed = listRegularFiles(arg, &files); !listed) {
        ctx.Warnf("%s", cli::PathErr(listed.error()).message().c_str());
        *failed = true;
        continue;
      }
      SortNatural(files);
      for (auto& f : files) take(std::move(f));
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      ctx.Warnf("%s is not a regular file", arg.c_str());
      *failed = true;
      continue;
    }
    take(arg);
  }
  return out;
}

}  // namespace brindle::files
