#include "cli/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "cli/error.h"
#include "cli/paths.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// A file system that passes every call to the plain one except the refusing rename, which it
// leaves to the general look-then-rename version, as a file system without a one-step refusal.
class LookThenRename : public FileSystem {
 public:
  int Open(const std::string& path, int flags) override { return plain_.Open(path, flags); }
  int Stat(const std::string& path, struct stat* st, bool follow) override {
    return plain_.Stat(path, st, follow);
  }
  int MakeDir(const std::string& path, mode_t mode) override { return plain_.MakeDir(path, mode); }
  int CreateTemp(const std::string& path, mode_t mode) override { return plain_.CreateTemp(path, mode); }
  int Rename(const std::string& from, const std::string& to) override { return plain_.Rename(from, to); }
  int RemoveTemp(const std::string& path) override { return plain_.RemoveTemp(path); }

 private:
  PlainFileSystem plain_;
};

// Both ways of refusing keep whatever is at the target: a file, a folder or a dangling link.
TEST(FileSystem, RenameNoReplaceNeverReplaces) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  PlainFileSystem plain;
  LookThenRename general;
  for (FileSystem* fs : {static_cast<FileSystem*>(&plain), static_cast<FileSystem*>(&general)}) {
    TempDir d;
    d.Write("from", "moving");
    d.Write("file", "kept");
    ASSERT_EQ(mkdir((d / "folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
    for (const char* taken : {"file", "folder", "dangling"}) {
      errno = 0;
      EXPECT_EQ(fs->RenameNoReplace(d / "from", d / taken), -1) << taken;
      EXPECT_EQ(errno, EEXIST) << taken;
    }
    EXPECT_EQ(ReadBytes(d / "file"), "kept");
    EXPECT_EQ(fs->RenameNoReplace(d / "from", d / "free"), 0);
    EXPECT_EQ(ReadBytes(d / "free"), "moving");
    errno = 0;
    EXPECT_EQ(fs->RenameNoReplace(d / "from", d / "again"), -1);
    EXPECT_EQ(errno, ENOENT);
  }
}

// The fallback of file systems without a refusing rename never replaces either.
TEST(FileSystem, RenameByLinkNeverReplaces) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  TempDir d;
  d.Write("from", "moving");
  d.Write("file", "kept");
  ASSERT_EQ(mkdir((d / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
  int dirFd = open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  for (const char* taken : {"file", "folder", "dangling"}) {
    errno = 0;
    EXPECT_EQ(RenameByLinkAt(dirFd, "from", taken), -1) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  EXPECT_EQ(ReadBytes(d / "file"), "kept");
  EXPECT_EQ(RenameByLinkAt(dirFd, "from", "free"), 0);
  EXPECT_EQ(ReadBytes(d / "free"), "moving");
  EXPECT_FALSE(testing::FileExists(d / "from"));
  close(dirFd);
}

}  // namespace
}  // namespace brindle::cli

namespace brindle::cli {
namespace {

// Existence, folder and same-file tests ask the file system in force, so that a host which
// confines paths answers what it would open.
TEST(FileSystem, PathQuestionsAskTheFileSystemTheyAreAskedOf) {
  TempDir dir;
  std::string file = dir.Write("a.txt", "x");
  class Nothing : public LookThenRename {
   public:
    int Stat(const std::string&, struct stat*, bool) override {
      ++asked;
      errno = ENOENT;
      return -1;
    }
    int asked = 0;
  } nothing;
  PlainFileSystem plain;
  EXPECT_TRUE(plain.Exists(file));
  EXPECT_TRUE(plain.IsDir(dir.path()));
  EXPECT_TRUE(plain.SameFile(file, dir.path() + "/./a.txt"));
  EXPECT_FALSE(nothing.Exists(file));
  EXPECT_FALSE(nothing.IsDir(dir.path()));
  EXPECT_FALSE(nothing.SameFile(file, dir.path() + "/link-to-a.txt"));
  EXPECT_EQ(nothing.asked, 3);
  // The words of a failure come from it too.
  EXPECT_EQ(nothing.PathError("open", file, ENOENT).cause(), "No such file or directory");
}

}  // namespace
}  // namespace brindle::cli
