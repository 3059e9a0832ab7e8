/*
 * Checks the path helpers on text alone, with no files set up. The first test holds on every
 * system. The second takes one of two branches by kBackslashSeparates, since the same text splits
 * differently where the backslash is a separator.
 */
#include "cli/paths.h"

#include <gtest/gtest.h>

namespace brindle::cli {
namespace {

TEST(Paths, CleanJoinAndParts) {
  EXPECT_EQ(CleanPath(""), ".");
  // The doubled slash and "." vanish, and ".." cancels "c".
  EXPECT_EQ(CleanPath("a//b/./c/.."), "a/b");
  EXPECT_EQ(CleanPath("../../x"), "../../x");
  EXPECT_EQ(CleanPath("/../x"), "/x");
  EXPECT_EQ(CleanPath("./"), ".");
  EXPECT_EQ(JoinPath("out/", "a.jpg"), "out/a.jpg");
  // Joining to "." adds no "./" in front.
  EXPECT_EQ(JoinPath(".", "a.jpg"), "a.jpg");
  EXPECT_EQ(DirName("a.jpg"), ".");
  EXPECT_EQ(DirName("/a.jpg"), "/");
  EXPECT_EQ(Extension("a.b/c"), "");
  EXPECT_EQ(Extension("a/c.tar.gz"), ".gz");
}

// Windows paths: the backslash separates too, a drive or a network share is a root, and what
// the program writes uses the slash. Elsewhere the backslash is an ordinary character.
TEST(Paths, WindowsSeparatorsAndRoots) {
  struct Case {
    const char* path;
    const char* clean;
    const char* base;
    const char* dir;
    const char* ext;
  };
  if (kBackslashSeparates) {
    const Case cases[] = {
        {"photos\\a.jpg", "photos/a.jpg", "a.jpg", "photos", ".jpg"},
        {"C:\\Users\\ana\\..\\b.png", "C:/Users/b.png", "b.png", "C:/Users", ".png"},
        {"C:\\a.jpg", "C:/a.jpg", "a.jpg", "C:/", ".jpg"},
        {"C:\\..\\x", "C:/x", "x", "C:/", ""},
        {"\\\\server\\share\\d\\e.txt", "//server/share/d/e.txt", "e.txt", "//server/share/d", ".txt"},
        {"a.b\\c", "a.b/c", "c", "a.b", ""},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.jpg", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.jpg",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.jpg", ".", ".jpg"},
    };
    // Each row is checked by all four functions. ".." cannot climb above a drive, so "C:\..\x"
    // cleans to "C:/x", and cleaned paths come out with slashes.
    for (const Case& c : cases) {
      EXPECT_EQ(CleanPath(c.path), c.clean) << c.path;
      EXPECT_EQ(BaseName(c.path), c.base) << c.path;
      EXPECT_EQ(DirName(c.path), c.dir) << c.path;
      EXPECT_EQ(Extension(c.path), c.ext) << c.path;
    }
    EXPECT_TRUE(IsAbsolutePath("C:\\x"));
    EXPECT_TRUE(IsAbsolutePath("//server/share/x"));
    // Without a separator after the colon, the path is relative to the current folder of that
    // drive.
    EXPECT_FALSE(IsAbsolutePath("C:x"));
    EXPECT_EQ(JoinPath("out\\", "a.jpg"), "out/a.jpg");
  } else {
    EXPECT_EQ(CleanPath("photos\\a.jpg"), "photos\\a.jpg");
    EXPECT_EQ(BaseName("photos\\a.jpg"), "photos\\a.jpg");
    EXPECT_EQ(DirName("photos\\a.jpg"), ".");
    // With the backslash an ordinary character there is a single element, and its extension runs
    // from the dot to the end.
    EXPECT_EQ(Extension("a.b\\c"), ".b\\c");
    EXPECT_FALSE(IsAbsolutePath("C:/x"));
    EXPECT_TRUE(IsAbsolutePath("/x"));
    // Two leading slashes do not mean a network share here, so the root is the first slash alone.
    EXPECT_EQ(RootLength("//x"), 1u);
  }
}

}  // namespace
}  // namespace brindle::cli
