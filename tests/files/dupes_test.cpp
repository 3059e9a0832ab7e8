#include "files/dupes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/io.h"
#include "cli/run.h"
#include "files/commands.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle::files {
namespace {

using testing::TempDir;

cli::Captured dupes(const std::vector<std::string>& args) { return testing::Run(kFindDuplicateFiles, args); }

// All three files have 10 bytes, so size alone cannot separate them; c.txt must be ruled out by
// its contents.
TEST(Dupes, TwoCopiesAmongThreeFilesOfEqualSize) {
  TempDir d;
  d.Write("a.txt", "0123456789");
  d.Write("b.txt", "0123456789");
  d.Write("c.txt", "abcdefghij");
  auto r = dupes({d.path()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "10 B each, 2 copies\n  " + (d / "a.txt") + "\n  " + (d / "b.txt") +
                       "\n\n\u2713 10 B wasted by 1 extra copy in 1 group\n");
}

TEST(Dupes, HardLinksAreOneFile) {
  TempDir d;
  d.Write("a", "same bytes");
  ASSERT_EQ(link((d / "a").c_str(), (d / "b").c_str()), 0);
  auto r = dupes({d.path()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\u2713 No duplicate files found in 2 files.\n");

  // A real copy next to the two links: the first link met and the copy.
  d.Write("c", "same bytes");
  r = dupes({d.path(), "--json"});
  EXPECT_EQ(r.out,
            "{\n  \"groups\": [\n    {\n      \"size\": 10,\n"
            "      \"hash\": \"" +
                *HashFile(brindle::testing::PlainFiles(), d / "c", 0) +
                "\",\n"
                "      \"files\": [\n        \"" +
                (d / "a") + "\",\n        \"" + (d / "c") +
                "\"\n      ]\n    }\n  ],\n  \"wasted_bytes\": 10,\n  \"files_scanned\": 3\n}\n");
}

TEST(Dupes, EmptyFilesOnlyWithMinSizeZero) {
  TempDir d;
  d.Write("e1", "");
  d.Write("e2", "");
  d.Write("sub/e3", "");
  auto r = dupes({d.path()});
  // By default empty files are not even counted as scanned, so the message says 0 files although
  // three exist.
  EXPECT_EQ(r.out, "\u2713 No duplicate files found in 0 files.\n");
  r = dupes({d.path(), "--min-size", "0"});
  // Three copies with two extra ones, each wasting nothing: 2 * 0 B.
  EXPECT_EQ(r.out, "0 B each, 3 copies\n  " + (d / "e1") + "\n  " + (d / "e2") + "\n  " + (d / "sub/e3") +
                       "\n\n\u2713 0 B wasted by 2 extra copies in 1 group\n");
}

TEST(Dupes, MinSizeLeavesSmallFilesOut) {
  TempDir d;
  d.Write("s1", "tiny");
  d.Write("s2", "tiny");
  d.Write("b1", std::string(2048, 'x'));
  d.Write("b2", std::string(2048, 'x'));
  auto r = dupes({d.path(), "--min-size", "1KB", "--json"});
  // Files under the minimum are left out before the count, so just the two of 2048 bytes are
  // scanned.
  EXPECT_NE(r.out.find("\"files_scanned\": 2"), std::string::npos);
  EXPECT_EQ(r.out.find("s1"), std::string::npos);
  EXPECT_NE(r.out.find("b1"), std::string::npos);
}

TEST(Dupes, GroupOrderByWasteThenSizeThenFirstPath) {
  TempDir d;
  // Waste 20 (two extra 10-byte copies), waste 20 (one extra 20-byte copy), and three groups with
  // waste 5 ordered by their first path.
  for (auto n : {"w1", "w2", "w3"}) d.Write(n, "tenbytes!!");
  for (auto n : {"v1", "v2"}) d.Write(n, std::string(20, 'v'));
  d.Write("p/c1", "ccccc");
  d.Write("p/c2", "ccccc");
  d.Write("p/a1", "aaaaa");
  d.Write("p/a2", "aaaaa");
  d.Write("p/b1", "bbbbb");
  d.Write("p/b2", "bbbbb");
  auto r = dupes({d.path()});
  std::vector<std::string> headers, firsts;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" each, ") == std::string::npos) continue;
    headers.push_back(line);
    // The line right after a group's header is its first path, which is all that is needed to tell
    // the groups apart.
    std::getline(in, line);
    firsts.push_back(line);
  }
  EXPECT_EQ(headers,
            (std::vector<std::string>{"20 B each, 2 copies", "10 B each, 3 copies", "5 B each, 2 copies",
                                      "5 B each, 2 copies", "5 B each, 2 copies"}));
  EXPECT_EQ(firsts, (std::vector<std::string>{"  " + (d / "v1"), "  " + (d / "w1"), "  " + (d / "p/a1"),
                                              "  " + (d / "p/b1"), "  " + (d / "p/c1")}));
  // 20 + 20 + 3 * 5 = 55 bytes, and 1 + 2 + 3 * 1 = 6 extra copies.
  EXPECT_NE(r.out.find("55 B wasted by 6 extra copies in 5 groups\n"), std::string::npos);
}

TEST(Dupes, AFolderGivenTwiceOrWithItsSubfolderCountsEachFileOnce) {
  TempDir d;
  d.Write("sub/a", "dup!");
  d.Write("sub/b", "dup!");
  d.Write("c", "other");
  // The same files are reached by three spellings: the folder, its subfolder, and the folder with
  // "/./" added. Counting a path again would raise files_scanned above 3 or make a file its own
  // duplicate.
  auto r = dupes({d.path(), d / "sub", d.path() + "/./", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"files_scanned\": 3"), std::string::npos);
  EXPECT_NE(r.out.find("\"wasted_bytes\": 4"), std::string::npos);
  // First and last occurrence at the same place: the path is not listed twice.
  EXPECT_EQ(r.out.find("sub/a"), r.out.rfind("sub/a"));
}

TEST(Dupes, NoArgumentSearchesTheCurrentFolder) {
  TempDir d;
  d.Write("x/a", "same");
  d.Write("b", "same");
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(d.path());
  auto r = dupes({});
  // Restored before the check and before d is destroyed, as the current folder is shared by the
  // whole process.
  std::filesystem::current_path(cwd);
  // Paths below the implied folder are printed without a leading "./".
  EXPECT_EQ(r.out, "4 B each, 2 copies\n  b\n  x/a\n\n\u2713 4 B wasted by 1 extra copy in 1 group\n");
}

TEST(Dupes, BadArgumentsAreReportedAndTheOthersSearched) {
  TempDir d;
  d.Write("f", "x");
  auto r = dupes({d / "f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brindle: " + (d / "f") + " is not a folder\n");

  d.Write("dir/a", "same");
  d.Write("dir/b", "same");
  // A failed argument sets the exit code to 1 but does not stop the search of the others, in
  // whatever order they are given.
  r = dupes({d / "missing", d / "dir"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "brindle: " + (d / "missing") + ": no such file or directory\n");
  EXPECT_NE(r.out.find("4 B each, 2 copies"), std::string::npos);
}

TEST(Dupes, UnreadableEntriesAreReportedWithoutChangingTheExitCode) {
  SKIP_WITHOUT_POSIX("named pipes and symbolic links");
  TempDir d;
  d.Write("a", "same");
  d.Write("b", "same");
  // A dangling link and a named pipe are not regular files and are never opened.
  ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
  // Opening a pipe for reading waits for a writer, so a search that opened this one would hang
  // here.
  ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);
  auto r = dupes({d.path()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("4 B each, 2 copies"), std::string::npos);
}

TEST(Dupes, LargeFilesDifferingInTheLastByteAreToldApart) {
  TempDir d;
  std::string big(100000, 'q');
  d.Write("x", big);
  d.Write("y", big);
  // The difference lies at the very end of 100000 bytes: comparing just the beginning of the files
  // would put z in the group. 100000 / 1024 is 97.66, shown as 97.7 KB.
  big.back() = 'r';
  d.Write("z", big);
  auto r = dupes({d.path()});
  EXPECT_EQ(r.out, "97.7 KB each, 2 copies\n  " + (d / "x") + "\n  " + (d / "y") +
                       "\n\n\u2713 97.7 KB wasted by 1 extra copy in 1 group\n");
}

TEST(Dupes, HashFileLimitAndErrors) {
  TempDir d;
  d.Write("f", "abc");
  EXPECT_EQ(*HashFile(brindle::testing::PlainFiles(), d / "f", 0),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*HashFile(brindle::testing::PlainFiles(), d / "f", 2),
            *HashFile(brindle::testing::PlainFiles(), d.Write("g", "ab"), 0));
  auto bad = HashFile(brindle::testing::PlainFiles(), d / "nope", 0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(cli::PathErr(bad.error()).message(), (d / "nope") + ": no such file or directory");
}

// Groups as sets of file identities, so that hard links listed by one tool and not the other
// compare equal.
using IdSet = std::set<std::pair<dev_t, ino_t>>;

std::set<IdSet> identityGroups(const std::vector<std::vector<std::string>>& groups) {
  std::set<IdSet> out;
  for (const auto& g : groups) {
    IdSet ids;
    for (const auto& p : g) {
      struct stat st;
      // lstat does not follow links, so a symbolic link would count as a file of its own. Names
      // that cannot be looked up are passed over.
      if (lstat(p.c_str(), &st) == 0) ids.insert({st.st_dev, st.st_ino});
    }
    // Hard links collapse to one identity, and a group left with fewer than two different files is
    // no group of duplicates.
    if (ids.size() >= 2) out.insert(ids);
  }
  return out;
}

TEST(Dupes, AgreesWithJdupes) {
  if (!testing::HaveTool("jdupes")) GTEST_SKIP() << "jdupes is not installed";
  TempDir d;
  std::string big(70000, 'b');
  std::string big2 = big;
  big2.back() = 'c';
  std::string headDiff = big;
  headDiff.front() = 'z';
  // Equal sizes with different contents, copies across folders, hard links, empty files, files
  // above 64 KiB differing only in their last or first byte.
  d.Write("one/a", "alpha-----");
  d.Write("one/b", "bravo-----");
  d.Write("two/a", "alpha-----");
  d.Write("two/deep/c", "bravo-----");
  d.Write("two/deep/d", "charlie---");
  d.Write("empty1", "");
  d.Write("one/empty2", "");
  d.Write("big/1", big);
  d.Write("big/2", big);
  d.Write("big/3", big2);
  d.Write("big/4", big2);
  d.Write("big/5", headDiff);
  d.Write("solo", "unique content");
  ASSERT_EQ(link((d / "one/a").c_str(), (d / "linked-a").c_str()), 0);
  ASSERT_EQ(link((d / "solo").c_str(), (d / "solo-link").c_str()), 0);
  ASSERT_EQ(symlink("one/b", (d / "symlink-b").c_str()), 0);

  auto r = dupes({d.path(), "--json"});
  ASSERT_EQ(r.code, 0);
  std::vector<std::vector<std::string>> ours;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"files\": [") != std::string::npos) ours.emplace_back();
    auto q = line.find("        \"");
    // A path line is recognised by its eight spaces and a quote, so the path starts at index 9 and
    // runs to the last quote. The test's names need no JSON escapes.
    if (q == 0 && !ours.empty()) ours.back().push_back(line.substr(9, line.rfind('"') - 9));
  }

  std::vector<std::vector<std::string>> theirs(1);
  std::istringstream jd(testing::Shell("jdupes -r -q '" + d.path() + "'"));
  while (std::getline(jd, line)) {
    if (line.empty()) {
      // An empty line ends a group of jdupes. The empty group that may remain at the end is
      // dropped by identityGroups.
      if (!theirs.back().empty()) theirs.emplace_back();
    } else {
      theirs.back().push_back(line);
    }
  }
  auto a = identityGroups(ours), b = identityGroups(theirs);
  // The four are alpha, bravo, the pair big/1 and big/2, and the pair big/3 and big/4. The two
  // names of solo are one file, and the empty files are left out by the default minimum.
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a, b);
}

// The record before any printing: a hard link beside a real copy leaves a group of two (the
// first name met and the copy), a file missing from the arguments is noted, nothing is printed.
TEST(Dupes, ReportOfAFolderWithAHardLinkAndACopy) {
  TempDir d;
  d.Write("a.txt", "same bytes");
  d.Write("b.txt", "same bytes");
  d.Write("other.txt", "diff bytes");
  d.Write("tiny.txt", "x");
  ASSERT_EQ(link((d / "a.txt").c_str(), (d / "c.txt").c_str()), 0);

  cli::StringSource in("");
  cli::StringSink out, err;
  cli::Ctx ctx(cli::IO{&in, &out, &err, cli::Style{}, false}, "test");
  // The minimum of 2 leaves out tiny.txt, so four names are scanned. The missing folder is noted
  // on err and in argumentFailed, but the report is still returned.
  auto report = FindDuplicates(ctx, {d.path(), d / "missing"}, 2);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "brindle: " + (d / "missing") + ": no such file or directory\n");
  EXPECT_TRUE(report->argumentFailed);
  EXPECT_EQ(report->filesScanned, 4);
  ASSERT_EQ(report->groups.size(), 1u);
  EXPECT_EQ(report->groups[0].size, 10);
  EXPECT_EQ(report->groups[0].files, (std::vector<std::string>{d / "a.txt", d / "b.txt"}));
  EXPECT_EQ(report->groups[0].hash.size(), 64u);
  EXPECT_EQ(report->wastedBytes, 10);
  EXPECT_EQ(report->extraCopies, 1);

  // When no argument can be searched at all, the result is an error and not an empty report.
  EXPECT_FALSE(FindDuplicates(ctx, {d / "a.txt"}, 1));
}

}  // namespace
}  // namespace brindle::files
