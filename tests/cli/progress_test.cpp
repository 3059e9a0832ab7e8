// The progress line: what it says, how it keeps out of the way of other output, and the real binary
// on a pseudo-terminal showing each result as soon as its input is done.
#include "cli/progress.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "images/image_fixtures.h"
#include "support/posix_only.h"
#include "support/testutil.h"

namespace brindle {
namespace {

using cli::Progress;
using testing::TempDir;

// Only guards against a hang when something is broken; nothing here measures time.
constexpr int kGiveUpMs = 120000;

// The text with every drawn progress line ("\r...ESC[K") and every erase removed.
std::string withoutProgress(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\r') {
      size_t end = s.find("\x1b[K", i);
      if (end != std::string::npos) {
        i = end + 3;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// True when no drawn line is left on the screen: the last line drawn was erased after it.
bool endsClean(const std::string& s) {
  size_t end = s.rfind("\x1b[K");
  if (end == std::string::npos) return true;
  size_t cr = s.rfind('\r', end);
  return cr != std::string::npos && cr + 1 == end;
}

TEST(Progress, RenderTable) {
  struct Case {
    Progress::State state;
    size_t width;
    std::string want;
  };
  auto item = [](int64_t n, int64_t total, std::string label) {
    Progress::State s;
    s.label = std::move(label);
    s.number = n;
    s.total = total;
    return s;
  };
  Progress::State bytes = item(2, 5, "big.iso");
  bytes.done = 3 << 20;
  bytes.bytesTotal = 12 << 20;
  Progress::State rated = bytes;
  rated.seconds = 2;
  Progress::State single = item(1, 1, "big.iso");
  single.done = 1 << 20;
  single.bytesTotal = -1;
  Progress::State walk;
  walk.files = 1234;
  walk.walkBytes = int64_t{5} << 30;
  Progress::State filesOnly;
  filesOnly.files = 1;
  Progress::State hashing;
  hashing.label = "hashing";
  hashing.done = 0;
  hashing.bytesTotal = 2048;
  const std::vector<Case> cases = {
      {item(3, 16, "photo.jpg"), 80, "[3/16] photo.jpg"},
      {bytes, 80, "[2/5] big.iso  3.00 MB / 12.0 MB (25%)"},
      {rated, 80, "[2/5] big.iso  3.00 MB / 12.0 MB (25%)  1.50 MB/s"},
      {single, 80, "big.iso  1.00 MB"},
      {walk, 80, "1234 files, 5.00 GB"},
      {filesOnly, 80, "1 file"},
      {hashing, 80, "hashing  0 B / 2.00 KB (0%)"},
      // Too narrow: the end of the name stays, after an ellipsis; one column is left free.
      {item(3, 16, "a-very-long-folder/holiday.jpg"), 20, "[3/16] \u2026holiday.jpg"},
      {bytes, 30, "[2/5] 3.00 MB / 12.0 MB (25%)"},
      {bytes, 10, "[2/5] 3.0"},
      {Progress::State{}, 80, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Progress::Render(c.state, c.width), c.want) << c.want;
}

TEST(Progress, LabelsCannotDriveTheTerminal) {
  EXPECT_EQ(Progress::SafeLabel("photo.jpg"), "photo.jpg");
  EXPECT_EQ(Progress::SafeLabel("caf\u00e9 \u2713.png"), "caf\u00e9 \u2713.png");
  EXPECT_EQ(Progress::SafeLabel("evil\x1b]0;title\x07.jpg"), "evil?]0;title?.jpg");
  EXPECT_EQ(Progress::SafeLabel("two\nlines\r\x7f"), "two?lines??");
  EXPECT_EQ(Progress::SafeLabel("c1\xc2\x9b"
                                "31m"),
            "c1?31m");  // U+009B, the one-byte CSI
  EXPECT_EQ(Progress::SafeLabel("bad\xff"), "bad?");
}

TEST(Progress, OffUnlessAnInteractiveTerminal) {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(cli::ProgressFd(fd), -1);
  close(fd);
  fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(cli::ProgressFd(fd), -1);
  close(fd);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(cli::ProgressFd(p[1]), -1);
  close(p[0]);
  close(p[1]);

  // Without a terminal the streams are handed back as they are and nothing is drawn.
  cli::StringSink out, err;
  cli::IO io{nullptr, &out, &err, {}, false, -1};
  Progress progress;
  cli::IO got = progress.Attach(io);
  EXPECT_EQ(got.out, &out);
  EXPECT_EQ(got.err, &err);
  progress.Item(1, 2, "a.jpg");
  progress.Bytes(10, 20);
  progress.Stop();
  EXPECT_EQ(err.str(), "");
}

// Reads fd until the collected text contains want (or the stream ends); false when it never does.
bool readUntil(int fd, std::string& got, const std::string& want) {
  char buf[4096];
  while (got.find(want) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kGiveUpMs) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Reads fd until the text holds n line feeds.
bool readLines(int fd, std::string& got, size_t n) {
  auto count = [&] { return static_cast<size_t>(std::count(got.begin(), got.end(), '\n')); };
  while (count() < n) {
    std::string more;
    if (!readUntil(fd, more, "\n")) return false;
    got += more;
  }
  return true;
}

std::string readToEnd(int fd) {
  std::string got;
  readUntil(fd, got, std::string(1, '\0') + "never");
  return got;
}

TEST(Progress, ErasedBeforeOtherOutputAndAtTheEnd) {
  SKIP_WITHOUT_POSIX("poll() on a pipe");
  // Both streams on one pipe, as both go to one terminal: the order of bytes is what a user sees.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  cli::FdSink out(p[1], "out"), err(p[1], "err", 0);
  cli::IO io{nullptr, &out, &err, {}, false, p[1]};
  std::string seen;
  {
    Progress progress;
    cli::IO routed = progress.Attach(io);
    ASSERT_NE(routed.out, &out);
    progress.Item(1, 2, "a.jpg");
    ASSERT_TRUE(readUntil(p[0], seen, "[1/2] a.jpg\x1b[K"));
    ASSERT_TRUE(routed.out->Write("first result\n"));
    ASSERT_TRUE(routed.out->Flush());
    progress.Item(2, 2, "b.jpg");
    ASSERT_TRUE(readUntil(p[0], seen, "[2/2] b.jpg\x1b[K"));
    ASSERT_TRUE(routed.err->Write("brindle: b.jpg: a warning\n"));
    progress.Stop();
  }
  close(p[1]);
  seen += readToEnd(p[0]);
  close(p[0]);
  EXPECT_EQ(withoutProgress(seen), "first result\nbrindle: b.jpg: a warning\n");
  // Each permanent line starts on a cleared line, and the run ends with the line erased.
  EXPECT_NE(seen.find("\r\x1b[Kfirst result\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\x1b[Kbrindle: b.jpg"), std::string::npos) << seen;
  EXPECT_TRUE(endsClean(seen)) << seen;
}

// The real binary with standard output and error on a pseudo-terminal (or on a pipe), in folder.
struct Child {
  pid_t pid = -1;
  int fd = -1;  // the terminal's master side, or the pipe's reading end
};

Child spawn(const std::vector<std::string>& args, const std::string& folder, const std::string& term,
            bool onTerminal) {
  Child c;
  int childFd = -1;
  if (onTerminal) {
    c.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (c.fd < 0 || grantpt(c.fd) != 0 || unlockpt(c.fd) != 0) return c;
    childFd = open(ptsname(c.fd), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(childFd, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // keep line feeds as they are
    tcsetattr(childFd, TCSANOW, &t);
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ioctl(childFd, TIOCSWINSZ, &ws);
  } else {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return c;
    c.fd = p[0];
    childFd = p[1];
  }
  c.pid = fork();
  if (c.pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(childFd, 1);
    dup2(childFd, 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("TERM", term.c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BRINDLE_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(BRINDLE_BINARY, argv.data());
    _exit(127);
  }
  close(childFd);
  return c;
}

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Three pictures, the third a FIFO: the run cannot finish it before the test feeds it.
struct Batch {
  TempDir dir;
  std::string third;
  Batch() {
    using namespace images::fixtures;
    dir.Write("a.png", Png(Gradient(64, 48)));
    dir.Write("b.png", Png(Gradient(48, 64)));
    third = Png(Gradient(40, 40));
    mkfifo((dir / "c.png").c_str(), 0600);
    mkdir((dir / "out").c_str(), 0700);
  }
  void feed() const {
    int w = open((dir / "c.png").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, third.data(), third.size()), static_cast<ssize_t>(third.size()));
    close(w);
  }
};

const std::vector<std::string> kStrip = {"remove-photo-location", "a.png", "b.png", "c.png", "-o", "out"};

TEST(ProgressOnATerminal, FirstResultArrivesWhileTheBatchIsStillRunning) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal, fork and signals");
  Batch b;
  Child c = spawn(kStrip, b.dir.path(), "xterm", true);
  ASSERT_GT(c.pid, 0);
  std::string seen;
  // The line naming the third picture, drawn while the run waits for it: the results of the first
  // two are out by then.
  bool early = readUntil(c.fd, seen, "[3/3] c.png\x1b[K");
  int status = 0;
  EXPECT_EQ(waitpid(c.pid, &status, WNOHANG), 0) << "the command ended before its last input";
  b.feed();
  ASSERT_TRUE(early) << seen;
  std::vector<std::string> lines = testing::SplitLines(withoutProgress(seen));
  ASSERT_EQ(lines.size(), 2u) << seen;
  EXPECT_NE(lines[0].find("a.png"), std::string::npos) << seen;
  EXPECT_NE(lines[1].find("b.png"), std::string::npos) << seen;
  seen += readToEnd(c.fd);
  close(c.fd);
  EXPECT_EQ(reap(c.pid), 0);

  // The permanent output is exactly what a run without a terminal writes.
  TempDir again;
  using namespace images::fixtures;
  again.Write("a.png", Png(Gradient(64, 48)));
  again.Write("b.png", Png(Gradient(48, 64)));
  again.Write("c.png", b.third);
  mkdir((again / "out").c_str(), 0700);
  auto plain = testing::RunBinary({"remove-photo-location", "a.png", "b.png", "c.png", "-o", "out"}, "",
                                  again.path(), {"TERM=xterm", "NO_COLOR=1"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(withoutProgress(seen), plain.out);
  EXPECT_TRUE(endsClean(seen)) << "the line is erased at the end: " << seen;
}

TEST(ProgressOnATerminal, ResultsReachAPipeOneByOne) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal, fork and signals");
  // `brindle ... | tee log`: no progress, but each line is there as soon as its input is done.
  Batch b;
  Child c = spawn({"hash-generator", "a.png", "b.png", "c.png"}, b.dir.path(), "xterm", false);
  ASSERT_GT(c.pid, 0);
  std::string seen;
  bool early = readUntil(c.fd, seen, "  b.png\n");
  int status = 0;
  EXPECT_EQ(waitpid(c.pid, &status, WNOHANG), 0) << "the command ended before its last input";
  b.feed();
  ASSERT_TRUE(early) << seen;
  seen += readToEnd(c.fd);
  close(c.fd);
  EXPECT_EQ(reap(c.pid), 0);
  EXPECT_EQ(testing::SplitLines(seen).size(), 3u) << seen;
  EXPECT_EQ(seen.find('\x1b'), std::string::npos);
  EXPECT_EQ(seen.find('\r'), std::string::npos);
}

TEST(ProgressOnATerminal, DumbTerminalGetsNoLine) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal, fork and signals");
  Batch b;
  Child c = spawn(kStrip, b.dir.path(), "dumb", true);
  ASSERT_GT(c.pid, 0);
  std::string seen;
  bool early = readLines(c.fd, seen, 2);
  b.feed();
  ASSERT_TRUE(early) << seen;
  seen += readToEnd(c.fd);
  close(c.fd);
  EXPECT_EQ(reap(c.pid), 0);
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\r'), std::string::npos) << seen;
}

TEST(ProgressOnATerminal, BigInputShowsBytesDone) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal, fork and signals");
  // A FIFO fed 3 MiB and then held open: the run shows what it has read so far and waits.
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "stream.iso").c_str(), 0600), 0);
  Child c = spawn({"hash-generator", "stream.iso"}, dir.path(), "xterm", true);
  ASSERT_GT(c.pid, 0);
  int w = open((dir / "stream.iso").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(w, 0);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 3; ++i) ASSERT_EQ(write(w, block.data(), block.size()), ssize_t{1} << 20);
  std::string seen;
  bool shown = readUntil(c.fd, seen, "stream.iso  3.00 MB");
  close(w);
  seen += readToEnd(c.fd);
  close(c.fd);
  EXPECT_EQ(reap(c.pid), 0);
  ASSERT_TRUE(shown) << seen;
  std::string digest = testing::Shell("head -c 3145728 /dev/zero | tr '\\0' x | sha256sum | cut -c1-64");
  EXPECT_EQ(withoutProgress(seen), digest.substr(0, 64) + "  stream.iso\n");
  EXPECT_TRUE(endsClean(seen)) << seen;
}

TEST(ProgressOnATerminal, LostOutputIsReportedOnce) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal, fork and signals");
  // Results flushed per input into a full disk: the write error is reported once, at the end.
  TempDir dir;
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  int code = 0;
  std::string err = testing::Shell(
      "cd " + dir.path() + " && " + BRINDLE_BINARY + " hash-generator a.txt b.txt 2>&1 >/dev/full", &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "brindle: standard output: no space left on device\n");
}

TEST(ProgressOnATerminal, InterruptErasesTheLine) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal, fork and signals");
  Batch b;
  Child c = spawn(kStrip, b.dir.path(), "xterm", true);
  ASSERT_GT(c.pid, 0);
  std::string seen;
  ASSERT_TRUE(readUntil(c.fd, seen, "[3/3] c.png\x1b[K")) << seen;
  kill(c.pid, SIGINT);
  seen += readToEnd(c.fd);
  close(c.fd);
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_TRUE(endsClean(seen)) << seen;
}

}  // namespace
}  // namespace brindle
