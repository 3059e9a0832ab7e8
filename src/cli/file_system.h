// The one way commands reach files: open, stat, make folders, and create, rename and remove
// temporary files. On the command line these are the plain system calls; a host such as the
// assistant server puts a confined implementation in force for the length of a call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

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
};

// Today's plain behaviour: the system calls themselves.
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

// The file system in force on this thread: the plain one unless a UseFileSystem is alive.
FileSystem& Files();

// Puts fs in force on this thread until the object ends, then restores the previous one.
class UseFileSystem {
 public:
  explicit UseFileSystem(FileSystem& fs);
  ~UseFileSystem();
  UseFileSystem(const UseFileSystem&) = delete;
  UseFileSystem& operator=(const UseFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace brindle::cli
