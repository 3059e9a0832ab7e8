#include "cli/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "cli/file_system.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::cli {
namespace {

// Names and types of everything listed, or the listing's error message.
struct Listed {
  std::map<std::string, unsigned char> types;
  std::string error;
};

Listed listAll(const std::string& path, FileSystem& fs = brindle::testing::PlainFiles()) {
  Listed out;
  Status st = ListFolder(fs, path, [&](const FolderEntry& e) { out.types[std::string(e.name)] = e.type; });
  if (!st) out.error = PathErr(st.error()).message();
  return out;
}

TEST(FolderListing, ListsEveryKindWithoutOpeningIt) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  testing::TempDir dir;
  dir.Write("file", "x");
  dir.Write("sub/inner", "y");
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  // Listing never opens an entry, so a FIFO with no writer cannot hold it up.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  Listed got = listAll(dir.path());
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.types, (std::map<std::string, unsigned char>{
                           {"dangling", DT_LNK}, {"fifo", DT_FIFO}, {"file", DT_REG}, {"sub", DT_DIR}}));
  EXPECT_EQ(SortedFolderNames(brindle::testing::PlainFiles(), dir.path()),
            (std::vector<std::string>{"dangling", "fifo", "file", "sub"}));
}

TEST(FolderListing, WhatIsNotAFolderIsAnOpenError) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  testing::TempDir dir;
  dir.Write("file", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"file", ": not a directory"},
      {"fifo", ": not a directory"},
      {"dangling", ": no such file or directory"},
      {"absent", ": no such file or directory"},
  };
  for (const auto& c : cases) {
    Listed got = listAll(dir / c.name);
    EXPECT_EQ(got.error, dir / c.name + c.message) << c.name;
    EXPECT_TRUE(got.types.empty()) << c.name;
    Status st;
    EXPECT_TRUE(SortedFolderNames(brindle::testing::PlainFiles(), dir / c.name, &st).empty()) << c.name;
    EXPECT_FALSE(st.has_value()) << c.name;
  }
}

TEST(FolderListing, EntriesRemovedDuringTheListing) {
  SKIP_WITHOUT_POSIX("a folder removed while it is open, which Windows refuses");
  testing::TempDir dir;
  std::set<std::string> made;
  for (int i = 0; i < 200; ++i)
    made.insert(dir.Write("f" + std::to_string(i), "").substr(dir.path().size() + 1));
  // The first entry seen removes every file, then the folder itself: the listing still ends
  // cleanly, with no name reported twice and none that never existed.
  std::vector<std::string> seen;
  Status st = ListFolder(brindle::testing::PlainFiles(), dir.path(), [&](const FolderEntry& e) {
    if (seen.empty()) {
      for (const auto& name : made) unlink((dir / name).c_str());
      rmdir(dir.path().c_str());
    }
    seen.emplace_back(e.name);
  });
  EXPECT_TRUE(st.has_value());
  ASSERT_FALSE(seen.empty());
  std::set<std::string> unique(seen.begin(), seen.end());
  EXPECT_EQ(unique.size(), seen.size());
  for (const auto& name : seen) EXPECT_TRUE(made.count(name)) << name;
  ASSERT_EQ(mkdir(dir.path().c_str(), 0700), 0);  // for the fixture's own clean-up
}

TEST(FolderListing, AnOpenFolderStaysTheCallers) {
  testing::TempDir dir;
  dir.Write("a", "");
  dir.Write("b", "");
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<std::string> names;
  Status st = ListOpenFolder(brindle::testing::PlainFiles(), fd, dir.path(), [&](const FolderEntry& e) {
    names.emplace_back(e.name);
    struct stat sb;
    EXPECT_EQ(fstatat(e.folderFd, e.name.data(), &sb, AT_SYMLINK_NOFOLLOW), 0) << e.name;
  });
  EXPECT_TRUE(st.has_value());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  struct stat sb;
  EXPECT_EQ(fstatat(fd, "a", &sb, 0), 0);  // still open
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(
      PathErr(ListOpenFolder(brindle::testing::PlainFiles(), -1, "gone", [](const FolderEntry&) {}).error())
          .message(),
      "gone: bad file descriptor");
}

// Refuses every open, as a confined file system does outside its folders.
class RefusingFileSystem : public PlainFileSystem {
 public:
  // errno is set as a real failed open would set it, because the listing builds its "permission
  // denied" message from it.
  int Open(const std::string& path, int flags) override {
    asked.push_back(path);
    errno = EACCES;
    return -1;
  }
  std::vector<std::string> asked;
};

TEST(FolderListing, GoesThroughTheFileSystemItIsHanded) {
  testing::TempDir dir;
  dir.Write("secret", "");
  RefusingFileSystem fs;
  Listed got = listAll(dir.path(), fs);
  EXPECT_EQ(got.error, dir.path() + ": permission denied");
  EXPECT_TRUE(got.types.empty());
  EXPECT_TRUE(SortedFolderNames(fs, dir.path()).empty());
  EXPECT_EQ(fs.asked, (std::vector<std::string>{dir.path(), dir.path()}));
}

}  // namespace
}  // namespace brindle::cli
