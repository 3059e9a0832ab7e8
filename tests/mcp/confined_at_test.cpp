// The confined file system's calls on a folder it opened: one name in that folder only, never
// replacing without being asked, no device or pipe opened for writing, nothing at all when the
// server is read-only; and a write through it that finds its name taken keeps the other file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "cli/atomic_write.h"
#include "cli/file_system.h"
#include "cli/paths.h"
#include "mcp/confined.h"
#include "support/testutil.h"
#include "text/commands.h"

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
  const std::string target = real(d / "inside") + "/out.txt";
  auto st = cli::WriteFile(*confined, target, [&](cli::Sink& s) -> cli::Status {
    testing::WriteBytes(target, "theirs");
    return s.Write("mine");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(
      st.error().message(),
      target + " already exists; this server was started without --overwrite, so it does not replace files");
  EXPECT_EQ(ReadBytes(target), "theirs");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(d / "inside"))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"out.txt"}));
}

// Runs of b64 -o under the confined file system, as the server makes them without --overwrite,
// against a thread that takes the output's name at a random moment within a run. The count of
// files replaced is printed; it must be zero.
TEST(ConfinedAt, RacingAConfinedWriterReplacesNothing) {
  TempDir d;
  d.Write("inside/h.txt", "hello\n");
  const std::string inside = real(d / "inside");
  const std::string target = inside + "/out.txt";
  auto confined = ConfinedFileSystem::New({inside}, false);
  ASSERT_TRUE(confined.has_value());
  const std::vector<std::string> args = {inside + "/h.txt", "-o", target};
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    std::filesystem::remove(target);
    testing::Run(text::kBase64EncodeDecode, args, "", &*confined);
  }
  auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0) / 5;
  std::atomic<bool> quit{false}, armed{false}, done{true}, created{false};
  std::atomic<int64_t> delay{0};
  std::thread racer([&] {
    while (!quit) {
      if (!armed.exchange(false)) {
        std::this_thread::yield();
        continue;
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay.load());
      while (std::chrono::steady_clock::now() < until) {
      }
      int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      created = fd >= 0 && write(fd, "theirs", 6) == 6;
      if (fd >= 0) close(fd);
      done = true;
    }
  });
  std::mt19937_64 random(11);
  int runs = 0, interfered = 0, replaced = 0;
  auto start = std::chrono::steady_clock::now();
  for (; runs < 300 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++runs) {
    std::filesystem::remove(target);
    delay = static_cast<int64_t>(random() % static_cast<uint64_t>(span.count() + 1));
    done = false;
    armed = true;
    testing::Run(text::kBase64EncodeDecode, args, "", &*confined);
    while (!done) std::this_thread::yield();
    if (!created) continue;
    ++interfered;
    if (ReadBytes(target) != "theirs") ++replaced;
  }
  quit = true;
  racer.join();
  std::cout << "[ race     ] confined b64: " << runs << " runs, " << interfered << " interfered, " << replaced
            << " replaced\n";
  EXPECT_EQ(replaced, 0);
}

}  // namespace
}  // namespace brindle::mcp
