// The confined file system's calls on a folder it opened: one name in that folder only, never
// replacing without being asked, no device or pipe opened for writing, nothing at all when the
// server is read-only; and a write through it that finds its name taken keeps the other file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "cli/atomic_write.h"
#include "cli/file_system.h"
#include "cli/paths.h"
#include "mcp/confined.h"
#include "support/testutil.h"

namespace brindle::mcp {
namespace {

using testing::ReadBytes;
using testing::TempDir;

std::string real(const std::string& path) { return std::filesystem::canonical(path).string(); }

TEST(ConfinedAt, OneNameInTheOpenedFolderOnly) {
  TempDir d;
  d.Write("inside/taken", "kept");
  d.Write("outside", "secret");
  auto confined = ConfinedFileSystem::New({real(d / "inside")}, false);
  ASSERT_TRUE(confined.has_value()) << confined.error().message();
  int dirFd = confined->Open(real(d / "inside"), O_DIRECTORY);
  ASSERT_GE(dirFd, 0);
  int fd = confined->CreateTempAt(dirFd, "new", 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "mine", 4), 4);
  close(fd);
  errno = 0;
  EXPECT_EQ(confined->RenameAt(dirFd, "new", "taken", false), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadBytes(d / "inside/taken"), "kept");
  EXPECT_EQ(confined->RenameAt(dirFd, "new", "free", false), 0);
  EXPECT_EQ(ReadBytes(d / "inside/free"), "mine");
  for (const char* name : {"../outside", "..", ".", "", "a/b"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(confined->CreateTempAt(dirFd, name, 0600), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(confined->RemoveAt(dirFd, name), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(confined->RenameAt(dirFd, "free", name, true), -1);
    EXPECT_EQ(errno, EACCES);
  }
  EXPECT_EQ(ReadBytes(d / "outside"), "secret");
  errno = 0;
  EXPECT_EQ(confined->OpenExistingForWriteAt(dirFd, "free"), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(confined->RemoveAt(dirFd, "free"), 0);
  close(dirFd);

  auto readOnly = ConfinedFileSystem::New({real(d / "inside")}, true);
  ASSERT_TRUE(readOnly.has_value());
  int roFd = readOnly->Open(real(d / "inside"), O_DIRECTORY);
  ASSERT_GE(roFd, 0);
  errno = 0;
  EXPECT_EQ(readOnly->CreateTempAt(roFd, "x", 0600), -1);
  EXPECT_EQ(errno, EROFS);
  errno = 0;
  EXPECT_EQ(readOnly->RenameAt(roFd, "taken", "y", false), -1);
  EXPECT_EQ(errno, EROFS);
  close(roFd);
}

// A name that another program takes while a confined write is under way stays that program's.
TEST(ConfinedAt, AWriteFindsItsNameTakenAndKeepsTheOtherFile) {
  TempDir d;
  std::filesystem::create_directory(d / "inside");
  auto confined = ConfinedFileSystem::New({real(d / "inside")}, false);
  ASSERT_TRUE(confined.has_value());
  cli::UseFileSystem use(*confined);
  const std::string target = real(d / "inside") + "/out.txt";
  auto st = cli::WriteFile(target, [&](cli::Sink& s) -> cli::Status {
    testing::WriteBytes(target, "theirs");
    return s.Write("mine");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), target + " already exists (use --force to replace it)");
  EXPECT_EQ(ReadBytes(target), "theirs");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(d / "inside"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"out.txt"}));
}

}  // namespace
}  // namespace brindle::mcp
