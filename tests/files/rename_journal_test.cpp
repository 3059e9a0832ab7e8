// The journal of rename --apply and rename --undo: a run stopped by a signal or killed outright
// is undone name for name, an undo never replaces a file that took a name since, and the journal
// and the JSON plan read as described.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/format.h"
#include "files/commands.h"
#include "files/rename_journal.h"
#include "support/posix_only.h"
#include "support/testutil.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace brindle::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;

cli::Captured rename(const std::vector<std::string>& args) { return testing::Run(kBatchRenameFiles, args); }

// Every entry of the folder, name -> content (empty for anything but a regular file).
std::map<std::string, std::string> entries(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    out[name] = e.is_regular_file() ? ReadBytes(e.path().string()) : "";
  }
  return out;
}

// Lines of the journal that begin with word.
size_t count(const std::string& journal, const std::string& word) {
  size_t n = 0;
  for (const auto& line : testing::SplitLines(testing::FileExists(journal) ? ReadBytes(journal) : "")) {
    if (line.rfind(word + " ", 0) == 0) ++n;
  }
  return n;
}

#ifndef _WIN32
// Processes started and signalled by the tests (POSIX only; Windows skips these).
struct Started {
  pid_t pid = -1;
};

// Starts the real binary with standard output and error into files, the signals at their default.
Started start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<std::string> all = {BRINDLE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  Started s;
  EXPECT_EQ(posix_spawn(&s.pid, BRINDLE_BINARY, &files, &attr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return s;
}

int waitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

// Waits (at most 30 s) until the journal holds at least n lines beginning with word.
bool waitForLines(const std::string& journal, const std::string& word, size_t n) {
  for (int i = 0; i < 3000; ++i) {
    if (count(journal, word) >= n) return true;
    usleep(10000);
  }
  return false;
}

constexpr int kFiles = 20000;

// The folder of a big shift by one: every file but the last waits under a temporary name first.
void makeFiles(TempDir& d) {
  fs::create_directory(d / "files");
  for (int i = 1; i <= kFiles; ++i)
    testing::WriteBytes(d / ("files/" + std::to_string(i) + ".txt"), std::to_string(i));
}

void expectOriginals(TempDir& d) {
  auto now = entries(d / "files");
  EXPECT_EQ(now.size(), size_t{kFiles});
  int wrong = 0;
  for (int i = 1; i <= kFiles; ++i) {
    auto it = now.find(std::to_string(i) + ".txt");
    if (it == now.end() || it->second != std::to_string(i)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

std::vector<std::string> shiftArgs(TempDir& d) {
  return {"rename", d / "files", "--pattern", "{n}{ext}",       "--start",
          "2",      "--apply",   "--journal", d / "run.journal"};
}

// SIGINT, SIGTERM and SIGHUP, sent while the files wait under temporary names and again while they take
// their new names: the run stops between two moves, says how far it got and how to undo, and
// --undo gives every file its original name back.
TEST(RenameJournal, ASignalStopsTheRunAndUndoGivesEveryNameBack) {
  SKIP_WITHOUT_POSIX("signals sent to another process");
  struct Case {
    int sig;
    const char* name;
    const char* waitWord;  // the journal lines that tell the run has got going
    size_t lines;
  };
  for (const Case& c : {Case{SIGINT, "SIGINT", "aside", 2000}, Case{SIGTERM, "SIGTERM", "done", 2000},
                        Case{SIGINT, "SIGINT", "done", 12000}, Case{SIGHUP, "SIGHUP", "done", 6000}}) {
    SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.lines) + " " + c.waitWord);
    TempDir d;
    makeFiles(d);
    const std::string journal = d / "run.journal";
    Started run = start(shiftArgs(d), d / "out", d / "err");
    EXPECT_TRUE(waitForLines(journal, c.waitWord, c.lines));
    kill(run.pid, c.sig);
    int status = waitFor(run.pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    std::string err = ReadBytes(d / "err");
    if (WEXITSTATUS(status) == 1) {
      EXPECT_NE(err.find(std::string("brindle: stopped by ") + c.name + " after "), std::string::npos) << err;
      EXPECT_NE(err.find("; to undo them: brindle rename --undo " + journal + "\n"), std::string::npos)
          << err;
      EXPECT_EQ(testing::SplitLines(err).size(), 1u) << err.substr(0, 500);
      // Files still under temporary names are those whose names files renamed before the stop
      // took; the report counts them.
      size_t waiting = 0;
      for (const auto& [name, bytes] : entries(d / "files")) waiting += name.rfind(".brindle-", 0) == 0;
      if (waiting > 0) {
        EXPECT_NE(err.find(cli::Format("; %zu file%s wait under temporary names", waiting,
                                       waiting == 1 ? "" : "s")),
                  std::string::npos)
            << err;
      }
    } else {
      ADD_FAILURE() << "the run ended before the signal: " << WEXITSTATUS(status) << " "
                    << err.substr(0, 300);
    }
    auto undo = testing::RunBinary({"rename", "--undo", journal});
    EXPECT_EQ(undo.code, 0) << undo.err.substr(0, 500);
    expectOriginals(d);
  }
}

// A run killed outright (SIGKILL) at several moments, files stranded under temporary names
// included, is undone by --undo; a second --undo finds nothing left to do.
TEST(RenameJournal, AKilledRunIsUndone) {
  SKIP_WITHOUT_POSIX("signals sent to another process");
  for (const auto& [word, lines] :
       {std::pair<std::string, size_t>{"aside", 500}, {"aside", 15000}, {"done", 3000}}) {
    SCOPED_TRACE(word + " " + std::to_string(lines));
    TempDir d;
    makeFiles(d);
    const std::string journal = d / "run.journal";
    Started run = start(shiftArgs(d), d / "out", d / "err");
    EXPECT_TRUE(waitForLines(journal, word, lines));
    kill(run.pid, SIGKILL);
    int status = waitFor(run.pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    auto undo = testing::RunBinary({"rename", "--undo", journal});
    EXPECT_EQ(undo.code, 0) << undo.err.substr(0, 500);
    expectOriginals(d);
    auto again = testing::RunBinary({"rename", "--undo", journal});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "\u2713 Nothing to undo: 20,000 files already under the original name.\n");
  }
}

// An undo stopped by a signal half way is finished by running it again.
TEST(RenameJournal, AStoppedUndoIsFinishedByTheNextOne) {
  SKIP_WITHOUT_POSIX("signals sent to another process");
  TempDir d;
  makeFiles(d);
  const std::string journal = d / "run.journal";
  auto applied = testing::RunBinary(shiftArgs(d));
  ASSERT_EQ(applied.code, 0) << applied.err.substr(0, 300);
  Started undo = start({"rename", "--undo", journal}, d / "out", d / "err");
  EXPECT_TRUE(waitForLines(journal, "back", 3000));
  kill(undo.pid, SIGTERM);
  int status = waitFor(undo.pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  std::string err = ReadBytes(d / "err");
  if (WEXITSTATUS(status) == 1) {
    EXPECT_NE(err.find("brindle: stopped by SIGTERM after putting back "), std::string::npos) << err;
    EXPECT_NE(err.find("; to finish: brindle rename --undo " + journal + "\n"), std::string::npos) << err;
  } else {
    ADD_FAILURE() << "the undo ended before the signal: " << err.substr(0, 300);
  }
  auto again = testing::RunBinary({"rename", "--undo", journal});
  EXPECT_EQ(again.code, 0) << again.err.substr(0, 500);
  expectOriginals(d);
}

// A journal on a disk that fills up during the run: a file whose move the journal cannot record
// is not moved, every file keeps its bytes, and --undo gives every name back.
TEST(RenameJournal, AFullJournalDiskMovesNothingUnrecorded) {
  SKIP_WITHOUT_POSIX("mounting a small tmpfs");
  TempDir d;
  fs::create_directory(d / "small");
  if (mount("tmpfs", (d / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  constexpr int kSome = 400;
  fs::create_directory(d / "files");
  for (int i = 1; i <= kSome; ++i)
    testing::WriteBytes(d / ("files/" + std::to_string(i) + ".txt"), std::to_string(i));
  const std::string journal = d / "small/j";
  auto r = rename({d / "files", "--pattern", "{n}{ext}", "--start", "2", "--apply", "--journal", journal});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(journal + ": no space left on device"), std::string::npos) << r.err.substr(0, 400);
  std::multiset<std::string> expected;
  for (int i = 1; i <= kSome; ++i) expected.insert(std::to_string(i));
  auto contents = [&] {
    std::multiset<std::string> now;
    for (const auto& [name, b] : entries(d / "files")) now.insert(b);
    return now;
  };
  EXPECT_EQ(contents(), expected);
  // An undo on the still full disk loses nothing either; with the journal where there is room,
  // it gives every name back.
  auto full = rename({"--undo", journal});
  EXPECT_EQ(contents(), expected) << full.err.substr(0, 400);
  fs::copy_file(journal, d / "roomy.journal");
  auto u = rename({"--undo", d / "roomy.journal"});
  EXPECT_EQ(u.code, 0) << u.err.substr(0, 400);
  for (int i = 1; i <= kSome; ++i) {
    EXPECT_EQ(ReadBytes(d / ("files/" + std::to_string(i) + ".txt")), std::to_string(i));
  }
  EXPECT_EQ(entries(d / "files").size(), size_t{kSome});
  umount((d / "small").c_str());
}

#endif  // _WIN32

// An undo keeps a file that took an original name since, says so, and puts back the rest; a
// swap is undone through temporary names.
TEST(RenameJournal, UndoNeverReplacesAFileThatAppeared) {
  TempDir d;
  d.Write("a.txt", "a");
  d.Write("b.txt", "b");
  d.Write("c.txt", "c");
  const std::string journal = d / "j";
  auto r = rename({d.path(), "--pattern", "x-{name}{ext}", "--apply", "--journal", journal});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "To undo: brindle rename --undo " + journal + "\n");
  d.Write("a.txt", "new");
  auto u = rename({"--undo", journal});
  EXPECT_EQ(u.code, 1);
  EXPECT_EQ(u.err, "brindle: " + (d / "a.txt") + " exists now, so " + (d / "x-a.txt") + " keeps its name\n");
  EXPECT_EQ(u.out,
            "x-b.txt \u2192 b.txt\nx-c.txt \u2192 c.txt\n\u2713 Put back 2 files under the original name.\n");
  EXPECT_EQ(
      entries(d.path()),
      (std::map<std::string, std::string>{
          {"a.txt", "new"}, {"b.txt", "b"}, {"c.txt", "c"}, {"j", ReadBytes(journal)}, {"x-a.txt", "a"}}));

  TempDir s;
  s.Write("1.txt", "one");
  s.Write("2.txt", "two");
  ASSERT_EQ(rename({s / "2.txt", s / "1.txt", "--pattern", "{n}{ext}", "--apply", "--journal", s / "j"}).code,
            0);
  ASSERT_EQ(ReadBytes(s / "1.txt"), "two");
  auto back = rename({"--undo", s / "j"});
  EXPECT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(ReadBytes(s / "1.txt"), "one");
  EXPECT_EQ(ReadBytes(s / "2.txt"), "two");
  EXPECT_EQ(entries(s.path()).size(), 3u);
}

// The default journal lies beside the files under a hidden name that a later run over the folder
// never collects; a journal path that exists is never replaced.
TEST(RenameJournal, TheDefaultJournalAndItsName) {
  TempDir d;
  d.Write("a.txt", "a");
  ASSERT_EQ(rename({d.path(), "--find", "a", "--replace", "b", "--apply"}).code, 0);
  auto names = entries(d.path());
  ASSERT_EQ(names.size(), 2u);
  std::string journal = names.begin()->first;
  EXPECT_TRUE(IsRenameBookkeeping(journal)) << journal;
  EXPECT_EQ(journal.substr(journal.size() - 8), ".journal");
  auto again = rename({d.path(), "--find", "b", "--replace", "c", "--apply"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(testing::FileExists(d / journal));
  EXPECT_TRUE(testing::FileExists(d / "c.txt"));
  auto wildcard = rename({d / "*", "--pattern", "w{n}{ext}"});
  EXPECT_EQ(wildcard.code, 0) << wildcard.err;
  EXPECT_EQ(wildcard.out, "c.txt \u2192 w1.txt\nDry run: nothing renamed. Add --apply to rename 1 file.\n");

  d.Write("taken", "mine");
  auto taken = rename({d / "c.txt", "--find", "c", "--replace", "d", "--apply", "--journal", d / "taken"});
  EXPECT_EQ(taken.code, 1);
  EXPECT_EQ(taken.err, "brindle: cannot write the journal: " + (d / "taken") +
                           ": file exists; nothing was renamed (name another place with --journal)\n");
  EXPECT_EQ(ReadBytes(d / "taken"), "mine");
  EXPECT_TRUE(testing::FileExists(d / "c.txt"));
}

// Paths of any bytes survive the journal; a file that is not a journal, or one cut short before
// its plan is complete, is refused.
TEST(RenameJournal, JournalsReadBackAndDamageIsRefused) {
  SKIP_WITHOUT_POSIX("a file name with a tab and a line feed, which Windows does not allow");
  TempDir d;
  const std::string odd = "sp ace%\ttab\nline";
  d.Write(odd, "x");
  ASSERT_EQ(rename({d / odd, "--pattern", "n{n}", "--apply", "--journal", d / "j"}).code, 0);
  auto read = ReadJournal(brindle::testing::PlainFiles(), d / "j");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].original, d / odd);
  EXPECT_EQ((*read)[0].target, d / "n1");
  EXPECT_TRUE((*read)[0].done);
  // A record cut short by a killed run is left out, and dropped before the undo adds its own.
  {
    std::string cut = ReadBytes(d / "j") + "aside 0 /nowh";
    testing::WriteBytes(d / "j", cut);
  }
  ASSERT_EQ(rename({"--undo", d / "j"}).code, 0);
  EXPECT_EQ(ReadBytes(d / odd), "x");
  EXPECT_EQ(ReadBytes(d / "j").find("/nowh"), std::string::npos);
  ASSERT_TRUE(ReadJournal(brindle::testing::PlainFiles(), d / "j").has_value());

  std::string whole = ReadBytes(d / "j");
  struct Case {
    const char* what;
    std::string text;
  };
  for (const Case& c : {Case{"not a journal", "hello\n"}, Case{"empty", ""},
                        Case{"cut before ready", whole.substr(0, whole.find("ready"))},
                        Case{"a bad line", whole + "fly 0\n"}}) {
    SCOPED_TRACE(c.what);
    testing::WriteBytes(d / "bad", c.text);
    auto r = rename({"--undo", d / "bad"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "brindle: " + (d / "bad") + " is not a journal of brindle rename\n");
  }
  auto missing = rename({"--undo", d / "missing"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "brindle: " + (d / "missing") + ": no such file or directory\n");
}

TEST(RenameJournal, FlagChecks) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : {Case{{"--undo", "j", "--pattern", "x"}, "--undo takes only the journal (and --json)"},
                        Case{{"--undo", "j", "a.txt"}, "--undo takes only the journal (and --json)"},
                        Case{{"--undo", ""}, "--undo needs the journal of the run to undo"},
                        Case{{"a.txt", "--pattern", "x", "--journal", "j"}, "--journal goes with --apply"}}) {
    auto r = rename(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(testing::SplitLines(r.err)[0], std::string("brindle: ") + c.message);
  }
}

// --json: the plan as records of input, output and status, before and after applying.
TEST(RenameJournal, JSONPlan) {
  TempDir d;
  d.Write("a.txt", "a");
  d.Write("keep", "k");
  auto dry = rename({d / "a.txt", d / "keep", "--find", "a", "--replace", "b", "--json"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "{\n  \"renames\": [\n    {\n      \"input\": \"" + (d / "a.txt") + "\",\n      \"output\": \"" +
                (d / "b.txt") +
                "\",\n      \"status\": \"planned\"\n    }\n  ],\n  \"already_named_right\": 1\n}\n");
  auto applied =
      rename({d / "a.txt", "--find", "a", "--replace", "b", "--json", "--apply", "--journal", d / "j"});
  EXPECT_EQ(applied.code, 0) << applied.err;
  EXPECT_EQ(applied.err, "");
  EXPECT_NE(applied.out.find("\"status\": \"renamed\""), std::string::npos) << applied.out;
  EXPECT_NE(applied.out.find("\"journal\": \"" + (d / "j") + "\""), std::string::npos) << applied.out;
}

}  // namespace
}  // namespace brindle::files
