#include "files/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::files {
namespace {

using testing::TempDir;

// Owns copies of an entry's values, so a test can examine them after the walk has ended.
struct Seen {
  std::string rel;
  EntryType type;
  int depth;
  bool failed;
};

std::vector<Seen> walkAll(const std::string& root, const WalkFunc& also = nullptr) {
  std::vector<Seen> seen;
  Walk(brindle::testing::PlainFiles(), root, [&](const WalkEntry& e) {
    seen.push_back(Seen{std::string(e.rel()), e.type(), e.depth(), e.err() != nullptr});
    return also ? also(e) : WalkNext::kContinue;
  });
  return seen;
}

std::vector<std::string> rels(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) out.push_back(s.rel);
  return out;
}

TEST(Walk, LexicalOrderFoldersBeforeContentsAndLinksNotFollowed) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  TempDir d;
  d.Write("b/z.txt", "z");
  d.Write("b/a.txt", "a");
  d.Write("a-c", "x");
  d.Write("a/y", "y");
  d.Write("B", "upper before lower");
  ASSERT_EQ(symlink("b", (d / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
  auto seen = walkAll(d.path());
  // Sorting is by name within each folder, not by whole path: '-' precedes '/' in ASCII, so
  // comparing full paths would put "a-c" before "a/y". Nothing is listed under "link", although it
  // points to a folder.
  EXPECT_EQ(rels(seen),
            (std::vector<std::string>{"B", "a", "a/y", "a-c", "b", "b/a.txt", "b/z.txt", "link", "pipe"}));
  EXPECT_EQ(seen[1].type, EntryType::kFolder);
  EXPECT_EQ(seen[2].depth, 2);
  EXPECT_EQ(seen[7].type, EntryType::kLink);
  EXPECT_EQ(seen[8].type, EntryType::kOther);
  for (const auto& s : seen) EXPECT_FALSE(s.failed);
}

TEST(Walk, PathsJoinTheCleanedRootAndInfoDescribesLinks) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  TempDir d;
  d.Write("sub/f", "12345");
  ASSERT_EQ(symlink("f", (d / "sub/l").c_str()), 0);
  std::vector<std::string> paths;
  Walk(brindle::testing::PlainFiles(), d.path() + "//./sub/", [&](const WalkEntry& e) {
    paths.push_back(e.path());
    auto info = e.Info();
    EXPECT_TRUE(info.has_value());
    if (e.name() == "f") {
      EXPECT_EQ(info->st_size, 5);
    }
    if (e.name() == "l") {
      EXPECT_TRUE(S_ISLNK(info->st_mode));
    }
    return WalkNext::kContinue;
  });
  EXPECT_EQ(paths, (std::vector<std::string>{d / "sub/f", d / "sub/l"}));
}

TEST(Walk, RootGivenAsLinkIsFollowed) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  TempDir d;
  d.Write("real/f", "x");
  ASSERT_EQ(symlink("real", (d / "ln").c_str()), 0);
  std::vector<std::string> paths;
  Walk(brindle::testing::PlainFiles(), d / "ln", [&](const WalkEntry& e) {
    paths.push_back(e.path());
    return WalkNext::kContinue;
  });
  EXPECT_EQ(paths, (std::vector<std::string>{d / "ln/f"}));
}

TEST(Walk, SkipLeavesAFolderOutAndStopEndsTheWalk) {
  TempDir d;
  d.Write("a/x", "");
  d.Write("b/y", "");
  d.Write("c", "");
  auto seen = walkAll(
      d.path(), [](const WalkEntry& e) { return e.name() == "a" ? WalkNext::kSkip : WalkNext::kContinue; });
  EXPECT_EQ(rels(seen), (std::vector<std::string>{"a", "b", "b/y", "c"}));
  seen = walkAll(d.path(),
                 [](const WalkEntry& e) { return e.name() == "b" ? WalkNext::kStop : WalkNext::kContinue; });
  // The stopping entry is recorded, but neither its child b/y nor its later sibling c is.
  EXPECT_EQ(rels(seen), (std::vector<std::string>{"a", "a/x", "b"}));
}

TEST(Walk, AFolderThatCannotBeOpenedIsReportedAndTheWalkGoesOn) {
  TempDir d;
  d.Write("a/x", "");
  d.Write("b/y", "");
  // The folder disappears between listing and entering it: a real failure even for root.
  auto seen = walkAll(d.path(), [&](const WalkEntry& e) {
    // The folder arrives twice, first as a normal entry and then with the error from entering it;
    // the error check limits the removal to the first visit.
    if (e.err() == nullptr && e.name() == "a") {
      std::filesystem::remove_all(d / "a");
    }
    return WalkNext::kContinue;
  });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].rel, "a");
  EXPECT_FALSE(seen[0].failed);
  EXPECT_EQ(seen[1].rel, "a");
  EXPECT_TRUE(seen[1].failed);
  EXPECT_EQ(rels(seen)[2], "b");
  EXPECT_EQ(rels(seen)[3], "b/y");
}

TEST(Walk, MissingRootIsOneFailure) {
  TempDir d;
  std::vector<std::string> msgs;
  Walk(brindle::testing::PlainFiles(), d / "nope", [&](const WalkEntry& e) {
    EXPECT_NE(e.err(), nullptr);
    msgs.push_back(cli::PathErr(*e.err()).message());
    return WalkNext::kContinue;
  });
  EXPECT_EQ(msgs, (std::vector<std::string>{d / "nope: no such file or directory"}));
}

TEST(Walk, DeepTreesOutgrowTheOpenFolderCap) {
  SKIP_WITHOUT_POSIX("folders nested past the 260-character path limit, which this Wine does not open");
  TempDir d;
  std::string rel;
  for (int i = 0; i < 130; ++i) rel += (i ? "/" : "") + std::string("d");
  std::filesystem::create_directories(d / rel);
  d.Write("d/leaf-top", "1");
  d.Write(rel + "/leaf", "2");
  int folders = 0;
  std::vector<std::string> files;
  Walk(brindle::testing::PlainFiles(), d.path(), [&](const WalkEntry& e) {
    EXPECT_EQ(e.err(), nullptr);
    if (e.type() == EntryType::kFolder) ++folders;
    if (e.type() == EntryType::kFile) files.push_back(std::string(e.rel()));
    return WalkNext::kContinue;
  });
  EXPECT_EQ(folders, 130);
  EXPECT_EQ(files, (std::vector<std::string>{rel + "/leaf", "d/leaf-top"}));
}

}  // namespace
}  // namespace brindle::files
