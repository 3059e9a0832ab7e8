#include "cli/atomic_write.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace brindle::cli {
namespace {

TEST(WriteFile, CreatesParentsAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  std::string target = dir / "deep/er/out.bin";
  ASSERT_TRUE(SaveBytes(brindle::testing::PlainFiles(), target, "hello").has_value());
  EXPECT_EQ(testing::ReadBytes(target), "hello");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"deep", "deep/er", "deep/er/out.bin"}));
}

TEST(WriteFile, FailedWriteKeepsTheOldTarget) {
  testing::TempDir dir;
  std::string target = dir.Write("t.txt", "old");
  auto st = WriteFile(
      brindle::testing::PlainFiles(), target,
      [](Sink& s) -> Status {
        (void)s.Write("partial");
        return Errorf("encoder failed");
      },
      WriteRules{.replace = true});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "encoder failed");
  EXPECT_EQ(testing::ReadBytes(target), "old");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.txt"}));
}

TEST(WriteFile, RealObstacles) {
  testing::TempDir dir;
  dir.Write("file", "x");
  // A file where a folder is needed.
  auto a = SaveBytes(brindle::testing::PlainFiles(), dir / "file/sub/out.txt", "x");
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(PathErr(a.error()).message(), dir / "file" + ": not a directory");
  // A folder where the file should go: the rename fails and the temporary file goes.
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  dir.Write("folder/inside", "y");
  auto b = SaveBytes(brindle::testing::PlainFiles(), dir / "folder", "x");
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file", "folder", "folder/inside"}));
}

}  // namespace
}  // namespace brindle::cli
