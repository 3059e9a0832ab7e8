#include "cli/paths.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(Paths, CleanJoinAndParts) {
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a//b/./c/.."), "a/b");
  EXPECT_EQ(CleanPath("../../x"), "../../x");
  EXPECT_EQ(CleanPath("/../x"), "/x");
  EXPECT_EQ(CleanPath("./"), ".");
  EXPECT_EQ(JoinPath("out/", "a.jpg"), "out/a.jpg");
  EXPECT_EQ(JoinPath(".", "a.jpg"), "a.jpg");
  EXPECT_EQ(DirName("a.jpg"), ".");
  EXPECT_EQ(DirName("/a.jpg"), "/");
  EXPECT_EQ(Extension("a.b/c"), "");
  EXPECT_EQ(Extension("a/c.tar.gz"), ".gz");
}

}  // namespace
}  // namespace brindle::cli
