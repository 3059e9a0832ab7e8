#include "files/rename_inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "cli/file_system.h"
#include "cli/folder_listing.h"
#include "cli/glob.h"
#include "cli/paths.h"
#include "files/natural_order.h"
#include "files/rename_journal.h"

namespace brindle::files {

namespace {

// The regular files directly in folder, links not followed, in the order the folder lists them;
// rename's own journals and temporary names are left out, so a second run never renames them.
cli::Status listRegularFiles(cli::FileSystem& fs, const std::string& folder,
                             std::vector<std::string>* files) {
  return cli::ListFolder(fs, folder, [&](const cli::FolderEntry& e) {
    if (IsRenameBookkeeping(e.name)) return;
    bool regular = e.type == DT_REG;
    if (e.type == DT_UNKNOWN) {
      struct stat est;
      regular = fs.StatAt(e.folderFd, std::string(e.name), &est) == 0 && S_ISREG(est.st_mode);
    }
    if (regular) files->push_back(cli::JoinPath(folder, e.name));
  });
}

}  // namespace

std::vector<std::string> RenameInputs(cli::Ctx& ctx, const std::vector<std::string>& args, bool* failed) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto take = [&](std::string path) {
    if (seen.insert(cli::CleanPath(path)).second) out.push_back(std::move(path));
  };
  *failed = false;
  for (const auto& arg : args) {
    if (arg != "-" && cli::HasWildcard(arg)) {
      auto matches = cli::Glob(ctx.files(), arg);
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
      // A wildcard never collects rename's own journals and temporary names either.
      for (auto& m : *matches) {
        if (!IsRenameBookkeeping(cli::BaseName(m))) take(std::move(m));
      }
      continue;
    }
    struct stat st;
    if (ctx.files().Stat(arg, &st, false) != 0) {
      ctx.WarnPath(ctx.files().PathError("lstat", arg, errno));
      *failed = true;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> files;
      if (auto listed = listRegularFiles(ctx.files(), arg, &files); !listed) {
        ctx.WarnPath(listed.error());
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
