// The one way commands reach files: open, stat, list, resolve, make folders, and create, rename
// and remove files. A run's file system is carried by its Ctx and handed to whatever needs it (no
// global, nothing per thread): on the command line the plain system calls (file_system_posix.cpp);
// the assistant server hands each call a confined one; tests may hand in their own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "cli/error.h"

namespace brindle::cli {

// Each call follows the system-call convention: a descriptor or 0 on success, -1 with errno set
// on failure, so a call site reads like the call it replaces and its error messages stay the same.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // open(path, O_RDONLY | O_CLOEXEC | flags); O_DIRECTORY opens a folder for listing.
  virtual int Open(const std::string& path, int flags) = 0;
  // stat, or lstat when follow is false.
  virtual int Stat(const std::string& path, struct stat* st, bool follow) = 0;
  // fstat of a descriptor this file system opened.
  virtual int Fstat(int fd, struct stat* st);
  // The absolute path without links, "." or "..", in *resolved (realpath); -1 with errno set.
  virtual int RealPath(const std::string& path, std::string* resolved);
  // An existing file opened for appending, never following a final link.
  virtual int OpenForAppend(const std::string& path);
  virtual int MakeDir(const std::string& path, mode_t mode) = 0;
  // A new file opened for writing; fails when anything, a link included, is already there.
  virtual int CreateTemp(const std::string& path, mode_t mode) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Like Rename, but fails with EEXIST instead of replacing anything found at to. This version
  // looks first and then renames, through the two calls above; a file system that can refuse
  // in one step does so.
  virtual int RenameNoReplace(const std::string& from, const std::string& to);
  virtual int RemoveTemp(const std::string& path) = 0;

  // The words for why an operation on path failed with err, as messages print it after the
  // path: the system's text, or, where this file system refused the path itself, its reason.
  virtual std::string Cause(const std::string& path, int err) const;
  // The refusal of an output that exists already, and of one that would replace an input, in
  // words that tell whoever runs the command how to get past it.
  virtual std::string ReplaceRefusal(const std::string& path) const;
  virtual std::string OverInputRefusal(const std::string& path) const;
  // The calls below reach one name (a single path element) inside a folder held open: dirFd
  // comes from Open(folder, O_DIRECTORY). A folder renamed away or swapped for a link meanwhile
  // changes nothing: the name is looked up in the folder that was opened. These versions are the
  // plain *at system calls; a confining file system adds its refusals.
  // fstatat without following a final link.
  virtual int StatAt(int dirFd, const std::string& name, struct stat* st);
  // openat(dirFd, name, O_RDONLY | O_CLOEXEC | flags): a folder's entry opened for reading or,
  // with O_DIRECTORY, for listing.
  virtual int OpenAt(int dirFd, const std::string& name, int flags);
  // A file opened by reference only (O_PATH), after its checks, opened again for reading through
  // that reference, so nothing put in its place since can be reached. -1 with ENOENT where the
  // system has no such way (the caller then opens the path again).
  virtual int ReopenForReading(int refFd);
  // An existing node opened for writing as it is, following a final link, neither created nor
  // truncated: how a terminal, a device or a named pipe is written.
  virtual int OpenExistingForWriteAt(int dirFd, const std::string& name);
  // A new file opened for writing; fails when anything, a link included, is already there.
  virtual int CreateTempAt(int dirFd, const std::string& name, mode_t mode);
  // Renames from to to within the folder. With replace false nothing found at to is ever
  // replaced: it fails with EEXIST (renameat2 RENAME_NOREPLACE; where the file system cannot do
  // that, a hard link under the new name and the removal of the old one, which never replaces
  // either).
  virtual int RenameAt(int dirFd, const std::string& from, const std::string& to, bool replace);
  virtual int RemoveAt(int dirFd, const std::string& name);
  // A write put a file in place under path (the name it was asked for, after RenameAt or into
  // a new name): a file system that keeps a record of what a run wrote notes it here.
  virtual void Placed(const std::string& path) { (void)path; }

  // Questions asked through the calls above. Exists does not follow a final link; IsDir and
  // SameFile do (two names of one file, or a name and a link to it, are the same file).
  bool Exists(const std::string& path);
  bool IsDir(const std::string& path);
  bool SameFile(const std::string& a, const std::string& b);

  // The error of op on path that failed with err, its cause in this file system's words (Cause):
  // every path error of a command is made here or by PathFail below.
  Error PathError(const std::string& op, const std::string& path, int err) const;
  // The same for the current errno, as a failed Result.
  tl::unexpected<Error> PathFail(const std::string& op, const std::string& path) const;
};

// The refusing rename of a file system that lacks RENAME_NOREPLACE: a hard link under the new
// name (which fails with EEXIST when anything is there) and then the removal of the old name.
// Regular files only; a folder cannot be hard-linked (EPERM).
int RenameByLinkAt(int dirFd, const std::string& from, const std::string& to);

// The plain system calls (file_system_posix.cpp). Holds nothing: any number may be made.
class PlainFileSystem : public FileSystem {
 public:
  int Open(const std::string& path, int flags) override;
  int Stat(const std::string& path, struct stat* st, bool follow) override;
  int MakeDir(const std::string& path, mode_t mode) override;
  int CreateTemp(const std::string& path, mode_t mode) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int RemoveTemp(const std::string& path) override;
};

}  // namespace brindle::cli
