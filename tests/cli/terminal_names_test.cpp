// File names that hold terminal controls (a title-setting OSC, a screen clear, bytes that are not
// UTF-8), run through every command that shows names, on a real pseudo-terminal: no raw ESC
// reaches it, and the names show in the $'...' form; JSON keeps them exactly.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

using testing::TempDir;

const std::string kTitle =
    "a\x1b]0;pwned\x07"
    "b.txt";
const std::string kTitleShown = "$'a\\e]0;pwned\\ab.txt'";
const std::string kNotUTF8 = "c\xff.txt";
const std::string kNotUTF8Shown = "$'c\\xff.txt'";
const std::string kClear = "\x1b[2Jx.png";
const std::string kClearShown = "$'\\e[2Jx.png'";

struct Seen {
  std::string text;  // everything written on the terminal, both streams
  int code = -1;
};

// Runs the real binary in folder with standard output and error on one pseudo-terminal.
Seen onTerminal(const std::vector<std::string>& args, const std::string& folder) {
  Seen seen;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return seen;
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(slave, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // line feeds as they are
  tcsetattr(slave, TCSANOW, &t);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    // No progress line and no colours: every ESC left would come from a name.
    setenv("TERM", "dumb", 1);
    setenv("NO_COLOR", "1", 1);
    std::vector<char*> argv{const_cast<char*>(BRINDLE_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(BRINDLE_BINARY, argv.data());
    _exit(127);
  }
  close(slave);
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child and its terminal are gone
    seen.text.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  seen.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return seen;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder with the two hostile text names (same content, so they are duplicates) and a picture.
struct Hostile {
  TempDir dir;
  Hostile() {
    dir.Write(kTitle, "same bytes\n");
    dir.Write(kNotUTF8, "same bytes\n");
  }
};

TEST(NamesOnATerminal, ChecksumsAndTheirCheck) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal and names that are not UTF-8");
  Hostile h;
  Seen s = onTerminal({"hash", kTitle, kNotUTF8}, h.dir.path());
  EXPECT_EQ(s.code, 0) << s.text;
  EXPECT_FALSE(has(s.text, "\x1b")) << s.text;
  EXPECT_TRUE(has(s.text, "  " + kTitleShown + "\n")) << s.text;
  EXPECT_TRUE(has(s.text, "  " + kNotUTF8Shown + "\n")) << s.text;

  // Into a file the lines keep the checksum format, which --check reads back.
  auto sums = testing::RunBinary({"hash", kTitle, kNotUTF8}, "", h.dir.path());
  ASSERT_EQ(sums.code, 0);
  EXPECT_TRUE(has(sums.out, "  " + kTitle + "\n")) << sums.out;
  h.dir.Write("SUMS", sums.out);
  Seen c = onTerminal({"hash", "--check", "SUMS"}, h.dir.path());
  EXPECT_EQ(c.code, 0) << c.text;
  EXPECT_FALSE(has(c.text, "\x1b")) << c.text;
  EXPECT_TRUE(has(c.text, kTitleShown + ": OK\n")) << c.text;
  EXPECT_TRUE(has(c.text, kNotUTF8Shown + ": OK\n")) << c.text;

  Seen missing = onTerminal({"hash", "\x1b[2Jgone"}, h.dir.path());
  EXPECT_EQ(missing.code, 1);
  EXPECT_FALSE(has(missing.text, "\x1b")) << missing.text;
  EXPECT_TRUE(has(missing.text, "brindle: $'\\e[2Jgone': ")) << missing.text;
}

TEST(NamesOnATerminal, FileCommands) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal and names that are not UTF-8");
  Hostile h;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"dupes", "."}, {"  " + kTitleShown + "\n", "  " + kNotUTF8Shown + "\n"}},
      {{"du", ".", "--files"}, {kTitleShown, kNotUTF8Shown}},
      {{"filetype", "."}, {kTitleShown + "  ", kNotUTF8Shown + "  "}},
      {{"rename", ".", "--pattern", "{n}{ext}"},
       {kTitleShown + " → 1.txt\n", kNotUTF8Shown + "          → 2.txt\n"}},
      {{"wc", kTitle, kNotUTF8}, {kTitleShown + "\n", kNotUTF8Shown + "\n"}},
      {{"split", kTitle, "--size", "4"},
       {"$'a\\e]0;pwned\\ab.txt.001'  ", "split " + kTitleShown + " into 3"}},
  };
  for (const Case& c : cases) {
    Seen s = onTerminal(c.args, h.dir.path());
    EXPECT_EQ(s.code, 0) << c.args[0] << "\n" << s.text;
    EXPECT_FALSE(has(s.text, "\x1b")) << c.args[0] << "\n" << s.text;
    for (const auto& want : c.shown)
      EXPECT_TRUE(has(s.text, want)) << c.args[0] << ": " << want << "\n" << s.text;
  }
  Seen join = onTerminal({"split", "--join", kTitle + ".001", "-o", "joined/"}, h.dir.path());
  EXPECT_EQ(join.code, 0) << join.text;
  EXPECT_FALSE(has(join.text, "\x1b")) << join.text;
  EXPECT_TRUE(has(join.text, "into " + kTitleShown + "\n")) << join.text;
}

TEST(NamesOnATerminal, PictureCommands) {
  SKIP_WITHOUT_POSIX("a pseudo-terminal");
  TempDir dir;
  dir.Write(kClear, images::fixtures::Png(images::fixtures::Gradient(32, 24)));
  const std::vector<std::string> commands[] = {
      {"compress", kClear, "-o", "out/", "-q", "50"},
      {"resize", kClear, "--percent", "50", "-o", "out/"},
      {"convert", kClear, "--to", "jpg", "-o", "out/"},
      {"strip", kClear},
      {"strip", "--check", kClear},
  };
  for (const auto& args : commands) {
    Seen s = onTerminal(args, dir.path());
    EXPECT_EQ(s.code, 0) << args[0] << "\n" << s.text;
    EXPECT_FALSE(has(s.text, "\x1b")) << args[0] << "\n" << s.text;
    EXPECT_TRUE(has(s.text, kClearShown)) << args[0] << "\n" << s.text;
  }
  // A name in an error line, through img2pdf's failure.
  Seen pdf = onTerminal({"img2pdf", "\x1b[2Jgone.png", "-o", "out/doc.pdf"}, dir.path());
  EXPECT_EQ(pdf.code, 1);
  EXPECT_FALSE(has(pdf.text, "\x1b")) << pdf.text;
  EXPECT_TRUE(has(pdf.text, "$'\\e[2Jgone.png'")) << pdf.text;
}

// JSON is for programs: the names exactly, in JSON's own escapes.
TEST(NamesInJSON, KeptExactly) {
  SKIP_WITHOUT_POSIX("names that are not UTF-8");
  Hostile h;
  const std::string json = "a\\u001b]0;pwned\\u0007b.txt";
  const std::vector<std::string> commands[] = {
      {"hash", "--json", kTitle},
      {"dupes", "--json", "."},
      {"du", "--json", "--files", "."},
      {"filetype", "--json", "."},
  };
  for (const auto& args : commands) {
    auto p = testing::RunBinary(args, "", h.dir.path());
    EXPECT_EQ(p.code, 0) << args[0] << p.err;
    EXPECT_TRUE(has(p.out, json)) << args[0] << "\n" << p.out;
    EXPECT_FALSE(has(p.out, "$'")) << args[0] << "\n" << p.out;
  }
}

}  // namespace
}  // namespace brindle
