#include "files/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/file_system.h"
#include "cli/folder_listing.h"
#include "cli/paths.h"
#include "cli/run_control.h"

namespace brindle::files {

std::string_view WalkEntry::rel() const {
  return std::string_view(path_).substr(std::min(relStart_, path_.size()));
}

cli::Result<FileInfo> WalkEntry::Info() const {
  if (err_ != nullptr) return cli::Fail(*err_);
  if (!haveInfo_) {
    if (fs_->StatAt(dirFd_, path_.c_str() + nameStart_, &info_) != 0) {
      return fs_->PathFail("lstat", path_);
    }
    haveInfo_ = true;
  }
  return info_;
}

namespace {

EntryType typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::kFolder;
  if (S_ISREG(mode)) return EntryType::kFile;
  if (S_ISLNK(mode)) return EntryType::kLink;
  return EntryType::kOther;
}

// Open folders are capped so that very deep trees do not run out of descriptors; a folder whose
// descriptor was given up is opened again when the walk comes back to it: from its child through
// "..", or name by name from the nearest open folder above it, and checked to be the same folder.
// Nothing is opened by its whole path below the root, so the depth of a tree is no limit. (In the
// Windows build a name in an open folder is opened by that folder's final path joined with the
// name, src/port: a folder moved meanwhile is followed, but each open is by a whole path, so
// there the depth is bounded by the longest path Windows takes, 32,767 characters.)
constexpr size_t kMaxOpenFolders = 96;

struct Item {
  std::string name;
  unsigned char dtype;
};

struct Frame {
  int fd = -1;
  std::string path;    // the folder's path as shown
  std::string prefix;  // path + "/" (or "" for the root ".")
  std::string name;    // the last element, opened in the parent folder (empty for the root)
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool followLast = false;  // the root may be a link the caller asked for
  std::vector<Item> items;
  size_t next = 0;
};

}  // namespace

class Walker {
 public:
  Walker(cli::FileSystem& fs, const std::string& root, const WalkFunc& visit)
      : fs_(fs), root_(root), visit_(visit) {}
  ~Walker() {
    for (auto& f : stack_) closeFrame(f);
  }
  void Run();

 private:
  // Reads every name of the folder open on fd; the descriptor stays open. An error after some
  // names were read keeps those names.
  cli::Status list(Frame& f);
  // Opens stack_[index] again when its descriptor was given up.
  bool ensureOpen(size_t index);
  // Opens the parent of the frame on top through ".." before the top is left.
  void reopenParent();
  void capOpen();
  void closeFrame(Frame& f) {
    if (f.fd >= 0) {
      close(f.fd);
      f.fd = -1;
      --open_;
    }
  }
  // Reports a failure; returns false when the walk must stop.
  bool fail(const std::string& path, std::string_view name, int depth, cli::Error err,
            EntryType type = EntryType::kFolder);
  bool push(Frame f, int depth);

  cli::FileSystem& fs_;
  const std::string& root_;
  const WalkFunc& visit_;
  std::vector<Frame> stack_;
  size_t open_ = 0;
  size_t relStart_ = 0;
  bool stopped_ = false;
};

namespace {

// The root as shown in paths: cleaned when the cleaned text still names the same folder (a ".."
// after a link would not), otherwise only stripped of trailing separators.
std::string shownRoot(cli::FileSystem& fs, const std::string& root, int fd) {
  std::string clean = cli::CleanPath(root);
  if (clean == root) return clean;
  struct stat a, b;
  if (fs.Fstat(fd, &a) == 0 && fs.Stat(clean, &b, true) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return clean;
  }
  std::string s = root;
  while (s.size() > cli::RootLength(s) && s.size() > 1 && cli::IsPathSeparator(s.back())) s.pop_back();
  return s;
}

}  // namespace

cli::Status Walker::list(Frame& f) {
  cli::Status status = cli::ListOpenFolder(fs_, f.fd, f.path, [&](const cli::FolderEntry& e) {
    f.items.push_back(Item{std::string(e.name), e.type});
  });
  std::sort(f.items.begin(), f.items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  return status;
}

namespace {

// Opens the folder name inside the folder at, or the root by its path; -1 with errno set unless
// it is the folder with the given identity.
int openChecked(cli::FileSystem& fs, int at, const std::string& name, bool follow, uint64_t dev,
                uint64_t ino) {
  int flags = O_DIRECTORY | (follow ? 0 : O_NOFOLLOW);
  // The root is opened by its path (confined inside the assistant server); a folder below it is
  // one name inside a folder already open.
  int fd = at == AT_FDCWD ? fs.Open(name, flags) : fs.OpenAt(at, name, flags);
  struct stat st;
  if (fd >= 0 && (fs.Fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino)) {
    close(fd);
    fd = -1;
    errno = ESTALE;
  }
  return fd;
}

}  // namespace

bool Walker::ensureOpen(size_t index) {
  if (stack_[index].fd >= 0) return true;
  capOpen();
  // The nearest folder above that is still open, or the root by the name the caller gave.
  size_t k = index;
  while (k > 0 && stack_[k - 1].fd < 0) --k;
  int at = k > 0 ? stack_[k - 1].fd : -1;
  if (k == 0) {
    at = openChecked(fs_, AT_FDCWD, root_, true, stack_[0].dev, stack_[0].ino);
    if (at < 0) return false;
    if (index == 0) {
      stack_[0].fd = at;
      ++open_;
      return true;
    }
    k = 1;
  }
  bool ownAt = k == 1 && stack_[0].fd < 0;
  for (; k <= index; ++k) {
    const Frame& f = stack_[k];
    int fd = openChecked(fs_, at, f.name, false, f.dev, f.ino);
    int e = errno;
    if (ownAt) close(at);
    if (fd < 0) {
      errno = e;
      return false;
    }
    at = fd;
    ownAt = true;
  }
  stack_[index].fd = at;
  ++open_;
  return true;
}

void Walker::reopenParent() {
  size_t top = stack_.size() - 1;
  if (top == 0 || stack_[top].fd < 0 || stack_[top - 1].fd >= 0) return;
  Frame& parent = stack_[top - 1];
  int fd = openChecked(fs_, stack_[top].fd, "..", false, parent.dev, parent.ino);
  if (fd < 0) return;  // ensureOpen tries again by name, and reports what it finds
  parent.fd = fd;
  ++open_;
}

void Walker::capOpen() {
  if (open_ < kMaxOpenFolders) return;
  for (auto& f : stack_) {
    if (f.fd >= 0) {
      closeFrame(f);
      return;
    }
  }
}

bool Walker::fail(const std::string& path, std::string_view name, int depth, cli::Error err, EntryType type) {
  WalkEntry e;
  e.path_ = path;
  e.nameStart_ = path.size() >= name.size() ? path.size() - name.size() : 0;
  e.relStart_ = relStart_;
  e.type_ = type;
  e.depth_ = depth;
  e.err_ = &err;
  if (visit_(e) == WalkNext::kStop) stopped_ = true;
  return !stopped_;
}

bool Walker::push(Frame f, int depth) {
  struct stat st;
  if (fs_.Fstat(f.fd, &st) == 0) {
    f.dev = st.st_dev;
    f.ino = st.st_ino;
  }
  ++open_;
  stack_.push_back(std::move(f));
  Frame& top = stack_.back();
  auto st2 = list(top);
  if (!st2) {
    std::string_view name = std::string_view(top.path).substr(cli::LastPathSeparator(top.path) + 1);
    if (!fail(top.path, name, depth, st2.error())) return false;
  }
  return true;
}

void Walker::Run() {
  int fd = fs_.Open(root_, O_DIRECTORY);
  if (fd < 0) {
    int e = errno;
    std::string name = cli::BaseName(root_);
    fail(root_, name, 0, fs_.PathError("open", root_, e));
    return;
  }
  Frame root;
  root.fd = fd;
  root.path = shownRoot(fs_, root_, fd);
  root.followLast = true;
  if (root.path != ".") root.prefix = cli::IsPathSeparator(root.path.back()) ? root.path : root.path + "/";
  relStart_ = root.prefix.size();
  if (!push(std::move(root), 0)) return;

  while (!stack_.empty() && !stopped_) {
    if (cli::StopRequested()) {
      fail(root_, cli::BaseName(root_), 0, cli::Stopped());
      return;
    }
    Frame& f = stack_.back();
    int depth = static_cast<int>(stack_.size());
    if (f.next >= f.items.size()) {
      reopenParent();
      closeFrame(f);
      stack_.pop_back();
      continue;
    }
    const Item& item = f.items[f.next++];
    std::string path = f.prefix + item.name;
    if (!ensureOpen(stack_.size() - 1)) {
      // The folder vanished or was replaced since it was listed: its remaining entries are gone.
      int e = errno;
      f.next = f.items.size();
      if (!fail(f.path, cli::BaseName(f.path), depth - 1, fs_.PathError("open", f.path, e))) {
        return;
      }
      continue;
    }

    WalkEntry e;
    e.path_ = std::move(path);
    e.nameStart_ = e.path_.size() - item.name.size();
    e.relStart_ = relStart_;
    e.depth_ = depth;
    e.dirFd_ = f.fd;
    e.fs_ = &fs_;
    switch (item.dtype) {
      case DT_DIR:
        e.type_ = EntryType::kFolder;
        break;
      case DT_REG:
        e.type_ = EntryType::kFile;
        break;
      case DT_LNK:
        e.type_ = EntryType::kLink;
        break;
      case DT_UNKNOWN: {
        auto info = e.Info();
        if (!info) {
          if (!fail(e.path_, e.name(), depth, info.error(), EntryType::kOther)) return;
          continue;
        }
        e.type_ = typeOfMode(info->st_mode);
        break;
      }
      default:
        e.type_ = EntryType::kOther;
        break;
    }
    WalkNext next = visit_(e);
    if (next == WalkNext::kStop) return;
    if (e.type_ != EntryType::kFolder || next == WalkNext::kSkip) continue;

    capOpen();
    Frame& parent = stack_.back();  // capOpen never closes the top frame while others are open
    if (!ensureOpen(stack_.size() - 1)) {
      int err = errno;
      if (!fail(e.path_, e.name(), depth, fs_.PathError("open", e.path_, err))) return;
      continue;
    }
    int child = fs_.OpenAt(parent.fd, item.name, O_DIRECTORY | O_NOFOLLOW);
    if (child < 0) {
      int err = errno;
      if (!fail(e.path_, e.name(), depth, fs_.PathError("open", e.path_, err))) return;
      continue;
    }
    Frame sub;
    sub.fd = child;
    sub.path = e.path_;
    sub.prefix = e.path_ + "/";
    sub.name = item.name;
    if (!push(std::move(sub), depth)) return;
  }
}

void Walk(cli::FileSystem& fs, const std::string& root, const WalkFunc& visit) {
  Walker w(fs, root, visit);
  w.Run();
}

}  // namespace brindle::files
