#include "cli/output_naming.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

TEST(Output, PickNextToTheInput) {
  Output o{brindle::testing::PlainFiles(), "", false, {}};
  o.inputs = {"pics/cat.png"};
  EXPECT_EQ(*o.Pick("pics/cat.png", "-small", ".png"), "pics/cat-small.png");
  EXPECT_EQ(*o.Pick("holiday.photo.jpg", "-small", ".jpg"), "holiday.photo-small.jpg");
  EXPECT_EQ(*o.Pick("dir/.profile", "-x", ".txt"), "dir/-x.txt");
}

TEST(Output, PickIntoAFolder) {
  testing::TempDir dir;
  dir.Write("in/a.jpg", "x");
  dir.Write("out/keep", "");
  Output o{brindle::testing::PlainFiles(), "", false, {}};
  o.out = dir / "out";
  o.inputs = {dir / "in/a.jpg"};
  EXPECT_EQ(*o.Pick(dir / "in/a.jpg", "-small", ".jpg"), dir / "out/a.jpg");
  // The input's own folder: the plain name would be the input itself.
  o.out = dir / "in";
  EXPECT_EQ(*o.Pick(dir / "in/a.jpg", "-small", ".jpg"), dir / "in/a-small.jpg");
  // A folder that does not exist yet, named with a trailing separator.
  o.out = dir / "new/";
  o.inputs = {"x.jpg", "y.jpg", "z.jpg"};
  EXPECT_TRUE(o.IntoFolder());
  EXPECT_EQ(*o.Pick("x.jpg", "-small", ".jpg"), dir / "new/x.jpg");
}

TEST(Output, OutputFileNeedsOneInput) {
  Output o{brindle::testing::PlainFiles(), "", false, {}};
  o.out = "result.jpg";
  o.inputs = {"a.jpg"};
  EXPECT_EQ(*o.Pick("a.jpg", "-small", ".jpg"), "result.jpg");
  o.inputs = {"a.jpg", "b.jpg"};
  auto r = o.Pick("a.jpg", "-small", ".jpg");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().IsUsage());
  EXPECT_EQ(r.error().message(), "with several inputs, -o must be a folder (result.jpg is not one)");
}

TEST(Output, CheckRefusals) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  testing::TempDir dir;
  std::string in = dir.Write("a.jpg", "x");
  std::string other = dir.Write("b.jpg", "y");
  ASSERT_EQ(::link(in.c_str(), (dir / "hard.jpg").c_str()), 0);
  Output o{brindle::testing::PlainFiles(), "", false, {}};
  o.inputs = {in, "-"};
  o.force = true;
  EXPECT_EQ(o.Check(in).error().message(), in + " would overwrite an input; choose another -o");
  EXPECT_EQ(o.Check(dir / "hard.jpg").error().message(),
            dir / "hard.jpg" + " would overwrite an input; choose another -o");
  EXPECT_TRUE(o.Check(other).has_value());
  o.force = false;
  EXPECT_EQ(o.Check(other).error().message(), other + " already exists (use --force to replace it)");
  ASSERT_EQ(::symlink("missing-target", (dir / "broken").c_str()), 0);
  EXPECT_FALSE(o.Check(dir / "broken").has_value());
  EXPECT_TRUE(o.Check(dir / "free.jpg").has_value());
  EXPECT_FALSE(o.Check(in).error().IsUsage());
}

}  // namespace
}  // namespace brindle::cli
