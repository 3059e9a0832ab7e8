#include "files/du.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/io.h"
#include "cli/run.h"
#include "files/commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::files {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

cli::Captured du(const std::vector<std::string>& args) { return testing::Run(kFolderSizeAnalyzer, args); }

// The full block takes three bytes in UTF-8, so it is appended as a string; the std::string(n, c)
// constructor used for the spaces repeats a single char only.
std::string blocks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\u2588";
  return s;
}

// One table row as the command lays it out: name, two spaces, 24-cell bar, two spaces, size in 8,
// two spaces, share in 4.
std::string row(const std::string& name, const std::string& bar, const std::string& size,
                const std::string& share) {
  // Size and share are right-aligned here, while name and bar must arrive already padded by the
  // caller. The subtractions are unsigned: a size over 8 characters or a share over 4 would wrap
  // to a huge count and throw instead of giving a crooked row.
  return name + "  " + bar + "  " + std::string(8 - size.size(), ' ') + size + "  " +
         std::string(4 - share.size(), ' ') + share + "\n";
}

TEST(Du, EmptyFolder) {
  TempDir d;
  auto r = du({d.path()});
  EXPECT_EQ(r.code, 0);
  // A total of zero must not be divided by: the root row gets a blank bar and 0%. The root counts
  // as a folder, hence 1 folder in a tree without any.
  EXPECT_EQ(r.out, row("(this folder)", std::string(24, ' '), "0 B", "0%") + "\n0 files in 1 folder, 0 B\n");
}

TEST(Du, HalvesAndThirds) {
  TempDir d;
  d.Write("a/f", std::string(100, 'x'));
  d.Write("b/g", std::string(200, 'x'));
  auto r = du({d.path()});
  // Bars are shares of the total, not of the largest subfolder: 200 of 300 bytes is 24 * 2/3 = 16
  // cells. The names are padded to the 13 characters of "(this folder)", the longest name in the
  // column.
  EXPECT_EQ(r.out, row("(this folder)", blocks(24), "300 B", "100%") +
                       row("b            ", blocks(16) + std::string(8, ' '), "200 B", "67%") +
                       row("a            ", blocks(8) + std::string(16, ' '), "100 B", "33%") +
                       "\n2 files in 3 folders, 300 B\n");
  d.Write("c/h", std::string(300, 'x'));
  // The limit applies to the rows below the root and not to the totals. With c added the total is
  // 600, so c fills 12 of 24 cells, and a and b lose their rows but still count in the last line.
  r = du({d.path(), "-n", "1"});
  EXPECT_EQ(r.out, row("(this folder)", blocks(24), "600 B", "100%") +
                       row("c            ", blocks(12) + std::string(12, ' '), "300 B", "50%") +
                       "\n3 files in 4 folders, 600 B\n");
}

TEST(Du, BarPiecesAndShares) {
  EXPECT_EQ(SizeBar(0, 10), std::string(24, ' '));
  // The second argument is the whole; when it is zero the bar is blank, as for an empty folder.
  EXPECT_EQ(SizeBar(5, 0), std::string(24, ' '));
  EXPECT_EQ(SizeBar(4, 1000), "\u258F" + std::string(23, ' '));              // 0.096 cells: one eighth
  EXPECT_EQ(SizeBar(1, 1000), std::string(24, ' '));                         // rounds to no eighth
  // 15% of 24 cells is 3.6 cells or 28.8 eighths, rounded to 29: three full blocks and a
  // five-eighths piece. Rounding is done on eighths of the whole bar, which is why 999 of 1000
  // (191.8 eighths) becomes 192 and fills it.
  EXPECT_EQ(SizeBar(15, 100), blocks(3) + "\u258B" + std::string(20, ' '));  // 3.6: five eighths
  EXPECT_EQ(SizeBar(999, 1000), blocks(24));  // 23.976: the eighths round up to a full block
  EXPECT_EQ(SizeBar(7, 8), blocks(21) + std::string(3, ' '));
  EXPECT_EQ(SharePercent(4, 1000), "<1%");
  EXPECT_EQ(SharePercent(0, 1000), "0%");
  EXPECT_EQ(SharePercent(10, 1000), "1%");
  // 0.5% would round up to 1%, but a nonzero share under one percent keeps the "<1%" form, so that
  // case has to be decided before any rounding.
  EXPECT_EQ(SharePercent(5, 1000), "<1%");
  EXPECT_EQ(SharePercent(125, 1000), "13%");  // halves away from zero
  EXPECT_EQ(SharePercent(1000, 1000), "100%");
}

TEST(Du, FitNameKeepsTheEnd) {
  EXPECT_EQ(FitName("abc", 5), "abc  ");
  // Widths count code points, not bytes. A name that is too long gives up one place to the
  // ellipsis and keeps its last width - 1 code points, here "def".
  EXPECT_EQ(FitName("abcdef", 4), "\u2026def");
  EXPECT_EQ(FitName("ab\u00e9\u00e9", 3), "\u2026\u00e9\u00e9");
  // With room for one code point the ellipsis is dropped in favour of the last character, and a
  // width of 0 gives an empty string.
  EXPECT_EQ(FitName("abcdef", 1), "f");
  EXPECT_EQ(FitName("abcdef", 0), "");
}

TEST(Du, LongNamesAreCutTo60CodePoints) {
  TempDir d;
  std::string name = std::string(50, 'n') + "\u00e9\u00e9\u00e9\u00e9\u00e9-end-of-name";  // 68
  d.Write(name + "/f", "1234");
  auto r = du({d.path()});
  // The cut name fills the 60 places exactly: the ellipsis, 42 letters n, five accented letters
  // and the 12 characters of the ending. The accented letters take two bytes each, so a cut by
  // bytes would come out shorter.
  std::string shown = "\u2026" + std::string(42, 'n') + "\u00e9\u00e9\u00e9\u00e9\u00e9-end-of-name";
  EXPECT_NE(r.out.find("\n" + shown + "  " + blocks(24) + "  "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(this folder)  "), 0u);
  // The root row is padded to the same column: 13 characters plus 47 spaces make 60.
  EXPECT_NE(r.out.find("(this folder)" + std::string(47, ' ') + "  "), std::string::npos);
}

TEST(Du, NestedFoldersIncludeTheirSubfoldersAndFilesAreListed) {
  TempDir d;
  d.Write("a/x", std::string(10, 'x'));
  d.Write("a/b/y", std::string(30, 'y'));
  d.Write("z", std::string(60, 'z'));
  auto r = du({d.path(), "--files", "-n", "2"});
  // Folder a holds its own 10 bytes plus the 30 in a/b, so the rows overlap and their shares need
  // not add up to 100%. 40% of 24 cells is 9.6, or 76.8 eighths, rounded to 77: nine blocks and
  // five eighths. The file table has a name column of its own, and the limit of 2 leaves out a/x.
  EXPECT_EQ(r.out, row("(this folder)", blocks(24), "100 B", "100%") +
                       row("a            ", blocks(9) + "\u258B" + std::string(14, ' '), "40 B", "40%") +
                       row("a/b          ", blocks(7) + "\u258E" + std::string(16, ' '), "30 B", "30%") +
                       "\nBiggest files\n" +
                       row("z    ", blocks(14) + "\u258D" + std::string(9, ' '), "60 B", "60%") +
                       row("a/b/y", blocks(7) + "\u258E" + std::string(16, ' '), "30 B", "30%") +
                       "\n3 files in 3 folders, 100 B\n");
}

// The list is kept sorted by size, largest first, with at most three entries. After a, b and c it
// reads b9 a5 c5; d ties with the last entry and e is smaller, so neither gets in; f7 then goes in
// after b and pushes out c, the later of the two fives.
TEST(Du, PushTopKeepsTheFirstOfEqualSizes) {
  std::vector<FileHit> top;
  PushTop(top, "a", 5, 3);
  PushTop(top, "b", 9, 3);
  PushTop(top, "c", 5, 3);
  PushTop(top, "d", 5, 3);
  PushTop(top, "e", 1, 3);
  PushTop(top, "f", 7, 3);
  std::vector<std::string> names;
  for (const auto& h : top) names.push_back(h.path);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "f", "a"}));
}

// Two kinds of failure: a wrong command line exits with 2 and adds the "Try:" line, while a root
// that cannot be measured exits with 1 and gives just the reason.
TEST(Du, UsageAndRootErrors) {
  TempDir d;
  d.Write("f", "x");
  auto r = du({d.path(), "-n", "0"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "brindle: -n must be at least 1\nTry: brindle help folder-size-analyzer\n");
  r = du({d.path(), d.path()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "brindle: name one folder, not 2\nTry: brindle help folder-size-analyzer\n");
  r = du({d / "f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + (d / "f") + " is not a folder\n");
  r = du({d / "missing"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + (d / "missing") + ": no such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(Du, JsonLeavesOutAnEmptyFileList) {
  TempDir d;
  fs::create_directories(d / "only/folders");
  auto r = du({d.path(), "--json", "--files"});
  // The folder count of 3 includes the root, but the list does not, since the root's figures
  // already stand at the top. Both listed folders hold 0 bytes, and the parent comes first.
  EXPECT_EQ(r.out,
            "{\n  \"path\": \"" + d.path() +
                "\",\n  \"total_bytes\": 0,\n  \"files\": 0,\n"
                "  \"folders\": 3,\n  \"largest_folders\": [\n"
                "    {\n      \"path\": \"only\",\n      \"bytes\": 0,\n      \"files\": 0\n    },\n"
                "    {\n      \"path\": \"only/folders\",\n      \"bytes\": 0,\n      \"files\": 0\n    }\n"
                "  ]\n}\n");
  d.Write("only/f", "abc");
  r = du({d.path(), "--json"});
  // Without --files the key is absent even though there is now a file to list.
  EXPECT_EQ(r.out.find("largest_files"), std::string::npos);
  r = du({d.path(), "--json", "--files"});
  EXPECT_NE(r.out.find("\"largest_files\": [\n    {\n      \"path\": \"only/f\",\n      \"bytes\": 3\n"
                       "    }\n  ]\n}\n"),
            std::string::npos);
}

TEST(Du, LinksAreNotFollowedButALinkedRootIs) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  TempDir d;
  d.Write("real/sub/f", std::string(1000, 'f'));
  d.Write("tree/own", std::string(10, 'o'));
  ASSERT_EQ(symlink((d / "real").c_str(), (d / "tree/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink((d / "real/sub/f").c_str(), (d / "tree/link-to-file").c_str()), 0);
  auto r = du({d / "tree"});
  // The links inside the tree add neither bytes nor files nor folders: following them would have
  // brought in the 1000 bytes of real/sub/f.
  EXPECT_EQ(r.out, row("(this folder)", blocks(24), "10 B", "100%") + "\n1 file in 1 folder, 10 B\n");
  ASSERT_EQ(symlink((d / "real").c_str(), (d / "root-link").c_str()), 0);
  r = du({d / "root-link", "--json"});
  // The root is reported under the name that was given, not under the folder it points to; the
  // 1000 bytes show that it was followed all the same.
  EXPECT_NE(r.out.find("\"path\": \"" + (d / "root-link") + "\""), std::string::npos);
  EXPECT_NE(r.out.find("\"total_bytes\": 1000,"), std::string::npos);
  EXPECT_NE(r.out.find("\"path\": \"sub\""), std::string::npos);
}

TEST(Du, NoArgumentMeansTheCurrentFolder) {
  TempDir d;
  d.Write("sub/f", "1234");
  std::string cwd = fs::current_path().string();
  fs::current_path(d.path());
  auto r = du({"--json", "--files"});
  // Put back before the checks and before d is destroyed, so that later tests do not start in a
  // folder that has been removed.
  fs::current_path(cwd);
  EXPECT_EQ(r.out,
            "{\n  \"path\": \".\",\n  \"total_bytes\": 4,\n  \"files\": 1,\n  \"folders\": 2,\n"
            "  \"largest_folders\": [\n    {\n      \"path\": \"sub\",\n      \"bytes\": 4,\n"
            "      \"files\": 1\n    }\n  ],\n  \"largest_files\": [\n    {\n      \"path\": \"sub/f\",\n"
            "      \"bytes\": 4\n    }\n  ]\n}\n");
}

// Total and per-folder sums computed independently of the command.
TEST(Du, JsonTotalsAgreeWithAnIndependentSum) {
  SKIP_WITHOUT_POSIX("named pipes, devices and symbolic links");
  TempDir d;
  uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 60; ++i) {
    std::string dir = "d" + std::to_string(next() % 4) + "/e" + std::to_string(next() % 3);
    d.Write(dir + "/f" + std::to_string(i), std::string(next() % 5000, 'x'));
  }
  d.Write("known/base", std::string(777, 'k'));
  ASSERT_EQ(link((d / "known/base").c_str(), (d / "known/hard").c_str()), 0);
  ASSERT_EQ(symlink("d1", (d / "soft").c_str()), 0);
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
  mknod((d / "chardev").c_str(), S_IFCHR | 0600, makedev(1, 3));  // counted only if it exists

  int64_t total = 0, files = 0;
  std::map<std::string, int64_t> perTop;
  std::set<std::pair<dev_t, ino_t>> seen;  // a hard-linked file counts once
  for (auto it = fs::recursive_directory_iterator(d.path()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->symlink_status().type() != fs::file_type::regular) continue;
    struct stat st {};
    ASSERT_EQ(lstat(it->path().string().c_str(), &st), 0);
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    int64_t size = static_cast<int64_t>(fs::file_size(it->path()));
    total += size;
    ++files;
    std::string rel = fs::relative(it->path(), d.path()).string();
    if (rel.find('/') != std::string::npos) perTop[rel.substr(0, rel.find('/'))] += size;
  }
  auto r = du({d.path(), "--json", "-n", "100"});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"total_bytes\": " + std::to_string(total) + ","), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"files\": " + std::to_string(files) + ","), std::string::npos);
  for (const auto& [dir, bytes] : perTop) {
    EXPECT_NE(r.out.find("\"path\": \"" + dir + "\",\n      \"bytes\": " + std::to_string(bytes) + ","),
              std::string::npos)
        << dir;
  }
}

// A chain of folders made and removed relative to open descriptors, so that its depth is no
// limit for the test itself.
class DeepTree {
 public:
  DeepTree(const std::string& root, int depth) : root_(root), depth_(depth) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      mkdirat(fd, "dd", 0755);
      // The child is opened before its parent is closed, so no more than two descriptors are held
      // here. If an open fails, fd becomes -1, the loop ends and no files are written.
      int next = openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    if (fd >= 0) {
      // Two files with equal contents, so that the duplicate finder has a pair to find: 2 * 12345
      // = 24690 bytes.
      for (const char* name : {"bottom.bin", "bottom-copy.bin"}) {
        int f = openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (f >= 0) {
          (void)!write(f, std::string(12345, 'b').data(), 12345);
          close(f);
        }
      }
      close(fd);
    }
  }
  ~DeepTree() {
    // Down to the bottom with descriptors held, then up removing one level at a time.
    std::vector<int> fds = {open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // Ends with depth_ + 1 descriptors, the root first, or with a -1 at the end where an open
    // failed.
    while (static_cast<int>(fds.size()) <= depth_ && fds.back() >= 0) {
      fds.push_back(openat(fds.back(), "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (fds.back() >= 0) {
      unlinkat(fds.back(), "bottom.bin", 0);
      unlinkat(fds.back(), "bottom-copy.bin", 0);
    }
    // The decrement sits in the condition so that the unsigned index reaches 0 without wrapping.
    // The order must be bottom to top, because a folder can be removed only once it is empty.
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i] >= 0) close(fds[i]);
      if (i > 0 && fds[i - 1] >= 0) unlinkat(fds[i - 1], "dd", AT_REMOVEDIR);
    }
  }

 private:
  std::string root_;
  int depth_;
};

// A tree far deeper than a path can be long (2500 levels, 7.5 KB of path) is walked to the
// bottom: folders are opened relative to their parents all the way down.
// A file with several names takes its space once, under the first name the walk reaches, as du
// counts it; copies still count each.
TEST(Du, HardLinksCountOnce) {
  SKIP_WITHOUT_POSIX("hard links made by the test through link()");
  TempDir d;
  d.Write("a/photo.jpg", std::string(4000, 'p'));
  d.Write("b/copy.jpg", std::string(4000, 'p'));
  ASSERT_EQ(link((d / "a/photo.jpg").c_str(), (d / "a/again.jpg").c_str()), 0);
  ASSERT_EQ(link((d / "a/photo.jpg").c_str(), (d / "c.jpg").c_str()), 0);
  auto r = du({d.path(), "--json", "--files"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"total_bytes\": 8000,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"files\": 2,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"path\": \"a\",\n      \"bytes\": 4000,"), std::string::npos) << r.out;
  // GNU du lists every file once (a hard-linked one under its first name): the sum of its file
  // lines is the same total.
  if (testing::HaveTool("du")) {
    int code = 0;
    const std::string ref =
        testing::Shell("du -ab '" + d.path() +
                           "' | while IFS=$(printf '\\t') read -r s p; do [ -d \"$p\" ] || echo \"$s\"; "
                           "done | awk '{ t += $1 } END { print t }'",
                       &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ref, "8000\n");
  }
}

// A tree far deeper than a path can be long (2500 levels, 7.5 KB of path) is walked to the
// bottom: folders are opened relative to their parents all the way down.
TEST(Du, DepthIsNoLimit) {
  SKIP_WITHOUT_POSIX("folders nested past the 260-character path limit, which this Wine does not open");
  TempDir d;
  // Declared after d and so destroyed before it: the chain is gone by the time the TempDir goes.
  DeepTree tree(d.path(), 2500);
  auto r = du({d.path(), "--json"});
  EXPECT_EQ(r.code, 0) << r.err.substr(0, 300);
  EXPECT_TRUE(r.err.empty()) << r.err.substr(0, 300);
  EXPECT_NE(r.out.find("\"total_bytes\": 24690,"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("\"files\": 2,"), std::string::npos);
  if (testing::HaveTool("du")) {
    // coreutils du walks the same tree and finds the same two files at the bottom.
    std::string theirs = testing::Shell("du -ab '" + d.path() + "' | grep -c 'bottom.*bin$'");
    EXPECT_EQ(theirs, "2\n");
  }
  // The duplicate finder reaches them and reads them by their long paths.
  auto dupes = testing::Run(kFindDuplicateFiles, {d.path()});
  EXPECT_EQ(dupes.code, 0) << dupes.err.substr(0, 300);
  EXPECT_TRUE(dupes.err.empty()) << dupes.err.substr(0, 300);
  EXPECT_NE(dupes.out.find("bottom-copy.bin"), std::string::npos) << dupes.out.substr(0, 300);
}

// The record itself, before any printing: a hard link counts under each of its names, a link that
// leads nowhere is not a file, and -n cuts the folders and files kept.
TEST(Du, ReportOfAFolderWithLinks) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  TempDir d;
  d.Write("top.bin", std::string(100, 'x'));
  d.Write("a/one.bin", std::string(40, 'a'));
  d.Write("a/deep/two.bin", std::string(10, 'b'));
  d.Write("b/three.bin", std::string(30, 'c'));
  ASSERT_EQ(link((d / "a/one.bin").c_str(), (d / "b/again.bin").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (d / "b/dangling").c_str()), 0);

  cli::StringSource in("");
  cli::StringSink out, err;
  cli::Ctx ctx(cli::IO{&in, &out, &err, cli::Style{}, false}, "test");
  auto report = MeasureFolder(ctx, d.path(), 2, true);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(report->path, d.path());
  // b/again.bin is a second name of a/one.bin: its space was already counted under a.
  EXPECT_EQ(report->files, 4);
  EXPECT_EQ(report->totalBytes, 180);
  EXPECT_EQ(report->folders, 4);
  ASSERT_EQ(report->largestFolders.size(), 2u);
  EXPECT_EQ(report->largestFolders[0].path, "a");
  EXPECT_EQ(report->largestFolders[0].bytes, 50);
  EXPECT_EQ(report->largestFolders[0].files, 2);
  EXPECT_EQ(report->largestFolders[1].path, "b");
  EXPECT_EQ(report->largestFolders[1].bytes, 30);
  EXPECT_EQ(report->largestFolders[1].files, 1);
  ASSERT_EQ(report->largestFiles.size(), 2u);
  EXPECT_EQ(report->largestFiles[0].path, "top.bin");
  EXPECT_EQ(report->largestFiles[1].path, "a/one.bin");  // met before its second name
  EXPECT_EQ(report->largestFiles[1].bytes, 40);

  auto withoutFiles = MeasureFolder(ctx, d / "b", 15, false);
  ASSERT_TRUE(withoutFiles);
  EXPECT_EQ(withoutFiles->files, 2);
  EXPECT_TRUE(withoutFiles->largestFolders.empty());
  EXPECT_TRUE(withoutFiles->largestFiles.empty());

  EXPECT_FALSE(MeasureFolder(ctx, d / "top.bin", 15, false));
  EXPECT_FALSE(MeasureFolder(ctx, d / "b/dangling", 15, false));
}

}  // namespace
}  // namespace brindle::files
