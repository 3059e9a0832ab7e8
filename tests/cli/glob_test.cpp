#include "cli/glob.h"
#include "cli/paths.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace brindle::cli {
namespace {

TEST(Expand, WildcardsThatMatchAndThoseThatDoNot) {
  testing::TempDir dir;
  dir.Write("b.jpg", "");
  dir.Write("a.jpg", "");
  dir.Write(".hidden.jpg", "");
  dir.Write("c.png", "");
#ifdef _WIN32
  constexpr bool kStarInNames = false;  // Windows allows no "*" in a file name
#else
  constexpr bool kStarInNames = true;
#endif
  if (kStarInNames) dir.Write("lit*.jpg", "");
  dir.Write("sub/d.jpg", "");
  std::string p = dir.path();
  std::vector<std::string> jpgs = {p + "/.hidden.jpg", p + "/a.jpg", p + "/b.jpg"};
  if (kStarInNames) jpgs.push_back(p + "/lit*.jpg");
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/*.jpg"}), jpgs);
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/?.png", "-", p + "/*/d.jpg"}),
            (std::vector<std::string>{p + "/c.png", "-", p + "/sub/d.jpg"}));
  // Existing names, no matches and malformed patterns stay as they are.
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/lit*.jpg"}),
            (std::vector<std::string>{p + "/lit*.jpg"}));
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/*.gif"}), (std::vector<std::string>{p + "/*.gif"}));
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/[*.jpg"}),
            (std::vector<std::string>{p + "/[*.jpg"}));
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/[ab].jpg"}),
            (std::vector<std::string>{p + "/[ab].jpg"}));
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/[a-b]*.jpg"}),
            (std::vector<std::string>{p + "/a.jpg", p + "/b.jpg"}));
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {p + "/[^a]?jpg"}),
            (std::vector<std::string>{p + "/b.jpg"}));
}

TEST(Expand, PatternSyntax) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},          {"*.jpg", "a.jpg", true}, {"a?c", "abc", true},     {"a?c", "ac", false},
      {"?", "é", true},         {"[a-c]x", "bx", true},   {"[^a-c]x", "bx", false}, {"[!]", "!", true},
      {"a*b*c", "aXbYc", true}, {"a*b", "aXbYc", false},  {"*x", "abc", false},     {"a?c", "a/c", false},
      {"a*", "a/b", false},
  };
  for (const auto& c : cases) {
    auto m = MatchPattern(c.pattern, c.name);
    ASSERT_TRUE(m.has_value()) << c.pattern;
    EXPECT_EQ(*m, c.match) << c.pattern << " ~ " << c.name;
  }
  for (const char* bad : {"[", "[]", "a[b", "[a-]"}) EXPECT_FALSE(MatchPattern(bad, "a").has_value()) << bad;
}

// The backslash escapes on POSIX systems; on Windows it separates path elements and escapes
// nothing.
TEST(Expand, TheBackslashEscapesOrSeparates) {
  if (kBackslashSeparates) {
    EXPECT_FALSE(*MatchPattern("\\*", "*"));
    EXPECT_TRUE(*MatchPattern("x\\", "x\\"));
    EXPECT_FALSE(*MatchPattern("a?c", "a\\c"));
    EXPECT_FALSE(*MatchPattern("a*", "a\\c"));
  } else {
    EXPECT_TRUE(*MatchPattern("\\*", "*"));
    EXPECT_FALSE(*MatchPattern("\\*", "x"));
    // A final backslash has nothing to escape, so the pattern is malformed rather than a mismatch.
    EXPECT_FALSE(MatchPattern("x\\", "x").has_value());
    EXPECT_TRUE(*MatchPattern("a?c", "a\\c"));
  }
}

TEST(Expand, PatternsWithEitherSeparatorFindTheFiles) {
  testing::TempDir dir;
  dir.Write("photos/a.jpg", "a");
  dir.Write("photos/b.jpg", "b");
  dir.Write("photos/c.png", "c");
  std::vector<std::string> want = {dir / "photos/a.jpg", dir / "photos/b.jpg"};
  EXPECT_EQ(Expand(brindle::testing::PlainFiles(), {dir / "photos/*.jpg"}), want);
  std::vector<std::string> viaBackslash =
      Expand(brindle::testing::PlainFiles(), {dir.path() + "\\photos\\*.jpg"});
  if (kBackslashSeparates) {
    EXPECT_EQ(viaBackslash, want);
  } else {
    // An ordinary character in a name: no such folder, so the argument stays as typed.
    EXPECT_EQ(viaBackslash, std::vector<std::string>{dir.path() + "\\photos\\*.jpg"});
  }
}

}  // namespace
}  // namespace brindle::cli
