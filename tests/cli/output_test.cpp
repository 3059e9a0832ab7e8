/*
 * Follows an output from the choice of its name to the finished file, and checks the path helpers
 * as well. Pick and Check settle the name from the fields set on Output; WriteFile and SaveBytes
 * then put the content in place through a temporary file that is renamed onto the target. The
 * tests therefore compare the whole folder listing after a write, since a leftover temporary file
 * or a damaged old target would show there.
 */
#include "cli/output.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace brindle::cli {
namespace {

TEST(Output, PickNextToTheInput) {
  Output o;
  o.inputs = {"pics/cat.png"};
  EXPECT_EQ(*o.Pick("pics/cat.png", "-small", ".png"), "pics/cat-small.png");
  // The suffix goes before the last dot, so earlier dots stay part of the name.
  EXPECT_EQ(*o.Pick("holiday.photo.jpg", "-small", ".jpg"), "holiday.photo-small.jpg");
  EXPECT_EQ(*o.Pick("dir/.profile", "-x", ".txt"), "dir/-x.txt");
}

TEST(Output, PickIntoAFolder) {
  testing::TempDir dir;
  dir.Write("in/a.jpg", "x");
  dir.Write("out/keep", "");
  Output o;
  o.out = dir / "out";
  o.inputs = {dir / "in/a.jpg"};
  EXPECT_EQ(*o.Pick(dir / "in/a.jpg", "-small", ".jpg"), dir / "out/a.jpg");
  // The input's own folder: the plain name would be the input itself.
  o.out = dir / "in";
  // Writing into the input's own folder brings the suffix back: a-small.jpg instead of a.jpg.
  EXPECT_EQ(*o.Pick(dir / "in/a.jpg", "-small", ".jpg"), dir / "in/a-small.jpg");
  // A folder that does not exist yet, named with a trailing separator.
  o.out = dir / "new/";
  o.inputs = {"x.jpg", "y.jpg", "z.jpg"};
  EXPECT_TRUE(o.IntoFolder());
  EXPECT_EQ(*o.Pick("x.jpg", "-small", ".jpg"), dir / "new/x.jpg");
}

TEST(Output, OutputFileNeedsOneInput) {
  Output o;
  o.out = "result.jpg";
  // A plain file name in -o is used as it stands while there is one input; with two, both results
  // would land on the same file.
  o.inputs = {"a.jpg"};
  EXPECT_EQ(*o.Pick("a.jpg", "-small", ".jpg"), "result.jpg");
  o.inputs = {"a.jpg", "b.jpg"};
  auto r = o.Pick("a.jpg", "-small", ".jpg");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().IsUsage());
  EXPECT_EQ(r.error().message(), "with several inputs, -o must be a folder (result.jpg is not one)");
}

TEST(Output, CheckRefusals) {
  testing::TempDir dir;
  std::string in = dir.Write("a.jpg", "x");
  std::string other = dir.Write("b.jpg", "y");
  ASSERT_EQ(::link(in.c_str(), (dir / "hard.jpg").c_str()), 0);
  Output o;
  // "-" stands among the inputs without naming a file, and Check has to cope with it while
  // comparing.
  o.inputs = {in, "-"};
  o.force = true;
  EXPECT_EQ(o.Check(in).error().message(), in + " would overwrite an input; choose another -o");
  // The path differs from the input's but leads to the same file, so even force does not allow it.
  EXPECT_EQ(o.Check(dir / "hard.jpg").error().message(), dir / "hard.jpg" + " would overwrite an input; choose another -o");
  EXPECT_TRUE(o.Check(other).has_value());
  o.force = false;
  EXPECT_EQ(o.Check(other).error().message(), other + " already exists (use --force to replace it)");
  ASSERT_EQ(::symlink("missing-target", (dir / "broken").c_str()), 0);
  // Following this link would find nothing, so the refusal depends on looking at the link itself.
  EXPECT_FALSE(o.Check(dir / "broken").has_value());
  EXPECT_TRUE(o.Check(dir / "free.jpg").has_value());
  EXPECT_FALSE(o.Check(in).error().IsUsage());
}

TEST(WriteFile, CreatesParentsAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  std::string target = dir / "deep/er/out.bin";
  ASSERT_TRUE(SaveBytes(target, "hello").has_value());
  EXPECT_EQ(testing::ReadBytes(target), "hello");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is cleared and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // The finished file has the mode of an ordinary new file: with a mask of 022 it is 0644, with
  // 077 it is 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"deep", "deep/er", "deep/er/out.bin"}));
}

TEST(WriteFile, FailedWriteKeepsTheOldTarget) {
  testing::TempDir dir;
  std::string target = dir.Write("t.txt", "old");
  // The callback fails after some bytes have been written, so the error must come back unchanged
  // and the partial content must not reach the target.
  auto st = WriteFile(target, [](Sink& s) -> Status {
    (void)s.Write("partial");
    return Errorf("encoder failed");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "encoder failed");
  EXPECT_EQ(testing::ReadBytes(target), "old");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.txt"}));
}

TEST(WriteFile, RealObstacles) {
  testing::TempDir dir;
  dir.Write("file", "x");
  // A file where a folder is needed.
  auto a = SaveBytes(dir / "file/sub/out.txt", "x");
  ASSERT_FALSE(a.has_value());
  // The message names the element that is not a folder, not the full target path.
  EXPECT_EQ(PathErr(a.error()).message(), dir / "file" + ": not a directory");
  // A folder where the file should go: the rename fails and the temporary file goes.
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  dir.Write("folder/inside", "y");
  auto b = SaveBytes(dir / "folder", "x");
  ASSERT_FALSE(b.has_value());
  // The folder in the way keeps its content, and no temporary file is left beside it.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"file", "folder", "folder/inside"}));
}

TEST(Paths, CleanJoinAndParts) {
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a//b/./c/.."), "a/b");
  // Leading ".." elements stay in a relative path because nothing before them can be cancelled; at
  // the root they are dropped.
  EXPECT_EQ(CleanPath("../../x"), "../../x");
  EXPECT_EQ(CleanPath("/../x"), "/x");
  EXPECT_EQ(CleanPath("./"), ".");
  EXPECT_EQ(JoinPath("out/", "a.jpg"), "out/a.jpg");
  EXPECT_EQ(JoinPath(".", "a.jpg"), "a.jpg");
  EXPECT_EQ(DirName("a.jpg"), ".");
  EXPECT_EQ(DirName("/a.jpg"), "/");
  // A dot in a folder name does not make an extension.
  EXPECT_EQ(Extension("a.b/c"), "");
  EXPECT_EQ(Extension("a/c.tar.gz"), ".gz");
}

}  // namespace
}  // namespace brindle::cli
