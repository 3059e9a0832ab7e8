// The file system of the assistant server, which keeps every path a tool reaches inside the allowed
// folders, opens only regular files and folders, and records the files each call writes.
//
// On Linux every path is opened beneath a descriptor of an allowed folder with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS), so no link, ".." or swap of a folder during a
// call can lead outside. An open first looks at what the name is without opening it for reading
// (a pipe is never opened, so no writer waits on it or is woken), then opens it without
// following a last link it did not see, and keeps the descriptor only when it is the file looked
// at (device and inode). Windows has no such call: there each file is opened first, and the final
// path of the open handle, after every link and junction, is checked against the allowed
// folders before it is used; creating, renaming and removing are checked on handles of the file or
// of its folder.
//
// Relative paths are taken inside the first allowed folder, as the server's policy takes them.
// The object may be used from several threads at once (the workers of a picture batch).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/error.h"
#include "cli/file_system.h"

namespace brindle::mcp {

// Why the confined file system refused a path by itself.
enum class Refusal {
  kOutside,       // it leads outside the allowed folders, through a link or ".."
  kAbsoluteLink,  // it goes through a link with an absolute target that points inside
  kNotFile,       // a pipe, device or socket
  kChanged,       // it was swapped for another file while being opened
};

class ConfinedFileSystem : public cli::FileSystem {
 public:
  // Opens each folder (absolute, without links) once. Fails where the kernel lacks openat2.
  // overwrite says whether the server may replace files (it only changes how refusals read).
  static cli::Result<ConfinedFileSystem> New(const std::vector<std::string>& folders, bool readOnly,
                                             bool overwrite = false);
  ConfinedFileSystem(ConfinedFileSystem&& other) noexcept;
  ConfinedFileSystem& operator=(ConfinedFileSystem&& other) noexcept;
  ~ConfinedFileSystem() override;

  // A path that leads outside, or through an absolute link, fails with EACCES; a pipe, device
  // or socket with EPERM; any write of a read-only server with EROFS.
  int Open(const std::string& path, int flags) override;
  int Stat(const std::string& path, struct stat* st, bool follow) override;
  int MakeDir(const std::string& path, mode_t mode) override;
  int CreateTemp(const std::string& path, mode_t mode) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RemoveTemp(const std::string& path) override;
  std::string Cause(const std::string& path, int err) const override;
  std::string ReplaceRefusal(const std::string& path) const override;
  std::string OverInputRefusal(const std::string& path) const override;
  // On a folder this file system opened, and only on one name in it (anything with a separator,
  // "." or ".." fails with EACCES): writes refused when read-only; devices and pipes are never
  // opened for writing (EPERM).
  int StatAt(int dirFd, const std::string& name, struct stat* st) override;
  int OpenExistingForWriteAt(int dirFd, const std::string& name) override;
  int RemoveAt(int dirFd, const std::string& name) override;
  int CreateTempAt(int dirFd, const std::string& name, mode_t mode) override;
  int RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace) override;
  // A file the atomic writer put in place under path: recorded as written by the call.
  void Placed(const std::string& path) override;

  // The files created or renamed into place since the last call (absolute paths, in the order
  // they were made; a file removed again is left out), and the refusals since then. Both start
  // afresh after the call.
  std::vector<std::string> TakeWritten();
  std::map<std::string, Refusal> TakeRefusals();
  // How many paths were refused, so far.
  size_t refusals() const;

 private:
  ConfinedFileSystem();
  struct Root {
    std::string path;
    int fd = -1;
  };
  struct Record {
    std::mutex mu;
    std::vector<std::string> written;
    std::map<std::string, Refusal> refused;
    size_t refusals = 0;
  };
  // The allowed folder's descriptor and the path below it ("." for the folder itself), or
  // false with errno set.
  bool locate(const std::string& path, int* dirFd, std::string* rel) const;
  int openBeneath(const std::string& path, int flags, mode_t mode) const;
  // The folder holding path, opened beneath its root, and the last element.
  int openParent(const std::string& path, std::string* name) const;
  void closeAll();
  // Notes the refusal of path and fails with err (returns -1).
  int refuse(const std::string& path, Refusal why, int err) const;
  // True, with errno EROFS, when this server may not write.
  bool refuseWrite() const;
  void noteWritten(const std::string& path);
  void noteGone(const std::string& path);
  // The path made absolute against the first allowed folder, cleaned.
  std::string absolute(const std::string& path) const;
  // True when the absolute path lies in an allowed folder.
  bool insideAny(const std::string& path) const;
  static void closeKeepErrno(int fd);
  // True for one path element; otherwise counts a refusal and sets EACCES.
  bool oneName(const std::string& name) const;
#ifdef _WIN32
  // Keeps fd when it is a regular file or a folder; otherwise closes it and refuses path.
  int keepFileOrFolder(const std::string& path, int fd) const;
  // Keeps fd when the final path of its handle lies inside; otherwise refuses, removes the file
  // again when this call created it, and fails with EACCES.
  int keepIfInside(const std::string& path, int fd, bool created) const;
  // True when path, made absolute and cleaned, names a place inside; a refusal otherwise.
  bool nameInside(const std::string& path) const;
  // The file at path itself (not a link's target), opened to be renamed or removed once its
  // handle is found inside.
  int openToChange(const std::string& path) const;
#else
  // Why openat2 refused rel beneath dirFd with EXDEV: an absolute link on the way, or a way out.
  Refusal whyOutside(int dirFd, const std::string& rel) const;
  // Looks at what rel is (following a last link only by relative target), without opening it
  // for reading: 0 and *st, or -1 with errno set and the refusal noted. *followed says whether
  // the last element was a link.
  int look(const std::string& path, int dirFd, const std::string& rel, struct stat* st, bool* followed) const;
#endif

  std::vector<Root> roots_;
  bool readOnly_ = false;
  bool overwrite_ = false;
  std::unique_ptr<Record> record_;
};

#ifndef _WIN32
// True when this kernel confines paths with openat2 (Linux 5.6 and later).
bool HaveOpenat2();
#endif

}  // namespace brindle::mcp
