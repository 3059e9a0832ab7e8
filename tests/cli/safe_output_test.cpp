// Outputs never replace what they were not asked to: a name that turns up between the check and
// the rename, an output folder swapped for a link to the input's folder, two inputs of one batch
// onto one output, and devices, pipes, folders and sockets at the target. The interference comes
// from the test itself: a file system that acts in the window, and threads that race the writers.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#endif
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/app.h"
#include "cli/atomic_write.h"
#include "cli/file_system.h"
#include "cli/output_naming.h"
#include "content/commands.h"
#include "images/commands.h"
#include "images/image_fixtures.h"
#include "support/posix_only.h"
#include "support/testutil.h"
#include "text/commands.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;

constexpr const char* kTheirs = "theirs";

// The plain file system, except that each new temporary file (made after the output checks,
// before the rename) first lets the test act, as another program could at that moment.
class InTheWindow : public cli::PlainFileSystem {
 public:
  explicit InTheWindow(std::function<void()> act) : act_(std::move(act)) {}
  int CreateTempAt(int dirFd, const std::string& name, mode_t mode) override {
    if (act_) act_();
    return PlainFileSystem::CreateTempAt(dirFd, name, mode);
  }

 private:
  std::function<void()> act_;
};

std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().rfind(".brindle-", 0) == 0) out.push_back(it->path().string());
  }
  return out;
}

// A small picture, stored under a name without an extension so that it can stand where a PDF
// is written.
std::string picture() { return images::fixtures::Jpeg(images::fixtures::Gradient(8, 8)); }

// One writer under attack: how to lay out its inputs, its command line, and the one output path
// a racer aims at.
struct Writer {
  const char* name;
  const cli::Command* command;
  std::function<void(TempDir&)> inputs;                    // in/ holds the inputs
  std::function<std::vector<std::string>(TempDir&)> args;  // writing into out/
  std::string output;                                      // below out/
};

std::vector<Writer> writers() {
  return {
      {"b64", &text::kBase64EncodeDecode, [](TempDir& d) { d.Write("in/h.txt", "hello\n"); },
       [](TempDir& d) {
         return std::vector<std::string>{d / "in/h.txt", "-o", d / "out/h.txt"};
       },
       "h.txt"},
      {"split", &content::kSplitFile, [](TempDir& d) { d.Write("in/big", std::string(10, 'b')); },
       [](TempDir& d) {
         return std::vector<std::string>{d / "in/big", "--size", "4", "-o", d / "out"};
       },
       "big.002"},
      {"join", &content::kSplitFile,
       [](TempDir& d) {
         d.Write("in/x.001", "one");
         d.Write("in/x.002", "two");
       },
       [](TempDir& d) {
         return std::vector<std::string>{"--join", d / "in/x.001", "-o", d / "out/x.001"};
       },
       "x.001"},
      {"images-to-pdf", &images::kImagesToPDF, [](TempDir& d) { d.Write("in/scan", picture()); },
       [](TempDir& d) {
         return std::vector<std::string>{d / "in/scan", "-o", d / "out/scan"};
       },
       "scan"},
  };
}

// A name that appears after the check is reported as taken and keeps its bytes; nothing of the
// write stays behind.
TEST(SafeOutput, ANameTakenAfterTheCheckIsNeverReplaced) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    TempDir d;
    w.inputs(d);
    fs::create_directory(d / "out");
    const std::string target = d / ("out/" + w.output);
    InTheWindow fs([&] {
      if (!testing::FileExists(target)) testing::WriteBytes(target, kTheirs);
    });
    auto r = testing::Run(*w.command, w.args(d), "", &fs);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(target + " already exists (use --force to replace it)"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(target), kTheirs);
    EXPECT_TRUE(temporaries(d.path()).empty());
  }
}

// The output folder is renamed away and a relative link to the input's folder takes its name
// after the check, so that the output path now names the input: even with --force the write
// lands in the folder that was checked, and the input keeps its bytes.
TEST(SafeOutput, AFolderSwappedForALinkToTheInputsNeverReplacesAnInput) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  for (const Writer& w : writers()) {
    if (std::string(w.name) == "split") continue;  // a part is never named like the file split
    SCOPED_TRACE(w.name);
    TempDir d;
    w.inputs(d);
    fs::create_directory(d / "out");
    const std::string input = d / ("in/" + w.output);
    const std::string before = ReadBytes(input);
    bool swapped = false;
    InTheWindow fs([&] {
      if (swapped) return;
      swapped = true;
      EXPECT_EQ(::rename((d / "out").c_str(), (d / "out.old").c_str()), 0);
      fs::create_directory_symlink("in", d / "out");
    });
    auto args = w.args(d);
    args.push_back("--force");
    auto r = testing::Run(*w.command, args, "", &fs);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ReadBytes(input), before) << r.err;
    EXPECT_TRUE(testing::FileExists(d / ("out.old/" + w.output))) << r.err;
    EXPECT_TRUE(temporaries(d.path()).empty());
  }
}

// With --force a regular file is replaced, but not an input that took the output's name in the
// window (a hard link to it), nor a folder or a pipe that appeared there.
TEST(SafeOutput, ForceReplacesOnlyARegularFileThatIsNotAnInput) {
  SKIP_WITHOUT_POSIX("named pipes");
  struct Case {
    const char* what;
    std::function<void(TempDir&, const std::string&)> put;
    const char* message;  // "" when the write succeeds
  };
  const Case cases[] = {
      {"another file", [](TempDir&, const std::string& t) { testing::WriteBytes(t, kTheirs); }, ""},
      {"the input",
       [](TempDir& d, const std::string& t) { ASSERT_EQ(link((d / "in/h.txt").c_str(), t.c_str()), 0); },
       " would overwrite an input; choose another -o"},
      {"a folder", [](TempDir&, const std::string& t) { fs::create_directory(t); },
       " is a folder, not a file; nothing was written there"},
      {"a pipe", [](TempDir&, const std::string& t) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); },
       " is a pipe, not a file; nothing was written there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.Write("in/h.txt", "hello\n");
    fs::create_directory(d / "out");
    const std::string target = d / "out/h.txt";
    InTheWindow fs([&] {
      if (!fs::exists(fs::symlink_status(target))) c.put(d, target);
    });
    auto r = testing::Run(text::kBase64EncodeDecode, {d / "in/h.txt", "-o", target, "--force"}, "", &fs);
    EXPECT_EQ(ReadBytes(d / "in/h.txt"), "hello\n");
    if (std::string(c.message).empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(ReadBytes(target), "aGVsbG8K\n");
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "brindle: " + target + c.message + "\n");
    }
    EXPECT_TRUE(temporaries(d.path()).empty());
  }
}

// A split whose later part is taken in the window removes the parts it wrote and keeps the other.
TEST(SafeOutput, ASplitThatFindsAPartTakenRemovesItsOwnParts) {
  TempDir d;
  d.Write("big", std::string(12, 'b'));
  int made = 0;
  InTheWindow fs([&] {
    if (++made == 3) testing::WriteBytes(d / "out/big.003", kTheirs);
  });
  auto r = testing::Run(content::kSplitFile, {d / "big", "--size", "4", "-o", d / "out"}, "", &fs);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(d.List(), (std::vector<std::string>{"big", "out", "out/big.003"}));
  EXPECT_EQ(ReadBytes(d / "out/big.003"), kTheirs);
}

// A thread that, each time it is armed, waits the given time (spinning, so that the moment is
// exact and no thread start delays it) and then acts once.
class Racer {
 public:
  explicit Racer(std::function<bool()> act) : act_(std::move(act)), thread_([this] { loop(); }) {}
  ~Racer() {
    quit_ = true;
    thread_.join();
  }
  void Arm(std::chrono::nanoseconds delay) {
    delay_ = delay;
    done_.store(false);
    armed_.store(true, std::memory_order_release);
  }
  // Waits for the act of the last Arm; true when it did what it meant to.
  bool Wait() {
    while (!done_.load(std::memory_order_acquire)) std::this_thread::yield();
    return acted_;
  }

 private:
  void loop() {
    while (!quit_) {
      if (!armed_.exchange(false, std::memory_order_acquire)) {
        std::this_thread::yield();
        continue;
      }
      auto until = std::chrono::steady_clock::now() + delay_;
      while (std::chrono::steady_clock::now() < until) {
      }
      acted_ = act_();
      done_.store(true, std::memory_order_release);
    }
  }
  std::function<bool()> act_;
  std::atomic<bool> quit_{false}, armed_{false}, done_{true};
  std::chrono::nanoseconds delay_{0};
  bool acted_ = false;
  std::thread thread_;
};

// Many runs against a thread that creates the output name at a random moment while the run is
// going on (or swaps the output folder for a link to the input's folder), bounded in time. The
// count of files replaced is printed; it must be zero.
TEST(SafeOutput, RacingWritersReplaceNothing) {
  SKIP_WITHOUT_POSIX("symbolic links made by the test (Wine cannot make them)");
  constexpr int kRuns = 300;
  constexpr auto kBudget = std::chrono::seconds(20);
  for (bool swapFolder : {false, true}) {
    for (const Writer& w : writers()) {
      if (swapFolder && std::string(w.name) == "split") continue;
      SCOPED_TRACE(std::string(w.name) + (swapFolder ? ", folder swapped" : ", name taken"));
      TempDir d;
      w.inputs(d);
      const std::string input = d / ("in/" + w.output);
      const std::string inputBytes = swapFolder ? ReadBytes(input) : "";
      const std::string target = d / ("out/" + w.output);
      auto fresh = [&] {
        fs::remove_all(d / "out");
        fs::remove_all(d / "out.old");
        fs::create_directory(d / "out");
      };
      auto args = w.args(d);
      if (swapFolder) args.push_back("--force");
      // The time one run takes: the racer's moments are spread over it.
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < 5; ++i) {
        fresh();
        testing::Run(*w.command, args);
      }
      auto span = (std::chrono::steady_clock::now() - t0) / 5;
      Racer racer([&] {
        if (swapFolder) {
          std::error_code ec;
          fs::rename(d / "out", d / "out.old", ec);
          if (!ec) fs::create_directory_symlink("in", d / "out", ec);
          return !ec;
        }
        int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        bool ok = write(fd, kTheirs, 6) == 6;
        close(fd);
        return ok;
      });
      std::mt19937_64 random(7);
      int runs = 0, replaced = 0, interfered = 0, refused = 0;
      auto start = std::chrono::steady_clock::now();
      for (; runs < kRuns && std::chrono::steady_clock::now() - start < kBudget; ++runs) {
        fresh();
        racer.Arm(std::chrono::nanoseconds(random() % static_cast<uint64_t>(span.count() + 1)));
        auto r = testing::Run(*w.command, args);
        if (!racer.Wait()) continue;
        ++interfered;
        if (r.code != 0) ++refused;
        if (swapFolder ? ReadBytes(input) != inputBytes : ReadBytes(target) != kTheirs) ++replaced;
      }
      std::cout << "[ race     ] " << w.name << (swapFolder ? " (folder swapped, --force)" : " (name taken)")
                << ": " << runs << " runs, " << interfered << " interfered, " << refused << " refused, "
                << replaced << " replaced\n";
      EXPECT_EQ(replaced, 0);
      EXPECT_TRUE(temporaries(d.path()).empty());
    }
  }
}

// Two inputs of one batch onto one output: the second is refused, also with --force, and the
// first's result stays.
TEST(SafeOutput, OneBatchNeverWritesOnePathTwice) {
  TempDir d;
  d.Write("a/pic.jpg", images::fixtures::Jpeg(images::fixtures::Noise(64, 64, 1)));
  d.Write("b/pic.jpg", images::fixtures::Jpeg(images::fixtures::Noise(64, 64, 2)));
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    fs::remove_all(d / "out");
    std::vector<std::string> args = {d / "a/pic.jpg", d / "b/pic.jpg", "-q", "50", "-o", d / "out/"};
    if (force) args.push_back("--force");
    auto r = testing::Run(images::kCompressImage, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find("brindle: " + (d / "out/pic.jpg") +
                   " was already written by an earlier input of this run; two inputs would both become it"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(d.List(), (std::vector<std::string>{"a", "a/pic.jpg", "b", "b/pic.jpg", "out", "out/pic.jpg"}));
  }
  // The same at the level of the rules, written two ways.
  cli::Output o{brindle::testing::PlainFiles(), d / "o/", true, {d / "a/x", d / "b/x"}};
  ASSERT_TRUE(o.Save(d / "o/x", "first").has_value());
  auto again = o.Check(d / "o/./x");
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().message().find("already written by an earlier input"), std::string::npos);
  EXPECT_FALSE(o.Save(d / "o//x", "second").has_value());
  EXPECT_EQ(ReadBytes(d / "o/x"), "first");
}

#ifndef _WIN32
// Standard output, a pipe and a terminal-like node are written into, with or without --force,
// and stay what they are; a folder or a socket is refused either way.
TEST(SafeOutput, DevicesAndPipesAreWrittenIntoOtherNodesRefused) {
  SKIP_WITHOUT_POSIX("named pipes, sockets and /dev/stdout");
  TempDir d;
  d.Write("h.txt", "hello\n");
  // /dev/stdout of the child is the pipe the test reads; no --force near the real /dev.
  auto p = testing::RunBinary({"b64", d / "h.txt", "-o", "/dev/stdout"});
  EXPECT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(p.out, "aGVsbG8K\n");
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    const std::string fifo = d / (force ? "pipe-forced" : "pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ReadBytes(fifo); });
    std::vector<std::string> args = {d / "h.txt", "-o", fifo};
    if (force) args.push_back("--force");
    auto r = testing::Run(text::kBase64EncodeDecode, args);
    reader.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(got, "aGVsbG8K\n");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  // A character device node of the test's own (the numbers of /dev/zero, which takes any write):
  // written into with --force, and still that device afterwards.
  if (mknod((d / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    auto r = testing::Run(text::kBase64EncodeDecode, {d / "h.txt", "-o", d / "zero", "--force"});
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat((d / "zero").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  fs::create_directory(d / "folder");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = d / "sock";
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A block device node of the test's own (a loop device's numbers): refused, never opened.
  bool haveBlock = mknod((d / "blk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  std::vector<std::pair<std::string, std::string>> refused = {{"folder", "folder"}, {"sock", "socket"}};
  if (haveBlock) refused.push_back({"blk", "block device"});
  for (const auto& [name, kind] : refused) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(name + (force ? " --force" : ""));
      std::vector<std::string> args = {d / "h.txt", "-o", d / name};
      if (force) args.push_back("--force");
      auto r = testing::Run(text::kBase64EncodeDecode, args);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err,
                "brindle: " + (d / name) + " is a " + kind + ", not a file; nothing was written there\n");
    }
  }
  close(s);
  struct stat st;
  ASSERT_EQ(lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_TRUE(temporaries(d.path()).empty());
}

#endif  // _WIN32

// In a private /dev (a mount namespace with a tmpfs of its own), --force onto /dev/null and onto
// the /dev/stdout link writes into them and leaves the nodes as they were.
TEST(SafeOutput, ForceKeepsTheNodesOfAPrivateDev) {
  SKIP_WITHOUT_POSIX("mount namespaces");
  int code = -1;
  testing::Shell("unshare -m true 2>/dev/null", &code);
  if (code != 0) GTEST_SKIP() << "unshare -m is not available here (needs root and mount namespaces)";
  TempDir d;
  d.Write("h.txt", "hello\n");
  const std::string script =
      "set -e; mount -t tmpfs none /dev; mknod -m 666 /dev/null c 1 3; ln -s /proc/self/fd/1 /dev/stdout; "
      "'" BRINDLE_BINARY "' b64 '" +
      (d / "h.txt") +
      "' -o /dev/null --force; "
      "'" BRINDLE_BINARY "' b64 '" +
      (d / "h.txt") + "' -o /dev/stdout --force > '" + (d / "through-stdout") +
      "'; "
      "test -c /dev/null && echo null-kept; test -L /dev/stdout && echo stdout-kept; ls -A /dev | tr '\\n' ' "
      "'";
  std::string out = testing::Shell("unshare -m sh -c \"" + script + "\" 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "null-kept\nstdout-kept\nnull stdout ");
  EXPECT_EQ(ReadBytes(d / "through-stdout"), "aGVsbG8K\n");
}

// A write whose folder is renamed away before it fails removes its temporary file from the
// folder it made it in, wherever that folder went.
TEST(SafeOutput, ACleanupFollowsTheFolderItHolds) {
  SKIP_WITHOUT_POSIX(
      "calls relative to a held folder, which the Windows port makes through the folder's path");
  TempDir d;
  fs::create_directory(d / "out");
  auto failed =
      cli::WriteFile(brindle::testing::PlainFiles(), d / "out/f.txt", [&](cli::Sink& s) -> cli::Status {
        (void)s.Write("half");
        (void)s.Flush();
        EXPECT_EQ(::rename((d / "out").c_str(), (d / "moved").c_str()), 0);
        fs::create_directory(d / "out");
        return cli::Errorf("the encoder gave up");
      });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(d.List(), (std::vector<std::string>{"moved", "out"}));
}

#ifndef _WIN32
// The same when a signal ends the real program mid-write after its folder was renamed away.
TEST(SafeOutput, ASignalCleanupFollowsTheFolderItHolds) {
  SKIP_WITHOUT_POSIX("signals sent to another process");
  TempDir d;
  // A join that blocks on its second part, a pipe held open, with its output half written.
  d.Write("data.001", std::string(3 << 19, 'x'));
  const std::string fifo = d / "data.002";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  fs::create_directory(d / "out");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    execl(BRINDLE_BINARY, BRINDLE_BINARY, "split", "--join", (d / "data.001").c_str(), "-o",
          (d / "out/data").c_str(), nullptr);
    _exit(127);
  }
  // Wait for the temporary file, then move its folder away and end the program.
  bool ready = false;
  for (int i = 0; i < 1000 && !ready; ++i) {
    ready = !temporaries(d / "out").empty();
    if (!ready) usleep(5000);
  }
  EXPECT_TRUE(ready);
  EXPECT_EQ(::rename((d / "out").c_str(), (d / "moved").c_str()), 0);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(writer);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_TRUE(temporaries(d.path()).empty()) << temporaries(d.path()).front();
}
#endif  // _WIN32

}  // namespace
}  // namespace brindle
